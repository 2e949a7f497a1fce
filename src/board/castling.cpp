/*
 * Works out in advance the bitboards and keys that castling moves are tested and hashed with, so
 * the attack tables and hash keys must be filled first.
 */
#include "board/castling.h"

#include "board/attack.h"
#include "board/keys.h"

uint64_t castling_right_key(int c, int wing, int rook_sq) {
    return castle_key[c][wing] ^ castle_file_key[c][sq_file(rook_sq)];
}

void set_castling_right(Castling* castling, int c, int wing, int king_sq, int rook_sq) {
    const int king_to = castle_king_to[c][wing], rook_to = castle_rook_to[c][wing];
    // between[a][b] holds b but not a, and nothing when a is b.
    const Bitboard king_path = between[king_sq][king_to] | bit(king_sq);
    const Bitboard rook_path = between[rook_sq][rook_to] | bit(rook_sq);
    // Shared by both wings, so both calls for a colour must pass the same king square.
    castling->king_from[c] = king_sq;
    castling->rook_from[c][wing] = rook_sq;
    // White queen side from e1 and a1 gives b1, c1 and d1; b1 may still be attacked, as it is not
    // in safe.
    castling->empty[c][wing] = (king_path | rook_path) & ~bit(king_sq) & ~bit(rook_sq);
    castling->safe[c][wing] = king_path;
    // A rook already on the king's destination gives no direction to look along.
    castling->behind[c][wing] = rook_sq == king_to ? 0 : ray[king_to][rook_sq] & ~between[king_to][rook_sq];
    castling->key[c][wing] = castling_right_key(c, wing, rook_sq);
}

void set_standard_castling(Castling* castling) {
    for (int c = WHITE; c <= BLACK; c++) {
        for (int wing = KINGSIDE; wing <= QUEENSIDE; wing++) {
            set_castling_right(castling, c, wing, king_home[c], rook_corner[c][wing]);
        }
    }
}

bool is_standard_right(const Castling* castling, int c, int wing) {
    // Compares start squares only, not whether the right is still held.
    return castling->king_from[c] == king_home[c] && castling->rook_from[c][wing] == rook_corner[c][wing];
}
