/*
 * Precomputes the bitboard tables for piece attacks, lines between squares and pawn structure, on
 * a board where square = row * 8 + file and White advances towards row 0. init_attack_tables walks
 * rays step by step to fill the magic-indexed slider tables, then the line, between, ray and
 * leaper tables. init_pawn_masks fills the pawn masks and diamond2, and neither function needs the
 * other's results. The tables are global and hold zeros until these functions have run, so both
 * must run before anything reads them.
 */
#include "board/attack.h"

#include "base/util.h"

static const char MODULE[] = "attack";

Bitboard pawn_attacks[2][64];
Bitboard knight_attacks[64];
Bitboard king_attacks[64];
Bitboard bishop_mask[64];
Bitboard rook_mask[64];
// Each entry points into the shared bishop_table or rook_table, so it is usable only after
// init_magics has set it.
Magic bishop_magics[64];
Magic rook_magics[64];

// Full lines through a square on an empty board, the square itself included.
Bitboard rook_lines[64];
Bitboard bishop_lines[64];
// Indexed [a][b]: the squares from a to b, without a but with b, so an aligned pair never gives an
// empty set. Empty when a equals b or no rook or bishop line joins them.
Bitboard between[64][64];
// Indexed [a][b]: from a through b and on to the board edge, without a; empty in the same cases as
// between.
Bitboard ray[64][64];

// The pawn masks are indexed by colour, then square. This one holds the squares strictly ahead on
// the same file.
Bitboard file_ahead[2][64];
Bitboard span_ahead[2][64];
Bitboard span_from[2][64];
// The neighbouring files only, from the square's own row back to the side's home edge.
Bitboard flank_behind[2][64];
Bitboard diamond2[64];

// The sizes are the sums of 2^n over all squares, n being the number of mask bits. For the rook: 4
// corners * 4096 + 24 other edge squares * 2048 + 36 inner squares * 1024 = 102400.
static Bitboard bishop_table[5248];
static Bitboard rook_table[102400];

// Multipliers that map every occupancy subset of a square's mask to a slot
// holding its attack set, with an index as wide as the mask.
static const Bitboard bishop_magic_numbers[64] = {
    // clang-format off
0x4c4380860440140ULL, 0x2002020a0c2000ULL, 0x8021021400402002ULL, 0x8004242280404200ULL,
0x804030800108200ULL, 0x2001040240080080ULL, 0x1040104400808ULL, 0x84808800900444ULL,
0x1200100411980200ULL, 0xb01080908480ULL, 0x5088081020090ULL, 0x1091041c21828802ULL,
0x4020210240020ULL, 0x3081011002101580ULL, 0x1500408824100408ULL, 0x2420020100880540ULL,
0x860904002840122ULL, 0x8022003110021082ULL, 0x2042001004001820ULL, 0x4a0800a402102440ULL,
0x884000a00940008ULL, 0x912006022100200ULL, 0x411044200822000ULL, 0x2012101092100ULL,
0xa0840808080800ULL, 0x204022004080801ULL, 0x1118020001020200ULL, 0x22008028008002ULL,
0x2001001021004000ULL, 0x4000820181004216ULL, 0x209122008c1000ULL, 0xc04206a0808400ULL,
0xa01082000082001ULL, 0x449043088421004ULL, 0x2000180600240c00ULL, 0xb200800030811ULL,
0x80840040101c0100ULL, 0x8012080600204040ULL, 0x808880040010100ULL, 0x18309282010040ULL,
0x428040484066080ULL, 0x6202085404500200ULL, 0x2400824240420800ULL, 0x820400d148003400ULL,
0x4240200410404c00ULL, 0x81116180a010040ULL, 0xc60084604a00040ULL, 0x28102020a000049ULL,
0x400480842021c040ULL, 0x2020124421984ULL, 0x4100410088041048ULL, 0x40800084040400ULL,
0x8200011002020416ULL, 0x5480810010a0a11ULL, 0x10101148428000ULL, 0xa002840802004040ULL,
0x2020622020210ULL, 0x228048280401ULL, 0x102500044041122ULL, 0x4421100400420880ULL,
0x2803001c04104414ULL, 0x2453012108104ULL, 0x210c00508120441ULL, 0x3040010400820040ULL,
    // clang-format on
};
static const Bitboard rook_magic_numbers[64] = {
    // clang-format off
0x8080102040008000ULL, 0x5440041000200048ULL, 0x8020008010000aULL, 0x200084200100420ULL,
0x200081020040200ULL, 0x600019002002824ULL, 0x40050811008020cULL, 0x100004881000126ULL,
0x5800440008020ULL, 0x2882002042090880ULL, 0x2802000801004ULL, 0x240808010000800ULL,
0x4480800800040082ULL, 0x408808004000200ULL, 0xba0004a8020001ULL, 0x1106000042040091ULL,
0x20208010400080ULL, 0x22060045028020ULL, 0x20008020100080ULL, 0x202020008102041ULL,
0xc50808008000400ULL, 0x68808002000400ULL, 0x510400c8100201ULL, 0x400006000100a444ULL,
0x483424818008400aULL, 0x8840008080200040ULL, 0x800100080802000ULL, 0x440100080800800ULL,
0x4000080080040080ULL, 0x9124040080020080ULL, 0x89000300040e00ULL, 0x80001020020488cULL,
0x9040002040800080ULL, 0x80d0002001400242ULL, 0x401901002002ULL, 0x30220901001000ULL,
0x80580005003100ULL, 0x22006c0a001008ULL, 0x802301144001248ULL, 0x20010042000084ULL,
0x4ac0400084228004ULL, 0x10004020004000ULL, 0x3110004020010100ULL, 0x598100009050020ULL,
0x4200080011010004ULL, 0x818020004008080ULL, 0x2a0708102040008ULL, 0x5201010080420004ULL,
0x100b124063800100ULL, 0x7808200240048980ULL, 0x8800200010008080ULL, 0x1099201001000900ULL,
0x100050010080100ULL, 0x400800200040080ULL, 0x2040280190020400ULL, 0x100c0100608200ULL,
0x201241088202ULL, 0x1040002042801b01ULL, 0x124090010200041ULL, 0x831002004081001ULL,
0x2003000800021005ULL, 0x80010002040008c1ULL, 0x208008122081004ULL, 0x4000008844002102ULL,
    // clang-format on
};

