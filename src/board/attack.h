// Precomputed attack tables: leaper attacks, magic-bitboard slider attacks,
// line/between/ray tables and the pawn-structure masks. Filled once at
// start-up, read-only afterwards (perft threads share them without locks).
#pragma once

#include "board/board.h"

struct Magic {
    const Bitboard* table;   // start of this square's block
    Bitboard mask;
    Bitboard magic;
    int shift;
};

extern Bitboard pawn_attacks[2][64];
extern Bitboard knight_attacks[64];
extern Bitboard king_attacks[64];
extern Bitboard bishop_mask[64];
extern Bitboard rook_mask[64];
extern Magic bishop_magics[64];
extern Magic rook_magics[64];

extern Bitboard rook_lines[64];
extern Bitboard bishop_lines[64];
extern Bitboard between[64][64];
extern Bitboard ray[64][64];

extern Bitboard file_ahead[2][64];
extern Bitboard span_ahead[2][64];
extern Bitboard span_from[2][64];
extern Bitboard flank_behind[2][64];
extern Bitboard diamond2[64];

constexpr Bitboard promo_from_rows[2] = {0xff00ULL, 0xff000000000000ULL};
constexpr Bitboard last_rows[2] = {0xffULL, 0xff00000000000000ULL};
constexpr Bitboard double_push_rows[2] = {0xff00000000ULL, 0xff000000ULL};

// Fills the magic tables, the line and ray tables and the leaper tables.
void init_attack_tables();
// Fills the pawn-structure masks.
void init_pawn_masks();

inline Bitboard bishop_attacks(int s, Bitboard occ) {
    const Magic& m = bishop_magics[s];
    return m.table[((occ & m.mask) * m.magic) >> m.shift];
}

inline Bitboard rook_attacks(int s, Bitboard occ) {
    const Magic& m = rook_magics[s];
    return m.table[((occ & m.mask) * m.magic) >> m.shift];
}

inline Bitboard queen_attacks(int s, Bitboard occ) {
    return bishop_attacks(s, occ) | rook_attacks(s, occ);
}

// Attack sets computed by walking the rays; used to fill and to test the
// magic tables.
Bitboard slow_bishop_attacks(int s, Bitboard occ);
Bitboard slow_rook_attacks(int s, Bitboard occ);
