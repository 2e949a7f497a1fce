// Perft and divide: leaf counts of the legal move tree on worker threads
// that share a table of subtree counts.
#pragma once

#include <cstdint>

#include "board/board.h"

struct Chess;

uint64_t perft_root(Chess* chess, int depth, bool divide);
// Console "perft" / "divide" with their argument text.
void perft_command(Chess* chess, const char* args, bool divide);
// Single-threaded count of one board, with or without the table of subtree
// counts (tests and benchmarks).
uint64_t perft_count(Board* board, int depth, bool use_table);
