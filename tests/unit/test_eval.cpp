// Static exchange evaluation and the static evaluation: worked positions,
// colour-mirror symmetry over random play, and the pawn cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "board/attack.h"
#include "board/keys.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/see.h"
#include "eval/eval.h"
#include "notation/notation.h"
#include "support/helpers.h"
#include "support/test_tables.h"

namespace {

struct EvalTest : ::testing::Test {
    void SetUp() override { init_test_tables(); }

    Board* load(const char* fen) {
        boards.push_back(new_board(fen));
        return boards.back().get();
    }

    int eval_fen(const char* fen) { return evaluate_uncached(load(fen)); }

    // Plays `games` random games of at most `plies` plies from each start
    // and calls visit(board, its legal moves) at every position, the last
    // one of a game without moves included; a game goes on with a random
    // move of the list. Stops at the first fatal failure.
    template <class Visit>
    void random_play(std::initializer_list<const char*> starts, int games, int plies, uint32_t seed, Visit visit) {
        std::mt19937 rng(seed);
        for (const char* fen : starts) {
            for (int game = 0; game < games; ++game) {
                Board* b = load(fen);
                for (int ply = 0; ply < plies; ++ply) {
                    MoveList list;
                    gen_moves(b, &list);
                    visit(b, list);
                    if (::testing::Test::HasFatalFailure()) return;
                    if (list.nmoves == 0 || b->ply >= MAX_RECORDS - 2) break;
                    make_move(b, list.move[rng() % list.nmoves]);
                }
                boards.clear();
            }
        }
    }

    std::vector<BoardPtr> boards;
};

char swap_case(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
}

// The colour-reversed mirror image: every piece to square XOR 56 with the
// other colour, the other side to move, rights and en-passant square mirrored.
std::string mirror_fen(const Board* b) {
    char fen[256];
    board_to_fen(b, fen);
    char placement[128], side[4], castle[8], ep[4];
    int fifty = 0, full = 1;
    EXPECT_EQ(sscanf(fen, "%127s %3s %7s %3s %d %d", placement, side, castle, ep, &fifty, &full), 6) << fen;

    std::vector<std::string> ranks;
    std::string cur;
    for (const char* p = placement; *p; ++p) {
        if (*p == '/') {
            ranks.push_back(cur);
            cur.clear();
        } else {
            cur += swap_case(*p);
        }
    }
    ranks.push_back(cur);
    std::string out;
    for (int i = static_cast<int>(ranks.size()) - 1; i >= 0; --i) {
        out += ranks[i];
        if (i) out += '/';
    }
    out += side[0] == 'w' ? " b " : " w ";
    std::string rights;
    const char order[] = "KQkq";
    for (const char* r = order; *r; ++r) {
        if (std::strchr(castle, swap_case(*r))) rights += *r;
    }
    out += rights.empty() ? "-" : rights;
    out += ' ';
    if (ep[0] == '-') {
        out += '-';
    } else {
        out += ep[0];
        out += static_cast<char>('1' + '8' - ep[1]);
    }
    out += ' ';
    out += std::to_string(fifty);
    out += ' ';
    out += std::to_string(full);
    return out;
}

// A move built by hand (for moves the generator would not produce).
Move make_raw(int from, int to, int piece, int capture) {
    return static_cast<Move>(from | to << 6 | piece << 12 | capture << 15);
}

}   // namespace

// --- static exchange evaluation ------------------------------------------

struct SeeCase {
    const char* fen;
    const char* move;
    int expected;
};

