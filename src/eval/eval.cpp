// Static evaluation. Two scores, middlegame and endgame, are summed White
// minus Black and blended by the game phase. Each colour's terms are written
// once from that colour's point of view: after the terms of a colour are
// added, the running sums are negated, so after White and Black they hold
// White's terms minus Black's.
//
// Square tables are written from White's side with square 0 = a8 (the first
// row is rank 8); a black piece reads them at its square XOR FLIP_RANK.
#include "eval/eval.h"

#include <cstdlib>
#include <cstring>

#include "board/attack.h"
#include "board/see.h"
#include "base/util.h"

static const char MODULE[] = "eval";

thread_local constinit PawnCacheEntry* pawn_cache = nullptr;

// --- weights -------------------------------------------------------------
// Every weight of the evaluation, by rule, in the order the rules are
// applied; _MG and _EG are the middlegame and endgame parts. The square
// tables and rank-indexed tables follow below.

// Pawns: material and structure (cached per pawn structure).
static constexpr int PAWN_MG = 70, PAWN_EG = 90;
static constexpr int CANDIDATE_MG = 5, CANDIDATE_RANK_MG = 50;   // + rank-scaled part
static constexpr int CANDIDATE_EG = 10, CANDIDATE_RANK_EG = 100;
static constexpr int DOUBLED_MG = 10, DOUBLED_EG = 20;   // the rear pawn only
static constexpr int ISOLATED_OPEN_MG = 20, ISOLATED_MG = 10, ISOLATED_EG = 20;
static constexpr int BACKWARD_OPEN_MG = 16, BACKWARD_MG = 8, BACKWARD_EG = 10;

// Passed pawns (recomputed on every call).
static constexpr int PASSED_MG = 10, PASSED_RANK_MG = 60;   // + rank-scaled part
static constexpr int PASSED_EG = 20;
static constexpr int PASSER_BLOCKED = 120;          // the rank-scaled endgame value...
static constexpr int PASSER_FREE_PUSH = 180;        // ...when its push loses nothing
static constexpr int PASSER_UNSTOPPABLE = 920;      // ...against a bare king it outruns
static constexpr int PASSER_ENEMY_KING_DIST = 20;   // per square of the enemy king from the stop square
static constexpr int PASSER_OWN_KING_DIST = 5;      // per square of the own king from it
// The rank factors scale by RANK_SCALE (the full bonus), rounded.
static constexpr int RANK_SCALE = 256;

// Knights.
static constexpr int KNIGHT_MOBILITY = 4, KNIGHT_MOBILITY_BASE = 16;   // 4 n - 16

// Bishops.
static constexpr int BISHOP_MOBILITY = 5, BISHOP_MOBILITY_BASE = 30;   // 5 n - 30
static constexpr int BISHOP_BLOCKED_MG = 50;                           // behind its own blocked centre pawn
static constexpr int BISHOP_PAIR = 50;                                 // mg and eg

// Rooks.
static constexpr int ROOK_OWN_PAWN_FILE = 10;   // mg and eg
static constexpr int ROOK_HALF_OPEN_KING_FILE = 20, ROOK_HALF_OPEN_NEAR_KING = 10;
static constexpr int ROOK_OPEN_KING_FILE = 30, ROOK_OPEN_NEAR_KING = 20, ROOK_OPEN = 10;
static constexpr int ROOK_OPEN_EG = 10;
static constexpr int ROOK_SEVENTH_MG = 20, ROOK_SEVENTH_EG = 40;
static constexpr int ROOK_MOBILITY_EG = 4, ROOK_MOBILITY_BASE_EG = 28;   // 4 n - 28
static constexpr int ROOK_MOBILITY_MG = 2, ROOK_MOBILITY_BASE_MG = 14;   // 2 n - 14
static constexpr int ROOK_SHUT_IN_BASE_MG = 64;                          // 2 n - 64 beside its king

// Queens.
static constexpr int QUEEN_SEVENTH_MG = 10, QUEEN_SEVENTH_EG = 20;
static constexpr int QUEEN_CLOSENESS = 10;   // 10 - distance to the enemy king, mg and eg

