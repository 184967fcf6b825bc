#!/bin/bash
# Renders a sequence as a SLURM array job: one array task per chunk of frames,
# each a `voxamere render ... --frames <chunk> --skip-existing`, so a task that
# is run again (a requeue, a resubmitted failure) renders only what is missing.
#
#   examples/slurm-array.sh FRAMES CHUNK RENDER-ARGS...
#       submits the array (tasks 0..chunks-1, at most THROTTLE running at once)
#   sbatch --array=3 examples/slurm-array.sh FRAMES CHUNK RENDER-ARGS...
#       runs only task 3 again
#
#   FRAMES       the whole frame list, as --frames takes it (1001-1100)
#   CHUNK        frames per task (10)
#   RENDER-ARGS  everything `voxamere render` needs but --frames; --threads
#                defaults to the task's --cpus-per-task
#   VOXAMERE     the renderer (default: voxamere on the PATH)
#   THROTTLE     tasks running at once (default 4)
#   SBATCH_ARGS  more sbatch options when submitting (--partition=..., --output=...)
#
# Each task's log, one line per frame, is slurm-JOB_TASK.out unless
# SBATCH_ARGS gives --output.
#SBATCH --job-name=voxamere
#SBATCH --output=slurm-%A_%a.out
#SBATCH --cpus-per-task=1
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 FRAMES CHUNK RENDER-ARGS..." >&2
  exit 2
fi
frames=$1
chunk=$2
shift 2
voxamere=${VOXAMERE:-voxamere}

# One line per chunk, computed by the renderer so that every frame list it
# takes splits the same way here.
chunks=$("$voxamere" frames "$frames" --chunk "$chunk")

if [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  count=$(printf '%s\n' "$chunks" | wc -l)
  # shellcheck disable=SC2086  # SBATCH_ARGS holds several options
  exec sbatch --array="0-$((count - 1))%${THROTTLE:-4}" ${SBATCH_ARGS:-} \
    --export="ALL,VOXAMERE=$voxamere" "$0" "$frames" "$chunk" "$@"
fi

task_frames=$(printf '%s\n' "$chunks" | sed -n "$((SLURM_ARRAY_TASK_ID + 1))p")
if [ -z "$task_frames" ]; then
  echo "voxamere: array task $SLURM_ARRAY_TASK_ID is past the last chunk of $frames" >&2
  exit 2
fi
# The task renders on the CPUs it was given, unless RENDER-ARGS say otherwise.
threads=(--threads "${SLURM_CPUS_PER_TASK:-1}")
for arg in "$@"; do
  case $arg in --threads | --threads=*) threads=() ;; esac
done
exec "$voxamere" render "$@" "${threads[@]}" --frames "$task_frames" --skip-existing
