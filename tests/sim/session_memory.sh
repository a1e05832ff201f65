#!/bin/bash
# Runs session_memory on a virtual phone and fails when its resident memory
# grew by more than LIMIT_KB over COUNT LED writes; with "traced", in a
# session that keeps its trace, rotated many times over.
# Usage: session_memory.sh TOVAN_SIM PROGRAM COUNT LIMIT_KB [traced]
set -euo pipefail
sim=$1 program=$2 count=$3 limit=$4
# The sanitizers' quarantine of freed memory would show as growth.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0:detect_leaks=0"
options=()
if [ "${5:-}" = traced ]; then
    state=$(mktemp -d)
    trap 'rm -rf "$state"' EXIT
    options=(--state "$state/phone" --keep-trace)
    export TOVANSIM_TRACE_BOUND=262144
fi
read -r before after < <("$sim" --profile desk-colour "${options[@]}" -- "$program" "$count")
growth=$((after - before))
echo "resident memory after 1000 writes: $before kB, after $count: $after kB (grew $growth kB, limit $limit kB)"
[ "$growth" -le "$limit" ]
if [ "${5:-}" = traced ]; then
    ls "$state/phone/.sim/trace.1" >/dev/null  # it did rotate
    size=$(stat -c %s "$state/phone/.sim/trace")
    echo "trace: $size bytes, bound $TOVANSIM_TRACE_BOUND"
    [ "$size" -le $((TOVANSIM_TRACE_BOUND + 4096)) ]
fi
