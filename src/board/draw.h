// Draw tests on the board alone: repetition and insufficient material.
#pragma once

#include "board/board.h"

// Plies without a pawn move or a capture after which the game is drawn.
constexpr int FIFTY_MOVE_PLIES = 100;

// Earlier positions within the fifty-move window with the current key;
// stops counting at `limit`.
int count_repetitions(const Board* board, int limit);
// True when no sequence of legal moves can end in mate: a bare king against
// a king with at most one minor piece, or kings with bishops that all stand
// on squares of one colour. (Two knights, or a knight or bishop each, can
// still be mated with the loser's help, so they are no draw here.)
bool insufficient_material(const Board* board);
