#!/bin/bash
# The API reference builds without a single warning: every public function,
# parameter, result, type, macro and data object is documented. Doxygen
# reports undocumented members only of a documented file, so each header
# must open with its own @file block.
# Usage: check_api_reference.sh DOXYGEN SOURCE_DIR OUTPUT_DIR
set -euo pipefail
doxygen=$1 src=$2 out=$3
status=0
for h in "$src"/include/tovan/*.h; do
    name=${h##*/}
    if ! grep -Eq "^ \* [@\\]file $name\$" "$h"; then
        echo "$h: no '@file $name' block, so Doxygen would not check its members"; status=1
    fi
done
rm -rf "$out" && mkdir -p "$out"
if ! TOVAN_SOURCE_DIR=$src TOVAN_DOCS_DIR=$out "$doxygen" "$src/docs/Doxyfile"; then
    echo "doxygen found undocumented or wrongly documented declarations (above)"; status=1
fi
[ $status -eq 0 ] && echo "API reference complete: $out/html/index.html"
exit $status
