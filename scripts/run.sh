#!/usr/bin/env bash
# Builds the server and starts it in the foreground.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target velmora
exec build/release/velmora