TEST_F(EvalTest, SeeExchanges) {
    const SeeCase cases[] = {
        // Rook takes a pawn defended by a pawn: 70, then 430 for Black.
        {"4k3/8/2p5/3p4/8/8/8/3RK3 w - - 0 1", "d1d5", -430},
        // Pawn takes an undefended knight.
        {"4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", 325},
        // NxB, the pawn recaptures, the rook takes the pawn: 326 - 325 + 70.
        {"4k3/8/2p5/3b4/8/4N3/8/3RK3 w - - 0 1", "e3d5", 71},
        // Promotion onto an empty, unattacked square.
        {"8/4P3/8/8/8/k7/8/4K3 w - - 0 1", "e7e8q", 905},
        // The same with e8 attacked by a rook: the pawn has left e7 and does
        // not defend the new queen.
        {"r7/4P3/8/8/8/k7/8/4K3 w - - 0 1", "e7e8q", -70},
        // A push onto a square attacked by an enemy pawn.
        {"4k3/8/8/3p4/8/4P3/8/4K3 w - - 0 1", "e3e4", -70},
        // QxP with the own rook behind the queen, the pawn defended by a rook.
        {"3rk3/8/8/3p4/8/8/3Q4/3RK3 w - - 0 1", "d2d5", -405},
        // En passant: the captured pawn leaves the d-file, so the rook on d1
        // sees through d5 and wins the exchange on d6.
        // clang-format off
        {"3rk3/8/8/3pP3/8/8/8/3RK3 w - d6 0 1", "e5d6", 70},
        {"3rk3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 0},
        // clang-format on
        // A recapture from the seventh rank promotes: the rook is lost for a
        // pawn once the king takes the new queen.
        // clang-format off
        {"4k3/8/8/2R5/8/8/1p1K4/8 w - - 0 1", "c5c1", -430},
        {"4k3/8/8/2R5/8/8/1p6/4K3 w - - 0 1", "c5c1", -1405},
        // clang-format on
        // A quiet move onto a safe square.
        {"4k3/8/8/8/8/8/8/3RK3 w - - 0 1", "d1d5", 0},
        // Black to move: bishop takes a knight defended by a pawn.
        {"4k3/8/8/2b5/8/4N3/3P4/4K3 b - - 0 1", "c5e3", 325 - 326},
    };
    for (const SeeCase& c : cases) {
        Board* b = load(c.fen);
        const Move m = find_move(b, c.move);
        ASSERT_NE(m, NULLMOVE) << c.fen << " " << c.move;
        EXPECT_EQ(see(b, m, b->side), c.expected) << c.fen << " " << c.move;
    }
}

TEST_F(EvalTest, SeeKingCaptureOntoDefendedSquare) {
    // Kxd2 is not legal (the bishop on c3 defends d2); the exchange value
    // must show a lost king, never a gain.
    Board* b = load("4k3/8/8/8/8/2b5/3p4/4K3 w - - 0 1");
    const int e1 = str_to_sq("e1"), d2 = str_to_sq("d2");
    EXPECT_LT(see(b, make_raw(e1, d2, KING, PAWN), WHITE), -9000);
    // Undefended, the king simply wins the pawn.
    b = load("4k3/8/8/8/8/8/3p4/4K3 w - - 0 1");
    EXPECT_EQ(see(b, make_raw(e1, d2, KING, PAWN), WHITE), 70);
}

TEST_F(EvalTest, SeeManyAttackersStaysBounded) {
    // The lines and knight squares around e4 crowded with queens, rooks and
    // knights of both colours (all promotions a game allows): the exchange
    // runs through every one of them.
    Board* b = load("1k6/1r1qq3/2qqqR2/1nQrQnR1/2qQqQ2/1NQqQN2/2QQr3/K7 w - - 0 1");
    const int from = str_to_sq("e3"), to = str_to_sq("e4");
    const int v = see(b, make_raw(from, to, QUEEN, QUEEN), WHITE);
    EXPECT_GE(v, -10000);
    EXPECT_LE(v, 10000);
}

// The swap list played out the plain way: every attacker of the square
// recomputed from scratch after each capture. The exchange evaluator's
// short cuts (x-rays looked for only along the line just opened) must give
// the same value for every move.
int reference_see(const Board* b, Move move, int side) {
    const int to = move_to(move);
    Bitboard occ = b->occupied & ~bit(move_from(move));
    if (move_ep_sq(move)) occ &= ~bit(move_ep_sq(move));
    const auto attackers_of = [&](int c) {
        const Bitboard diag = b->pieces[c][DIAG], straight = b->pieces[c][STRAIGHT];
        return ((pawn_attacks[c ^ 1][to] & b->pieces[c][PAWN]) | (knight_attacks[to] & b->pieces[c][KNIGHT]) |
                (bishop_attacks(to, occ) & diag) | (rook_attacks(to, occ) & straight) |
                (king_attacks[to] & b->pieces[c][KING])) &
               occ;
    };
    std::vector<int> gain;
    const int promotion = move_promotion(move);
    gain.push_back(piece_value[move_capture(move)] + (promotion ? piece_value[promotion] - piece_value[PAWN] : 0));
    int on_square = piece_value[promotion ? promotion : move_piece(move)];
    int s = side ^ 1;
    while (gain.size() < 32) {
        const Bitboard own = attackers_of(s);
        if (!own) break;
        int type = PAWN;
        while (!(own & b->pieces[s][type])) ++type;
        const int sq = lsb(own & b->pieces[s][type]);
        const bool promotes = type == PAWN && (bit(sq) & promo_from_rows[s]);
        gain.push_back(on_square + (promotes ? piece_value[QUEEN] - piece_value[PAWN] : 0) - gain.back());
        if (on_square == piece_value[KING]) break;   // nothing follows the king's capture
        on_square = piece_value[promotes ? QUEEN : type];
        occ &= ~bit(sq);
        s ^= 1;
    }
    for (size_t k = gain.size() - 1; k > 0; --k) gain[k - 1] = -std::max(-gain[k - 1], gain[k]);
    return gain[0];
}

TEST_F(EvalTest, SeeEqualsThePlainSwapListOverRandomPlay) {
    int compared = 0;
    random_play(
        {
            "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
            "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
            "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
            // Batteries of queens, rooks and bishops on open lines.
            "2r1r1k1/1q3ppp/p2b4/1p1Pp3/4P3/1PB2Q2/P4PPP/2RR2K1 w - - 0 1",
            "8/PPP4k/8/8/8/8/4Kppp/8 w - - 0 1",
        },
        8, 100, 20261222u, [&](Board* b, const MoveList& list) {
            for (int i = 0; i < list.nmoves; ++i) {
                ASSERT_EQ(see(b, list.move[i], b->side), reference_see(b, list.move[i], b->side))
                    << mirror_fen(b) << " " << move_text(list.move[i]);
                ++compared;
            }
            // The evaluation also asks about pawn pushes of the side not to move.
            for (int c = WHITE; c <= BLACK; ++c) {
                for (Bitboard set = b->pieces[c][PAWN]; set;) {
                    const int s = pop_lsb(&set), ahead = c == WHITE ? s - 8 : s + 8;
                    if (ahead < 0 || ahead >= 64 || b->mailbox[ahead]) continue;
                    const Move push = make_move_code(s, ahead, PAWN, 0, (bit(s) & promo_from_rows[c]) ? QUEEN : 0);
                    ASSERT_EQ(see(b, push, c), reference_see(b, push, c)) << mirror_fen(b) << " " << s;
                    ++compared;
                }
            }
        });
    EXPECT_GT(compared, 50000);
}

// --- evaluation: worked positions ----------------------------------------

struct EvalCase {
    const char* what;
    const char* fen;
    int expected;
};

TEST_F(EvalTest, WorkedPositions) {
    const EvalCase cases[] = {
        {"start position", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0},
        // White gains 20 for the pawn square (e2 5, e4 25), 25 for the f1
        // bishop's mobility (0 to 5 squares) and 4 for the g1 knight's (2 to 3),
        // loses 29 on its shield (-11 to -40), and the e4 pawn on Black's fifth
        // rank storms Black's king (+10 for White). Phase 0: mg alone.
        // clang-format off
        {"after 1.e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", -30},
        {"after 1.e4 e5", "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2", 0},
        // clang-format on
        // Lone d4 pawn: 70 + 25 - 20 mg, 90 - 20 eg; passed: eg 20 + (26 x
        // 240 + 128) / 256 with e = 180 + 20 x 4 - 5 x 4. Phase 24: eg alone.
        // clang-format off
        {"lone passed d4", "7k/8/8/8/3P4/8/8/K7 w - - 0 1", 114},
        {"lone passed d4, Black to move", "7k/8/8/8/3P4/8/8/K7 b - - 0 1", -114},
        // clang-format on
        // Rule of the square: e = 920 + 20 x 7 - 5 x 7 = 1025, eg 20 + 1025;
        // pawn 90 - 20 (isolated); kings e1/h8 +48 eg.
        {"unstoppable a7", "8/P7/8/8/8/8/8/4K2k w - - 0 1", 1163},
        // Rook's pawn with its king in front on its file: no escort,
        // e = 120 + 20 x 3; kings a7/d8 -24 eg.
        {"rook pawn, king in front", "3k4/K7/P7/8/8/8/8/8 b - - 0 1", -174},
        // Escorted by the king on b7: e = 920 + 60 - 5.
        {"rook pawn, king beside", "3k4/1K6/P7/8/8/8/8/8 b - - 0 1", -677},
        // c5 is a candidate (one helper b4 against b7): +20 mg, +40 eg; b7 is
        // isolated and blocked (-10, -20).
        {"candidate c5", "7k/1p6/8/2P5/1P6/8/8/7K w - - 0 1", 150},
        // c2 doubled behind c3 (-10, -20) and isolated but not open (-10,
        // -20); c3 passed and isolated.
        {"doubled c2", "4k3/8/8/8/8/2P5/2P5/4K3 w - - 0 1", 140},
        // d3 is backward: its neighbour e5 is two ranks ahead (-16, -10).
        {"backward d3", "4k3/8/8/4P3/8/3P4/8/4K3 w - - 0 1", 269},
        // d2 may double-step to the protection of e4: not backward.
        {"second rank d2", "4k3/8/8/8/4P3/8/3P4/4K3 w - - 0 1", 242},
        // Knight b1: -40 mg, -30 eg, mobility 3 squares (-4). Phase 23.
        {"knight b1", "4k3/8/8/8/8/8/8/1N2K3 w - - 0 1", 290},
        // The same for Black: the blend truncates -290.58 towards zero.
        {"knight b8, negative blend", "1n2k3/8/8/8/8/8/8/4K3 w - - 0 1", -290},
        // Knight e5 on an outpost defended by d4 and f4: 2 x 10 in mg and eg.
        {"outpost e5", "4k3/8/8/4N3/3P1P2/8/8/4K3 w - - 0 1", 592},
        // Bishop a7 shut in by the b6 pawn: -100 in mg and eg.
        {"trapped bishop a7", "4k3/B7/1p6/8/8/8/8/4K3 w - - 0 1", 105},
        // With the pawn on a6 the bishop is free (and sees 7 squares).
        {"free bishop a7", "4k3/B7/p7/8/8/8/8/4K3 w - - 0 1", 231},
        // Rook h1 shut in by its king on g1: mg 2 x 7 - 64.
        // clang-format off
        {"rook behind king", "4k3/8/8/8/8/8/8/6KR w - - 0 1", 486},
        {"rook free", "4k3/8/8/8/8/8/8/4K2R w - - 0 1", 517},
        // clang-format on
        // Rook on an open file beside the enemy king's: mg +20, eg +10.
        {"rook on open file", "4k3/8/8/8/8/8/8/3RK3 w - - 0 1", 522},
        // Bishop c1 behind its d2 pawn with d3 occupied: -50 mg.
        // clang-format off
        {"blocked bishop", "4k3/8/8/8/8/3N4/3P4/2B1K3 w - - 0 1", 718},
        {"bishop not blocked", "4k3/8/8/8/8/4N3/3P4/2B1K3 w - - 0 1", 730},
        // clang-format on
        // Bishops on light and dark squares: +50 mg and eg.
        // clang-format off
        {"bishop pair", "4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", 692},
        {"bishops on one colour", "4k3/8/8/8/8/4B3/8/2B1K3 w - - 0 1", 650},
        // clang-format on
        // The queen on b5 reaches three empty squares of the a8 king's zone:
        // count 12, v = (6 x 12) / 12 + 12 = 18, mg += 324 / 11 = 29. Black's
        // king has no shield against a side with queen and knight (-108).
        {"queen attack", "k7/8/8/1Q6/8/8/7N/7K w - - 0 1", 1299},
        // The position reader accepts pawns on their last rank: such a pawn
        // has no square ahead and a rank factor of 0 (70 + 10 - 20 mg, 90 +
        // 20 - 20 eg).
        // clang-format off
        {"pawn on its last rank", "P3k3/8/8/8/8/8/8/4K3 w - - 0 1", 90},
        {"pawns on their last ranks", "P3k3/8/8/8/8/8/8/4K2p w - - 0 1", 0},
        // clang-format on
    };
    for (const EvalCase& c : cases) {
        Board* b = load(c.fen);
        EXPECT_EQ(evaluate_uncached(b), c.expected) << c.what << ": " << c.fen;
        EXPECT_EQ(evaluate(b), c.expected) << c.what << " (cached): " << c.fen;
    }
}

TEST_F(EvalTest, KingShield) {
    // Same position with the castled king's g-pawn on g2, on g3 and gone;
    // every piece is on the board (phase 0), so only the middlegame counts.
    const int g2 = eval_fen("rnbqkbnr/pppppppp/8/8/8/4PN2/PPPPBPPP/RNBQ1RK1 w kq - 0 1");
    const int g3 = eval_fen("rnbqkbnr/pppppppp/8/8/8/4PNP1/PPPPBP1P/RNBQ1RK1 w kq - 0 1");
    const int none = eval_fen("rnbqkbnr/pppppppp/8/8/8/4PN2/PPPPBP1P/RNBQ1RK1 w kq - 0 1");
    // -11 to -22.
    EXPECT_EQ(g3 - g2, -11);
    // -11 to -72, the pawn itself (70 - 5), h2 becomes isolated behind h7
    // (-10) and Black's g7 turns into a candidate (+5 for Black).
    EXPECT_EQ(none - g2, -61 - 65 - 10 - 5);

    // A king on the h-file has two shield files: g2 and h2 are a perfect
    // shield (-11); on g1 the f4 pawn costs 20. With the king on h1 the
    // knight and rook also gain a square each (+4, +2), the king square is
    // worth 10 less and Black's queen is one step further away (+1).
    const int h1 = eval_fen("rnbqkbnr/pppppppp/8/8/5P2/4PN2/PPPPB1PP/RNBQ1R1K w kq - 0 1");
    const int g1 = eval_fen("rnbqkbnr/pppppppp/8/8/5P2/4PN2/PPPPB1PP/RNBQ1RK1 w kq - 0 1");
    EXPECT_EQ(h1 - g1, 9 - 10 + 4 + 2 + 1);
}

TEST_F(EvalTest, NegativePhaseBlendsAsZero) {
    // The white king on a2 or on c1 scores the same middlegame (30) and a
    // different endgame (-48 against -36); nothing else depends on it here
    // (queens have no mobility, the kings are far apart). Seven queens give
    // phase -4, which blends as phase 0: the middlegame alone.
    EXPECT_EQ(eval_fen("7k/8/8/8/8/8/K2QQQ2/3QQQQ1 w - - 0 1"), eval_fen("7k/8/8/8/8/8/3QQQ2/2KQQQQ1 w - - 0 1"));
    // With three queens (phase 12) half of the endgame difference shows.
    EXPECT_NEAR(eval_fen("7k/8/8/8/8/8/K2QQQ2/8 w - - 0 1") - eval_fen("7k/8/8/8/8/8/3QQQ2/2K5 w - - 0 1"), -6, 1);
}

TEST_F(EvalTest, ShieldNeedsEnemyQueen) {
    // Without Black's queen the white shield is not scored: moving the
    // g-pawn from g2 to g3 changes nothing else here.
    const int g2 = eval_fen("rnb1kbnr/pppppppp/8/8/8/4PN2/PPPPBPPP/RNBQ1RK1 w kq - 0 1");
    const int g3 = eval_fen("rnb1kbnr/pppppppp/8/8/8/4PNP1/PPPPBP1P/RNBQ1RK1 w kq - 0 1");
    EXPECT_EQ(g3, g2);
}

TEST_F(EvalTest, SideToMoveFlipsSign) {
    const char* fens[][2] = {
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
         "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1"},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 b - - 0 1"},
    };
    for (auto& pair : fens) {
        // Passed-pawn terms depend on the side to move only through the rule
        // of the square, which needs a bare enemy king: none here.
        EXPECT_EQ(eval_fen(pair[0]), -eval_fen(pair[1])) << pair[0];
    }
}

