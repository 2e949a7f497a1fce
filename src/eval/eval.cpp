// Static evaluation. Two scores, middlegame and endgame, are summed White
// minus Black and blended by the game phase. Each colour's terms are written
// once from that colour's point of view: after the terms of a colour are
// added, the running sums are negated, so after White and Black they hold
// White's terms minus Black's.
//
// Square tables are written from White's side with square 0 = a8 (the first
// row is rank 8); a black piece reads them at its square XOR 56.
#include "eval/eval.h"

#include <cstdlib>

#include "board/attack.h"
#include "board/see.h"
#include "frame/util.h"

static const char MODULE[] = "eval";

PawnCacheEntry* pawn_cache = nullptr;

// --- tables --------------------------------------------------------------

static constexpr Bitboard file_mask[8] = {
    0x0101010101010101ULL, 0x0202020202020202ULL, 0x0404040404040404ULL, 0x0808080808080808ULL,
    0x1010101010101010ULL, 0x2020202020202020ULL, 0x4040404040404040ULL, 0x8080808080808080ULL,
};

// The whole files beside file f.
static constexpr Bitboard neighbour_files[8] = {
    file_mask[1],
    file_mask[0] | file_mask[2],
    file_mask[1] | file_mask[3],
    file_mask[2] | file_mask[4],
    file_mask[3] | file_mask[5],
    file_mask[4] | file_mask[6],
    file_mask[5] | file_mask[7],
    file_mask[6],
};

static constexpr Bitboard LIGHT_SQUARES = 0xaa55aa55aa55aa55ULL;
static constexpr Bitboard DARK_SQUARES = 0x55aa55aa55aa55aaULL;
static constexpr Bitboard EDGE_FILES = file_mask[0] | file_mask[7];

// Scale of the passed and candidate bonuses by relative rank (1..8); 256 is
// the full bonus.
static constexpr int passed_rank_factor[9] = {0, 0, 0, 0, 26, 77, 154, 256, 0};

// Enemy pawns storming a king, by their rank counted from the king's side.
static constexpr int storm_penalty[9] = {0, 0, 0, -60, -30, -10, 0, 0, 0};

static constexpr int pawn_pst[64] = {
      0,   0,   0,   0,   0,   0,   0,   0,
    -15,  -5,   0,   5,   5,   0,  -5, -15,
    -15,  -5,   0,   5,   5,   0,  -5, -15,
    -15,  -5,   0,  15,  15,   0,  -5, -15,
    -15,  -5,   0,  25,  25,   0,  -5, -15,
    -15,  -5,   0,  15,  15,   0,  -5, -15,
    -15,  -5,   0,   5,   5,   0,  -5, -15,
      0,   0,   0,   0,   0,   0,   0,   0,
};

static constexpr int knight_mg[64] = {
    -135, -25, -15, -10, -10, -15, -25, -135,
     -20, -10,   0,   5,   5,   0, -10,  -20,
      -5,   5,  15,  20,  20,  15,   5,   -5,
      -5,   5,  15,  20,  20,  15,   5,   -5,
     -10,   0,  10,  15,  15,  10,   0,  -10,
     -20, -10,   0,   5,   5,   0, -10,  -20,
     -35, -25, -15, -10, -10, -15, -25,  -35,
     -50, -40, -30, -25, -25, -30, -40,  -50,
};

static constexpr int knight_eg[64] = {
    -40, -30, -20, -15, -15, -20, -30, -40,
    -30, -20, -10,  -5,  -5, -10, -20, -30,
    -20, -10,   0,   5,   5,   0, -10, -20,
    -15,  -5,   5,  10,  10,   5,  -5, -15,
    -15,  -5,   5,  10,  10,   5,  -5, -15,
    -20, -10,   0,   5,   5,   0, -10, -20,
    -30, -20, -10,  -5,  -5, -10, -20, -30,
    -40, -30, -20, -15, -15, -20, -30, -40,
};

static constexpr int bishop_mg[64] = {
     -8,  -8,  -6,  -4,  -4,  -6,  -8,  -8,
     -8,   0,  -2,   0,   0,  -2,   0,  -8,
     -6,  -2,   4,   2,   2,   4,  -2,  -6,
     -4,   0,   2,   8,   8,   2,   0,  -4,
     -4,   0,   2,   8,   8,   2,   0,  -4,
     -6,  -2,   4,   2,   2,   4,  -2,  -6,
     -8,   0,  -2,   0,   0,  -2,   0,  -8,
    -18, -18, -16, -14, -14, -16, -18, -18,
};

