#!/usr/bin/env bash
# Installs what is missing, builds the program with its help book and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target yolvane helpbook
exec ./build/yolvane
