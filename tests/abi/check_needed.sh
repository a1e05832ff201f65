#!/bin/bash
# The library needs only the C library and the two platform libraries at run
# time (and the sanitizer runtimes in a sanitized build): no C++ runtime.
set -euo pipefail
readelf=$1 lib=$2 sanitized=$3
allowed='^(libc\.so\.6|libpthread\.so\.0|libdl\.so\.2|ld-linux[-a-z0-9_]*\.so\.[0-9]+|librivevive_vovid\.so\.1|libconfigdata\.so\.1)$'
[ "$sanitized" = ON ] && allowed="${allowed%)\$}|libasan\.so\.[0-9]+|libubsan\.so\.[0-9]+)\$"
needed=$("$readelf" -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
soname=$("$readelf" -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
echo "SONAME: $soname"; echo "NEEDED:"; echo "$needed"
[ "$soname" = "libtovan.so.1" ] || { echo "wrong SONAME"; exit 1; }
echo "$needed" | grep -q '^libc\.so\.6$' || { echo "libc missing"; exit 1; }
bad=$(echo "$needed" | grep -Ev "$allowed" || true)
[ -z "$bad" ] || { echo "not allowed: $bad"; exit 1; }
