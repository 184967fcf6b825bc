#!/bin/sh
# Runs every renderer command line of the README's sh blocks as a user would,
# from a copy of the repository's top with the built renderer where `make demo`
# and `make install` put it, and tiny frames under the sequence names the README
# uses; the copy is a git checkout with the repository's .gitignore, so that a
# line writing where git sees it fails. The other lines are the build itself
# (make, cmake) or need a cluster (sbatch and its script); CI runs those.
#   readme_commands.sh SOURCE_DIR VOXAMERE
set -eu
source_dir=$1 voxamere=$2

work=$(mktemp -d) notes=$(mktemp -d)  # the checkout; the commands and their messages
trap 'rm -rf "$work" "$notes"' EXIT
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
cp "$source_dir/.gitignore" "$work/.gitignore"
git -C "$work" init -q
git -C "$work" add -A
git -C "$work" -c user.name=readme -c user.email=readme@localhost commit -qm "the README's files"

# One command per line: continuation lines joined, blocks other than sh skipped.
awk '
  /^```sh$/ { inside = 1; next }
  /^```/    { inside = 0; next }
  inside {
    line = line $0
    if (sub(/\\$/, "", line)) next
    print line
    line = ""
  }' "$source_dir/README.md" >"$notes/commands"

ran=0
while IFS= read -r command; do
  case $command in
    voxamere\ * | build/cli/voxamere\ * | mkdir\ *) ;;
    *) continue ;;
  esac
  if ! (cd "$work" && PATH="$work/bin:$PATH" sh -c "$command" >/dev/null 2>"$notes/err"); then
    echo "FAIL: $command" >&2
    cat "$notes/err" >&2
    exit 1
  fi
  ran=$((ran + 1))
done <"$notes/commands"
[ "$ran" -ge 8 ] || { echo "FAIL: only $ran command lines found in the README" >&2; exit 1; }
left=$(git -C "$work" status --porcelain)
if [ -n "$left" ]; then
  echo "FAIL: the README's lines leave files where git sees them:" >&2
  echo "$left" >&2
  exit 1
fi
echo "README: $ran command lines ran as written"
