#!/usr/bin/env bash
# Draws the progress form, the rename form, the About box, a warning, a confirmation, the
# update schedule dialog, the account dialogs, the folder tree, the document-type lists and
# the type properties dialog, the search-zone wizard's pages and the control centre's main
# window on its pages (the option pages among them, over a zone made with the wizard), in
# English and in Russian, in real windows on a virtual X display, and the search server's
# sign-in, zone and result pages of the demo zone in headless chromium, and writes their
# pictures to docs/.
# "scripts/screenshots.sh main" draws the main window's pictures alone.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

build=${KESTRO_SCREENSHOTS_BUILD:-build/screenshots}
targets=(MainScreenshots kestro_program_data Kestro4 KySetup KyComDS4)
[ "${1:-}" = main ] || targets+=(FormScreenshots TypeScreenshots WizardScreenshots)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "${KESTRO_JOBS:-$(nproc)}" --target "${targets[@]}"
mkdir -p docs
on_display() {
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" "$@"
}
if [ "${1:-}" != main ]; then
    on_display "$build/tests/FormScreenshots" "$PWD/$build/program-folder" "$PWD/docs"
    on_display "$build/tests/TypeScreenshots" "$PWD/$build/program-folder" "$PWD/docs"
    on_display "$build/tests/WizardScreenshots" "$PWD/$build/program-folder" "$PWD/docs"
fi
on_display "$build/tests/MainScreenshots" "$PWD/$build/program-folder" \
    "$PWD/$build/setup/KySetup" "$PWD/docs"
if [ "${1:-}" != main ]; then
    /usr/bin/python3 tests/server/BrowserSearch_test.py --program "$build/program-folder" \
        --setup "$build/setup/KySetup" --screenshots docs
fi
ls -l docs/*.png
