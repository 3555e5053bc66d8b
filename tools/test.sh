#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once in the
# optimised build, once more under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
(cd build && ctest -j"$jobs" --output-on-failure)

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DYOL_SANITIZE=ON -DYOL_BUILD_BENCH=OFF
cmake --build build-sanitize -j"$jobs"
# The toolkit and GTK keep their allocations until exit: leak checks cover the core only.
(cd build-sanitize && UBSAN_OPTIONS=print_stacktrace=1 ctest -j"$jobs" --output-on-failure -L core)
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=0 ctest -j"$jobs" --output-on-failure -L gui)
