#!/usr/bin/env bash
# The bench signature of the built engine against the "Bench: N" line that
# ends the newest commit message and against the README's "Bench
# signature" line: a commit that moves a node must say so.
#
# Usage: scripts/check-bench.sh [BINARY]   (default build/tovrik)
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${1:-$ROOT/build/tovrik}
[ -x "$BIN" ] || { echo "check-bench: no engine at $BIN (build it first)" >&2; exit 2; }
# The bench runs in a scratch directory, so a relative path is made absolute.
BIN=$(cd "$(dirname "$BIN")" && pwd)/$(basename "$BIN")

# "tovrik bench" ends its report with "N nodes M nps"; it runs in an empty
# directory, though it reads no configuration and no book anyway.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
actual=$(cd "$scratch" && "$BIN" bench </dev/null | tail -n 1 | sed -n 's/^\([0-9][0-9]*\) nodes [0-9][0-9]* nps$/\1/p')
[ -n "$actual" ] || { echo "check-bench: the bench report did not end in its node total" >&2; exit 1; }

status=0
readme=$(sed -n 's/^Bench signature: \([0-9][0-9]*\).*/\1/p' "$ROOT/README.md" | head -n 1)
if [ "$readme" != "$actual" ]; then
  echo "check-bench: bench gives $actual nodes, the README says ${readme:-nothing}"
  status=1
fi

# The newest commit that is not a merge (a landing may add a merge commit
# of its own on top); outside a git checkout only the README is compared.
if git -C "$ROOT" rev-parse --git-dir >/dev/null 2>&1; then
  message=$(git -C "$ROOT" log -1 --no-merges --format=%B)
  last=$(printf '%s\n' "$message" | sed -e '/^[[:space:]]*$/d' | tail -n 1)
  commit=$(printf '%s\n' "$last" | sed -n 's/^Bench: \([0-9][0-9]*\)[[:space:]]*$/\1/p')
  subject=$(git -C "$ROOT" log -1 --no-merges --format='%h %s')
  if [ -z "$commit" ]; then
    echo "check-bench: the message of $subject does not end in a line \"Bench: N\""
    status=1
  elif [ "$commit" != "$actual" ]; then
    echo "check-bench: bench gives $actual nodes, $subject says Bench: $commit"
    status=1
  fi
fi
[ $status -eq 0 ] && echo "check-bench: $actual nodes, as the README and the newest commit say"
exit $status
