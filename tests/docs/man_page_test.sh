#!/bin/bash
# The manual page of tovan-sim renders without a warning and holds, besides
# the options of --help, the sections of its include file.
# Usage: man_page_test.sh PAGE
set -u
page=$1
failed=0
fail() { failed=1; printf 'FAILED: %s\n' "$1"; }
err=$(mktemp)
trap 'rm -f "$err"' EXIT
text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$err")
warnings=$(cat "$err")
[ -z "$warnings" ] || fail "man reports: $warnings"
for heading in NAME SYNOPSIS OPTIONS "STATE DIRECTORY" PROFILES "VIRTUAL CLOCK" LIMITS "EXIT STATUS" \
               ENVIRONMENT EXAMPLES "SEE ALSO"; do
    grep -qx "$heading" <<<"$text" || fail "no section $heading"
done
for option in --profile --state --strict; do
    grep -qE "^ +$option( |$)" <<<"$text" || fail "no option $option"
done
for profile in desk-colour desk-mono bm-slave; do
    grep -qx " *$profile" <<<"$text" || fail "no profile $profile"
done
[ $failed -eq 0 ] && echo "$page renders with every section"
exit $failed
