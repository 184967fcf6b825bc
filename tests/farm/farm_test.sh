#!/bin/bash
# A SLURM cluster of one node on this machine renders a keyframed sequence as an
# array job through examples/slurm-array.sh. One chunk fails on a missing input
# frame; once the frame is back only that chunk is submitted again. Every frame
# must then equal a single-process render byte for byte, every frame must have
# exactly one log line, and every daemon started here is stopped by its pid.
#
#   farm_test.sh VOXAMERE SLURM-ARRAY-SCRIPT EXAMPLES-DIR WORK-DIR
set -euo pipefail

voxamere=$(realpath "$1")
array_script=$(realpath "$2")
examples=$(realpath "$3")
work=$(realpath -m "$4")
first=1001
last=1048
chunk=8
missing=1028   # in the fourth chunk, 1025-1032
keys=(--set "softness=0@${first}f,12@${last}f" --set "light_direction=0@${first}f,180@${last}f")

fail() {
  echo "farm test: $*" >&2
  exit 1
}

for tool in munged mungekey slurmctld slurmd sbatch squeue scancel oiiotool; do
  command -v "$tool" >/dev/null || fail "$tool is missing; 'make deps' installs slurm-wlm and munge"
done

rm -rf "$work"
mkdir -p "$work/munge" "$work/state" "$work/spool" "$work/logs" "$work/out" "$work/ref"
chmod 711 "$work/munge"  # munged wants its socket directory searchable by all
cd "$work"

daemon_pids=()
waiting_pid=""
# Runs a slow command in the background and waits for it, so that a signal to
# this script is handled at once; bounded well inside the test's own timeout,
# whose kill would skip the cleanup. The cleanup stops it if need be.
bounded() {
  timeout 120 "$@" &
  waiting_pid=$!
  local status=0
  wait "$waiting_pid" || status=$?
  waiting_pid=""
  return $status
}
stop_pid() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 150); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  echo "farm test: pid $pid ignored SIGTERM; killing it" >&2
  kill -KILL "$pid" 2>/dev/null || true
}
cleanup() {
  local status=$?
  [ -n "$waiting_pid" ] && stop_pid "$waiting_pid"
  if [ ${#daemon_pids[@]} -ge 2 ]; then
    scancel --quiet --full "--name=voxamere" 2>/dev/null || true
    for _ in $(seq 100); do
      [ -z "$(squeue --noheader 2>/dev/null)" ] && break
      sleep 0.2
    done
  fi
  # The node, then the controller, then the credentials they both use.
  for ((i = ${#daemon_pids[@]} - 1; i >= 0; i--)); do stop_pid "${daemon_pids[i]}"; done
  for pid in "${daemon_pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      echo "farm test: pid $pid is still running" >&2
      status=1
    fi
  done
  # Nothing else may still run in the work folder: no job step, no renderer.
  cd /
  for proc in /proc/[0-9]*; do
    [ "${proc#/proc/}" = $$ ] && continue
    case "$(readlink "$proc/cwd" 2>/dev/null)" in
      "$work" | "$work"/*)
        echo "farm test: left running: $(tr '\0' ' ' <"$proc/cmdline" 2>/dev/null)" >&2
        status=1
        ;;
    esac
  done
  [ $status -eq 0 ] || echo "farm test: logs are in $work" >&2
  exit $status
}
trap cleanup EXIT
trap "exit 1" INT TERM HUP

# Two free ports on localhost, different for each run so that a run left
# behind elsewhere cannot answer.
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
ctld_port=$((20000 + ($$ * 2) % 20000))
while ! port_free $ctld_port || ! port_free $((ctld_port + 1)); do ctld_port=$((ctld_port + 2)); done
slurmd_port=$((ctld_port + 1))

mungekey --create --keyfile="$work/munge/munge.key"
munged --foreground --force --key-file="$work/munge/munge.key" --socket="$work/munge/socket" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/munge/munged.log" \
  --seed-file="$work/munge/seed" 2>>"$work/munge/stderr.log" &
daemon_pids+=($!)
for _ in $(seq 100); do [ -S "$work/munge/socket" ] && break; sleep 0.1; done
[ -S "$work/munge/socket" ] || fail "munged did not start (see munge/munged.log)"

user=$(id -un)
cat >"$work/slurm.conf" <<CONF
ClusterName=voxfarm
SlurmctldHost=${HOSTNAME%%.*}(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
AuthInfo=socket=$work/munge/socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
MpiDefault=none
ReturnToService=2
JobCompType=jobcomp/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SlurmdParameters=config_overrides
NodeName=voxnode NodeHostname=localhost NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN
PartitionName=farm Nodes=voxnode Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$work/slurm.conf"

slurmctld -D -i 2>>"$work/slurmctld.stderr" &
daemon_pids+=($!)
slurmd -D -N voxnode 2>>"$work/slurmd.stderr" &
daemon_pids+=($!)
for _ in $(seq 150); do
  [ "$(sinfo --noheader --format=%t 2>/dev/null)" = idle ] && break
  sleep 0.2
done
[ "$(sinfo --noheader --format=%t 2>/dev/null)" = idle ] ||
  fail "the node did not come up (see slurmctld.log and slurmd.log)"

# The sequence: one picture per frame, a still drop layer, small for speed.
oiiotool "$examples/input.png" --resize 64x48 -o in.png
oiiotool "$examples/drop.png" --resize 64x48 -o drop.png
for ((f = first; f <= last; f++)); do cp in.png "in.$f.png"; done
render_args=(in.####.png --drop drop.png "${keys[@]}")

mv "in.$missing.png" held-back.png
export VOXAMERE=$voxamere THROTTLE=2
SBATCH_ARGS="--wait --output=$work/logs/task-%a.log" \
  bounded "$array_script" "$first-$last" $chunk "${render_args[@]}" -o out/out.####.png &&
  fail "the array job succeeded although frame $missing had no input"
grep -q "^voxamere: frame $missing: cannot read in.$missing.png" logs/task-3.log ||
  fail "the failed chunk's log does not name frame $missing: $(tail -1 logs/task-3.log)"

mv held-back.png "in.$missing.png"
bounded sbatch --wait --array=3 --output="$work/logs/task-%a.log" \
  "$array_script" "$first-$last" $chunk "${render_args[@]}" -o out/out.####.png ||
  fail "the resubmitted chunk failed: $(tail -1 logs/task-3.log)"

"$voxamere" render "${render_args[@]}" -o ref/out.####.png --frames "$first-$last" --quiet
for ((f = first; f <= last; f++)); do
  cmp -s "out/out.$f.png" "ref/out.$f.png" || fail "frame $f differs from the single-process render"
  lines=$(cat logs/task-*.log | grep -c "^frame $f: " || true)
  [ "$lines" -eq 1 ] || fail "frame $f has $lines log lines"
done
cmp -s "out/out.$first.png" "out/out.$last.png" && fail "the keys did not animate the sequence"
chunks=$(((last - first + chunk) / chunk))
logs=(logs/task-*.log)
[ ${#logs[@]} -eq $chunks ] || fail "expected $chunks logs, one per chunk, not ${#logs[@]}"
grep -q "^frame 1025: out/out.1025.png exists, skipped$" logs/task-3.log ||
  fail "the resubmitted chunk rendered its finished frames again"
echo "farm test: $((last - first + 1)) frames in $chunks chunks, one chunk resubmitted"
