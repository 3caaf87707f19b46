#!/usr/bin/env bash
# Builds the system and starts it on its embedded defaults, set up as an installer would:
# the program folder under the user's XDG data folder, the registry under the XDG config
# folder, the program folder recorded in the registry.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRO_TESTS=OFF
cmake --build build/release -j "$(nproc)"

program_dir="${XDG_DATA_HOME:-$HOME/.local/share}/Ombrelux/Intranet Kestrova"
mkdir -p "$program_dir"
cp -a build/release/program-folder/. "$program_dir/"
build/release/setup/KySetup "$program_dir"
exec "$program_dir/Kestro4" "$@"
