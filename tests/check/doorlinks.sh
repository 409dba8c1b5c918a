#!/bin/sh
# Whether a program or library links zlib: a libz among the shared libraries it needs,
# or one of zlib's functions among its symbols (linked in whole or left to resolve).
# Usage: doorlinks.sh FILE... --linked FILE...: the files before --linked must not link
# zlib, those after it must (they show that the look finds a link where there is one).
set -u
zlibsymbols='^(inflate|inflateInit_|inflateInit2_|inflateEnd|inflateReset|deflate|deflateInit_|deflateInit2_|deflateEnd|zlibVersion|crc32|adler32|gzopen|gzdopen|gzread|compress|compress2|uncompress)(@.*)?$'

links() {
  if readelf -d "$1" 2>/dev/null | grep -q 'NEEDED.*libz\.so'; then return 0; fi
  nm "$1" 2>/dev/null | awk '{print $NF}' | grep -Eq "$zlibsymbols"
}

want=no
failed=0
for f in "$@"; do
  if [ "$f" = --linked ]; then want=yes; continue; fi
  if [ ! -f "$f" ]; then echo "no such file: $f"; failed=1; continue; fi
  if links "$f"; then got=yes; else got=no; fi
  if [ "$got" = "$want" ]; then
    echo "ok: $f $( [ "$got" = yes ] && echo links || echo "does not link") zlib"
  else
    echo "WRONG: $f $( [ "$got" = yes ] && echo links || echo "does not link") zlib"
    failed=1
  fi
done
exit "$failed"
