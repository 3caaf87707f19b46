#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test
# and the quick static checks, then builds the fuzz targets with clang and runs each over its
# corpus and for a short while, and last builds the benchmarks without running them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
debug_info=(-DCMAKE_EXE_LINKER_FLAGS=-gz -DCMAKE_SHARED_LINKER_FLAGS=-gz -DCMAKE_MODULE_LINKER_FLAGS=-gz)

drop_build() {
    if [ "${KESTRO_DROP_BUILDS:-0}" = 1 ]; then rm -rf "$1"; fi
}

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -gz -O1" \
    "${debug_info[@]}" -DKESTRO_SANITIZE=ON
cmake --build build/test -j "$jobs"
(cd build/test && ctest --output-on-failure -j "$jobs")
scripts/lint.sh --quick
drop_build build/test

# The kernel runs commands from many threads at once: its tests and the core's threaded ones
# again, under ThreadSanitizer.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -gz -O1" \
    "${debug_info[@]}" -DKESTRO_TSAN=ON
cmake --build build/tsan -j "$jobs" --target kestro_kernel_tests kestro_core_thread_tests
tsan_options="halt_on_error=1 suppressions=$PWD/tests/tsan-suppressions.txt"
(cd build/tsan && TSAN_OPTIONS=$tsan_options ctest --output-on-failure -j "$jobs" -L kernel)
(cd build/tsan && TSAN_OPTIONS=$tsan_options ctest --output-on-failure -j "$jobs" -L core_threads)
drop_build build/tsan

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -gz -DNDEBUG" "${debug_info[@]}" -DKESTRO_FUZZ=ON
cmake --build build/fuzz -j "$jobs"
(cd build/fuzz && ctest --output-on-failure -j "$jobs")
drop_build build/fuzz

# Benchmarks are only built here: their numbers mean something on a quiet machine alone.
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRO_BENCH=ON -DKESTRO_TESTS=OFF
cmake --build build/bench -j "$jobs" --target kestro_benchmarks
