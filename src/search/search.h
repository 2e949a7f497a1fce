// Main search, quiescence search, iterative deepening with the thinking
// output, and time management.
#pragma once

#include "board/board.h"
#include "search/chess.h"

constexpr int VAL_INF = 30000;
constexpr int VAL_MATE_BAND = 29744;
constexpr int VAL_ADJUST = 5000;
constexpr int VAL_DRAW = 0;
constexpr int VAL_ABORTED = -32767;

extern Move killers[MAX_PLY][2];

int search(Chess* chess, int alpha, int beta, int depth, int pv_node, PvLine* pv);
int qsearch(Chess* chess, int alpha, int beta, int qdepth);
// Iterative deepening on a copy of the game board; returns the score from
// White's point of view and leaves the move in chess->sd.best_move. Stops
// early when an iteration ends with `target` as its best move.
int search_root(Chess* chess, Move target);
// The same on another root position than the game board (pondering searches
// the position after the reply it expects); `root` is read only.
int search_position(Chess* chess, const Board* root, Move target);
void set_time_limits(Chess* chess);
// Moves to mate for a score beyond the mate band: N when the side to move
// mates in N moves, -N when it is mated in N, 0 for any other score.
int mate_in_moves(int score);
// The every-1024-nodes clock and input check: true when the search must stop.
bool check_time_and_input(Chess* chess);
