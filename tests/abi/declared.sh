#!/bin/bash
# Prints, one a line and sorted, every function and data object that the
# public headers declare with external linkage, as a C99 application sees
# them. The compiler's own syntax tree decides, so declarations spread over
# lines, behind macros or inside extern "C" blocks come out as declared.
# Usage: declared.sh CLANG INCLUDE_DIR
set -euo pipefail
export LC_ALL=C
clang=$1 include=$(cd "$2" && pwd)
command -v "$clang" >/dev/null || { echo "declared.sh: $clang not found (scripts/setup installs it)" >&2; exit 2; }
command -v jq >/dev/null || { echo "declared.sh: jq not found (scripts/setup installs it)" >&2; exit 2; }
headers=("$include"/tovan/*.h)
[ -e "${headers[0]}" ] || { echo "declared.sh: no headers in $include/tovan" >&2; exit 2; }

# The dump names a location's file only where it differs from the location
# printed before it, so the file of each top-level declaration is tracked
# through every location in the order they were printed.
for h in "${headers[@]}"; do echo "#include \"tovan/${h##*/}\""; done |
"$clang" -x c -std=c99 -fsyntax-only -I"$include" -Xclang -ast-dump=json - |
jq -r --arg dir "$include/tovan/" '
  def files: [.. | objects | select(has("offset")) | .file];
  foreach .inner[] as $d ({cur: null, file: null};
    ($d.loc // {} | if has("expansionLoc") then [.spellingLoc, .expansionLoc] else [.] end
     | map(select(. != null and has("offset")) | .file)) as $main
    | .file = (reduce $main[] as $f (.cur; $f // .))
    | .cur = (reduce ($d | files)[] as $f (.cur; $f // .));
    select(.file != null and (.file | startswith($dir)))
    | select(($d.kind == "FunctionDecl" and $d.storageClass != "static")
             or ($d.kind == "VarDecl" and ($d.storageClass // "extern") == "extern"))
    | $d.name)' |
sort -u
