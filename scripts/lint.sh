#!/usr/bin/env bash
# The static checks of our own code: formatting, cppcheck and clang-tidy, warnings as errors.
# "--quick" leaves out clang-tidy, which needs minutes; the test command runs the quick form.
# The tools come from scripts/install-deps.sh lint; clang-tidy reads the compile database of
# the test build, which is configured here when it has none.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KESTRO_LINT_BUILD:-build/test}
sources=$(git ls-files '*.cpp' '*.h')

tools=(clang-format cppcheck)
[ "${1:-}" = --quick ] || tools+=(run-clang-tidy-14 cmake)
missing_tools() {
    missing=()
    for tool in "${tools[@]}"; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
}
missing_tools
# The full form also needs what configuring the build needs; the quick form only its two tools.
if [ ${#missing[@]} -ne 0 ] || [ "${1:-}" != --quick ]; then
    scripts/install-deps.sh lint || true
    missing_tools
fi
if [ ${#missing[@]} -ne 0 ]; then
    echo "lint: missing ${missing[*]}; scripts/install-deps.sh lint installs them (as root or" \
        "through sudo)" >&2
    exit 1
fi
if [ "${1:-}" != --quick ] && [ ! -f "$build/compile_commands.json" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
        -DKESTRO_SANITIZE=ON
fi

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