// Ray directions as (row step, file step).
static const int bishop_dirs[4][2] = {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
static const int rook_dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

static bool on_board(int row, int file) {
    return row >= 0 && row < 8 && file >= 0 && file < 8;
}

// The squares along the four rays from s. A ray ends at the first occupied
// square (which it includes) or at the board edge; with `inner_only` it
// stops one short of the edge, which gives the magic masks.
static Bitboard trace_rays(int s, Bitboard occ, const int (*dirs)[2], bool inner_only) {
    Bitboard a = 0;
    for (int d = 0; d < 4; d++) {
        int r = sq_row(s) + dirs[d][0], f = sq_file(s) + dirs[d][1];
        // With inner_only a square counts only if the next step is still on the board. A rook on
        // square 0 thus gets rows 1 to 6 and files 1 to 6, 12 squares in all.
        while (on_board(r, f) && !(inner_only && !on_board(r + dirs[d][0], f + dirs[d][1]))) {
            a |= bit(r * 8 + f);
            // Tested after the square is added, so the blocker itself belongs to the attack set,
            // whichever side owns it.
            if (occ & bit(r * 8 + f)) break;
            r += dirs[d][0];
            f += dirs[d][1];
        }
    }
    return a;
}

static Bitboard walk_rays(int s, Bitboard occ, const int (*dirs)[2]) {
    return trace_rays(s, occ, dirs, false);
}
// Edge squares at a ray's end can be left out because the ray stops there whether or not they are
// occupied; this keeps the tables small.
static Bitboard relevant_mask(int s, const int (*dirs)[2]) {
    return trace_rays(s, 0, dirs, true);
}

Bitboard slow_bishop_attacks(int s, Bitboard occ) {
    return walk_rays(s, occ, bishop_dirs);
}
Bitboard slow_rook_attacks(int s, Bitboard occ) {
    return walk_rays(s, occ, rook_dirs);
}

static void init_magics(Magic* magics, Bitboard* masks, Bitboard* table, const Bitboard* numbers,
                        const int (*dirs)[2]) {
    Bitboard* block = table;
    for (int s = 0; s < 64; s++) {
        const Bitboard mask = relevant_mask(s, dirs);
        const int n = popcount(mask);
        masks[s] = mask;
        magics[s] = {block, mask, numbers[s], 64 - n};
        // Twelve is the largest mask, that of a rook in a corner.
        int squares[12], k = 0;
        for (Bitboard b = mask; b;) squares[k++] = pop_lsb(&b);
        // Each j stands for one subset of the mask: bit i of j puts a piece on squares[i], so j =
        // 5 occupies squares[0] and squares[2].
        for (int j = 0; j < (1 << n); j++) {
            Bitboard occ = 0;
            for (int i = 0; i < n; i++)
                if (j & (1 << i)) occ |= bit(squares[i]);
            // The product wraps modulo 2^64 and its top n bits form the slot, 0 to 2^n - 1. A
            // lookup must first reduce the occupancy to the mask. Two subsets may share a slot
            // only if their attacks are equal, since the later write replaces the earlier; a
            // changed number or mask has to keep this.
            block[(occ * numbers[s]) >> (64 - n)] = walk_rays(s, occ, dirs);
        }
        block += 1 << n;
    }
    // The blocks lie back to back, so ending exactly at the array's end shows that the masks have
    // the expected sizes.
    ASSERT(block == table + (dirs == bishop_dirs ? 5248 : 102400));
}

// Adds the square (row, file) when it lies on the board and its file is
// at most max_df away from the origin's.
static void add_step(Bitboard* b, int s, int ds, int max_df) {
    const int t = s + ds;
    if (t < 0 || t >= NUM_SQUARES) return;
    const int df = sq_file(t) - sq_file(s);
    // Rejects steps that wrap round the board's side: from square 7, a step of +1 reaches square
    // 8, where the file differs by -7. A wrapped step of the offsets used here changes the file by
    // at least 6, so limits of 1 and 2 both catch it.
    if (df > max_df || df < -max_df) return;
    *b |= bit(t);
}

void init_attack_tables() {
    init_magics(bishop_magics, bishop_mask, bishop_table, bishop_magic_numbers, bishop_dirs);
    init_magics(rook_magics, rook_mask, rook_table, rook_magic_numbers, rook_dirs);

    for (int s = 0; s < 64; s++) {
        rook_lines[s] = slow_rook_attacks(s, 0) | bit(s);
        bishop_lines[s] = slow_bishop_attacks(s, 0) | bit(s);
    }

    for (int a = 0; a < 64; a++) {
        for (int b = 0; b < 64; b++) {
            between[a][b] = ray[a][b] = 0;
            const int dr = sq_row(b) - sq_row(a), df = sq_file(b) - sq_file(a);
            // Only aligned pairs may pass: the walk below stops on reaching b and would never meet
            // an unaligned one.
            if (a == b || (dr != 0 && df != 0 && dr != df && dr != -df)) continue;
            const int sr = (dr > 0) - (dr < 0), sf = (df > 0) - (df < 0);
            int r = sq_row(a) + sr, f = sq_file(a) + sf;
            // For a = 0 and b = 27 this adds 9 and 18, and b is added after the loop; the ray then
            // runs 9, 18, 27 and on to 63.
            while (r * 8 + f != b) {
                between[a][b] |= bit(r * 8 + f);
                r += sr;
                f += sf;
            }
            between[a][b] |= bit(b);
            r = sq_row(a) + sr;
            f = sq_file(a) + sf;
            while (on_board(r, f)) {
                ray[a][b] |= bit(r * 8 + f);
                r += sr;
                f += sf;
            }
        }
    }

    for (int s = 0; s < 64; s++) {
        pawn_attacks[WHITE][s] = pawn_attacks[BLACK][s] = knight_attacks[s] = king_attacks[s] = 0;
        // White captures towards lower rows, hence the negative offsets.
        add_step(&pawn_attacks[WHITE][s], s, -7, 1);
        add_step(&pawn_attacks[WHITE][s], s, -9, 1);
        add_step(&pawn_attacks[BLACK][s], s, 7, 1);
        add_step(&pawn_attacks[BLACK][s], s, 9, 1);
        for (int d : {-17, -15, -10, -6, 6, 10, 15, 17}) add_step(&knight_attacks[s], s, d, 2);
        for (int d : {-9, -8, -7, -1, 1, 7, 8, 9}) add_step(&king_attacks[s], s, d, 1);
    }
}

void init_pawn_masks() {
    for (int c = 0; c < 2; c++) {
        // For White on square 52 (row 6, file 4), file_ahead holds 44, 36, 28, 20, 12 and 4, while
        // flank_behind holds 51, 53, 59 and 61.
        const int fwd = c == WHITE ? -1 : 1;   // row step towards promotion
        for (int s = 0; s < 64; s++) {
            const int row = sq_row(s), file = sq_file(s);
            Bitboard fa = 0, sa = 0, sf = 0, fb = 0;
            for (int r = row; r >= 0 && r < 8; r += fwd) {
                for (int f = file - 1; f <= file + 1; f++) {
                    if (f < 0 || f > 7) continue;
                    sf |= bit(r * 8 + f);
                    // The own row goes into span_from only, which is its sole difference from
                    // span_ahead.
                    if (r != row) {
                        sa |= bit(r * 8 + f);
                        if (f == file) fa |= bit(r * 8 + f);
                    }
                }
            }
            for (int r = row; r >= 0 && r < 8; r -= fwd) {
                // The step of 2 skips the square's own file.
                for (int f = file - 1; f <= file + 1; f += 2) {
                    if (f >= 0 && f <= 7) fb |= bit(r * 8 + f);
                }
            }
            file_ahead[c][s] = fa;
            span_ahead[c][s] = sa;
            span_from[c][s] = sf;
            flank_behind[c][s] = fb;
        }
    }
    for (int s = 0; s < 64; s++) {
        diamond2[s] = 0;
        // These offsets reach the squares at most two king-like steps along rows and files away, a
        // diagonal counting as two: 13 squares in the middle of the board, the origin included.
        for (int d : {0, 1, -1, 2, -2, 7, -7, 8, -8, 9, -9, 16, -16}) add_step(&diamond2[s], s, d, 2);
    }
}
