// Draw tests on the board alone: repetition and insufficient material; and
// the part of a game's history that the repetition test can still reach.
#pragma once

#include "board/board.h"

// Plies without a pawn move or a capture after which the game is drawn.
constexpr int FIFTY_MOVE_PLIES = 100;

// Earlier positions within the fifty-move window with the current key;
// stops counting at `limit`.
int count_repetitions(const Board* board, int limit);
// Drops the oldest records of a long game, so that its record stack has room
// again: kept are the current position and the FIFTY_MOVE_PLIES before it
// (fewer when a capture or pawn move came later), the only ones a repetition
// within the fifty-move window can be found among; a position past that
// window is scored as a draw before repetitions are looked for. An even
// number of records is dropped, so the ply keeps its parity, and ply_base
// takes them over, so the move numbers stay.
void drop_unreachable_history(Board* board);
// True when no sequence of legal moves can end in mate: a bare king against
// a king with at most one minor piece, or kings with bishops that all stand
// on squares of one colour. (Two knights, or a knight or bishop each, can
// still be mated with the loser's help, so they are no draw here.)
bool insufficient_material(const Board* board);
