#!/usr/bin/env bash
# Speed of the opening book, in one run:
#   bench/book.sh [path/to/tovrik] [copies]
# 1. PGN import: the collections in data/pgn repeated `copies` times (default
#    9, over 10,000 games) into an empty book with "readpgn", next to
#    Debian's pgn-extract checking every move of the same file (-s, output
#    discarded); games per second of each.
# 2. Start-up (to the first prompt and "quit") with no book, with the default
#    book and with a book of one million positions, in memory and on disk.
# 3. The book_bench program: loading a million positions and one book move
#    in memory and in disk mode.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tovrik=$(realpath "${1:-$here/build/tovrik}")
copies=${2:-9}
build=$(dirname "$tovrik")
[ -x "$tovrik" ] || { echo "build the engine first (make build)" >&2; exit 1; }
pgnextract=/usr/games/pgn-extract
[ -x "$pgnextract" ] || { echo "pgn-extract is missing (apt-get install pgn-extract)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l | xargs printf '%.3f'; }

for i in $(seq "$copies"); do cat "$here"/data/pgn/*.pgn; done > "$work/games.pgn"
games=$(grep -c '^\[Result ' "$work/games.pgn")
decisive=$(grep -c '^\[Result "\(1-0\|0-1\)"' "$work/games.pgn")
echo "Collection: $games games ($decisive decisive), $(wc -c < "$work/games.pgn") bytes"

# The engine finds a book beside its binary or in the data directory when
# the working directory has none: a book named by its absolute name in the
# working directory keeps "no book" meaning none.
own_book_only() { printf 'book_file = "%s/book.bin"\n' "$1" > "$1/tovrik.conf"; }

# Tovrik: the import's own time, and the whole run with start-up and save.
mkdir "$work/import"
own_book_only "$work/import"
t0=$(now)
out=$(cd "$work/import" && printf 'readpgn ../games.pgn\n' | "$tovrik" 2>&1)
t1=$(now)
secs=$(printf '%s\n' "$out" | sed -n 's/.*PGN file read in \([0-9.]*\) seconds.*/\1/p')
new=$(printf '%s\n' "$out" | sed -n 's/^\([0-9]*\) new positions.*/\1/p')
echo "Tovrik readpgn:  ${secs} s, $(echo "$games / $secs" | bc -l | xargs printf '%.0f') games/s," \
     "$new new positions (whole run with start-up and save $(elapsed "$t0" "$t1") s)"

t0=$(now)
"$pgnextract" -s "$work/games.pgn" > /dev/null 2> "$work/pgn-extract.err"
t1=$(now)
pe=$(elapsed "$t0" "$t1")
echo "pgn-extract -s:  ${pe} s, $(echo "$games / $pe" | bc -l | xargs printf '%.0f') games/s"
echo "Ratio (pgn-extract time / Tovrik import time): $(echo "$pe / $secs" | bc -l | xargs printf '%.1f')"

# Start-up: time to the end of a run that only quits (best of 5).
startup() {
  local dir=$1 best=999 t0 t1 t
  for _ in 1 2 3 4 5; do
    t0=$(now)
    (cd "$dir" && echo quit | "$tovrik" > /dev/null 2>&1)
    t1=$(now)
    t=$(elapsed "$t0" "$t1")
    best=$(echo "if ($t < $best) $t else $best" | bc -l)
  done
  printf '%.3f' "$best"
}
mkdir "$work/none" "$work/default" "$work/million" "$work/million-disk"
own_book_only "$work/none"
cp "$build/book.bin" "$work/default/book.bin" 2>/dev/null || cp "$work/import/book.bin" "$work/default/book.bin"
cmake --build "$build" --target book_bench > /dev/null
"$build/book_bench" 1000000 "$work/million/book.bin" > "$work/book_bench.txt"
cp "$work/million/book.bin" "$work/million-disk/book.bin"
printf 'bookmode = disk\nlearn = off\n' > "$work/million-disk/tovrik.conf"
echo "Start-up and quit, best of 5:"
echo "  no book:                        $(startup "$work/none") s"
echo "  default book ($(($(wc -c < "$work/default/book.bin") / 12)) positions):  $(startup "$work/default") s"
echo "  1,000,000 positions in memory:  $(startup "$work/million") s"
echo "  1,000,000 positions on disk:    $(startup "$work/million-disk") s"
echo "book_bench (1,000,000 positions):"
sed 's/^/  /' "$work/book_bench.txt"
