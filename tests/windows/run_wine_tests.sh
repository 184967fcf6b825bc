#!/bin/sh
# The whole Windows side in one command: a build with the Windows tests, then every check labelled windows.
#   tests/windows/run_wine_tests.sh [BUILD_DIR]   (default: build)
set -eu
cd "$(dirname "$0")/../.."
build=${1:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOX_WINDOWS_TESTS=ON
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" -L windows --output-on-failure
