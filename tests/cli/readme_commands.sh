#!/bin/sh
# Runs every renderer command line of the README's sh blocks as a user would,
# from a copy of the repository's top with the built renderer where `make demo`
# and `make install` put it, and tiny frames under the sequence names the README
# uses. The other lines are the build itself (make, cmake) or need a cluster
# (sbatch and its script); CI runs those.
#   readme_commands.sh SOURCE_DIR VOXAMERE
set -eu
source_dir=$1 voxamere=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build/cli" "$work/bin"
ln -s "$source_dir/examples" "$work/examples"
ln -s "$voxamere" "$work/build/cli/voxamere"
ln -s "$voxamere" "$work/bin/voxamere"
# The README's own sequences, 8 x 6 pixels each so that they render at once.
"$voxamere" render "$source_dir/examples/input.png" --downsample 40 -o "$work/tiny.png" -q
"$voxamere" render "$source_dir/examples/input.png" --downsample 40 -o "$work/tiny.exr" -q
ln -s tiny.exr "$work/plate.exr"
for f in $(seq 1001 1200); do
  ln -s tiny.png "$work/in.$f.png"
  ln -s tiny.exr "$work/in.$f.exr"
done

# One command per line: continuation lines joined, blocks other than sh skipped.
awk '
  /^```sh$/ { inside = 1; next }
  /^```/    { inside = 0; next }
  inside {
    line = line $0
    if (sub(/\\$/, "", line)) next
    print line
    line = ""
  }' "$source_dir/README.md" >"$work/commands"

ran=0
while IFS= read -r command; do
  case $command in
    voxamere\ * | build/cli/voxamere\ *) ;;
    *) continue ;;
  esac
  if ! (cd "$work" && PATH="$work/bin:$PATH" sh -c "$command" >/dev/null 2>"$work/err"); then
    echo "FAIL: $command" >&2
    cat "$work/err" >&2
    exit 1
  fi
  ran=$((ran + 1))
done <"$work/commands"
[ "$ran" -ge 8 ] || { echo "FAIL: only $ran command lines found in the README" >&2; exit 1; }
echo "README: $ran command lines ran as written"
