// The root search: iterative deepening from a root position, with the
// thinking output of each iteration and, with more than one search thread,
// the helpers of the parallel search beside it. A search ranks the lines
// its limits ask for (1: the best alone), each with a score and a line of
// its own, and leaves them in chess->lines.
#pragma once

#include "board/board.h"
#include "search/chess.h"
#include "search/limits.h"

// Iterative deepening on a copy of the game board within `limits`, which
// the search only reads (and holds in chess->limits while it runs);
// returns the score from White's point of view and leaves the move in
// chess->sd.best_move. A search ranks limits->lines root moves (1 to
// MAX_ROOT_LINES; fewer when fewer moves are legal or allowed by
// limits->root_moves), reports every line to the output hook at each depth,
// and leaves them so:
//   chess->line_count               the number of lines (0 only when no
//                                   move could be chosen)
//   chess->lines[0 .. line_count-1] best first: .move, .score (from the
//                                   side to move at the root), .bound
//                                   (BOUND_EXACT, or BOUND_LOWER for a move
//                                   that a stopped iteration put first),
//                                   .depth (of the iteration that gave the
//                                   score; lines a stopped iteration did not
//                                   reach keep the previous depth's), .pv
// and lines[0].move is chess->sd.best_move, the move to play.
int search_root(Chess* chess, const SearchLimits* limits);
// The same on another root position than the game board (pondering searches
// the position after the reply it expects); `root` is read only.
int search_position(Chess* chess, const Board* root, const SearchLimits* limits);

// Ends the helper threads of the parallel search (first at an orderly exit,
// and before a test changes the number of threads).
void stop_search_threads();
