#!/bin/sh
# What `cmake --install` puts in place is enough to build a program on the
# library: the header, the static and shared libraries and the pkg-config
# file, found from wherever the prefix lies.
set -eu
build=$1 source=$2 scratch=$3/install
rm -rf "$scratch" && mkdir -p "$scratch"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
PKG_CONFIG_PATH="$scratch/prefix/lib/pkgconfig"
export PKG_CONFIG_PATH
cc=${CC:-cc}
$cc -Wall -Wextra -Wpedantic -Werror "$source/examples/convert.c" $(pkg-config --cflags --libs ymscore) \
  -o "$scratch/shared"
$cc "$source/examples/convert.c" $(pkg-config --cflags ymscore) "$scratch/prefix/lib/libymscore.a" \
  $(pkg-config --static --libs-only-l ymscore | sed 's/-lymscore//') -o "$scratch/static"
printf 'YM3!\034\034\001\001\0\0\0\0\0\0\0\0\0\0\0\0\017\017\0\0\0\0\0\0\0\0\0\0' > "$scratch/tiny.ym"
LD_LIBRARY_PATH="$scratch/prefix/lib" "$scratch/shared" "$scratch/tiny.ym" "$scratch/shared.mid" >/dev/null
"$scratch/static" "$scratch/tiny.ym" "$scratch/static.mid" >/dev/null
cmp "$scratch/shared.mid" "$scratch/static.mid"
[ -f "$scratch/prefix/include/ymscore.h" ] && [ "$(ls "$scratch/prefix/include")" = ymscore.h ] || {
  echo "the public header, and only it, is installed"; exit 1; }
echo "installed: the example builds on the shared and the static library"
