#!/usr/bin/env bash
# Fails when a C++ source of the tree has drifted from .clang-format, naming
# each such file; `make format` mends them.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
command -v clang-format >/dev/null || { echo "clang-format is not installed"; exit 1; }
mapfile -d '' files < <(find . \( -path './build*' -o -path './.git' -o -name node_modules \) -prune \
                          -o \( -name '*.cpp' -o -name '*.h' \) -type f -print0)
drifted=()
for file in "${files[@]}"; do
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || drifted+=("${file#./}")
done
if [ "${#drifted[@]}" -gt 0 ]; then
  printf '%s: not formatted as .clang-format says\n' "${drifted[@]}"
  exit 1
fi
echo "format: ${#files[@]} files as .clang-format says"
