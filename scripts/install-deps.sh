#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those missing. Root is the normal case;
# otherwise sudo is used.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev)
if [ "${1:-}" = test ]; then
    # SQLite and Xapian: the baselines the benchmarks measure against.
    packages+=(clang libclang-rt-14-dev clang-format cppcheck libsqlite3-dev libxapian-dev)
fi
if [ "${1:-}" = lint ]; then
    # The static checks of scripts/lint.sh.
    packages+=(clang-format cppcheck clang-tidy-14)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