// King safety (middlegame only), while the enemy has its queen and more
// than a queen's worth of material.
static constexpr int KING_SAFETY_MATERIAL = 975;
static constexpr int SHIELD_KING_FILE = 72, SHIELD_KING_FILE_RANK = 2;   // 72 - 2 d^2
static constexpr int SHIELD_SIDE_FILE = 36;                              // 36 - d^2
static constexpr int SHIELD_MISSING_FILE = 36;                           // each king file without a shield pawn
static constexpr int SHIELD_BARE_KING_FILE = 36;                         // again when the king's own file is bare
static constexpr int SHIELD_PERFECT = -11;                               // the score of a shield that lost nothing
static constexpr int ATTACK_KNIGHT = 3, ATTACK_BISHOP = 3, ATTACK_ROOK = 6, ATTACK_QUEEN = 12;
static constexpr int ATTACK_COUNT_DIV = 12, ATTACK_SQUARE_DIV = 11;   // v = (h+f) c / 12 + c; v^2 / 11

// --- tables --------------------------------------------------------------

static constexpr Bitboard file_mask[8] = {
    // clang-format off
    0x0101010101010101ULL, 0x0202020202020202ULL, 0x0404040404040404ULL, 0x0808080808080808ULL,
    0x1010101010101010ULL, 0x2020202020202020ULL, 0x4040404040404040ULL, 0x8080808080808080ULL,
    // clang-format on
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
    // clang-format off
      0,   0,   0,   0,   0,   0,   0,   0,
    -15,  -5,   0,   5,   5,   0,  -5, -15,
    -15,  -5,   0,   5,   5,   0,  -5, -15,
    -15,  -5,   0,  15,  15,   0,  -5, -15,
    -15,  -5,   0,  25,  25,   0,  -5, -15,
    -15,  -5,   0,  15,  15,   0,  -5, -15,
    -15,  -5,   0,   5,   5,   0,  -5, -15,
      0,   0,   0,   0,   0,   0,   0,   0,
    // clang-format on
};

static constexpr int knight_mg[64] = {
    // clang-format off
    -135, -25, -15, -10, -10, -15, -25, -135,
     -20, -10,   0,   5,   5,   0, -10,  -20,
      -5,   5,  15,  20,  20,  15,   5,   -5,
      -5,   5,  15,  20,  20,  15,   5,   -5,
     -10,   0,  10,  15,  15,  10,   0,  -10,
     -20, -10,   0,   5,   5,   0, -10,  -20,
     -35, -25, -15, -10, -10, -15, -25,  -35,
     -50, -40, -30, -25, -25, -30, -40,  -50,
    // clang-format on
};

static constexpr int knight_eg[64] = {
    // clang-format off
    -40, -30, -20, -15, -15, -20, -30, -40,
    -30, -20, -10,  -5,  -5, -10, -20, -30,
    -20, -10,   0,   5,   5,   0, -10, -20,
    -15,  -5,   5,  10,  10,   5,  -5, -15,
    -15,  -5,   5,  10,  10,   5,  -5, -15,
    -20, -10,   0,   5,   5,   0, -10, -20,
    -30, -20, -10,  -5,  -5, -10, -20, -30,
    -40, -30, -20, -15, -15, -20, -30, -40,
    // clang-format on
};

static constexpr int bishop_mg[64] = {
    // clang-format off
     -8,  -8,  -6,  -4,  -4,  -6,  -8,  -8,
     -8,   0,  -2,   0,   0,  -2,   0,  -8,
     -6,  -2,   4,   2,   2,   4,  -2,  -6,
     -4,   0,   2,   8,   8,   2,   0,  -4,
     -4,   0,   2,   8,   8,   2,   0,  -4,
     -6,  -2,   4,   2,   2,   4,  -2,  -6,
     -8,   0,  -2,   0,   0,  -2,   0,  -8,
    -18, -18, -16, -14, -14, -16, -18, -18,
    // clang-format on
};

