#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those missing. Root is the normal case;
# otherwise sudo is used.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev)
# The forms over Qt 6 Widgets, the stored password's cipher (libcrypto), and a virtual display
# with fonts that hold Cyrillic for the forms' screenshots.
packages+=(qt6-base-dev libssl-dev xvfb xauth fonts-dejavu-core fonts-liberation)
# The server's logons of the system's accounts.
packages+=(libpam0g-dev)
# xdg-open, through which the control centre's links open.
packages+=(xdg-utils)
if [ "${1:-}" = test ]; then
    # SQLite and Xapian: the baselines the benchmarks measure against.
    packages+=(clang libclang-rt-14-dev clang-format cppcheck libsqlite3-dev libxapian-dev)
    # systemd-analyze checks the service's unit (no running systemd needed).
    packages+=(systemd)
    # The browser test: headless chromium, its driver and Debian's selenium for python3.
    packages+=(chromium chromium-driver python3-selenium)
fi
if [ "${1:-}" = bench ]; then
    # The benchmarks' baselines: SQLite and Xapian to link, and the indexers bench/index_folder
    # runs as programs (omindex, xapian-compact, recollindex), and wrk for bench/http_search.
    packages+=(libsqlite3-dev libxapian-dev xapian-omega xapian-tools recollcmd wrk)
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
