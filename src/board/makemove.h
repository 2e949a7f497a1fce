// Making and unmaking moves and null moves. Everything a move cannot undo by
// itself lives in the record stack: make pushes a copy of the current
// record, unmake pops it. The move must come from the generator (its check
// flag becomes the new record's in_check).
//
// Out of line, in makemove.cpp, though the search calls them at every node:
// defined inline in this header they made the bench no faster, with or
// without link-time optimisation (bench/makemove.md measures it). Neither
// g++ nor clang inlined make_move into the search even from the header, it
// is too large, and a call costs a few instructions against the hundred or
// so a move takes. The release build links with link-time optimisation, so
// the compiler may still inline them across files where it judges it pays.
#pragma once

#include "board/board.h"

// Plays a generated move for the side to move.
void make_move(Board* b, Move move);
// Takes back the move of the current record, the last one made (not a null
// move).
void unmake_move(Board* b);
// Passes the turn (never while in check), and takes the pass back.
void make_null_move(Board* b);
void unmake_null_move(Board* b);

// The position key that make_move(b, move) would leave, computed without
// touching the board: the search uses it to start loading a child's table
// entry long before it plays the move.
uint64_t key_after_move(const Board* b, Move move);
// The position key that make_null_move(b) would leave.
uint64_t key_after_null_move(const Board* b);
