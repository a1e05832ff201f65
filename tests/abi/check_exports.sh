#!/bin/bash
# The library exports exactly the symbols of its export list.
set -euo pipefail
nm=$1 lib=$2 list=$3
diff -u <(grep -E '^[A-Za-z_]' "$list" | sort) \
        <("$nm" -D --defined-only "$lib" | awk '$2 != "A" {sub(/@.*/, "", $3); print $3}' | sort)
echo "exports match $(grep -cE '^[A-Za-z_]' "$list") symbols"
