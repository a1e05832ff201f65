#!/bin/bash
# Every libc function through which a shipped library can reach the system is
# one the virtual phone handles. A function is fine when the sim defines it or
# when it is listed in harmless.txt (it touches only memory, the caller's own
# fds, or thread state). Anything else fails: a new system call must be added
# to the sim before the library may use it.
set -euo pipefail
nm=$1 sim=$2 harmless=$3; shift 3
handled=$("$nm" -D --defined-only "$sim" | awk '{sub(/@.*/, "", $3); print $3}' | sort -u)
allowed=$( (echo "$handled"; grep -Ev '^(#|$)' "$harmless" | awk '{print $1}') | sort -u)
status=0
for lib in "$@"; do
    name=$(basename "$lib")
    # Sanitizer hooks belong to the sanitized build itself.
    used=$("$nm" -D --undefined-only "$lib" | awk '{sub(/@.*/, "", $2); print $2}' |
           grep -Ev '^__(asan|ubsan)_' | sort -u)
    # exec_command is served by the sim, so the spawning behind it never runs there.
    [[ $name == librivevive_vovid* ]] && used=$(echo "$used" | grep -Ev '^(posix_spawn|posix_spawn_file_actions_(init|adddup2|destroy)|waitpid|sigaction|pipe2)$')
    missing=$(comm -23 <(echo "$used") <(echo "$allowed"))
    if [ -n "$missing" ]; then
        echo "$name calls functions the virtual phone does not handle:"; echo "$missing"; status=1
    else
        echo "$name: $(echo "$used" | wc -l) functions, all handled or harmless"
    fi
done
exit $status
