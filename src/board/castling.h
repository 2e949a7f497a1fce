// The castling set-up of a game (Board::castling): from the king's and the
// rook's start squares, the squares castling needs and the key of each right.
// Standard chess starts the king on e1/e8 and the rooks in the corners;
// Chess960 starts them on any squares of the back rank, the king between its
// rooks, and castling puts them on the standard squares all the same.
#pragma once

#include "board/board.h"

// The key a held right of colour c on `wing` adds to the position key when
// it names the rook on rook_sq: castle_key[c][wing] for the corner rook.
uint64_t castling_right_key(int c, int wing, int rook_sq);
// Colour c's right on `wing` names the rook on rook_sq, with the king on
// king_sq; both on c's back rank, the rook on that wing's side of the king
// (a file above the king's on the king side).
void set_castling_right(Castling* castling, int c, int wing, int king_sq, int rook_sq);
// The standard set-up for every right.
void set_standard_castling(Castling* castling);
// True when colour c's right on `wing` is the standard one (king on e1/e8,
// the rook in its corner).
bool is_standard_right(const Castling* castling, int c, int wing);
