#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once in the
# optimised build, once more under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
jobs="$(nproc)"

# The sources keep the committed layout (.clang-format).
find seam numerics project data engine design runner display options app tests bench -type f \
  \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z | xargs -0 clang-format --dry-run -Werror

# The optimised build keeps its warnings at none: any warning stops it.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DYOL_WERROR=ON
cmake --build build -j"$jobs"
(cd build && ctest -j"$jobs" --output-on-failure)

# The sanitizer tree runs the GUI suite in one process only: the optimised
# build has already run each GUI test in a process of its own. Leak checks
# cover the core tests (the GUI tests turn them off themselves).
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DYOL_SANITIZE=ON -DYOL_BUILD_BENCH=OFF \
  -DYOL_GUI_TEST_PROCESSES=OFF
cmake --build build-sanitize -j"$jobs"
(cd build-sanitize && UBSAN_OPTIONS=print_stacktrace=1 ctest -j"$jobs" --output-on-failure)