static constexpr int bishop_eg[64] = {
    -18, -12,  -9,  -6,  -6,  -9, -12, -18,
    -12,  -6,  -3,   0,   0,  -3,  -6, -12,
     -9,  -3,   0,   3,   3,   0,  -3,  -9,
     -6,   0,   3,   6,   6,   3,   0,  -6,
     -6,   0,   3,   6,   6,   3,   0,  -6,
     -9,  -3,   0,   3,   3,   0,  -3,  -9,
    -12,  -6,  -3,   0,   0,  -3,  -6, -12,
    -18, -12,  -9,  -6,  -6,  -9, -12, -18,
};

// Rooks: the same on every rank, no endgame table.
static constexpr int rook_mg_by_file[8] = {-6, -3, 0, 3, 3, 0, -3, -6};

static constexpr int queen_mg[64] = {
     0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0,  0,  0,  0,  0,  0,
    -5, -5, -5, -5, -5, -5, -5, -5,
};

static constexpr int queen_eg[64] = {
    -24, -16, -12,  -8,  -8, -12, -16, -24,
    -16,  -8,  -4,   0,   0,  -4,  -8, -16,
    -12,  -4,   0,   4,   4,   0,  -4, -12,
     -8,   0,   4,   8,   8,   4,   0,  -8,
     -8,   0,   4,   8,   8,   4,   0,  -8,
    -12,  -4,   0,   4,   4,   0,  -4, -12,
    -16,  -8,  -4,   0,   0,  -4,  -8, -16,
    -24, -16, -12,  -8,  -8, -12, -16, -24,
};

static constexpr int king_mg[64] = {
    -40, -30, -50, -70, -70, -50, -30, -40,
    -30, -20, -40, -60, -60, -40, -20, -30,
    -20, -10, -30, -50, -50, -30, -10, -20,
    -10,   0, -20, -40, -40, -20,   0, -10,
      0,  10, -10, -30, -30, -10,  10,   0,
     10,  20,   0, -20, -20,   0,  20,  10,
     30,  40,  20,   0,   0,  20,  40,  30,
     40,  50,  30,  10,  10,  30,  50,  40,
};

static constexpr int king_eg[64] = {
    -72, -48, -36, -24, -24, -36, -48, -72,
    -48, -24, -12,   0,   0, -12, -24, -48,
    -36, -12,   0,  12,  12,   0, -12, -36,
    -24,   0,  12,  24,  24,  12,   0, -24,
    -24,   0,  12,  24,  24,  12,   0, -24,
    -36, -12,   0,  12,  12,   0, -12, -36,
    -48, -24, -12,   0,   0, -12, -24, -48,
    -72, -48, -36, -24, -24, -36, -48, -72,
};

// Knights on these squares, defended by own pawns.
static constexpr int outpost_bonus[64] = {
    0, 0, 0,  0,  0, 0, 0, 0,
    0, 0, 0,  0,  0, 0, 0, 0,
    0, 0, 4,  5,  5, 4, 0, 0,
    0, 2, 5, 10, 10, 5, 2, 0,
    0, 2, 5, 10, 10, 5, 2, 0,
    0, 0, 0,  0,  0, 0, 0, 0,
    0, 0, 0,  0,  0, 0, 0, 0,
    0, 0, 0,  0,  0, 0, 0, 0,
};

// A bishop on b8, g8, a7 or h7 (100) or on a6 or h6 (50) that an enemy pawn
// can shut in from behind.
static constexpr int trapped_bishop_penalty[64] = {
      0, 100, 0, 0, 0, 0, 100,   0,
    100,   0, 0, 0, 0, 0,   0, 100,
     50,   0, 0, 0, 0, 0,   0,  50,
      0,   0, 0, 0, 0, 0,   0,   0,
      0,   0, 0, 0, 0, 0,   0,   0,
      0,   0, 0, 0, 0, 0,   0,   0,
      0,   0, 0, 0, 0, 0,   0,   0,
      0,   0, 0, 0, 0, 0,   0,   0,
};

// Squares from White's side (Black uses square XOR 56).
enum {
    SQ_A1 = 56, SQ_B1 = 57, SQ_C1 = 58, SQ_F1 = 61, SQ_G1 = 62, SQ_H1 = 63,
    SQ_A2 = 48, SQ_D2 = 51, SQ_E2 = 52, SQ_H2 = 55, SQ_D3 = 43, SQ_E3 = 44,
};