static constexpr int bishop_eg[64] = {
    // clang-format off
    -18, -12,  -9,  -6,  -6,  -9, -12, -18,
    -12,  -6,  -3,   0,   0,  -3,  -6, -12,
     -9,  -3,   0,   3,   3,   0,  -3,  -9,
     -6,   0,   3,   6,   6,   3,   0,  -6,
     -6,   0,   3,   6,   6,   3,   0,  -6,
     -9,  -3,   0,   3,   3,   0,  -3,  -9,
    -12,  -6,  -3,   0,   0,  -3,  -6, -12,
    -18, -12,  -9,  -6,  -6,  -9, -12, -18,
    // clang-format on
};

// Rooks: the same on every rank, no endgame table.
static constexpr int rook_mg_by_file[8] = {-6, -3, 0, 3, 3, 0, -3, -6};

static constexpr int queen_mg[64] = {
    // clang-format off
     0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0,  0,  0,  0,  0,  0,
    -5, -5, -5, -5, -5, -5, -5, -5,
    // clang-format on
};

static constexpr int queen_eg[64] = {
    // clang-format off
    -24, -16, -12,  -8,  -8, -12, -16, -24,
    -16,  -8,  -4,   0,   0,  -4,  -8, -16,
    -12,  -4,   0,   4,   4,   0,  -4, -12,
     -8,   0,   4,   8,   8,   4,   0,  -8,
     -8,   0,   4,   8,   8,   4,   0,  -8,
    -12,  -4,   0,   4,   4,   0,  -4, -12,
    -16,  -8,  -4,   0,   0,  -4,  -8, -16,
    -24, -16, -12,  -8,  -8, -12, -16, -24,
    // clang-format on
};

static constexpr int king_mg[64] = {
    // clang-format off
    -40, -30, -50, -70, -70, -50, -30, -40,
    -30, -20, -40, -60, -60, -40, -20, -30,
    -20, -10, -30, -50, -50, -30, -10, -20,
    -10,   0, -20, -40, -40, -20,   0, -10,
      0,  10, -10, -30, -30, -10,  10,   0,
     10,  20,   0, -20, -20,   0,  20,  10,
     30,  40,  20,   0,   0,  20,  40,  30,
     40,  50,  30,  10,  10,  30,  50,  40,
    // clang-format on
};

static constexpr int king_eg[64] = {
    // clang-format off
    -72, -48, -36, -24, -24, -36, -48, -72,
    -48, -24, -12,   0,   0, -12, -24, -48,
    -36, -12,   0,  12,  12,   0, -12, -36,
    -24,   0,  12,  24,  24,  12,   0, -24,
    -24,   0,  12,  24,  24,  12,   0, -24,
    -36, -12,   0,  12,  12,   0, -12, -36,
    -48, -24, -12,   0,   0, -12, -24, -48,
    -72, -48, -36, -24, -24, -36, -48, -72,
    // clang-format on
};

// Knights on these squares, defended by own pawns.
static constexpr int outpost_bonus[64] = {
    // clang-format off
    0, 0, 0,  0,  0, 0, 0, 0,
    0, 0, 0,  0,  0, 0, 0, 0,
    0, 0, 4,  5,  5, 4, 0, 0,
    0, 2, 5, 10, 10, 5, 2, 0,
    0, 2, 5, 10, 10, 5, 2, 0,
    0, 0, 0,  0,  0, 0, 0, 0,
    0, 0, 0,  0,  0, 0, 0, 0,
    0, 0, 0,  0,  0, 0, 0, 0,
    // clang-format on
};

// A bishop on b8, g8, a7 or h7 (100) or on a6 or h6 (50) that an enemy pawn
// can shut in from behind.
static constexpr int trapped_bishop_penalty[64] = {
    // clang-format off
      0, 100, 0, 0, 0, 0, 100,   0,
    100,   0, 0, 0, 0, 0,   0, 100,
     50,   0, 0, 0, 0, 0,   0,  50,
      0,   0, 0, 0, 0, 0,   0,   0,
      0,   0, 0, 0, 0, 0,   0,   0,
      0,   0, 0, 0, 0, 0,   0,   0,
      0,   0, 0, 0, 0, 0,   0,   0,
      0,   0, 0, 0, 0, 0,   0,   0,
    // clang-format on
};