// --- symmetry and the pawn cache over random play ------------------------

TEST_F(EvalTest, MirrorAndCacheOverRandomPlay) {
    int positions = 0;
    random_play(
        {
            "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
            "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
            "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
            // Passed pawns close to promotion on both sides.
            "8/PPP4k/8/8/8/8/4Kppp/8 w - - 0 1",
            "8/1P3k2/3P4/1p6/5p2/2K5/6p1/8 b - - 0 1",
            // Bishops that can be shut in on a7/a2 and h7/h2.
            "6k1/B4pp1/1p5p/8/8/1P5P/b4PP1/6K1 w - - 0 1",
            // Queens near the kings.
            "r1b2rk1/pp3ppp/2n5/q2pP1N1/3P2Q1/2PB4/P4PPP/R3K2R w KQ - 0 1",
            "2kr3r/ppq2ppp/2n1b3/3pP3/3P1B2/2PB1Q2/P4PPP/R4RK1 b - - 0 1",
        },
        6, 120, 20240611u, [&](Board* b, const MoveList& list) {
            const int uncached = evaluate_uncached(b);
            pawn_cache[b->posp->pawn_key & (PAWN_CACHE_SIZE - 1)].key = 1;
            const int miss = evaluate(b);
            const int hit = evaluate(b);
            ASSERT_EQ(miss, uncached) << mirror_fen(b);
            ASSERT_EQ(hit, uncached) << mirror_fen(b);

            const std::string mfen = mirror_fen(b);
            Board* m = load(mfen.c_str());
            ASSERT_EQ(evaluate_uncached(m), uncached) << mfen;
            if (list.nmoves == 0) return;
            // Exchange values are colour-blind too.
            for (int i = 0; i < list.nmoves; ++i) {
                const Move mv = list.move[i];
                if (!move_capture(mv) && !move_promotion(mv)) continue;
                std::string text = move_text(mv);
                text[1] = static_cast<char>('1' + '8' - text[1]);
                text[3] = static_cast<char>('1' + '8' - text[3]);
                const Move mm = find_move(m, text);
                ASSERT_NE(mm, NULLMOVE) << mfen << " " << text;
                ASSERT_EQ(see(m, mm, m->side), see(b, mv, b->side)) << mfen << " " << text;
            }
            boards.pop_back();   // the mirror board
            ++positions;
        });
    EXPECT_GT(positions, 2000);
}