// --- small helpers -------------------------------------------------------

// Rank 1..8 of square s counted from colour c's own side.
static inline int relative_rank(int c, int s) {
    return c == WHITE ? 8 - sq_row(s) : sq_row(s) + 1;
}

static inline int abs_diff(int a, int b) { return a > b ? a - b : b - a; }

// King distance: the larger of the file and the row difference.
static inline int distance(int a, int b) {
    const int df = abs_diff(sq_file(a), sq_file(b)), dr = abs_diff(sq_row(a), sq_row(b));
    return df > dr ? df : dr;
}

static inline int msb(Bitboard b) { return 63 - __builtin_clzll(b); }

// The square in front of a pawn of colour c on s, or -1 when s is already on
// c's last row (a placement the position reader accepts).
static inline int square_ahead(int c, int s) {
    const int a = c == WHITE ? s - 8 : s + 8;
    return (a >= 0 && a < 64) ? a : -1;
}

// --- pawns ---------------------------------------------------------------

// True when a pawn of colour c on s outruns the enemy king (the rule of the
// square); used only when the enemy has no pieces.
static inline bool passer_unstoppable(const Board* b, int c, int s) {
    if (file_ahead[c][s] & b->occupied) return false;
    const int o = c ^ 1;
    int from = s;
    // From its second rank the double step saves a tempo.
    if (bit(s) & promo_from_rows[o]) from = c == WHITE ? s - 8 : s + 8;
    const int ranks_to_go = c == WHITE ? sq_row(from) : 7 - sq_row(from);
    const int promo_sq = c == WHITE ? sq_file(s) : 56 + sq_file(s);
    const int king_dist = distance(b->king_sq[o], promo_sq);
    return ranks_to_go + (b->side == o ? 1 : 0) < king_dist;
}

// Passed-pawn terms of the pawn of colour c on s. They depend on the kings,
// the pieces and the side to move, so they are recomputed on every call.
static inline void eval_passer(const Board* b, int c, int s, int& mg, int& eg) {
    const int o = c ^ 1;
    const int factor = passed_rank_factor[relative_rank(c, s)];
    mg += 10 + (60 * factor + 128) / 256;

    int e = 120;
    if (b->material[o] == 0) {
        if (passer_unstoppable(b, c, s)) {
            e = 920;
        } else {
            // Escorted by its own king next to both the pawn and the
            // promotion square; a king in front of a rook's pawn blocks it.
            const int k = b->king_sq[c];
            const int promo_sq = c == WHITE ? sq_file(s) : 56 + sq_file(s);
            const bool rook_pawn_blocked = (bit(s) & EDGE_FILES) && sq_file(k) == sq_file(s);
            if ((king_attacks[promo_sq] & bit(k)) && (king_attacks[s] & bit(k)) && !rook_pawn_blocked) e = 920;
        }
    }

    // A pawn on its last row has a factor of 0: the push and the king
    // distances below cannot change its score.
    const int ahead = square_ahead(c, s);
    if (ahead >= 0) {
        if (e == 120 && b->mailbox[ahead] == 0) {
            Move push = static_cast<Move>(s) | static_cast<Move>(ahead) << 6 | static_cast<Move>(PAWN) << 12;
            if (bit(s) & promo_from_rows[c]) push |= static_cast<Move>(QUEEN) << 18;
            e = see(b, push, c) >= 0 ? 180 : 120;
        }
        e += 20 * distance(b->king_sq[o], ahead) - 5 * distance(b->king_sq[c], ahead);
    }

    eg += 20;
    if (e > 0) eg += (factor * e + 128) / 256;
}

