// Main search, quiescence search, iterative deepening with the thinking
// output, and time management.
#pragma once

#include <cstdint>

#include "board/board.h"
#include "search/chess.h"
#include "search/score.h"

int search(Chess* chess, int alpha, int beta, int depth, int pv_node, PvLine* pv);
int qsearch(Chess* chess, int alpha, int beta, int qdepth);
// Iterative deepening on a copy of the game board; returns the score from
// White's point of view and leaves the move in chess->sd.best_move. Stops
// early when an iteration ends with `target` as its best move.
int search_root(Chess* chess, Move target);
// The same on another root position than the game board (pondering searches
// the position after the reply it expects); `root` is read only.
int search_position(Chess* chess, const Board* root, Move target);

// Ends the helper threads of the parallel search (at exit, and before a
// test changes the number of threads).
void stop_search_threads();
