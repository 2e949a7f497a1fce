// Draw tests on the board alone: repetition and insufficient material.
#pragma once

#include "board/board.h"

// Plies without a pawn move or a capture after which the game is drawn.
constexpr int FIFTY_MOVE_PLIES = 100;

// Earlier positions within the fifty-move window with the current key;
// stops counting at `limit`.
int count_repetitions(const Board* board, int limit);
// True when neither side has more than a king and one minor piece.
bool insufficient_material(const Board* board);
