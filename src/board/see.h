// Static exchange evaluation of a move on its destination square.
#pragma once

#include "board/board.h"

// Expected material gain for `side` (normally the side to move) of `move`.
int see(const Board* board, Move move, int side);
