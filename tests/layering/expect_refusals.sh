#!/usr/bin/env bash
# The layering check must refuse every broken include of the fixture tree, each
# with its own line, and fail.
set -uo pipefail
check=$1 tree=$2
output=$(bash "$check" "$tree")
status=$?
echo "$output"
[ "$status" = 1 ] || { echo "the check passed a broken tree"; exit 1; }
for expected in \
  'render/reaches_up.cpp:2: render/ may not include "shell/main_entry.h"' \
  'pool/leans_on_core.h:2: pool/ may not include' \
  'ofx/reads_command_line.cpp:2: ofx/ may not include "cli/render_job.h"' \
  'io/leans_on_host.cpp:2: io/ may not include "host/software_host.h"'; do
  grep -qF "$expected" <<<"$output" || { echo "not refused: $expected"; exit 1; }
done
echo "every broken include refused"