// Pawn-structure terms of the pawn of colour c on s into pawn_mg/pawn_eg; a
// passed pawn also gets its passed-pawn terms into mg/eg and its bit in
// passed.
static inline void eval_pawn(const Board* b, int c, int s, int& mg, int& eg, int& pawn_mg, int& pawn_eg,
                             Bitboard& passed) {
    const int o = c ^ 1;
    const Bitboard own = b->pieces[c][PAWN], enemy = b->pieces[o][PAWN], all = own | enemy;
    const int r = c == WHITE ? s : s ^ 56;

    pawn_mg += 70 + pawn_pst[r];
    pawn_eg += 90;

    const bool open = !(file_ahead[c][s] & all);
    if (open) {
        const Bitboard front = span_ahead[c][s] & enemy;
        if (!front) {
            eval_passer(b, c, s, mg, eg);
            passed |= bit(s);
        } else if (popcount(front) <= popcount(flank_behind[c][s] & own) &&
                   popcount(pawn_attacks[c][s] & enemy) <= popcount(pawn_attacks[o][s] & own)) {
            // Candidate: its helpers behind outnumber the pawns in its way.
            const int factor = passed_rank_factor[relative_rank(c, s)];
            pawn_mg += 5 + (50 * factor + 128) / 256;
            pawn_eg += 10 + (100 * factor + 128) / 256;
        }
    } else if (file_ahead[c][s] & own) {
        // Doubled: only the rear pawn of the pair is penalised.
        pawn_mg -= 10;
        pawn_eg -= 20;
    }

    if (!(neighbour_files[sq_file(s)] & own)) {
        pawn_mg -= open ? 20 : 10;
        pawn_eg -= 20;
        return;
    }

    if (flank_behind[c][s] & own) return;

    const int ahead = square_ahead(c, s);
    const Bitboard ahead_bb = ahead >= 0 ? bit(ahead) : 0;
    const Bitboard ahead_attacks = ahead >= 0 ? pawn_attacks[c][ahead] : 0;
    bool backward = !(pawn_attacks[c][s] & own) || (ahead_bb & all) ||
                    ((pawn_attacks[c][s] | ahead_attacks) & enemy);
    if (backward && (bit(s) & promo_from_rows[o])) {
        // From its second rank a double step that safely reaches the
        // friendly pawn's protection.
        const int ahead2 = c == WHITE ? s - 16 : s + 16;
        if ((ahead_attacks & own) && !((ahead_bb | bit(ahead2)) & all) &&
            !((pawn_attacks[c][s] | ahead_attacks | pawn_attacks[c][ahead2]) & enemy))
            backward = false;
    }
    if (backward) {
        pawn_mg -= open ? 16 : 8;
        pawn_eg -= 10;
    }
}

// The pawn step: structure from the cache (or computed and stored) plus the
// passed-pawn terms. mg and eg come in and leave as White minus Black.
template <bool UseCache>
static inline void eval_pawns(const Board* b, int& mg, int& eg) {
    const uint64_t key = b->posp->pawn_key;
    PawnCacheEntry* entry = UseCache ? &pawn_cache[key & (PAWN_CACHE_SIZE - 1)] : nullptr;

    if (UseCache && key != 1 && entry->key == key) {
        mg += entry->mg;
        eg += entry->eg;
        for (int c = WHITE; c <= BLACK; ++c) {
            Bitboard set = entry->passed & b->pieces[c][PAWN];
            while (set) eval_passer(b, c, pop_lsb(&set), mg, eg);
            mg = -mg;
            eg = -eg;
        }
        return;
    }

    int pawn_mg = 0, pawn_eg = 0;
    Bitboard passed = 0;
    for (int c = WHITE; c <= BLACK; ++c) {
        Bitboard set = b->pieces[c][PAWN];
        while (set) eval_pawn(b, c, pop_lsb(&set), mg, eg, pawn_mg, pawn_eg, passed);
        mg = -mg;
        eg = -eg;
        pawn_mg = -pawn_mg;
        pawn_eg = -pawn_eg;
    }
    if (UseCache && entry->key != key) {
        entry->passed = passed;
        entry->key = key;
        entry->mg = pawn_mg;
        entry->eg = pawn_eg;
    }
    mg += pawn_mg;
    eg += pawn_eg;
}

// --- king safety ---------------------------------------------------------

// Pawn shield in front of c's king on k and enemy pawns storming it; the
// caller checks that the enemy has a queen and more than a queen's material.
static inline int eval_shield_storm(const Board* b, int c, int k) {
    const Bitboard shield = b->pieces[c][PAWN] & span_from[c][k];
    const int kf = sq_file(k);
    int files = (kf == 0 || kf == 7) ? 2 : 3;
    int sum = 0;
    const int first = kf > 0 ? kf - 1 : 0, last = kf < 7 ? kf + 1 : 7;
    for (int f = first; f <= last; ++f) {
        const Bitboard on_file = shield & file_mask[f];
        if (!on_file) continue;
        // Only the rearmost shield pawn of each file counts.
        const int p = c == WHITE ? msb(on_file) : lsb(on_file);
        const int d = 8 - relative_rank(c, p);
        files -= 1;
        sum -= f == kf ? 72 - 2 * d * d : 36 - d * d;
    }
    sum -= 36 * files;
    if (!(shield & file_ahead[c][k])) sum -= 36;
    if (sum == 0) sum = -11;

    Bitboard storm = b->pieces[c ^ 1][PAWN] & span_ahead[c][k];
    while (storm) sum += storm_penalty[relative_rank(c, pop_lsb(&storm))];
    return sum;
}