// --- small helpers -------------------------------------------------------

// Rank 1..8 of square s counted from colour c's own side.
static inline int relative_rank(int c, int s) {
    return c == WHITE ? 8 - sq_row(s) : sq_row(s) + 1;
}

// The square s as colour c sees it, for the tables written from White's side.
static inline int relative_square(int c, int s) {
    return c == WHITE ? s : s ^ FLIP_RANK;
}

// The promotion square of a pawn of colour c on s.
static inline int promotion_square(int c, int s) {
    return relative_square(c, A8 + sq_file(s));
}

// The part of a weight that a rank factor (0 .. RANK_SCALE) grants, rounded.
static inline int rank_scaled(int weight, int factor) {
    return (weight * factor + RANK_SCALE / 2) / RANK_SCALE;
}

static inline int abs_diff(int a, int b) {
    return a > b ? a - b : b - a;
}

// King distance: the larger of the file and the row difference.
static inline int distance(int a, int b) {
    const int df = abs_diff(sq_file(a), sq_file(b)), dr = abs_diff(sq_row(a), sq_row(b));
    return df > dr ? df : dr;
}

static inline int msb(Bitboard b) {
    return NUM_SQUARES - 1 - __builtin_clzll(b);
}

// The square in front of a pawn of colour c on s, or -1 when s is already on
// c's last row (a placement the position reader accepts).
static inline int square_ahead(int c, int s) {
    const int a = c == WHITE ? s - ROW_STEP : s + ROW_STEP;
    return (a >= 0 && a < NUM_SQUARES) ? a : -1;
}

// --- pawns ---------------------------------------------------------------

// True when a pawn of colour c on s outruns the enemy king (the rule of the
// square); used only when the enemy has no pieces.
static inline bool passer_unstoppable(const Board* b, int c, int s) {
    if (file_ahead[c][s] & b->occupied) return false;
    const int o = c ^ 1;
    int from = s;
    // From its second rank the double step saves a tempo.
    if (bit(s) & promo_from_rows[o]) from = square_ahead(c, s);
    const int ranks_to_go = 8 - relative_rank(c, from);
    const int king_dist = distance(b->king_sq[o], promotion_square(c, s));
    return ranks_to_go + (b->side == o ? 1 : 0) < king_dist;
}

// Passed-pawn terms of the pawn of colour c on s. They depend on the kings,
// the pieces and the side to move, so they are recomputed on every call.
static inline void eval_passer(const Board* b, int c, int s, int& mg, int& eg) {
    const int o = c ^ 1;
    const int factor = passed_rank_factor[relative_rank(c, s)];
    mg += PASSED_MG + rank_scaled(PASSED_RANK_MG, factor);

    int e = PASSER_BLOCKED;
    if (b->material[o] == 0) {
        if (passer_unstoppable(b, c, s)) {
            e = PASSER_UNSTOPPABLE;
        } else {
            // Escorted by its own king next to both the pawn and the
            // promotion square; a king in front of a rook's pawn blocks it.
            const int k = b->king_sq[c];
            const int promo_sq = promotion_square(c, s);
            const bool rook_pawn_blocked = (bit(s) & EDGE_FILES) && sq_file(k) == sq_file(s);
            if ((king_attacks[promo_sq] & bit(k)) && (king_attacks[s] & bit(k)) && !rook_pawn_blocked) {
                e = PASSER_UNSTOPPABLE;
            }
        }
    }

    // A pawn on its last row has a factor of 0: the push and the king
    // distances below cannot change its score.
    const int ahead = square_ahead(c, s);
    if (ahead >= 0) {
        if (e == PASSER_BLOCKED && b->mailbox[ahead] == 0) {
            const Move push = make_move_code(s, ahead, PAWN, 0, (bit(s) & promo_from_rows[c]) ? QUEEN : 0);
            e = see(b, push, c) >= 0 ? PASSER_FREE_PUSH : PASSER_BLOCKED;
        }
        e += PASSER_ENEMY_KING_DIST * distance(b->king_sq[o], ahead) -
             PASSER_OWN_KING_DIST * distance(b->king_sq[c], ahead);
    }

    eg += PASSED_EG;
    if (e > 0) eg += rank_scaled(e, factor);
}

