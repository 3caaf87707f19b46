#!/usr/bin/env bash
# Draws the progress form, the rename form, the About box, a warning, a confirmation, the
# update schedule dialog, the account dialogs, the folder tree, the document-type lists and
# the type properties dialog and the search-zone wizard's pages, in English and in Russian,
# in real windows on a virtual X display,
# and the search server's sign-in, zone and result pages of the demo zone in headless
# chromium, and writes their pictures to docs/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

build=build/screenshots
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)" --target FormScreenshots TypeScreenshots WizardScreenshots MainScreenshots kestro_program_data \
    Kestro4 KySetup KyComDS4
mkdir -p docs
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
    "$build/tests/FormScreenshots" "$PWD/$build/program-folder" "$PWD/docs"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
    "$build/tests/TypeScreenshots" "$PWD/$build/program-folder" "$PWD/docs"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
    "$build/tests/WizardScreenshots" "$PWD/$build/program-folder" "$PWD/docs"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
    "$build/tests/MainScreenshots" "$PWD/$build/program-folder" "$PWD/$build/setup/KySetup" "$PWD/docs"
/usr/bin/python3 tests/server/BrowserSearch_test.py --program "$build/program-folder" \
    --setup "$build/setup/KySetup" --screenshots docs
ls -l docs/*.png
