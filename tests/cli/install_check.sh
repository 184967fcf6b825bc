#!/bin/sh
# Installs a build into a fresh prefix as `make install` does, and renders with
# what was installed alone.
#   install_check.sh CMAKE BUILD_DIR
set -eu
cmake=$1 build=$2

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
for file in bin/voxamere lib/voxamere/voxamere.so share/voxamere/examples/input.png \
            share/voxamere/examples/drop.png share/voxamere/examples/spot.json; do
  [ -e "$prefix/$file" ] || { echo "FAIL: make install left out $file" >&2; exit 1; }
done
examples=$prefix/share/voxamere/examples
"$prefix/bin/voxamere" render "$examples/input.png" --drop "$examples/drop.png" \
  --comp "$examples/spot.json" -q -o "$prefix/out.png"
[ -s "$prefix/out.png" ] || { echo "FAIL: the installed renderer wrote nothing" >&2; exit 1; }
echo "install: the renderer, the module and the examples, and a render from them"