// Squares attacked by c's pawns and pieces (king excluded) and the weighted
// count of c's pieces reaching the enemy king's surroundings.
struct KingAttack {
    Bitboard map;
    int count;
};

static inline Bitboard pawn_attack_set(int c, Bitboard pawns) {
    if (c == WHITE) return ((pawns & NOT_FILE_A) >> 9) | ((pawns & NOT_FILE_H) >> 7);
    return ((pawns & NOT_FILE_A) << 7) | ((pawns & NOT_FILE_H) << 9);
}

// --- piece terms ---------------------------------------------------------

// Square tables, mobility and the piece terms of colour c into mg/eg. Also
// collects c's attack map and king-attack count on the way, since the piece
// attacks are computed here anyway.
[[gnu::always_inline]] static inline void eval_pieces(const Board* b, int c, int& mg, int& eg, KingAttack& attack) {
    const int o = c ^ 1;
    const int flip = c == WHITE ? 0 : 56;
    const Bitboard own = b->pieces[c][ALL];
    const Bitboard own_pawns = b->pieces[c][PAWN], enemy_pawns = b->pieces[o][PAWN];
    const Bitboard occ = b->occupied;
    const int enemy_king = b->king_sq[o];
    const Bitboard enemy_king_near = king_attacks[enemy_king];
    const Bitboard enemy_king_zone = diamond2[enemy_king];

    Bitboard map = pawn_attack_set(c, own_pawns);
    int count = 0;

    Bitboard set = b->pieces[c][KNIGHT];
    while (set) {
        const int s = pop_lsb(&set), r = s ^ flip;
        const Bitboard a = knight_attacks[s];
        const int n = popcount(a & ~own);
        mg += knight_mg[r] + 4 * n - 16;
        eg += knight_eg[r] + 4 * n - 16;
        if (outpost_bonus[r] > 0) {
            const int defenders = popcount(own_pawns & pawn_attacks[o][s]);
            mg += outpost_bonus[r] * defenders;
            eg += outpost_bonus[r] * defenders;
        }
        map |= a;
        if (a & enemy_king_near) count += 3;
    }

    const Bitboard bishops = b->pieces[c][BISHOP];
    set = bishops;
    while (set) {
        const int s = pop_lsb(&set), r = s ^ flip;
        const Bitboard a = bishop_attacks(s, occ);
        const int n = popcount(a & ~own);
        mg += bishop_mg[r] + 5 * n - 30;
        eg += bishop_eg[r] + 5 * n - 30;
        const int penalty = trapped_bishop_penalty[r];
        if (penalty && (enemy_pawns & pawn_attacks[o][s] & ~EDGE_FILES)) {
            mg -= penalty;
            eg -= penalty;
        } else if ((r == SQ_C1 && (own_pawns & bit(SQ_D2 ^ flip)) && (occ & bit(SQ_D3 ^ flip))) ||
                   (r == SQ_F1 && (own_pawns & bit(SQ_E2 ^ flip)) && (occ & bit(SQ_E3 ^ flip)))) {
            // Shut in behind its own blocked centre pawn.
            mg -= 50;
        }
        map |= a;
        if (a & enemy_king_zone) count += 3;
    }

    const int kf = sq_file(enemy_king);
    const int own_king_r = b->king_sq[c] ^ flip;
    const bool king_queenside = own_king_r == SQ_B1 || own_king_r == SQ_C1;
    const bool king_kingside = own_king_r == SQ_F1 || own_king_r == SQ_G1;
    const bool enemy_on_seventh = (enemy_pawns & promo_from_rows[c]) || (b->pieces[o][KING] & last_rows[c]);
    set = b->pieces[c][ROOK];
    while (set) {
        const int s = pop_lsb(&set), r = s ^ flip;
        const int rf = sq_file(s);
        mg += rook_mg_by_file[rf];
        const Bitboard file = file_mask[rf];
        const int file_dist = abs_diff(rf, kf);
        if (own_pawns & file) {
            mg -= 10;
            eg -= 10;
        } else if (enemy_pawns & file) {
            if (file_dist == 0) mg += 20;
            else if (file_dist == 1) mg += 10;
        } else {
            eg += 10;
            mg += file_dist == 0 ? 30 : file_dist == 1 ? 20 : 10;
        }
        if ((bit(s) & promo_from_rows[c]) && enemy_on_seventh) {
            mg += 20;
            eg += 40;
        }
        const Bitboard a = rook_attacks(s, occ);
        const int n = popcount(a & ~own);
        eg += 4 * n - 28;
        const bool shut_in = (king_queenside && (r == SQ_A1 || r == SQ_B1 || r == SQ_A2)) ||
                             (king_kingside && (r == SQ_H1 || r == SQ_G1 || r == SQ_H2));
        mg += shut_in ? 2 * n - 64 : 2 * n - 14;
        map |= a;
        if (a & enemy_king_zone) count += 6;
    }

    set = b->pieces[c][QUEEN];
    while (set) {
        const int s = pop_lsb(&set), r = s ^ flip;
        mg += queen_mg[r];
        eg += queen_eg[r];
        if ((bit(s) & promo_from_rows[c]) && enemy_on_seventh) {
            mg += 10;
            eg += 20;
        }
        const int d = abs_diff(sq_file(s), kf) + abs_diff(sq_row(s), sq_row(enemy_king));
        mg += 10 - d;
        eg += 10 - d;
        const Bitboard a = queen_attacks(s, occ);
        map |= a;
        if (a & enemy_king_zone) count += 12;
    }

    const int kr = b->king_sq[c] ^ flip;
    mg += king_mg[kr];
    eg += king_eg[kr];

    if ((bishops & LIGHT_SQUARES) && (bishops & DARK_SQUARES)) {
        mg += 50;
        eg += 50;
    }

    attack.map = map;
    attack.count = count;
}

