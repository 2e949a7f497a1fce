// The outside endgame bitbase library: loading and probing.
#pragma once

#include "board/board.h"

extern int egbb_loaded;

int load_egbb();
void unload_egbb();
// Probes the position; true with *score (ply-adjusted, side to move's view)
// when the library knows it.
bool probe_egbb(const Board* board, int ply, int* score);
