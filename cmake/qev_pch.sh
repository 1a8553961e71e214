#!/bin/sh
# qev_pch.sh HEADER OUT DEPFILE COMPILER [FLAGS...]: compiles HEADER into the precompiled header
# OUT. The header comes in on standard input and the compiler runs in "/", since clang writes the
# header's path and its working folder into the file: so every clone makes the same bytes, and
# the compiler cache, which keys each unit that uses the file on its content, hits across clones.
set -e
header=$1 out=$2 dep=$3
shift 3
cd /
exec "$@" -Xclang -fno-pch-timestamp -Xclang -fpch-instantiate-templates -x c++-header - \
  -o "$out" -MD -MT "$out" -MF "$dep" < "$header"
