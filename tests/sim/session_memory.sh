#!/bin/bash
# Runs session_memory on a virtual phone and fails when its resident memory
# grew by more than LIMIT_KB over COUNT LED writes.
# Usage: session_memory.sh TOVAN_SIM PROGRAM COUNT LIMIT_KB
set -euo pipefail
sim=$1 program=$2 count=$3 limit=$4
# The sanitizers' quarantine of freed memory would show as growth.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0:detect_leaks=0"
read -r before after < <("$sim" --profile desk-colour -- "$program" "$count")
growth=$((after - before))
echo "resident memory after 1000 writes: $before kB, after $count: $after kB (grew $growth kB, limit $limit kB)"
[ "$growth" -le "$limit" ]
