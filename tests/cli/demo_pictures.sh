#!/bin/sh
# The README's pictures are what `make demo` makes, pixel for pixel (the
# files' compression may differ).
#   demo_pictures.sh SOURCE_DIR VOXAMERE MAKE_EXAMPLES
set -eu
source_dir=$1 voxamere=$2 make_examples=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sh "$source_dir/examples/demo.sh" "$voxamere" "$make_examples" "$work" 2>"$work/err" >/dev/null ||
  { cat "$work/err" >&2; exit 1; }
for picture in example.png example-spot.png example-sequence.png example-passes.png \
  example-drop-values.png; do
  idiff -fail 0 -warn 0 "$work/$picture" "$source_dir/docs/$picture" >/dev/null ||
    { echo "FAIL: docs/$picture is not what make demo makes; copy it from its output" >&2; exit 1; }
done
echo "docs: the five pictures are make demo's"
