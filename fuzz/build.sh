#!/usr/bin/env bash
# Builds the fuzz targets with clang in build/fuzz (fuzz/run.sh builds them too before it runs them).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build/fuzz
cmake -S fuzz -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$BUILD" >/dev/null
