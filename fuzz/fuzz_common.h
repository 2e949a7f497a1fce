// Shared set-up and checks of the fuzz targets. Each target defines
// LLVMFuzzerTestOneInput; libFuzzer (clang) drives it with generated inputs,
// and replay_main.cpp drives it with the files of its corpus and its
// regression cases in the normal build, so every input ever kept is replayed
// by the ordinary tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "board/board.h"
#include "base/util.h"

// Builds the tables and keys once, makes a small transposition table (a
// small table keeps every run light; its size does not change behaviour), points
// standard input at /dev/null (a search polls it), and moves into a scratch
// directory of its own, so that nothing a target writes lands elsewhere. A
// fatal error of the engine (an assertion, a failed close) aborts the run.
void fuzz_init_engine();
// The size of the table fuzz_init_engine makes.
constexpr int FUZZ_HASH_MB = 4;
// The scratch directory the process works in (removed at exit).
const std::string& fuzz_scratch_dir();

// Stops the run with a message when `ok` is false: libFuzzer records the
// input as a crash, the replay driver fails the test.
void fuzz_require(bool ok, const char* what, const std::string& detail);

// Every consistency rule a board must keep: the placement rules of
// board_is_ok, the engine's full check (board_fault), and the same again
// computed here: the bitboards agree with each other and with the mailbox,
// material and phase with the pieces, the keys with a FEN round trip.
void fuzz_check_board(const Board* board, const char* where);

struct BookNode;
// Every rule an opening-book tree must keep: keys in order, heights as
// stored, every node balanced. Returns the number of nodes.
int fuzz_check_book_tree(const BookNode* root);

// Splits text into lines at line feeds and carriage returns, as the line
// readers do; the last piece is kept even without a line end.
std::vector<std::string> fuzz_split_lines(const uint8_t* data, size_t size);
