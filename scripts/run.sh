#!/usr/bin/env bash
# Builds the system and starts it on its embedded defaults, set up as an installer would:
# the program folder under the user's XDG data folder, the registry under the XDG config
# folder, the program folder recorded in the registry.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRO_TESTS=OFF
cmake --build build/release -j "$(nproc)"

data_home="${XDG_DATA_HOME:-$HOME/.local/share}/Ombrelux"
program_dir="$data_home/Intranet Kestrova"
common_dir="$data_home/Common Files"
mkdir -p "$program_dir" "$common_dir/Ombrelux Shared"
cp -a build/release/program-folder/. "$program_dir/"
build/release/setup/KySetup "$program_dir" "$common_dir"
exec "$program_dir/Kestro4" "$@"
