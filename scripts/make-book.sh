#!/bin/sh
# Builds an opening book from PGN files with the engine's own import:
#   scripts/make-book.sh ENGINE OUTPUT.bin FILE.pgn...
# The engine runs in a scratch directory and gets one input line,
# "readpgnlist" of a list of the files; the end of its input then ends it as
# "quit" does, after the import, and it saves the book. Its tovrik.conf
# names the book by its absolute name in the scratch directory, so that the
# engine starts a new book there rather than import into a book it would
# find beside its binary (an old default book) or in the data directory.
set -eu
[ $# -ge 3 ] || { echo "usage: $0 ENGINE OUTPUT.bin FILE.pgn..." >&2; exit 2; }
engine=$(readlink -f "$1")
out=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for f in "$@"; do readlink -f "$f"; done > "$work/list.txt"
printf 'book_file = "%s/book.bin"\n' "$work" > "$work/tovrik.conf"
log=$(cd "$work" && printf 'readpgnlist list.txt\n' | "$engine" 2>&1)
summary=$(printf '%s\n' "$log" | grep -E 'PGN file\(s\) read in|new positions were stored' || true)
if [ ! -s "$work/book.bin" ] || [ -z "$summary" ]; then
  printf '%s\n' "$log" >&2
  echo "make-book: no book was written" >&2
  exit 1
fi
# Replace the old book only with a complete new one.
cp "$work/book.bin" "$out.tmp"
mv "$out.tmp" "$out"
printf '%s\n' "$summary" | tr -d '\r' | sed 's/^.*\]//'
echo "$(($(wc -c < "$out") / 12)) positions in $out"
