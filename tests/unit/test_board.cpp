// Board core: attack tables, hash keys, make/unmake, generation, check
// flags, draw rules and perft counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "board/attack.h"
#include "board/draw.h"
#include "board/keys.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/verify.h"
#include "base/util.h"
#include "notation/notation.h"
#include "support/helpers.h"
#include "support/test_tables.h"
#include "tools/perft.h"

namespace {

struct BoardTables : ::testing::Environment {
    void SetUp() override { init_test_tables(); }
};

const ::testing::Environment* const board_env = ::testing::AddGlobalTestEnvironment(new BoardTables);

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char* const KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

int sq(const char* s) {
    return str_to_sq(s);
}

// The parts of a board that a make/unmake pair must restore.
void expect_same_board(const Board* a, const Board* b) {
    ASSERT_EQ(a->ply, b->ply);
    EXPECT_EQ(a->side, b->side);
    EXPECT_EQ(0, memcmp(a->king_sq, b->king_sq, sizeof a->king_sq));
    EXPECT_EQ(0, memcmp(a->mailbox, b->mailbox, sizeof a->mailbox));
    EXPECT_EQ(0, memcmp(a->material, b->material, sizeof a->material));
    EXPECT_EQ(a->phase, b->phase);
    EXPECT_EQ(a->occupied, b->occupied);
    EXPECT_EQ(0, memcmp(a->pieces, b->pieces, sizeof a->pieces));
    EXPECT_EQ(a->posp - a->pos, a->ply);
    EXPECT_EQ(0, memcmp(a->posp, b->posp, sizeof(PositionRecord)));
}

}   // namespace

TEST(Attacks, MagicLookupsEqualRayWalkForEverySubset) {
    for (int s = 0; s < 64; s++) {
        for (int kind = 0; kind < 2; kind++) {
            const Bitboard mask = kind ? rook_mask[s] : bishop_mask[s];
            // Walk every subset of the mask (Carry-Rippler).
            Bitboard occ = 0;
            do {
                // Squares outside the mask must not matter.
                const Bitboard noise = 0x8100000000000081ULL | bit(s);
                if (kind) {
                    ASSERT_EQ(rook_attacks(s, occ | (noise & ~mask)), slow_rook_attacks(s, occ)) << s;
                } else {
                    ASSERT_EQ(bishop_attacks(s, occ | (noise & ~mask)), slow_bishop_attacks(s, occ)) << s;
                }
                occ = (occ - mask) & mask;
            } while (occ);
        }
    }
}

TEST(Attacks, TableExamples) {
    const Bitboard a_file_rank1 = 0x0101010101010101ULL | 0xff00000000000000ULL;
    EXPECT_EQ(rook_attacks(sq("a1"), 0), a_file_rank1 & ~bit(sq("a1")));
    EXPECT_EQ(popcount(rook_attacks(sq("a1"), 0)), 14);
    const Bitboard r = rook_attacks(sq("a1"), bit(sq("a4")));
    EXPECT_TRUE(r & bit(sq("a4")));
    EXPECT_FALSE(r & bit(sq("a5")));

    Bitboard e2e8 = 0;
    for (const char* s : {"e2", "e3", "e4", "e5", "e6", "e7", "e8"}) e2e8 |= bit(sq(s));
    EXPECT_EQ(between[sq("e1")][sq("e8")], e2e8);
    EXPECT_EQ(between[sq("e1")][sq("f3")], 0u);
    EXPECT_EQ(ray[sq("e1")][sq("e4")], e2e8);
    EXPECT_EQ(ray[sq("b2")][sq("a3")], bit(sq("a3")));
    EXPECT_EQ(ray[sq("g7")][sq("h8")], bit(sq("h8")));

    EXPECT_EQ(pawn_attacks[WHITE][sq("a2")], bit(sq("b3")));
    EXPECT_EQ(pawn_attacks[WHITE][sq("a8")], 0u);
    EXPECT_EQ(pawn_attacks[BLACK][sq("h7")], bit(sq("g6")));
    Bitboard d = 0;
    for (const char* s : {"a8", "b8", "c8", "a7", "b7", "a6"}) d |= bit(sq(s));
    EXPECT_EQ(diamond2[sq("a8")], d);
    EXPECT_EQ(popcount(diamond2[sq("e4")]), 13);
    EXPECT_EQ(popcount(knight_attacks[sq("a1")]), 2);
    EXPECT_EQ(popcount(king_attacks[sq("e4")]), 8);
}

TEST(Attacks, PawnMasks) {
    // White pawn on d4: the d-file in front, and the c..e files in front.
    EXPECT_EQ(file_ahead[WHITE][sq("d4")], bit(sq("d5")) | bit(sq("d6")) | bit(sq("d7")) | bit(sq("d8")));
    EXPECT_EQ(popcount(span_ahead[WHITE][sq("d4")]), 12);
    EXPECT_EQ(popcount(span_from[WHITE][sq("d4")]), 15);
    EXPECT_EQ(popcount(span_ahead[BLACK][sq("a7")]), 12);
    // flank_behind: neighbour files on the pawn's row and behind it.
    EXPECT_EQ(popcount(flank_behind[WHITE][sq("d4")]), 8);
    EXPECT_TRUE(flank_behind[WHITE][sq("d4")] & bit(sq("c4")));
    EXPECT_TRUE(flank_behind[WHITE][sq("d4")] & bit(sq("e1")));
    EXPECT_FALSE(flank_behind[WHITE][sq("d4")] & bit(sq("c5")));
}