// Pawn-structure terms of the pawn of colour c on s into pawn_mg/pawn_eg; a
// passed pawn also gets its passed-pawn terms into mg/eg and its bit in
// passed.
static inline void eval_pawn(const Board* b, int c, int s, int& mg, int& eg, int& pawn_mg, int& pawn_eg,
                             Bitboard& passed) {
    const int o = c ^ 1;
    const Bitboard own = b->pieces[c][PAWN], enemy = b->pieces[o][PAWN], all = own | enemy;
    pawn_mg += PAWN_MG + pawn_pst[relative_square(c, s)];
    pawn_eg += PAWN_EG;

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
            pawn_mg += CANDIDATE_MG + rank_scaled(CANDIDATE_RANK_MG, factor);
            pawn_eg += CANDIDATE_EG + rank_scaled(CANDIDATE_RANK_EG, factor);
        }
    } else if (file_ahead[c][s] & own) {
        // Doubled: only the rear pawn of the pair is penalised.
        pawn_mg -= DOUBLED_MG;
        pawn_eg -= DOUBLED_EG;
    }

    if (!(neighbour_files[sq_file(s)] & own)) {
        pawn_mg -= open ? ISOLATED_OPEN_MG : ISOLATED_MG;
        pawn_eg -= ISOLATED_EG;
        return;
    }

    if (flank_behind[c][s] & own) return;

    const int ahead = square_ahead(c, s);
    const Bitboard ahead_bb = ahead >= 0 ? bit(ahead) : 0;
    const Bitboard ahead_attacks = ahead >= 0 ? pawn_attacks[c][ahead] : 0;
    bool backward = !(pawn_attacks[c][s] & own) || (ahead_bb & all) || ((pawn_attacks[c][s] | ahead_attacks) & enemy);
    if (backward && (bit(s) & promo_from_rows[o])) {
        // From its second rank a double step that safely reaches the
        // friendly pawn's protection.
        const int ahead2 = square_ahead(c, ahead);
        if ((ahead_attacks & own) && !((ahead_bb | bit(ahead2)) & all) &&
            !((pawn_attacks[c][s] | ahead_attacks | pawn_attacks[c][ahead2]) & enemy))
            backward = false;
    }
    if (backward) {
        pawn_mg -= open ? BACKWARD_OPEN_MG : BACKWARD_MG;
        pawn_eg -= BACKWARD_EG;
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
    int files = (kf == FILE_A || kf == FILE_H) ? 2 : 3;
    int sum = 0;
    const int first = kf > FILE_A ? kf - 1 : FILE_A, last = kf < FILE_H ? kf + 1 : FILE_H;
    for (int f = first; f <= last; ++f) {
        const Bitboard on_file = shield & file_mask[f];
        if (!on_file) continue;
        // Only the rearmost shield pawn of each file counts.
        const int p = c == WHITE ? msb(on_file) : lsb(on_file);
        const int d = 8 - relative_rank(c, p);
        files -= 1;
        sum -= f == kf ? SHIELD_KING_FILE - SHIELD_KING_FILE_RANK * d * d : SHIELD_SIDE_FILE - d * d;
    }
    sum -= SHIELD_MISSING_FILE * files;
    if (!(shield & file_ahead[c][k])) sum -= SHIELD_BARE_KING_FILE;
    if (sum == 0) sum = SHIELD_PERFECT;

    Bitboard storm = b->pieces[c ^ 1][PAWN] & span_ahead[c][k];
    while (storm) sum += storm_penalty[relative_rank(c, pop_lsb(&storm))];
    return sum;
}

