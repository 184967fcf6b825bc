#!/usr/bin/env bash
# Fails when an #include points against the layering:
#   shell -> render -> shading -> effect (the core) -> host_api; pool stands alone.
# The adapters a host gives the core (adapter/) lean on the core and the host's
# images (image/) alone; the effect's folders never include them. The OpenFX
# plug-in (ofx/) is a host of the core over our OpenFX declarations (ofx_api/),
# which stand alone; it reads compositions through scene/, never through the
# command line (cli/), the image files (io/) or the software host (host/).
# Image files (io/) and compositions (scene/) serve every front end, so they use
# no front end and no host adapter; the command line (cli/) may use them all.
# Each folder lists the folders it may include from; anything else (tests/,
# bench/, fuzz/ included) is a broken rule.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

declare -A allowed=(
  [host_api]="host_api"
  [effect]="effect host_api"
  [shading]="shading effect host_api"
  [render]="render shading effect pool host_api"
  [shell]="shell render shading effect host_api"
  [pool]="pool"
  [adapter]="adapter effect host_api image"
  [ofx_api]="ofx_api"
  [ofx]="ofx ofx_api adapter shell render shading effect pool host_api image scene text"
  [image]="image host_api"
  [text]="text"
  [scene]="scene text host_api"
  [io]="io image text host_api"
  [cli]="cli io scene host image text adapter shell render shading effect pool host_api"
)

broken=0
for layer in "${!allowed[@]}"; do
  [ -d "$layer" ] || continue
  while IFS=: read -r file line text; do
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$text")
    top=${target%%/*}
    if [[ "$target" != */* || " ${allowed[$layer]} " != *" $top "* ]]; then
      echo "$file:$line: $layer/ may not include \"$target\" (allowed: ${allowed[$layer]})"
      broken=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$layer" \
             --include='*.h' --include='*.cpp' --include='*.in' || true)
done
if [ "$broken" = 0 ]; then
  echo "layering: every include points one way"
fi
exit "$broken"