TEST(Keys, GeneratorAndKeyValues) {
    const int32_t saved = rand_seed;
    rand_seed = 1;
    EXPECT_EQ(rand31(), 16807);
    EXPECT_EQ(rand31(), 282475249);
    EXPECT_EQ(rand31(), 1622650073);
    rand_seed = saved;
    EXPECT_EQ(side_key, 0x486b1d78800041a7ULL);
    EXPECT_EQ(castle_key[WHITE][0], 0x2218dbc13ab50c2aULL);
    EXPECT_EQ(castle_key[BLACK][1], 0x5bdd304652451e16ULL);
    EXPECT_EQ(piece_key[WHITE][PAWN][0], 0x588b4c4c77a4044dULL);
    EXPECT_EQ(ep_key[0], 0xad0bfb678f7d09f2ULL);
    EXPECT_EQ(ep_key[63], 0x6e0e99f13ca0ba26ULL);
    // The keys of rights whose rook starts off the corner, drawn last: none
    // for files a and h, where the standard rights keep castle_key alone.
    for (int c = WHITE; c <= BLACK; c++) {
        EXPECT_EQ(castle_file_key[c][FILE_A], 0u);
        EXPECT_EQ(castle_file_key[c][FILE_H], 0u);
        for (int f = FILE_B; f <= FILE_G; f++) EXPECT_NE(castle_file_key[c][f], 0u);
    }
    EXPECT_EQ(castle_file_key[WHITE][FILE_B], 0xe7e273cfe048dd7bULL);
    EXPECT_EQ(castle_file_key[BLACK][FILE_G], 0x49a57e644ec5aab7ULL);
}

TEST(Keys, PositionKeysFromScratchAndIncremental) {
    BoardPtr b = new_board(START);
    EXPECT_EQ(b->posp->key, 0x8fb277d45983f206ULL);
    // The standard rights keep their keys however they are written or read.
    EXPECT_EQ(new_board("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1")->posp->key, 0x8fb277d45983f206ULL);
    BoardPtr as960 = new_board(START);
    ASSERT_EQ(fen_to_board(as960, START, true), 0);
    EXPECT_EQ(as960->posp->key, 0x8fb277d45983f206ULL);
    EXPECT_EQ(b->posp->pawn_key, 0x9b2dbfddded3dbbdULL);
    play(b, {"e2e4"});
    EXPECT_EQ(b->posp->key, 0x35262c1ca6468314ULL);
    EXPECT_EQ(b->posp->pawn_key, 0xaddbcaf3b682a334ULL);
    BoardPtr f = new_board("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
    EXPECT_EQ(f->posp->key, 0x35262c1ca6468314ULL);
    // Only the side to move differs.
    BoardPtr w = new_board("8/8/8/4k3/8/8/8/4K3 w - - 0 1");
    BoardPtr bl = new_board("8/8/8/4k3/8/8/8/4K3 b - - 0 1");
    EXPECT_EQ(w->posp->key ^ bl->posp->key, side_key);
}

TEST(MakeMove, RecordsOfSpecialMoves) {
    BoardPtr b = new_board(START);
    play(b, {"e2e4"});
    EXPECT_EQ(b->posp->ep_sq, 44);
    EXPECT_EQ(b->posp->fifty, 0);
    EXPECT_EQ(b->posp->move, (Move)(52 | 36 << 6 | 1 << 12));
    EXPECT_EQ(b->ply, 1);

    // En passant e5xd6: the d5 pawn goes, unmake puts it back.
    b = new_board("rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3");
    EXPECT_EQ(b->posp->ep_sq, 19);
    Board before;
    copy_board(&before, b);
    const Move ep = find_move(b, "e5d6");
    ASSERT_NE(ep, NULLMOVE);
    EXPECT_EQ(move_capture(ep), PAWN);
    EXPECT_EQ(move_ep_sq(ep), 27);
    make_move(b, ep);
    EXPECT_EQ(b->mailbox[27], 0);
    EXPECT_EQ(b->mailbox[19], PAWN);
    EXPECT_TRUE(b->pieces[WHITE][PAWN] & bit(19));
    unmake_move(b);
    expect_same_board(b, &before);

    // Castling king side with both rights.
    b = new_board("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 5 10");
    const uint64_t key = b->posp->key;
    const Move oo = find_move(b, "e1g1");
    EXPECT_EQ(oo & ~CHECK_FLAG, (Move)(60 | 62 << 6 | 6 << 12) | CASTLING_FLAG);
    make_move(b, oo);
    EXPECT_EQ(b->mailbox[62], KING);
    EXPECT_EQ(b->mailbox[61], ROOK);
    EXPECT_EQ(b->mailbox[63], 0);
    EXPECT_EQ(b->posp->castle, (uint32_t)(CASTLE_BK | CASTLE_BQ));
    // Castling is neither a pawn move nor a capture: the clock runs on.
    EXPECT_EQ(b->posp->fifty, 6);
    EXPECT_EQ(b->posp->key, key ^ castle_key[WHITE][0] ^ castle_key[WHITE][1] ^ piece_key[WHITE][KING][60] ^
                                piece_key[WHITE][KING][62] ^ piece_key[WHITE][ROOK][63] ^ piece_key[WHITE][ROOK][61] ^
                                side_key);

    // A rook leaving h1 clears only the king-side right; a1 without the
    // queen-side right changes nothing.
    b = new_board("r3k2r/8/8/8/8/8/8/R3K2R w Kkq - 0 1");
    play(b, {"h1h2"});
    EXPECT_EQ(b->posp->castle, (uint32_t)(CASTLE_BK | CASTLE_BQ));
    b = new_board("r3k2r/8/8/8/8/8/8/R3K2R w Kkq - 0 1");
    play(b, {"a1a2"});
    EXPECT_EQ(b->posp->castle, (uint32_t)(CASTLE_WK | CASTLE_BK | CASTLE_BQ));

    // Capture-promotion on a8 takes black's queen-side right with the rook.
    b = new_board("r3k3/1P6/8/8/8/8/8/4K3 w q - 0 1");
    const int mat_b = b->material[BLACK], mat_w = b->material[WHITE], phase = b->phase;
    const uint64_t key_q = b->posp->key;
    play(b, {"b7a8q"});
    EXPECT_EQ(b->material[BLACK], mat_b - 500);
    EXPECT_EQ(b->material[WHITE], mat_w + 975);
    EXPECT_EQ(b->phase, phase + 2 - 4);
    EXPECT_EQ(b->mailbox[0], QUEEN);
    EXPECT_EQ(b->posp->castle, 0u);
    EXPECT_EQ(b->posp->key, key_q ^ castle_key[BLACK][1] ^ piece_key[WHITE][PAWN][9] ^ piece_key[WHITE][QUEEN][0] ^
                                piece_key[BLACK][ROOK][0] ^ side_key);
    EXPECT_EQ(b->posp->fifty, 0);

    // A null move clears the en-passant square and its key.
    b = new_board(START);
    play(b, {"e2e4"});
    copy_board(&before, b);
    make_null_move(b);
    EXPECT_EQ(b->posp->ep_sq, 0);
    EXPECT_EQ(b->posp->key, before.posp->key ^ side_key ^ ep_key[44]);
    unmake_null_move(b);
    expect_same_board(b, &before);
}

// A castling right lives exactly as long as its king and rook stay at home:
// a rook captured on its corner takes the right (and its key) along, and a
// rook that arrives on the corner later does not bring it back.
TEST(MakeMove, CastlingRightsFollowTheRooks) {
    const struct {
        const char* fen;
        std::vector<std::string> moves;
        const char* castling;   // the castling move that must not be offered
        const char* after;      // the position reached, as FEN
    } cases[] = {
        {"r3k2r/6B1/8/8/8/8/8/4K3 w kq - 0 1",
         {"g7h8", "a8a7", "h8d4", "a7h7", "e1d1", "h7h8", "d1c1"},
         "e8g8",
         "4k2r/8/8/8/3B4/8/8/2K5 b - - 6 4"},
        {"4k3/8/8/8/8/8/8/4K1R1 w K - 0 1", {"g1h1", "e8d8"}, "e1g1", "3k4/8/8/8/8/8/8/4K2R w - - 2 2"},
        // A rook back on its own corner does not bring its right back either.
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
         {"h1h8", "e8d7", "h8h1", "d7d6"},
         "e1g1",
         "r7/8/3k4/8/8/8/8/R3K2R w Q - 3 3"},
    };
    for (const auto& c : cases) {
        BoardPtr b = new_board(c.fen);
        play(b, c.moves);
        EXPECT_EQ(find_move(b, c.castling), NULLMOVE) << c.fen;
        char text[256];
        board_to_fen(b, text);
        EXPECT_EQ(std::string(text), c.after) << c.fen;
        // The incremental key is the key of the position read afresh.
        BoardPtr fresh = new_board(text);
        EXPECT_EQ(b->posp->key, fresh->posp->key) << text;
    }

    // The capture changes the key by the right's key; the positions before
    // it keep their keys.
    BoardPtr b = new_board("r3k2r/6B1/8/8/8/8/8/4K3 w kq - 0 1");
    const uint64_t before = b->posp->key;
    EXPECT_EQ(before, new_board("r3k2r/6B1/8/8/8/8/8/4K3 w kq - 0 1")->posp->key);
    play(b, {"g7h8"});
    EXPECT_EQ(b->posp->castle, (uint32_t)CASTLE_BQ);
    EXPECT_EQ(b->posp->key, before ^ castle_key[BLACK][0] ^ piece_key[WHITE][BISHOP][14] ^ piece_key[WHITE][BISHOP][7] ^
                                piece_key[BLACK][ROOK][7] ^ side_key);
    unmake_move(b);
    EXPECT_EQ(b->posp->key, before);
    EXPECT_EQ(b->posp->castle, (uint32_t)(CASTLE_BK | CASTLE_BQ));
}