// The shield and storm terms depend on the pawns of both colours and the
// king's square alone, and kings seldom move: a small per-thread cache
// keeps them by pawn key, colour and king square (all compared on a hit).
struct ShieldCacheEntry {
    uint64_t pawn_key;   // 1 marks an entry never written
    int32_t king;        // colour * NUM_SQUARES + king square
    int32_t score;
};
static constexpr uint64_t SHIELD_CACHE_SIZE = 4096;
static constexpr uint64_t SHIELD_KING_MIX = 0x9e3779b1;   // spreads the king squares over the indexes
static thread_local constinit ShieldCacheEntry* shield_cache = nullptr;

template <bool UseCache>
static inline int shield_storm(const Board* b, int c) {
    const int k = b->king_sq[c];
    if (!UseCache) return eval_shield_storm(b, c, k);
    const uint64_t key = b->posp->pawn_key;
    const int king = c * NUM_SQUARES + k;
    ShieldCacheEntry* e = &shield_cache[(key + king * SHIELD_KING_MIX) & (SHIELD_CACHE_SIZE - 1)];
    if (key != 1 && e->pawn_key == key && e->king == king) return e->score;
    const int score = eval_shield_storm(b, c, k);
    if (key != 1) *e = ShieldCacheEntry{key, king, score};
    return score;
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
    const int flip = c == WHITE ? 0 : FLIP_RANK;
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
        mg += knight_mg[r] + KNIGHT_MOBILITY * n - KNIGHT_MOBILITY_BASE;
        eg += knight_eg[r] + KNIGHT_MOBILITY * n - KNIGHT_MOBILITY_BASE;
        if (outpost_bonus[r] > 0) {
            const int defenders = popcount(own_pawns & pawn_attacks[o][s]);
            mg += outpost_bonus[r] * defenders;
            eg += outpost_bonus[r] * defenders;
        }
        map |= a;
        if (a & enemy_king_near) count += ATTACK_KNIGHT;
    }

    const Bitboard bishops = b->pieces[c][BISHOP];
    set = bishops;
    while (set) {
        const int s = pop_lsb(&set), r = s ^ flip;
        const Bitboard a = bishop_attacks(s, occ);
        const int n = popcount(a & ~own);
        mg += bishop_mg[r] + BISHOP_MOBILITY * n - BISHOP_MOBILITY_BASE;
        eg += bishop_eg[r] + BISHOP_MOBILITY * n - BISHOP_MOBILITY_BASE;
        const int penalty = trapped_bishop_penalty[r];
        if (penalty && (enemy_pawns & pawn_attacks[o][s] & ~EDGE_FILES)) {
            mg -= penalty;
            eg -= penalty;
        } else if ((r == C1 && (own_pawns & bit(D2 ^ flip)) && (occ & bit(D3 ^ flip))) ||
                   (r == F1 && (own_pawns & bit(E2 ^ flip)) && (occ & bit(E3 ^ flip)))) {
            // Shut in behind its own blocked centre pawn.
            mg -= BISHOP_BLOCKED_MG;
        }
        map |= a;
        if (a & enemy_king_zone) count += ATTACK_BISHOP;
    }

    const int kf = sq_file(enemy_king);
    const int own_king_r = b->king_sq[c] ^ flip;
    const bool king_queenside = own_king_r == B1 || own_king_r == C1;
    const bool king_kingside = own_king_r == F1 || own_king_r == G1;
    const bool enemy_on_seventh = (enemy_pawns & promo_from_rows[c]) || (b->pieces[o][KING] & last_rows[c]);
    set = b->pieces[c][ROOK];
    while (set) {
        const int s = pop_lsb(&set), r = s ^ flip;
        const int rf = sq_file(s);
        mg += rook_mg_by_file[rf];
        const Bitboard file = file_mask[rf];
        const int file_dist = abs_diff(rf, kf);
        if (own_pawns & file) {
            mg -= ROOK_OWN_PAWN_FILE;
            eg -= ROOK_OWN_PAWN_FILE;
        } else if (enemy_pawns & file) {
            if (file_dist == 0) mg += ROOK_HALF_OPEN_KING_FILE;
            else if (file_dist == 1) mg += ROOK_HALF_OPEN_NEAR_KING;
        } else {
            eg += ROOK_OPEN_EG;
            mg += file_dist == 0 ? ROOK_OPEN_KING_FILE : file_dist == 1 ? ROOK_OPEN_NEAR_KING : ROOK_OPEN;
        }
        if ((bit(s) & promo_from_rows[c]) && enemy_on_seventh) {
            mg += ROOK_SEVENTH_MG;
            eg += ROOK_SEVENTH_EG;
        }
        const Bitboard a = rook_attacks(s, occ);
        const int n = popcount(a & ~own);
        eg += ROOK_MOBILITY_EG * n - ROOK_MOBILITY_BASE_EG;
        const bool shut_in =
            (king_queenside && (r == A1 || r == B1 || r == A2)) || (king_kingside && (r == H1 || r == G1 || r == H2));
        mg += ROOK_MOBILITY_MG * n - (shut_in ? ROOK_SHUT_IN_BASE_MG : ROOK_MOBILITY_BASE_MG);
        map |= a;
        if (a & enemy_king_zone) count += ATTACK_ROOK;
    }

    set = b->pieces[c][QUEEN];
    while (set) {
        const int s = pop_lsb(&set), r = s ^ flip;
        mg += queen_mg[r];
        eg += queen_eg[r];
        if ((bit(s) & promo_from_rows[c]) && enemy_on_seventh) {
            mg += QUEEN_SEVENTH_MG;
            eg += QUEEN_SEVENTH_EG;
        }
        const int d = abs_diff(sq_file(s), kf) + abs_diff(sq_row(s), sq_row(enemy_king));
        mg += QUEEN_CLOSENESS - d;
        eg += QUEEN_CLOSENESS - d;
        const Bitboard a = queen_attacks(s, occ);
        map |= a;
        if (a & enemy_king_zone) count += ATTACK_QUEEN;
    }

    const int kr = b->king_sq[c] ^ flip;
    mg += king_mg[kr];
    eg += king_eg[kr];

    if ((bishops & LIGHT_SQUARES) && (bishops & DARK_SQUARES)) {
        mg += BISHOP_PAIR;
        eg += BISHOP_PAIR;
    }

    attack.map = map;
    attack.count = count;
}

