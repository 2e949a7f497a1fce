#!/bin/sh
# Installs what is missing from Debian's packages (CI runs as root; elsewhere
# sudo is used), for one of two uses:
#   run   (the default) building, installing and running the engine: the
#         compiler, cmake and make, and the tablebase library with the
#         three-piece files behind the bitbase library the build makes
#         (libgaviotatb-dev, gaviotatb);
#   test  all of that and the test tools: the test framework, clang with its
#         sanitizer and libFuzzer runtimes for the fuzz targets, valgrind,
#         stockfish as the independent move generator of the end-to-end
#         tests, pgn-extract (the independent PGN reader that replays the
#         game records in the tests), polyglot and gnuchess-book (the
#         Polyglot book maker and lister and a Polyglot book, the oracles of
#         the Polyglot book reader's tests), groff, which checks the
#         manual page, and clang-format, which checks the style.
# Usage: scripts/install-deps.sh [run|test]   (make run, make test)
RUN_PACKAGES="g++ cmake make libgaviotatb-dev gaviotatb"
TEST_PACKAGES="libgtest-dev clang-14 libclang-rt-14-dev valgrind stockfish pgn-extract polyglot gnuchess-book \
groff-base clang-format-14"
case "${1:-run}" in
  run) wanted=$RUN_PACKAGES ;;
  test) wanted="$RUN_PACKAGES $TEST_PACKAGES" ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac
need=""
for pkg in $wanted; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need="$need $pkg"
done
[ -z "$need" ] && exit 0
echo "Installing:$need"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
$SUDO apt-get update -qq && $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need