// Chess960 castling puts king and rook on g1/f1 or c1/d1 whatever their
// start squares, also where the squares coincide: the king staying, or king
// and rook changing places. The key is that of the position read afresh
// (the same position reached from different set-ups has one key), and
// unmaking restores every field.
TEST(MakeMove, Chess960Castling) {
    const struct {
        const char* fen;
        bool chess960;   // read as a Chess960 FEN (KQkq the outermost rooks)
        const char* move;
        const char* after;
    } cases[] = {
        // clang-format off
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", false, "g1h1", "4k3/8/8/8/8/8/8/5RK1 b - - 1 1"},      // the king stays
        {"4k3/8/8/8/8/8/8/5KR1 w G - 0 1", false, "f1g1", "4k3/8/8/8/8/8/8/5RK1 b - - 1 1"},      // they change places
        {"4k3/8/8/8/8/8/8/2RK4 w C - 0 1", false, "d1c1", "4k3/8/8/8/8/8/8/2KR4 b - - 1 1"},
        {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", false, "b1a1", "4k3/8/8/8/8/8/8/2KR4 b - - 1 1"},
        {"4k3/8/8/8/8/8/8/1R2K3 w B - 0 1", false, "e1b1", "4k3/8/8/8/8/8/8/2KR4 b - - 1 1"},
        // clang-format on
        // The king onto the rook's square.
        // clang-format off
        {"rk4r1/8/8/8/8/8/8/3K4 b ag - 0 1", false, "b8g8", "r4rk1/8/8/8/8/8/8/3K4 w - - 1 2"},
        {"1r4kr/8/8/8/8/8/8/5K2 b bh - 0 1", false, "g8b8", "2kr3r/8/8/8/8/8/8/5K2 w - - 1 2"},
        // clang-format on
        // Two rooks on one side, the right naming the inner one.
        // clang-format off
        {"4k3/8/8/8/8/8/8/4K1RR w G - 0 1", false, "e1g1", "4k3/8/8/8/8/8/8/5RKR b - - 1 1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, "e1h1", "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1"},
        // clang-format on
    };
    for (const auto& c : cases) {
        BoardPtr b = new_board(c.fen);
        ASSERT_EQ(fen_to_board(b, c.fen, c.chess960), 0) << c.fen;
        Board before;
        copy_board(&before, b);
        const Move m = find_move(b, c.move);
        ASSERT_NE(m, NULLMOVE) << c.fen << " " << c.move;
        EXPECT_TRUE(move_is_castling(m)) << c.fen;
        EXPECT_EQ(move_capture(m), 0) << c.fen;
        const uint64_t predicted = key_after_move(b, m);
        make_move(b, m);
        EXPECT_EQ(board_fault(b), nullptr) << c.fen;
        char text[256];
        board_to_fen(b, text);
        EXPECT_EQ(std::string(text), c.after) << c.fen;
        EXPECT_EQ(b->posp->key, predicted) << c.fen;
        EXPECT_EQ(b->posp->key, new_board(c.after)->posp->key) << c.fen;
        unmake_move(b);
        EXPECT_EQ(board_fault(b), nullptr) << c.fen;
        expect_same_board(b, &before);
    }
}

TEST(MakeMove, InitialBoardFields) {
    BoardPtr b = new_board(START);
    EXPECT_EQ(b->material[WHITE], 3277);
    EXPECT_EQ(b->material[BLACK], 3277);
    EXPECT_EQ(b->phase, 0);
    EXPECT_EQ(b->king_sq[WHITE], 60);
    EXPECT_EQ(b->king_sq[BLACK], 4);
    EXPECT_EQ(b->occupied, 0xffff00000000ffffULL);
    BoardPtr q = new_board("rnbqkbnr/pppppppp/8/8/8/8/8/QQQRRK2 w - - 0 1");
    EXPECT_LT(q->phase, 0);
    EXPECT_GT(q->material[WHITE], 3277);
}

// Chess960 positions for the random games: a start position, one from
// random play, and rooks and kings alone, which castle often.
const char* const CHESS960_FENS[] = {
    "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1",
    "rnqbkrb1/p1pp2p1/1p2p3/5p1p/6Pn/P3PPN1/1PPP3P/RNQBKRB1 w FAfa - 2 7",
    "1rk3r1/8/8/8/8/8/8/1RK3R1 w GBgb - 0 1",
    "rk4rr/8/8/8/8/8/8/RR3KR1 b GAga - 0 1",
};

// Random play from rich positions: make/unmake restores the board, the
// incremental keys equal the keys read from the FEN, and the check flag is
// exactly "the opponent is in check after the move".
TEST(MakeMove, RandomPlayConsistency) {
    const char* fens[] = {START,
                          KIWIPETE,
                          "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
                          "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
                          "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
                          CHESS960_FENS[0],
                          CHESS960_FENS[1],
                          CHESS960_FENS[2],
                          CHESS960_FENS[3]};
    std::mt19937 rng(20261222);
    int checked = 0;
    for (const char* fen : fens) {
        for (int game = 0; game < 30; game++) {
            BoardPtr b = new_board(fen);
            for (int ply = 0; ply < 120; ply++) {
                MoveList list;
                gen_moves(b, &list);
                if (list.nmoves == 0) break;
                for (int i = 0; i < list.nmoves; i++) {
                    Board before;
                    copy_board(&before, b);
                    const uint64_t predicted = key_after_move(b, list.move[i]);
                    make_move(b, list.move[i]);
                    EXPECT_EQ(b->posp->key, predicted);
                    EXPECT_EQ(king_attacked(b), move_is_check_flag(list.move[i]) != 0);
                    // The mover's own king is never left attacked.
                    b->side ^= 1;
                    EXPECT_FALSE(king_attacked(b));
                    b->side ^= 1;
                    unmake_move(b);
                    expect_same_board(b, &before);
                    checked++;
                }
                make_move(b, list.move[rng() % list.nmoves]);
                char text[256];
                board_to_fen(b, text);
                Board fresh;
                memset(&fresh, 0, sizeof fresh);
                if (b->posp->fifty < 100 && fen_to_board(&fresh, text) == 0 && b->posp->ep_sq == fresh.posp->ep_sq) {
                    EXPECT_EQ(fresh.posp->key, b->posp->key) << text;
                    EXPECT_EQ(fresh.posp->pawn_key, b->posp->pawn_key) << text;
                    EXPECT_EQ(fresh.material[WHITE], b->material[WHITE]);
                    EXPECT_EQ(fresh.material[BLACK], b->material[BLACK]);
                    EXPECT_EQ(fresh.phase, b->phase);
                    EXPECT_EQ(fresh.posp->in_check, b->posp->in_check);
                }
                EXPECT_TRUE(board_is_ok(b));
                EXPECT_EQ(count_moves(b), [&] {
                    MoveList l;
                    gen_moves(b, &l);
                    return l.nmoves;
                }());
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
    EXPECT_GT(checked, 10000);
}

// Random games through every kind of move (castling, en passant, promotions,
// captures of rooks on their corners, null moves), with the board checked
// from scratch after every make and every unmake, all the way back to the
// first position.
TEST(MakeMove, BoardCheckAfterEveryMakeAndUnmake) {
    const char* fens[] = {START,
                          KIWIPETE,
                          "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
                          "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
                          "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
                          "r3k2r/1P6/8/8/8/8/1p6/R3K2R b KQkq - 0 1",
                          CHESS960_FENS[0],
                          CHESS960_FENS[1],
                          CHESS960_FENS[2],
                          CHESS960_FENS[3]};
    std::mt19937 rng(9);
    int checked = 0;
    for (const char* fen : fens) {
        for (int game = 0; game < 40; game++) {
            BoardPtr b = new_board(fen);
            ASSERT_EQ(board_fault(b), nullptr) << fen;
            const uint64_t first_key = b->posp->key;
            std::vector<bool> null_moves;
            for (int ply = 0; ply < 160; ply++) {
                MoveList list;
                gen_moves(b, &list);
                if (list.nmoves == 0) break;
                // Now and then a null move, as the search makes them (never in check).
                if (!b->posp->in_check && rng() % 8 == 0) {
                    make_null_move(b);
                    null_moves.push_back(true);
                } else {
                    make_move(b, list.move[rng() % list.nmoves]);
                    null_moves.push_back(false);
                }
                const char* fault = board_fault(b);
                ASSERT_EQ(fault, nullptr) << "after ply " << ply << " from " << fen << ": " << fault;
                checked++;
            }
            while (!null_moves.empty()) {
                if (null_moves.back()) unmake_null_move(b);
                else unmake_move(b);
                null_moves.pop_back();
                const char* fault = board_fault(b);
                ASSERT_EQ(fault, nullptr) << "unmaking back to " << b->ply << " from " << fen << ": " << fault;
                checked++;
            }
            EXPECT_EQ(b->posp->key, first_key);
        }
    }
    EXPECT_GT(checked, 20000);
}

// Each corruption of a sound board is found and named.
TEST(MakeMove, BoardCheckNamesEachCorruption) {
    struct Case {
        const char* fault;
        void (*corrupt)(Board*);
    };
    const Case cases[] = {
        {"record pointer", [](Board* b) { b->posp = &b->pos[b->ply + 1]; }},
        {"game ply base", [](Board* b) { b->ply_base += 1; }},
        {"game ply base", [](Board* b) { b->ply_base = -2; }},
        {"side to move", [](Board* b) { b->side = NO_SIDE; }},
        {"two pieces on one square", [](Board* b) { b->pieces[WHITE][KNIGHT] |= bit(D2); }},
        {"colour bitboard", [](Board* b) { b->pieces[WHITE][ALL] ^= bit(D2); }},
        {"diagonal sliders", [](Board* b) { b->pieces[BLACK][DIAG] ^= bit(C8); }},
        {"straight sliders", [](Board* b) { b->pieces[BLACK][STRAIGHT] ^= bit(D8); }},
        {"king square", [](Board* b) { b->king_sq[WHITE] = E2; }},
        {"occupancy", [](Board* b) { b->occupied ^= bit(E4); }},
        {"mailbox", [](Board* b) { b->mailbox[E4] = KNIGHT; }},
        {"mailbox", [](Board* b) { b->mailbox[G1] = BISHOP; }},
        {"material", [](Board* b) { b->material[BLACK] += 1; }},
        {"phase", [](Board* b) { b->phase -= 1; }},
        {"pawn key", [](Board* b) { b->posp->pawn_key ^= 1; }},
        {"position key", [](Board* b) { b->posp->key ^= side_key; }},
        {"castling right without its king or rook",
         [](Board* b) {
             b->pieces[WHITE][ROOK] ^= bit(H1) | bit(G1);
             b->pieces[WHITE][STRAIGHT] ^= bit(H1) | bit(G1);
             b->pieces[WHITE][ALL] ^= bit(H1) | bit(G1);
             b->occupied ^= bit(H1) | bit(G1);
             b->mailbox[H1] = 0;
             b->mailbox[G1] = ROOK;
             b->posp->key ^= piece_key[WHITE][ROOK][H1] ^ piece_key[WHITE][ROOK][G1];
         }},
        {"en-passant square",
         [](Board* b) {
             b->posp->ep_sq = E6;   // Black is to move: only a square of rank 3 can be one
             b->posp->key ^= ep_key[E6];
         }},
        {"check flag", [](Board* b) { b->posp->in_check = 1; }},
        {"castling set-up", [](Board* b) { b->castling.rook_from[WHITE][KINGSIDE] = G1; }},
        {"castling set-up", [](Board* b) { b->castling.rook_from[WHITE][QUEENSIDE] = F1; }},
        {"castling set-up", [](Board* b) { b->castling.king_from[BLACK] = D8; }},
        {"castling set-up", [](Board* b) { b->castling.safe[BLACK][QUEENSIDE] ^= bit(B8); }},
        {"castling set-up", [](Board* b) { b->castling.empty[WHITE][KINGSIDE] ^= bit(E1); }},
        {"castling set-up", [](Board* b) { b->castling.behind[WHITE][QUEENSIDE] ^= bit(A1); }},
        {"castling set-up", [](Board* b) { b->castling.key[WHITE][QUEENSIDE] ^= 1; }},
    };
    for (const Case& c : cases) {
        // 1.e4 Nf6 2.Nf3: the white king and rooks at home, a black knight out.
        BoardPtr b = new_board("rnbqkb1r/pppppppp/5n2/8/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 2 2");
        ASSERT_EQ(board_fault(b), nullptr);
        c.corrupt(b);
        const char* fault = board_fault(b);
        ASSERT_NE(fault, nullptr) << c.fault;
        EXPECT_STREQ(fault, c.fault);
    }
}

#ifdef TOVRIK_CHECK_BOARD
// Built with the check, make and unmake stop the program at the move that
// finds the board inconsistent.
TEST(MakeMove, CheckedBuildStopsAtTheFaultyMove) {
    EXPECT_EXIT(
        {
            BoardPtr b = new_board(START);
            b->material[WHITE] += 1;
            make_move(b, find_move(b, "e2e4"));
        },
        ::testing::ExitedWithCode(1), "Board check failed after make_move \\(ply 1, move [0-9a-f]+\\): material");
}
#endif

TEST(MoveGen, StartPositionOrder) {
    BoardPtr b = new_board(START);
    const std::vector<std::string> expected = {"a2a3", "b2b3", "c2c3", "d2d3", "e2e3", "f2f3", "g2g3",
                                               "h2h3", "a2a4", "b2b4", "c2c4", "d2d4", "e2e4", "f2f4",
                                               "g2g4", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"};
    EXPECT_EQ(legal_moves(b), expected);
}

TEST(MoveGen, LegalityCases) {
    struct Case {
        const char* fen;
        std::vector<std::string> expected;   // the complete move list, in order
    };
    const Case cases[] = {
        // Pinned rook moves along the file only, capture included; pinned knight stays.
        {"4r2k/8/8/8/8/8/4R3/4K3 w - - 0 1",
         {"e1d1", "e1d2", "e1f1", "e1f2", "e2e3", "e2e4", "e2e5", "e2e6", "e2e7", "e2e8"}},
        {"4r2k/8/8/8/8/8/4N3/4K3 w - - 0 1", {"e1d1", "e1d2", "e1f1", "e1f2"}},
        // Double check: king moves only.
        {"4r2k/8/8/8/8/5n2/3Q4/4K3 w - - 0 1", {"e1d1", "e1f1", "e1f2"}},
        // e.p. would open the fifth rank to the rook: not generated.
        {"8/8/8/r1pPK3/8/8/8/7k w - c6 0 1", {"e5e4", "e5f4", "e5d6", "e5e6", "e5f6", "e5f5", "d5d6"}},
    };
    for (const Case& c : cases) {
        BoardPtr b = new_board(c.fen);
        auto moves = legal_moves(b);
        std::sort(moves.begin(), moves.end());
        auto expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(moves, expected) << c.fen;
    }
}

TEST(MoveGen, EnPassantAndCastlingRules) {
    // A checking pawn that just double-stepped can be taken en passant.
    BoardPtr b = new_board("8/8/8/8/3p4/8/4P3/3k1K2 w - - 0 1");
    play(b, {"e2e4"});
    EXPECT_NE(find_move(b, "d4e3"), NULLMOVE);
    b = new_board("8/8/8/3k4/3p4/8/4P3/4K3 w - - 0 1");
    play(b, {"e2e4"});
    EXPECT_TRUE(b->posp->in_check);
    EXPECT_NE(find_move(b, "d4e3"), NULLMOVE);
    // In check by another piece the capture is not offered.
    b = new_board("8/8/8/8/3p4/2k5/4P3/1R2K3 w - - 0 1");
    play(b, {"e2e4", "c3c2", "b1b2"});
    ASSERT_TRUE(b->posp->in_check);
    EXPECT_EQ(b->posp->ep_sq, 0);
    b = new_board("8/8/8/8/3p4/8/1k2P3/4K3 w - - 0 1");
    play(b, {"e2e4"});
    b->posp->in_check = 1;   // pretend a knight checked: the e.p. capture cannot help
    EXPECT_EQ(find_move(b, "d4e3"), NULLMOVE);

    struct Castle {
        const char* fen;
        const char* move;
        bool allowed;
    };
    const Castle cases[] = {
        // clang-format off
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", true},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1", true},
        {"r3k2r/8/8/8/8/8/4r3/R3K2R w KQkq - 0 1", "e1g1", false},   // in check
        {"r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1", "e1g1", false},   // f1 attacked
        {"r3k2r/8/8/8/8/8/6r1/R3K2R w KQkq - 0 1", "e1g1", false},   // g1 attacked
        {"r3k2r/8/8/8/8/8/3r4/R3K2R w KQkq - 0 1", "e1c1", false},   // d1 attacked
        {"r3k2r/8/8/8/8/8/1r6/R3K2R w KQkq - 0 1", "e1c1", true},    // only b1 attacked
        {"r3k2r/8/8/8/8/8/8/RN2K2R w KQkq - 0 1", "e1c1", false},    // b1 occupied
        {"r3k2r/8/8/8/8/8/8/4K2R w KQkq - 0 1", "e1c1", false},      // no rook on a1
        // clang-format on
    };
    for (const Castle& c : cases) {
        BoardPtr bb = new_board(c.fen);
        EXPECT_EQ(find_move(bb, c.move) != NULLMOVE, c.allowed) << c.fen << " " << c.move;
    }
    // A rook captured on its corner takes the right with it.
    b = new_board("r3k2r/8/8/8/8/8/6b1/R3K2R b KQkq - 0 1");
    play(b, {"g2h1"});
    EXPECT_FALSE(b->posp->castle & CASTLE_WK);
    EXPECT_EQ(find_move(b, "e1g1"), NULLMOVE);
}

// Chess960 castling: every square between king and rook and their
// destinations empty but for the two, none of the king's squares attacked
// (the rook's may be), and the king's destination not attacked once the rook
// has left it open along the rank.
TEST(MoveGen, Chess960CastlingRules) {
    const struct {
        const char* fen;
        const char* move;
        bool allowed;
    } cases[] = {
        // clang-format off
        {"4k3/8/8/8/8/8/8/1RK5 w B - 0 1", "c1b1", true},
        {"4k3/8/8/8/8/8/8/rRK5 w B - 0 1", "c1b1", false},       // the a1 rook sees c1 once b1 is empty
        {"4k3/8/8/8/8/8/8/qRK5 w B - 0 1", "c1b1", false},
        {"4k3/8/8/8/8/8/8/nRK5 w B - 0 1", "c1b1", true},
        {"4k3/8/8/8/8/8/8/bRK5 w B - 0 1", "c1b1", true},
        {"4k3/5r2/8/8/8/8/8/6KR w H - 0 1", "g1h1", true},       // only the rook's destination attacked
        {"4k3/6r1/8/8/8/8/8/6KR w H - 0 1", "g1h1", false},      // in check
        {"4k3/8/8/8/8/8/8/RK5R w HA - 0 1", "b1a1", true},
        {"4k3/8/8/8/8/8/8/RK5R w HA - 0 1", "b1h1", true},
        {"4k3/8/8/8/8/8/8/RKN4R w HA - 0 1", "b1a1", false},     // c1 taken
        {"4k3/8/8/8/8/8/8/RKN4R w HA - 0 1", "b1h1", false},
        {"4k3/8/8/8/8/8/8/RK3b1R w HA - 0 1", "b1h1", false},    // f1 taken
        {"4k3/8/8/8/8/8/8/RK3b1R w HA - 0 1", "b1a1", true},
        {"4k3/8/8/8/8/8/5n2/RK5R w HA - 0 1", "b1a1", true},     // d1 attacked: the rook's square
        {"4k3/8/8/8/8/8/5n2/RK5R w HA - 0 1", "b1h1", false},    // d1 on the king's way
        {"4k3/8/8/8/8/8/8/4K1RR w G - 0 1", "e1g1", true},
        {"4k3/8/8/8/8/8/8/4K1RR w H - 0 1", "e1h1", false},      // the g1 rook in the way
        {"4k3/8/8/8/8/8/8/2BK1R2 w F - 0 1", "d1f1", true},
        {"4k3/8/8/8/8/8/8/R1BK4 w A - 0 1", "d1a1", false},      // the bishop on the c1 destination
        {"rk4r1/8/8/8/8/8/8/3K3R b ag - 0 1", "b8g8", true},
        {"rk4r1/8/8/8/8/8/8/3K2R1 b ag - 0 1", "b8a8", true},
        {"rk4r1/8/8/8/8/8/8/3K2R1 b ag - 0 1", "b8g8", false},   // g8 attacked through the rook
        {"rk4r1/8/8/8/8/8/8/3K1R2 b ag - 0 1", "b8g8", false},    // f8 attacked
        // clang-format on
    };
    for (const auto& c : cases) {
        BoardPtr b = new_board(c.fen);
        EXPECT_EQ(find_move(b, c.move) != NULLMOVE, c.allowed) << c.fen << " " << c.move;
        EXPECT_EQ(count_moves(b), (int)legal_moves(b).size()) << c.fen;
    }
}

TEST(MoveGen, CheckFlags) {
    struct Case {
        const char* fen;
        const char* move;
        bool check;
    };
    const Case cases[] = {
        // clang-format off
        {"3k4/8/8/8/8/8/8/R3K3 w - - 0 1", "a1d1", true},
        {"3k4/8/8/8/8/8/8/R3K3 w - - 0 1", "a1b1", false},
        {"8/7k/8/8/8/8/2N5/1B2K3 w - - 0 1", "c2e3", true},        // discovered by the bishop
        {"8/7k/8/8/8/8/2N5/1B2K3 w - - 0 1", "c2a1", true},
        {"7k/8/8/8/8/8/1K6/B7 w - - 0 1", "b2c3", false},          // king stays on the diagonal
        {"7k/8/8/8/8/8/1K6/B7 w - - 0 1", "b2b3", true},           // king steps off it
        {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", true},          // castling rook checks
        {"8/8/8/R2pP2k/8/8/8/4K3 w - d6 0 1", "e5d6", true},       // e.p. opens the rank
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", true},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8n", false},
        {"8/4P3/8/8/4N3/8/8/K3k3 w - - 0 1", "e7e8q", false},   // own knight shields e1
        {"8/4P3/8/8/8/8/8/K3k3 w - - 0 1", "e7e8q", true},
        {"8/4P3/8/8/8/8/8/K3k3 w - - 0 1", "e7e8r", true},
        {"8/4P3/5k2/8/8/8/8/4K3 w - - 0 1", "e7e8n", true},
        {"8/8/8/8/8/8/8/R3K2k w Q - 0 1", "e1c1", true},          // along the rank the king has left
        {"3k4/8/8/8/8/8/8/RK6 w A - 0 1", "b1a1", true},          // Chess960: the rook from a1 to d1
        {"3k4/8/8/8/8/8/3P4/RK6 w A - 0 1", "b1a1", false},
        {"5k2/8/8/8/8/8/8/6KR w H - 0 1", "g1h1", true},          // the king stays, the rook checks
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", "g1h1", false},
        {"5k2/8/8/8/8/8/8/5KR1 w G - 0 1", "f1g1", true},         // king and rook change places
        // clang-format on
    };
    for (const Case& c : cases) {
        BoardPtr b = new_board(c.fen);
        const Move m = find_move(b, c.move);
        ASSERT_NE(m, NULLMOVE) << c.fen << " " << c.move;
        EXPECT_EQ(move_is_check_flag(m), c.check) << c.fen << " " << c.move;
    }
}

TEST(MoveGen, PieceMovesToOneSquare) {
    BoardPtr b = new_board("1k6/8/8/8/Q6Q/8/8/4K3 w - - 0 1");
    MoveList list;
    gen_pc_moves(b, &list, QUEEN, sq("d4"));
    EXPECT_EQ(list.nmoves, 2);
    // The en-passant square reached by a pawn gives only the e.p. capture.
    b = new_board("4k3/8/8/3pP3/4P3/8/8/4K3 w - d6 0 1");
    gen_pc_moves(b, &list, PAWN, sq("d6"));
    ASSERT_EQ(list.nmoves, 1);
    EXPECT_EQ(move_from(list.move[0]), sq("e5"));
    b = new_board("4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1");
    b->posp->ep_sq = 0;
    gen_pc_moves(b, &list, PAWN, sq("d5"));
    EXPECT_EQ(list.nmoves, 1);
}

TEST(DrawRules, RepetitionAndMaterial) {
    BoardPtr b = new_board(START);
    play(b, {"g1f3", "g8f6", "f3g1", "f6g8"});
    EXPECT_EQ(b->posp->fifty, 4);
    EXPECT_EQ(count_repetitions(b, 3), 1);
    play(b, {"g1f3", "g8f6", "f3g1", "f6g8"});
    EXPECT_EQ(count_repetitions(b, 3), 2);
    EXPECT_EQ(count_repetitions(b, 1), 1);

    // Fewer than four reversible half-moves: no repetition is reported.
    b = new_board(START);
    play(b, {"g1f3", "g8f6", "f3g1"});
    b->posp->key = b->pos[0].key;
    EXPECT_EQ(count_repetitions(b, 3), 0);

    // A high halfmove clock only scans the records that exist, from the
    // bottom of the stack whatever the move number.
    b = new_board("8/8/8/4k3/8/8/8/4K3 w - - 99 1");
    EXPECT_EQ(count_repetitions(b, 3), 0);
    b = new_board("8/8/8/4k3/8/8/8/4K3 b - - 120 700");
    EXPECT_EQ(b->ply, 1);
    EXPECT_EQ(count_repetitions(b, 3), 0);
    play(b, {"e5d5", "e1d1", "d5e5", "d1e1"});
    EXPECT_EQ(b->posp->fifty, 124);
    EXPECT_EQ(count_repetitions(b, 3), 1);
    play(b, {"e5d5", "e1d1", "d5e5", "d1e1"});
    EXPECT_EQ(count_repetitions(b, 3), 2);

    struct M {
        const char* fen;
        bool draw;
    };
    const M cases[] = {
        {"8/8/8/4k3/8/8/8/4K3 w - - 0 1", true},
        {"8/8/8/4k3/8/8/8/4KN2 w - - 0 1", true},
        {"8/8/8/4k3/8/8/8/4KB2 w - - 0 1", true},
        {"8/8/8/4k3/8/8/8/4Kb2 w - - 0 1", true},
        // bishops all on squares of one colour (d5 and f1 are both light)
        {"8/8/8/3bk3/8/8/8/4KB2 w - - 0 1", true},
        {"8/8/2b5/3bk3/8/8/6B1/4KB2 w - - 0 1", true},
        // mate is still possible: the loser's own piece can block its king
        {"8/8/8/6K1/B2k4/8/6n1/8 w - - 0 61", false},
        {"8/8/8/3nk3/8/8/8/4KN2 w - - 0 1", false},
        {"8/8/8/4k1b1/8/8/8/4KB2 w - - 0 1", false},
        {"8/8/8/3bk3/8/8/8/4KN2 w - - 0 1", false},
        {"8/8/8/4k3/8/8/8/3NKN2 w - - 0 1", false},
        {"8/8/8/4k3/8/8/8/2B1KB2 w - - 0 1", false},
        {"8/8/8/4k3/8/8/8/3BKB2 w - - 0 1", true},
        {"8/8/8/4k3/8/8/8/4K1q1 w - - 0 1", false},
        {"8/8/8/4k3/8/8/4P3/4K3 w - - 0 1", false},
        {"8/8/8/4k3/8/8/8/4KR2 w - - 0 1", false},
    };
    for (const M& m : cases) EXPECT_EQ(insufficient_material(new_board(m.fen).get()), m.draw) << m.fen;
}

// Dropping the records no repetition can reach keeps the position, its
// move number and the repetitions still within the fifty-move window.
TEST(DrawRules, DroppedHistoryKeepsMoveNumbersAndRepetitions) {
    char before[TEXT_SIZE], after[TEXT_SIZE];
    BoardPtr b = new_board(START);
    play(b, {"e2e4", "e7e5"});
    for (int i = 0; i < 200; i++) play(b, {"g1f3", "g8f6", "f3g1", "f6g8"});
    ASSERT_EQ(b->ply, 802);
    board_to_fen(b, before);
    const int repetitions = count_repetitions(b, 3);
    drop_unreachable_history(b);
    EXPECT_EQ(b->ply, FIFTY_MOVE_PLIES);
    EXPECT_EQ(game_ply(b), 802);
    board_to_fen(b, after);
    EXPECT_STREQ(after, before);
    EXPECT_EQ(std::string(after).substr(std::strlen(after) - 8), " 800 402");
    EXPECT_EQ(count_repetitions(b, 3), repetitions);
    EXPECT_EQ(board_fault(b), nullptr);
    // Played on, the move numbers go on from there.
    play(b, {"d2d4"});
    board_to_fen(b, after);
    EXPECT_EQ(std::string(after).substr(std::strlen(after) - 6), " 0 402");
}

// Perft counts through the library, single-threaded, with and without the
// table of subtree counts, on the standard positions at moderate depths.
TEST(Perft, KnownCounts) {
    struct P {
        const char* fen;
        int depth;
        uint64_t nodes;
    };
    const P cases[] = {
        // clang-format off
        {START, 4, 197281},
        {KIWIPETE, 3, 97862},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 5, 674624},
        {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 4, 422333},
        {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 3, 62379},
        {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 3, 89890},
        // clang-format on
    };
    for (const P& p : cases) {
        BoardPtr b = new_board(p.fen);
        EXPECT_EQ(perft_count(b, p.depth, false), p.nodes) << p.fen;
        EXPECT_EQ(perft_count(b, p.depth, true), p.nodes) << p.fen;
    }
}

// The published perft suite, to the depth at which a count stays small.
TEST(Perft, SuiteFile) {
    std::ifstream in(std::string(TOVRIK_DATA_DIR) + "/perftsuite.epd");
    ASSERT_TRUE(in.good());
    std::string line;
    int positions = 0;
    while (std::getline(in, line)) {
        if (line.size() < 10) continue;
        const size_t semi = line.find(';');
        const std::string fen = line.substr(0, semi);
        BoardPtr b = new_board(fen.c_str());
        // Fields ";D1 20 ;D2 400 ...": take the deepest count below 300000.
        int depth = 0;
        uint64_t nodes = 0;
        for (size_t p = line.find(";D", semi); p != std::string::npos; p = line.find(";D", p + 1)) {
            const int d = atoi(line.c_str() + p + 2);
            const uint64_t n = strtoull(line.c_str() + line.find(' ', p) + 1, nullptr, 10);
            if (n < 300000) {
                depth = d;
                nodes = n;
            }
        }
        ASSERT_GT(depth, 0) << line;
        EXPECT_EQ(perft_count(b, depth, true), nodes) << fen << " depth " << depth;
        positions++;
    }
    EXPECT_GT(positions, 100);
}

// Chess960 counts from Debian's stockfish (tests/data/perft960.epd, made by
// scripts/make-perft960.py): castling set-ups chosen by hand and the 960
// start positions to depth 4, positions from random play to depth 3, every
// one read from its Shredder-FEN. Without and with the table of subtree
// counts, whose hits need the keys of rights naming different rooks to
// differ. Under the sanitizers every eighth position, to depth 3 at most.
TEST(Perft, Chess960File) {
    std::ifstream in(std::string(TOVRIK_DATA_DIR) + "/perft960.epd");
    ASSERT_TRUE(in.good());
    std::string line;
    int positions = 0, counted = 0, chess960 = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (sanitized() && positions++ % 8 != 0) continue;
        const size_t semi = line.find(';');
        const std::string fen = line.substr(0, semi - 1);
        BoardPtr b = new_board(fen.c_str());
        ASSERT_EQ(board_fault(b), nullptr) << fen;
        chess960 += b->chess960;
        // Fields ";D1 n ;D2 n ...".
        std::vector<uint64_t> counts;
        for (size_t p = line.find(";D", semi); p != std::string::npos; p = line.find(";D", p + 1)) {
            counts.push_back(strtoull(line.c_str() + line.find(' ', p) + 1, nullptr, 10));
        }
        ASSERT_GE(counts.size(), 3u) << line;
        const int depth = sanitized() ? std::min((int)counts.size(), 3) : (int)counts.size();
        EXPECT_EQ(perft_count(b, depth, false), counts[depth - 1]) << fen << " depth " << depth;
        EXPECT_EQ(perft_count(b, depth, true), counts[depth - 1]) << fen << " depth " << depth << " with the table";
        if (::testing::Test::HasFailure()) return;
        counted++;
    }
    EXPECT_GT(counted, sanitized() ? 150 : 1200);
    // Most of them castle by the Chess960 rules (the others have no rights
    // left, or the standard ones).
    EXPECT_GT(chess960, counted / 2);
}