TEST_F(EvalTest, SearchCachesGiveTheUncachedScore) {
    int positions = 0;
    random_play(
        {
            "r1b2rk1/pp3ppp/2n5/q2pP1N1/3P2Q1/2PB4/P4PPP/R3K2R w KQ - 0 1",
            "2kr3r/ppq2ppp/2n1b3/3pP3/3P1B2/2PB1Q2/P4PPP/R4RK1 b - - 0 1",
            "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
            "8/1P3k2/3P4/1p6/5p2/2K5/6p1/8 b - - 0 1",
        },
        6, 100, 20261223u, [&](Board* b, const MoveList&) {
            const int uncached = evaluate_uncached(b);
            ASSERT_EQ(cached_evaluate(b), uncached) << mirror_fen(b);
            ASSERT_EQ(cached_evaluate(b), uncached) << mirror_fen(b);
            ++positions;
        });
    EXPECT_GT(positions, 1000);
}

TEST_F(EvalTest, PawnKeyOfOneBypassesCache) {
    Board* b = load("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    const int expected = evaluate_uncached(b);
    b->posp->pawn_key = 1;
    PawnCacheEntry& slot = pawn_cache[1];
    const PawnCacheEntry before = slot;
    EXPECT_EQ(evaluate(b), expected);
    EXPECT_EQ(evaluate(b), expected);
    // An empty slot is left empty, so no later position can hit it.
    if (before.key == 1) {
        EXPECT_EQ(slot.key, 1u);
    }
}

TEST_F(EvalTest, CacheEntryStoresStructure) {
    Board* b = load("4k3/8/8/8/3P4/8/8/4K3 w - - 0 1");
    PawnCacheEntry& e = pawn_cache[b->posp->pawn_key & (PAWN_CACHE_SIZE - 1)];
    e.key = 1;
    const int first = evaluate(b);
    EXPECT_EQ(e.key, b->posp->pawn_key);
    EXPECT_EQ(e.passed, bit(str_to_sq("d4")));
    // 70 + 25 - 20 and 90 - 20: the passed-pawn terms are not cached.
    EXPECT_EQ(e.mg, 75);
    EXPECT_EQ(e.eg, 70);
    EXPECT_EQ(evaluate(b), first);
}