// Attack of colour c on the zone around the enemy king.
static inline int king_attack_score(const Board* b, int c, const KingAttack& attacker, const KingAttack& defender) {
    const Bitboard zone_hits =
        (attacker.map | king_attacks[b->king_sq[c]]) & diamond2[b->king_sq[c ^ 1]];
    const int hits = popcount(zone_hits);
    const int free = popcount(zone_hits & ~defender.map);
    const int v = ((hits + free) * attacker.count) / 12 + attacker.count;
    return v * v / 11;
}

// --- the evaluation ------------------------------------------------------

template <bool UseCache>
static inline int evaluate_board(const Board* b) {
    int mg = 0, eg = 0;
    KingAttack attack[2];

    for (int c = WHITE; c <= BLACK; ++c) {
        const int o = c ^ 1;
        mg += b->material[c];
        eg += b->material[c];
        if (b->material[o] > 975 && b->pieces[o][QUEEN]) mg += eval_shield_storm(b, c, b->king_sq[c]);
        eval_pieces(b, c, mg, eg, attack[c]);
        mg = -mg;
        eg = -eg;
    }

    eval_pawns<UseCache>(b, mg, eg);

    // Only a side with its queen and more than a queen's material attacks.
    if (b->pieces[WHITE][QUEEN] && b->material[WHITE] > 975) mg += king_attack_score(b, WHITE, attack[WHITE], attack[BLACK]);
    if (b->pieces[BLACK][QUEEN] && b->material[BLACK] > 975) mg -= king_attack_score(b, BLACK, attack[BLACK], attack[WHITE]);

    const int p = b->phase < 0 ? 0 : b->phase;
    const int score = (eg * p + mg * (max_phase - p)) / max_phase;
    return b->side == WHITE ? score : -score;
}

void pawn_cache_alloc() {
    std::free(pawn_cache);
    pawn_cache = static_cast<PawnCacheEntry*>(std::malloc(sizeof(PawnCacheEntry) * PAWN_CACHE_SIZE));
    if (!pawn_cache) fatal_msg("pawn_cache_alloc: out of memory for the pawn cache");
    for (int i = 0; i < PAWN_CACHE_SIZE; ++i) pawn_cache[i] = PawnCacheEntry{0, 1, 0, 0};
}

void pawn_cache_free() {
    std::free(pawn_cache);
    pawn_cache = nullptr;
}

int evaluate(const Board* board) {
    ASSERT(board != nullptr);
    ASSERT(pawn_cache != nullptr);
    return evaluate_board<true>(board);
}

int evaluate_uncached(const Board* board) {
    ASSERT(board != nullptr);
    return evaluate_board<false>(board);
}
