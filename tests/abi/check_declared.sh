#!/bin/bash
# The export list and the public headers name the same functions and data
# objects: nothing exported that an application cannot declare, nothing
# declared that it cannot link. Second names of one function are exported
# deliberately; each public one must be declared like any other.
# Usage: check_declared.sh CLANG INCLUDE_DIR EXPORT_LIST
set -euo pipefail
export LC_ALL=C
here=$(dirname "$0")
clang=$1 include=$2 list=$3
declared=$(bash "$here/declared.sh" "$clang" "$include")
[ -n "$declared" ] || { echo "no declarations found in $include/tovan" >&2; exit 1; }
exported=$(grep -E '^[A-Za-z_]' "$list" | sort -u)
status=0
missing=$(comm -23 <(echo "$declared") <(echo "$exported"))
if [ -n "$missing" ]; then
    echo "declared in $include/tovan but not in $list:"; echo "$missing"; status=1
fi
undeclared=$(comm -13 <(echo "$declared") <(echo "$exported"))
if [ -n "$undeclared" ]; then
    echo "in $list but declared in no public header:"; echo "$undeclared"; status=1
fi
[ $status -eq 0 ] && echo "headers and export list agree on $(echo "$declared" | wc -l) names"
exit $status
