// Perft and divide: leaf counts of the legal move tree on worker threads
// that share a table of subtree counts.
#pragma once

#include <cstdint>

#include "board/board.h"

struct Chess;

// The count of the game board to `depth` on the perft threads, each root
// move's count printed with `divide`; the main thread looks at the input
// meanwhile, and a command that stops a search stops the count (0, with
// its search action in *stopped_by, which is 0 for a finished count).
uint64_t perft_root(Chess* chess, int depth, bool divide, int* stopped_by = nullptr);
// Console "perft" / "divide" with their argument text.
void perft_command(Chess* chess, const char* args, bool divide);
// Single-threaded count of one board, with or without the table of subtree
// counts (tests and benchmarks).
uint64_t perft_count(Board* board, int depth, bool use_table);
