#!/usr/bin/env bash
# The static checks of our own code: formatting, cppcheck and clang-tidy, warnings as errors.
# "--quick" leaves out clang-tidy, which needs minutes; the test command runs the quick form.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KESTRO_LINT_BUILD:-build/test}
sources=$(git ls-files '*.cpp' '*.h')

unformatted=$(clang-format --dry-run $sources 2>&1 | grep -c 'warning:' || true)
if [ "$unformatted" != 0 ]; then
    clang-format --dry-run $sources 2>&1 | grep 'warning:' | head -20
    echo "lint: $unformatted lines need clang-format" >&2
    exit 1
fi

cppcheck --std=c++20 --language=c++ -I . --enable=warning,performance,portability \
    --inline-suppr --error-exitcode=1 -q \
    $(git ls-files '*.cpp' | grep -vE '^(tests|fuzz|bench)/')

if [ "${1:-}" != --quick ]; then
    run-clang-tidy-14 -p "$build" -j "$(nproc)" -quiet -extra-arg=-Wno-unknown-warning-option \
        'platform/|kernel/|core/|server/|ui/|service/|setup/|DataSources/|CONVERTERS/|tests/|fuzz/|bench/'
fi
