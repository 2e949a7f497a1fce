// The board's consistency check: everything make and unmake keep up to
// date (bitboards, mailbox, kings, material, phase, keys, rights, the check
// flag) recomputed from scratch and compared with the board.
//
// Built with TOVRIK_CHECK_BOARD defined, make and unmake (and the null
// move) run the check after every move and end the program at the first
// move that leaves the board inconsistent, inside the search too.
#pragma once

#include "board/board.h"

// Null when the board is consistent; otherwise what is wrong with it. A
// stricter check than the notation's board_is_ok, which tests only the
// placement rules a position read from FEN must meet.
const char* board_fault(const Board* board);

// Ends the program with a fatal error naming `where` when the board is
// inconsistent.
void verify_board(const Board* board, const char* where);

#ifdef TOVRIK_CHECK_BOARD
#define CHECK_BOARD(board, where) verify_board(board, where)
#else
#define CHECK_BOARD(board, where) ((void)0)
#endif
