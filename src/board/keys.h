// Zobrist hash keys drawn from a fixed-seed Park-Miller generator. The book
// file stores these keys, so the numbers and the order of drawing are fixed.
#pragma once

#include "board/board.h"

extern int32_t rand_seed;
extern uint64_t side_key;
extern uint64_t castle_key[2][2];      // [colour][0 king side, 1 queen side]
extern uint64_t piece_key[2][7][64];   // [colour][piece type][square]
extern uint64_t ep_key[64];
// [colour][file]: with castle_key, the key of a right whose rook starts on
// that file; 0 on files a and h, so that the standard rights keep their keys.
extern uint64_t castle_file_key[2][8];

int32_t rand31();
uint64_t rand64();
// Draws every key; called once at start-up before any position is set up.
void init_keys();
