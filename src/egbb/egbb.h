// The outside endgame bitbase library: loading and probing.
#pragma once

#include "board/board.h"
#include "egbb/egbb_library.h"

extern int egbb_loaded;

int load_egbb();
void unload_egbb();
// Bitbase wins and losses are moved beyond this band (the search's score
// adjustment band), so that the table stores them relative to the ply; no
// bitbase score lies beyond EGBB_MAX_SCORE.
constexpr int EGBB_SCORE_BAND = 5000;
constexpr int EGBB_MAX_SCORE = EGBB_SCORE_BAND + EGBB_MAX_ANSWER;

// Probes the position; true with *score (ply-adjusted, side to move's view)
// when the library knows it. An answer outside the library's range counts
// as unknown.
bool probe_egbb(const Board* board, int ply, int* score);
