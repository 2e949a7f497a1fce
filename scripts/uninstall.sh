#!/bin/sh
# Removes what "make install" puts under $DESTDIR$PREFIX: the files that the
# build's install rules install with that prefix, found by installing them
# into a scratch directory first, so that the list is exact whatever was
# installed before or elsewhere. Then removes our own directories
# (share/tovrik, lib/tovrik) once they are empty; the shared ones (bin,
# share/man/man6) stay, except in a staging tree (DESTDIR), which is left
# without the empty directories the install made in it.
# Usage: [DESTDIR=DIR] scripts/uninstall.sh BUILD_DIR PREFIX   (also: make uninstall)
set -eu
if [ $# -ne 2 ]; then
  echo "usage: [DESTDIR=DIR] $0 BUILD_DIR PREFIX" >&2
  exit 2
fi
build=$1
prefix=$2
dest=${DESTDIR:-}
# The staging directory as dirname gives it back, without a trailing "/".
dest_root=$dest
while [ "${dest_root%/}" != "$dest_root" ]; do dest_root=${dest_root%/}; done
# The directories named after the engine are ours alone.
own_dir=tovrik

if [ ! -f "$build/cmake_install.cmake" ]; then
  echo "uninstall: $build is not a configured build; make install configures and builds it" >&2
  exit 1
fi
stage=$(mktemp -d "${TMPDIR:-/tmp}/tovrik-uninstall.XXXXXX")
trap 'rm -rf "$stage"' EXIT
if ! out=$(DESTDIR=$stage cmake --install "$build" --prefix "$prefix" 2>&1); then
  printf '%s\n' "$out" >&2
  echo "uninstall: the build in $build is incomplete; make build completes it" >&2
  exit 1
fi
files=$(cd "$stage" && find . ! -type d | sed 's/^\.//' | sort)

removed=0
while IFS= read -r f; do
  [ -n "$f" ] || continue
  target=$dest$f
  if [ -e "$target" ] || [ -L "$target" ]; then
    rm -f "$target"
    echo "Removed: $target"
    removed=$((removed + 1))
  fi
  dir=$(dirname "$target")
  if [ "$(basename "$dir")" = "$own_dir" ] && [ -d "$dir" ]; then
    rmdir "$dir" 2>/dev/null || true
  fi
  if [ -n "$dest" ]; then
    # Up to the staging directory, until one still holds something.
    dir=$(dirname "$target")
    while [ "$dir" != "$dest_root" ] && [ "$dir" != "/" ] && [ "$dir" != "." ]; do
      if [ -d "$dir" ]; then rmdir "$dir" 2>/dev/null || break; fi
      dir=$(dirname "$dir")
    done
  fi
done <<LIST
$files
LIST
[ "$removed" -gt 0 ] || echo "Nothing of Tovrik's was installed under $dest$prefix"