// Attack of colour c on the zone around the enemy king.
static inline int king_attack_score(const Board* b, int c, const KingAttack& attacker, const KingAttack& defender) {
    const Bitboard zone_hits = (attacker.map | king_attacks[b->king_sq[c]]) & diamond2[b->king_sq[c ^ 1]];
    const int hits = popcount(zone_hits);
    const int free = popcount(zone_hits & ~defender.map);
    const int v = ((hits + free) * attacker.count) / ATTACK_COUNT_DIV + attacker.count;
    return v * v / ATTACK_SQUARE_DIV;
}

// --- the evaluation ------------------------------------------------------

template <bool UseCache>
static inline int evaluate_board(const Board* b) {
    int mg = 0, eg = 0;
    KingAttack attack[2];
    // The pawn step comes last: its cache entry loads during the piece terms.
    if (UseCache) __builtin_prefetch(&pawn_cache[b->posp->pawn_key & (PAWN_CACHE_SIZE - 1)]);

    for (int c = WHITE; c <= BLACK; ++c) {
        mg += b->material[c];
        eg += b->material[c];
        eval_pieces(b, c, mg, eg, attack[c]);
        mg = -mg;
        eg = -eg;
    }

    // The pawn shields, against an enemy with its queen and more than a
    // queen's material (mg is White minus Black here).
    if (b->material[BLACK] > KING_SAFETY_MATERIAL && b->pieces[BLACK][QUEEN]) mg += shield_storm<UseCache>(b, WHITE);
    if (b->material[WHITE] > KING_SAFETY_MATERIAL && b->pieces[WHITE][QUEEN]) mg -= shield_storm<UseCache>(b, BLACK);

    eval_pawns<UseCache>(b, mg, eg);

    // Only a side with its queen and more than a queen's material attacks.
    if (b->pieces[WHITE][QUEEN] && b->material[WHITE] > KING_SAFETY_MATERIAL) {
        mg += king_attack_score(b, WHITE, attack[WHITE], attack[BLACK]);
    }
    if (b->pieces[BLACK][QUEEN] && b->material[BLACK] > KING_SAFETY_MATERIAL) {
        mg -= king_attack_score(b, BLACK, attack[BLACK], attack[WHITE]);
    }

    const int p = b->phase < 0 ? 0 : b->phase;
    const int score = (eg * p + mg * (max_phase - p)) / max_phase;
    return b->side == WHITE ? score : -score;
}

