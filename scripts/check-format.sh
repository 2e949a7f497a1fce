#!/usr/bin/env bash
# Every C++ file of the engine, its tests, measuring tools and fuzz targets
# in the style that .clang-format holds; `make format` puts them in it.
#
# Usage: scripts/check-format.sh [--fix]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CLANG_FORMAT=${CLANG_FORMAT:-clang-format-14}
command -v "$CLANG_FORMAT" >/dev/null || { echo "check-format: $CLANG_FORMAT is needed (make deps-test)" >&2; exit 2; }
cd "$ROOT"
if git rev-parse --git-dir >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find src tests bench fuzz -name '*.cpp' -o -name '*.h' | sort)
fi
if [ "${1:-}" = "--fix" ]; then
  "$CLANG_FORMAT" -i --style=file "${files[@]}"
  exit 0
fi
if "$CLANG_FORMAT" --dry-run --Werror --style=file "${files[@]}" 2>"${TMPDIR:-/tmp}/check-format.$$"; then
  rm -f "${TMPDIR:-/tmp}/check-format.$$"
  echo "check-format: ${#files[@]} files in the project's style"
  exit 0
fi
grep -o '^[^:]*\.\(cpp\|h\):[0-9]*' "${TMPDIR:-/tmp}/check-format.$$" | head -n 20
rm -f "${TMPDIR:-/tmp}/check-format.$$"
echo "check-format: files out of the project's style (make format puts them in it)"
exit 1
