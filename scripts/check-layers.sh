#!/usr/bin/env bash
# Checks that the source folders include only folders at or below their own
# floor, as the README's "Source layout" table places them (top row first).
# Prints the include arrows between folders; exits 1 when one points up.
#
# Usage: scripts/check-layers.sh [ROOT]
set -eu
ROOT=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$ROOT"

# Floors from the table: the first row is the top. Each row names its
# folders (or files) in backquotes in its second column.
declare -A floor
rows=$(awk '/^## Source layout/{on=1; next} on && /^## /{exit} on && /^\|/' README.md | tail -n +3)
n=$(printf '%s\n' "$rows" | wc -l)
i=$n
while IFS= read -r row; do
  dirs=$(printf '%s\n' "$row" | awk -F'|' '{print $3}' | grep -o '`src/[^`]*`' | tr -d '`' || true)
  for d in $dirs; do floor[$d]=$i; done
  i=$((i - 1))
done <<< "$rows"
[ ${#floor[@]} -gt 0 ] || { echo "check-layers: no Source layout table in README.md" >&2; exit 2; }

# The folder a source file belongs to: the longest path of the table that
# holds it.
owner() {
  local f=$1 best="" d
  for d in "${!floor[@]}"; do
    case "$f" in
      "$d"|"$d"/*) [ ${#d} -gt ${#best} ] && best=$d ;;
    esac
  done
  printf '%s' "$best"
}

status=0
declare -A arrows
while IFS= read -r f; do
  from=$(owner "$f")
  if [ -z "$from" ]; then echo "check-layers: $f is in no folder of the Source layout table"; status=1; continue; fi
  while IFS= read -r inc; do
    [ -n "$inc" ] || continue
    to=$(owner "src/$inc")
    [ -n "$to" ] || continue
    [ "$to" = "$from" ] && continue
    arrows["$from -> $to"]=$(( ${arrows["$from -> $to"]:-0} + 1 ))
    if [ "${floor[$to]}" -gt "${floor[$from]}" ]; then
      echo "check-layers: $f includes $inc, a folder above its own"
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f")
done < <(find src -name '*.cpp' -o -name '*.h' | sort)

for a in "${!arrows[@]}"; do printf '%s (%d)\n' "$a" "${arrows[$a]}"; done | sort
[ $status -eq 0 ] && echo "check-layers: no include points up"
exit $status