// --- the evaluation cache --------------------------------------------------
// The search meets the same position again and again (transpositions,
// re-searches, the stand-pat of a quiescence node after the main search's
// look at it), and the score depends on the position alone. Each entry
// packs the position key's bits above the low 16 with the 16-bit score;
// the index is the key's low EVAL_CACHE_BITS (at least 16) bits, so a hit
// matches the whole key. An empty entry (0) would match a key whose high
// bits are all zero: such keys are never cached.
static constexpr int EVAL_SCORE_BITS = 16;
static_assert(EVAL_CACHE_BITS >= EVAL_SCORE_BITS, "the index and the tag must cover the whole key");
static constexpr uint64_t EVAL_CACHE_SIZE = 1ULL << EVAL_CACHE_BITS;
static constexpr uint64_t EVAL_SCORE_MASK = (1ULL << EVAL_SCORE_BITS) - 1;

thread_local constinit uint64_t* eval_cache = nullptr;

void pawn_cache_alloc() {
    std::free(pawn_cache);
    pawn_cache = static_cast<PawnCacheEntry*>(std::malloc(sizeof(PawnCacheEntry) * PAWN_CACHE_SIZE));
    if (!pawn_cache) fatal_msg("pawn_cache_alloc: out of memory for the pawn cache");
    for (int i = 0; i < PAWN_CACHE_SIZE; ++i) pawn_cache[i] = PawnCacheEntry{0, 1, 0, 0};
    std::free(eval_cache);
    // Written here, as the caches beside it are, so that its pages are
    // committed now rather than at their first touches in a search.
    eval_cache = static_cast<uint64_t*>(std::malloc(EVAL_CACHE_SIZE * sizeof(uint64_t)));
    if (!eval_cache) fatal_msg("pawn_cache_alloc: out of memory for the evaluation cache");
    std::memset(eval_cache, 0, EVAL_CACHE_SIZE * sizeof(uint64_t));
    std::free(shield_cache);
    shield_cache = static_cast<ShieldCacheEntry*>(std::malloc(sizeof(ShieldCacheEntry) * SHIELD_CACHE_SIZE));
    if (!shield_cache) fatal_msg("pawn_cache_alloc: out of memory for the shield cache");
    for (uint64_t i = 0; i < SHIELD_CACHE_SIZE; ++i) shield_cache[i] = ShieldCacheEntry{1, 0, 0};
}

void pawn_cache_free() {
    std::free(pawn_cache);
    pawn_cache = nullptr;
    std::free(eval_cache);
    eval_cache = nullptr;
    std::free(shield_cache);
    shield_cache = nullptr;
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

int cached_evaluate(const Board* board) {
    ASSERT(board != nullptr);
    ASSERT(eval_cache != nullptr);
    const uint64_t key = board->posp->key;
    const uint64_t tag = key & ~EVAL_SCORE_MASK;
    uint64_t* entry = &eval_cache[key & (EVAL_CACHE_SIZE - 1)];
    if (tag != 0 && (*entry & ~EVAL_SCORE_MASK) == tag) {
        return static_cast<int16_t>(*entry & EVAL_SCORE_MASK);
    }
    const int score = evaluate(board);
    if (tag != 0 && score >= INT16_MIN && score <= INT16_MAX) {
        *entry = tag | static_cast<uint16_t>(score);
    }
    return score;
}
