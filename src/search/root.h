// The root search: iterative deepening from a root position, with the
// thinking output of each iteration and, with more than one search thread,
// the helpers of the parallel search beside it.
#pragma once

#include "board/board.h"
#include "search/chess.h"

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
