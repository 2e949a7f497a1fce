#!/bin/sh
# Installs the build and test dependencies from Debian's packages when one
# is missing (CI runs as root; elsewhere sudo is used): the compiler and
# test framework, clang with its sanitizer and libFuzzer runtimes for the
# fuzz targets, valgrind, and stockfish as the independent move generator
# of the end-to-end tests.
need=""
# libgaviotatb-dev and gaviotatb: the tablebase library and the three-piece
# files behind the bitbase library the build makes. pgn-extract: the
# independent PGN reader that replays the game records in the tests.
# polyglot and gnuchess-book: the Polyglot book maker and lister and a
# Polyglot book, the oracles of the Polyglot book reader's tests.
for pkg in g++ cmake make libgtest-dev libgaviotatb-dev gaviotatb clang-14 libclang-rt-14-dev valgrind stockfish \
    pgn-extract polyglot gnuchess-book; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need="$need $pkg"
done
[ -z "$need" ] && exit 0
echo "Installing:$need"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
$SUDO apt-get update -qq && $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need
