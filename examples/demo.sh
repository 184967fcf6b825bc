#!/bin/sh
# Renders the bundled examples as `make demo` does, and lays them out as the
# README's pictures: the effect's own light, the composition's spot light, a
# short sequence whose point light and softness are keyframed, and a drop layer
# that rises from black to white under three cut-away levels.
#   demo.sh VOXAMERE MAKE_EXAMPLES OUT
# OUT receives default.png, spot.png, sequence/frame.NN.png, passes.exr,
# ramp.png, cut.NN.png and the pictures example.png, example-spot.png,
# example-sequence.png, example-passes.png and example-drop-values.png, which
# are docs/'s.
set -eu
voxamere=$1 make_examples=$2 out=$3
examples=$(dirname "$0")

mkdir -p "$out/sequence"
"$voxamere" render "$examples/input.png" --drop "$examples/drop.png" -o "$out/default.png"
"$voxamere" render "$examples/input.png" --drop "$examples/drop.png" \
  --comp "$examples/spot.json" --set diffuse=80 --quality high -o "$out/spot.png"
"$voxamere" render "$examples/input.png" --drop "$examples/drop.png" --downsample 2 \
  --frames 0-5 --fps 10 --set light_type=point --set light_position=40,40@0,280,200@0.5 \
  --set softness=2@0,30@0.5 -o "$out/sequence/frame.##.png"
"$voxamere" render "$examples/input.png" --drop "$examples/drop.png" \
  --pass normals,st,height --pass-only -o "$out/passes.exr"

"$make_examples" sheet "$out/example.png" "$examples/input.png" "$examples/drop.png" \
  "$out/default.png"
"$make_examples" sheet "$out/example-spot.png" "$examples/input.png" "$examples/drop.png" \
  "$out/spot.png"
"$make_examples" sheet "$out/example-sequence.png" "$out"/sequence/frame.*.png
"$make_examples" passes "$out/example-passes.png" "$out/passes.exr"
"$make_examples" ramp "$out/ramp.png"
for cut in 0 25 50; do
  "$voxamere" render "$examples/input.png" --drop "$out/ramp.png" --set cut_away=$cut \
    -o "$out/cut.$cut.png"
done
"$make_examples" sheet "$out/example-drop-values.png" "$out/ramp.png" "$out/cut.0.png" \
  "$out/cut.25.png" "$out/cut.50.png"
