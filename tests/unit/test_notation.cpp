// FEN reading and writing, coordinate and SAN move text, board printing.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "board/attack.h"
#include "board/draw.h"
#include "board/keys.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/verify.h"
#include "notation/notation.h"
#include "support/helpers.h"
#include "support/test_tables.h"

namespace {

// The standard start position, written out here rather than taken from the
// engine, so that the engine's own START_FEN is checked against it too.
const char STANDARD_START_FEN[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char E4_FEN[] = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";

// Field n (from 0) of a FEN.
std::string blank_field(const std::string& fen, int n) {
    size_t pos = 0;
    for (int i = 0; i < n; i++) pos = fen.find(' ', pos) + 1;
    return fen.substr(pos, fen.find(' ', pos) - pos);
}

// The bytes of the board that any call can reach: everything before the
// record stack, the records up to the current one and the scratch record
// above it that making a move writes.
size_t live_bytes(const Board* board) {
    return offsetof(Board, pos) + sizeof(PositionRecord) * (size_t)(board->ply + 2);
}

}   // namespace

// --- FEN reading --------------------------------------------------------

struct FenCase {
    const char* fen;
    int result;   // 0 accepted, -1 rejected
    int game_ply = 0, castle = 0, ep_sq = 0, fifty = 0, in_check = 0;
};

TEST(Fen, AcceptsAndRejects) {
    init_test_tables();
    const char* long_tail = "4k3/8/8/8/8/8/8/4K3 w - - 0";
    // A text longer than 255 characters is no FEN: cut, it would read as
    // another position (here with move number 5 in place of 51).
    std::string cut_fullmove(long_tail);
    cut_fullmove.resize(254, ' ');
    cut_fullmove += "51";
    std::string longest(long_tail);   // 255 characters: read whole
    longest.resize(253, ' ');
    longest += "51";
    std::string cut_field(STANDARD_START_FEN);
    cut_field.insert(cut_field.find(' '), 250, ' ');   // every field after the placement lies past the cut

    const FenCase cases[] = {
        // clang-format off
        {STANDARD_START_FEN, 0, 0, 15, 0, 0, 0},
        {E4_FEN, 0, 1, 15, 44, 0, 0},
        {"   4k3/8/8/8/8/8/8/4K3   b   -   -   7   30  extra fields", 0, 59, 0, 0, 7, 0},
        {"4k3/8/8/8/8/8/8/4K3 b - -", 0, 1, 0, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 511", 0, 1020, 0, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 w - - 99 1", 0, 0, 0, 0, 99, 0},
        {"4k3/8/8/8/8/8/8/4K3 w - - abc 1", 0, 0, 0, 0, 0, 0},
        {cut_fullmove.c_str(), -1},
        {longest.c_str(), 0, 100, 0, 0, 0, 0},
        // clang-format on
        // piece placement
        {"", -1},
        {"k7/8/8/K7 w - -", -1},
        {"8/8/8/8/8/8/8/8 w - - 0 1", -1},
        {"4k3/8/8/8/8/8/8/K6K w - - 0 1", -1},
        {"4k2k/8/8/8/8/8/8/4K3 w - - 0 1", -1},
        {"8/8/8/8/8/8/8/4K3 w - - 0 1", -1},
        {"4k3/8/8/8/8/8/8/11K5 w - - 0 1", -1},
        {"4k3/8/8/8/9/8/8/4K3 w - - 0 1", -1},
        {"4k3/8/8/8/08/8/8/4K3 w - - 0 1", -1},
        {"4k3/7/8/8/8/8/8/4K3 w - - 0 1", -1},
        {"4k3/p7p/8/8/8/8/8/4K3 w - - 0 1", -1},
        {"4k3/8/8/8/8/8/8/4K2 w - - 0 1", -1},
        {"4k3/8/8/8/8/8/8/4K4 w - - 0 1", -1},
        {"4k3/8/8/8/8/8/8/4K3/8 w - - 0 1", -1},
        {"4k3/8/8/8/8/8/8/4K3/ w - - 0 1", -1},
        {"4k3/8/8/8/8/8/8/4K2X w - - 0 1", -1},
        {"4k3/8/8/8/8/8/8/4K2x w - - 0 1", -1},
        {"4k3/8/8/8/8/8/8/4K2* w - - 0 1", -1},
        // material no game can reach: over 8 pawns, or more promoted pieces
        // than missing pawns (the first one holds 265 legal moves)
        // clang-format off
        {"QQQQQQpk/Q4Qpp/Q5QQ/Q6Q/Q6Q/Q6Q/Q6Q/KQQQQQQQ w - - 0 1", -1},
        {"4k3/8/8/8/8/P7/PPPPPPPP/4K3 w - - 0 1", -1},
        {"4k3/pppppppp/p7/8/8/8/8/4K3 w - - 0 1", -1},
        {"4k3/8/8/8/8/8/PPPPPPPP/QQ2K3 w - - 0 1", -1},
        {"4k3/8/8/8/8/8/PPPPPPP1/QQ2K3 w - - 0 1", 0, 0, 0, 0, 0, 0},
        {"nnn1k3/ppppppp1/8/8/8/8/8/4K3 w - - 0 1", 0, 0, 0, 0, 0, 0},
        {"nnn1k3/pppppppp/8/8/8/8/8/4K3 w - - 0 1", -1},
        {"bbbbk3/ppppppp1/8/8/8/8/8/4K3 w - - 0 1", -1},
        {"QQ5k/8/8/8/8/8/K7/QQQQQQQQ b - - 0 1", -1},
        {"Q6k/8/8/8/8/8/K7/QQQQQQQQ b - - 0 1", 0, 1, 0, 0, 0, 1},
        {"RRRRk3/8/8/8/8/8/8/RRRRRRKR w - - 0 1", -1},
        // clang-format on
        // side to move
        {"4k3/8/8/8/8/8/8/4K3 W - - 0 1", -1},
        {"4k3/8/8/8/8/8/8/4K3 wb - - 0 1", -1},
        {"4k3/8/8/8/8/8/8/4K3 - - - 0 1", -1},
        // castling rights
        // clang-format off
        {"r3k2r/8/8/8/8/8/8/R3K2R w KK - 0 1", 0, 0, 1, 0, 0, 0},
        {"r3k2r/8/8/8/8/8/8/R3K2R w qk - 0 1", 0, 0, 12, 0, 0, 0},
        // clang-format on
        // rights whose king or rook has left its home square are dropped
        // clang-format off
        {"4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1", 0, 0, 0, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K1R1 w K - 0 1", 0, 0, 0, 0, 0, 0},
        {"r3k3/8/8/8/8/8/8/4K2R w KQkq - 0 1", 0, 0, 9, 0, 0, 0},
        {"r2k3r/8/8/8/8/8/8/R2K3R w KQkq - 0 1", 0, 0, 0, 0, 0, 0},
        {"1r2k1r1/8/8/8/8/8/8/R3K2R b KQkq - 0 1", 0, 1, 3, 0, 0, 0},
        {"r3k2r/8/8/8/8/8/8/n3K2R w KQkq - 0 1", 0, 0, 13, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 w KQkqK - 0 1", -1},
        {"4k3/8/8/8/8/8/8/4K3 w -K - 0 1", -1},
        {"4k3/8/8/8/8/8/8/4K3 w K- - 0 1", -1},
        {"4k3/8/8/8/8/8/8/4K3 w KX - 0 1", -1},
        {"4k3/8/8/8/8/8/8/4K3 w I - 0 1", -1},
        {"4k3/8/8/8/8/8/8/4K3 w HAhaH - 0 1", -1},
        {"4k3/8/8/8/8/8/8/4K3 w -H - 0 1", -1},
        // clang-format on
        // file letters (Shredder-FEN) naming the corner rooks are the standard rights
        // clang-format off
        {"r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", 0, 0, 15, 0, 0, 0},
        {"r3k2r/8/8/8/8/8/8/R3K2R w hA - 0 1", 0, 0, 6, 0, 0, 0},
        {"1r2k1r1/8/8/8/8/8/8/R3K2R b KQgb - 0 1", 0, 1, 15, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 w", -1},
        // clang-format on
        // en-passant square: kept only where a double step just happened
        // clang-format off
        {"rnbqkbnr/ppp1pppp/8/3p4/8/8/PPPPPPPP/RNBQKBNR w KQkq d6 0 2", 0, 2, 15, 19, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 w - -xyz 0 1", 0, 0, 0, 0, 0, 0},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq e3 0 1", 0, 1, 15, 0, 0, 0},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e3 0 1", 0, 0, 15, 0, 0, 0},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPPBPPP/RNBQK1NR b KQkq e3 0 1", 0, 1, 15, 0, 0, 0},
        {"rnbqkbnr/pppppppp/8/8/4P3/4P3/PPP2PPP/RNBQKBNR b KQkq e3 0 1", 0, 1, 15, 0, 0, 0},
        {"rnbqkbnr/pppp1ppp/8/8/4p3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", 0, 1, 15, 0, 0, 0},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e4 0 1", 0, 1, 15, 0, 0, 0},
        {"rnbqkbnr/ppp1pppp/8/3p4/8/8/PPPPPPPP/RNBQKBNR w KQkq d3 0 2", 0, 2, 15, 0, 0, 0},
        {"rn1qkbnr/pppbpppp/8/3p4/8/8/PPPPPPPP/RNBQKBNR w KQkq d6 0 2", 0, 2, 15, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 w - e9 0 1", -1},
        {"4k3/8/8/8/8/8/8/4K3 w - i3 0 1", -1},
        {"4k3/8/8/8/8/8/8/4K3 w - e 0 1", -1},
        {cut_field.c_str(), -1},
        // clang-format on
        // counters: any that are not negative, the largest held at 10^9, and
        // the move number 0 read as 1
        // clang-format off
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 100 1", 0, 0, 0, 0, 100, 0},
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 120 700", 0, 1398, 0, 0, 120, 0},
        {"4k3/8/8/8/8/8/4P3/4K3 b - - 0 512", 0, 1023, 0, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 0", 0, 0, 0, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 b - - 0 0", 0, 1, 0, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 99999999999999999999", 0, 1999999998, 0, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 b - - 1000000001 1000000000", 0, 1999999999, 0, 0, 1000000000, 0},
        {"4k3/8/8/8/8/8/8/4K3 w - - -1 1", -1},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 -1", -1},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 x", -1},
        // clang-format on
        // check
        // clang-format off
        {"4k3/8/8/8/8/8/8/4K2r w - - 0 1", 0, 0, 0, 0, 0, 1},
        {"4k3/8/8/8/8/3n4/8/4K3 w - - 0 1", 0, 0, 0, 0, 0, 1},
        {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", 0, 0, 0, 0, 0, 0},
        {"4k3/4R3/8/8/8/8/8/4K3 w - - 0 1", -1},
        {"4k3/3P4/8/8/8/8/8/4K3 w - - 0 1", -1},
        {"4k3/8/3N4/8/8/8/8/4K3 w - - 0 1", -1},
        {"4k3/8/8/8/8/8/8/4K2r b - - 0 1", -1},
        {"8/8/8/8/8/8/3k4/4K3 w - - 0 1", -1},
        {"8/8/8/8/8/8/3k4/4K3 b - - 0 1", -1},
        // clang-format on
    };

    // A board full of a byte pattern, then a real position: a rejected text
    // must leave every byte alone, the unused records included.
    auto board = std::make_unique<Board>();
    auto before = std::make_unique<Board>();
    for (const FenCase& c : cases) {
        std::memset(board.get(), 0xa5, sizeof(Board));
        ASSERT_EQ(fen_to_board(board.get(), "r3k2r/8/8/8/8/8/8/R3K2R b Kq - 3 40"), 0);
        std::memcpy(before.get(), board.get(), sizeof(Board));

        ASSERT_EQ(fen_to_board(board.get(), c.fen), c.result) << "[" << c.fen << "]";
        if (c.result < 0) {
            EXPECT_EQ(std::memcmp(board.get(), before.get(), sizeof(Board)), 0) << c.fen;
            continue;
        }
        // The record stack starts at the first White turn it can, whatever
        // the move number.
        const PositionRecord* r = board->posp;
        EXPECT_EQ(r, &board->pos[board->ply]) << c.fen;
        EXPECT_EQ(game_ply(board.get()), c.game_ply) << c.fen;
        EXPECT_EQ(board->side, c.game_ply & 1) << c.fen;
        EXPECT_EQ(board->ply, board->side) << c.fen;
        EXPECT_EQ((int)r->castle, c.castle) << c.fen;
        EXPECT_EQ(r->ep_sq, c.ep_sq) << c.fen;
        EXPECT_EQ(r->fifty, c.fifty) << c.fen;
        EXPECT_EQ(r->in_check, c.in_check) << c.fen;
        EXPECT_EQ(r->move, NULLMOVE) << c.fen;
        EXPECT_TRUE(board_is_ok(board.get())) << c.fen;
        for (int i = 0; i < board->ply; i++) {
            EXPECT_EQ(board->pos[i].key, 0u) << c.fen;
            EXPECT_EQ(board->pos[i].move, 0u) << c.fen;
        }
    }
}

// A dropped en-passant square leaves no trace in the key.
TEST(Fen, DroppedEnPassantSquareHasNoKey) {
    init_test_tables();
    auto with_ep = new_board("rnbqkbnr/pppppppp/8/8/4P3/8/PPPPBPPP/RNBQK1NR b KQkq e3 0 1");
    auto without = new_board("rnbqkbnr/pppppppp/8/8/4P3/8/PPPPBPPP/RNBQK1NR b KQkq - 0 1");
    EXPECT_EQ(with_ep->posp->key, without->posp->key);
    EXPECT_EQ(fen_of(with_ep.get()), fen_of(without.get()));
}

TEST(Fen, StartPositionFields) {
    init_test_tables();
    EXPECT_STREQ(START_FEN, STANDARD_START_FEN);
    auto board = new_board(STANDARD_START_FEN);
    EXPECT_EQ(fen_of(board.get()), STANDARD_START_FEN);
    EXPECT_EQ(board->ply, 0);
    EXPECT_EQ(board->side, WHITE);
    EXPECT_EQ(board->material[WHITE], 3277);
    EXPECT_EQ(board->material[BLACK], 3277);
    EXPECT_EQ(board->phase, 0);
    EXPECT_EQ(board->king_sq[WHITE], 60);
    EXPECT_EQ(board->king_sq[BLACK], 4);
    EXPECT_EQ(board->occupied, 0xffff00000000ffffULL);
    EXPECT_EQ(board->mailbox[3], QUEEN);
    EXPECT_EQ(board->mailbox[60], KING);
    EXPECT_EQ(board->mailbox[36], 0);
    EXPECT_EQ(board->pieces[WHITE][DIAG], bit(58) | bit(59) | bit(61));
    EXPECT_EQ(board->pieces[BLACK][STRAIGHT], bit(0) | bit(3) | bit(7));
    EXPECT_EQ(board->posp->key, 0x8fb277d45983f206ULL);
    EXPECT_EQ(board->posp->pawn_key, 0x9b2dbfddded3dbbdULL);
}

TEST(Fen, KeysAfterE4FromTextAndFromMove) {
    init_test_tables();
    auto read = new_board(E4_FEN);
    EXPECT_EQ(fen_of(read.get()), E4_FEN);
    EXPECT_EQ(read->posp->key, 0x35262c1ca6468314ULL);
    EXPECT_EQ(read->posp->pawn_key, 0xaddbcaf3b682a334ULL);

    auto played = new_board(STANDARD_START_FEN);
    Move e4 = str_to_move(played.get(), "e2e4");
    ASSERT_NE(e4, NULLMOVE);
    make_move(played.get(), e4);
    EXPECT_EQ(fen_of(played.get()), E4_FEN);
    EXPECT_EQ(played->posp->key, read->posp->key);
    EXPECT_EQ(played->posp->pawn_key, read->posp->pawn_key);
}

TEST(Fen, WritesBack) {
    init_test_tables();
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/4K3 b - -", "4k3/8/8/8/8/8/8/4K3 b - - 0 1"},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", nullptr},
        {"r3k3/8/8/8/8/8/8/4K2R b Kq - 99 511", nullptr},
        {"8/8/8/8/8/8/8/K6k b Kq - 99 511", "8/8/8/8/8/8/8/K6k b - - 99 511"},
        {"rnbqkbnr/ppp1pppp/8/3p4/8/8/PPPPPPPP/RNBQKBNR w KQkq d6 0 2", nullptr},
        {"  r3k2r/8/8/8/8/8/8/R3K2R   w   qQ   -  12   34", "r3k2r/8/8/8/8/8/8/R3K2R w Qq - 12 34"},
        // counters of any size come back as they were read
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 120 700", nullptr},
        {"4k3/8/8/8/8/8/4P3/4K3 b - - 100 512", nullptr},
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1000000000", nullptr},
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 0", "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1"},
        {"4k3/8/8/8/8/8/4P3/4K3 b - - 123456789012 123456789012", "4k3/8/8/8/8/8/4P3/4K3 b - - 1000000000 1000000000"},
    };
    for (const auto& c : cases) {
        auto board = new_board(c.in);
        EXPECT_EQ(fen_of(board.get()), c.out ? c.out : c.in);
    }
}

// Castling rights in Chess960: file letters name their rook in either mode,
// KQkq the outermost rooks in Chess960 mode and the corner rooks (king on
// e1/e8) otherwise; rights that cannot be used are dropped. The field is
// written with KQkq for the standard rights and file letters for any other,
// so that it reads back to the same rights in either mode.
TEST(Fen, Chess960CastlingRights) {
    init_test_tables();
    const char* const FRC = "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w ";
    const std::string frc_shredder = std::string(FRC) + "HFhf - 2 9", frc_x = std::string(FRC) + "KQkq - 2 9";
    constexpr int NONE = -1;
    const struct {
        const char* fen;
        bool read_960;   // read in Chess960 mode
        int castle;
        int rooks[4];          // the rook squares of the rights held: WK, WQ, BK, BQ
        bool board_960;        // the board is a Chess960 one
        const char* written;   // the castling field written back
    } cases[] = {
        {STANDARD_START_FEN, false, 15, {H1, A1, H8, A8}, false, "KQkq"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", false, 15, {H1, A1, H8, A8}, false, "KQkq"},
        {STANDARD_START_FEN, true, 15, {H1, A1, H8, A8}, true, "KQkq"},
        {frc_shredder.c_str(), false, 15, {H1, F1, H8, F8}, true, "HFhf"},
        {frc_x.c_str(), true, 15, {H1, F1, H8, F8}, true, "HFhf"},
        {frc_x.c_str(), false, 0, {NONE, NONE, NONE, NONE}, false, "-"},   // no king on e1/e8
        // Two rooks on one side: a file letter names either; K the outer one.
        {"4k3/8/8/8/8/8/8/4K1RR w G - 0 1", false, 1, {G1, NONE, NONE, NONE}, true, "G"},
        {"4k3/8/8/8/8/8/8/4K1RR w K - 0 1", true, 1, {H1, NONE, NONE, NONE}, true, "K"},
        {"4k3/8/8/8/8/8/8/4K1RR w K - 0 1", false, 1, {H1, NONE, NONE, NONE}, false, "K"},
        {"4k3/8/8/8/8/8/8/4K1RR w GH - 0 1", false, 1, {G1, NONE, NONE, NONE}, true, "G"},   // the first one counts
        {"r3k3/8/8/8/8/8/8/RR2K3 w Qq - 0 1", true, 10, {NONE, A1, NONE, A8}, true, "Qq"},
        {"r3k3/8/8/8/8/8/8/RR2K3 w Bq - 0 1", false, 10, {NONE, B1, NONE, A8}, true, "Bq"},
        {"rk4r1/8/8/8/8/8/8/R3K2R w KQag - 0 1", false, 15, {H1, A1, G8, A8}, true, "KQga"},
        {"rk4r1/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, 15, {H1, A1, G8, A8}, true, "KQga"},
        {"4k3/8/8/8/8/8/8/K6R w KQ - 0 1", true, 1, {H1, NONE, NONE, NONE}, true, "H"},   // no rook beside a1
        // Rights that could never be used.
        {"4k3/8/8/8/8/8/8/4K2N w H - 0 1", false, 0, {NONE, NONE, NONE, NONE}, false, "-"},
        {"4k3/8/8/8/8/8/8/R3K3 w EA - 0 1", false, 2, {NONE, A1, NONE, NONE}, false, "Q"},   // E: the king's file
        {"4k3/8/8/8/8/8/4K3/7R w H - 0 1", false, 0, {NONE, NONE, NONE, NONE}, false, "-"},
        {"4k3/8/8/8/8/8/4K3/7R w K - 0 1", true, 0, {NONE, NONE, NONE, NONE}, true, "-"},
        {"4k3/8/8/8/8/8/8/4KR2 w Kk - 0 1", true, 1, {F1, NONE, NONE, NONE}, true, "F"},
    };
    for (const auto& c : cases) {
        auto board = std::make_unique<Board>();
        ASSERT_EQ(fen_to_board(board.get(), c.fen, c.read_960), 0) << c.fen;
        EXPECT_EQ(board_fault(board.get()), nullptr) << c.fen;
        EXPECT_EQ((int)board->posp->castle, c.castle) << c.fen;
        for (int right = 0; right < 4; right++) {
            const int colour = right / 2, wing = right % 2;
            if (c.rooks[right] == NONE) continue;
            EXPECT_EQ(board->castling.rook_from[colour][wing], c.rooks[right]) << c.fen << " right " << right;
            EXPECT_EQ(board->castling.king_from[colour], board->king_sq[colour]) << c.fen;
        }
        EXPECT_EQ(board->chess960 != 0, c.board_960) << c.fen;
        const std::string fen = fen_of(board.get());
        EXPECT_EQ(blank_field(fen, 2), c.written) << c.fen;
        for (bool mode : {false, true}) {
            auto again = std::make_unique<Board>();
            ASSERT_EQ(fen_to_board(again.get(), fen.c_str(), mode), 0) << fen;
            EXPECT_EQ(again->posp->castle, board->posp->castle) << fen << " read in mode " << mode;
            EXPECT_EQ(again->posp->key, board->posp->key) << fen << " read in mode " << mode;
        }
    }
    // One position, one key, whichever way its rights are written; a right
    // naming another rook is another position.
    EXPECT_EQ(new_board(frc_shredder.c_str())->posp->key, new_board(frc_x.c_str(), true)->posp->key);
    EXPECT_NE(new_board("4k3/8/8/8/8/8/8/4K1RR w G - 0 1")->posp->key,
              new_board("4k3/8/8/8/8/8/8/4K1RR w H - 0 1")->posp->key);
    EXPECT_NE(new_board("4k3/8/8/8/8/8/8/4K1RR w G - 0 1")->posp->key,
              new_board("4k3/8/8/8/8/8/8/4K1RR w - - 0 1")->posp->key);
}

// The move number goes on from the one a position was set up with, and the
// moves made after it take and give back their records from the bottom of
// the stack.
TEST(Fen, MoveNumbersGoOnFromTheSetUp) {
    init_test_tables();
    const struct {
        const char* fen;
        std::vector<const char*> moves;
        const char* after;
    } cases[] = {
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 120 700", {"e1d1", "e8d8", "d1e1"}, "3k4/8/8/8/8/8/4P3/4K3 b - - 123 701"},
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 120 700", {"e2e4", "e8d7"}, "8/3k4/8/8/4P3/8/8/4K3 w - - 1 701"},
        {"4k3/8/8/8/8/8/4P3/4K3 b - - 99 512", {"e8d7", "e1d1"}, "8/3k4/8/8/8/8/4P3/3K4 b - - 101 513"},
        {"4k3/8/8/8/8/8/4P3/4K3 b - - 0 999999999", {"e8d8"}, "3k4/8/8/8/8/8/4P3/4K3 w - - 1 1000000000"},
    };
    for (const auto& c : cases) {
        auto board = new_board(c.fen);
        const int first = board->ply;
        for (const char* m : c.moves) {
            const Move move = str_to_move(board.get(), m);
            ASSERT_GT(move, MOVE_ERROR) << c.fen << " " << m;
            make_move(board.get(), move);
        }
        EXPECT_EQ(board->ply, first + static_cast<int>(c.moves.size())) << c.fen;
        EXPECT_EQ(fen_of(board.get()), c.after) << c.fen;
        for (size_t i = 0; i < c.moves.size(); i++) unmake_move(board.get());
        EXPECT_EQ(fen_of(board.get()), fen_of(new_board(c.fen).get())) << c.fen;
    }
}

// Both counters stop at their largest value, in a FEN read and in a game
// played on past it: every FEN written on the way reads back as itself,
// while the game's ply count goes on for the time control. The first case
// is a text a fuzzer found: the move number written after Black's move used
// to be one past what the reader takes.
TEST(Fen, CountersHeldAtTheirLargestValueReadBackAsThemselves) {
    init_test_tables();
    const struct {
        const char* fen;
        std::vector<const char*> moves;
        const char* after;
        int game_ply;   // the game's own count after the moves
    } cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 99999999C99 03333333333333",
         {"e8d8"},
         "r2k3r/8/8/8/8/8/8/R3K2R w KQ - 100000000 1000000000",
         2000000000},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 1000000000 1000000000",
         {"e8d8", "e1d1"},
         "r2k3r/8/8/8/8/8/8/R2K3R b - - 1000000000 1000000000",
         2000000001},
        {"4k3/8/8/8/8/8/4P3/4K3 b - - 999999999 999999999",
         {"e8d8", "e1d1", "d8e8"},
         "4k3/8/8/8/8/8/4P3/3K4 w - - 1000000000 1000000000",
         2000000000},
        // A pawn move starts the clock again; the move number stays held.
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 4000000000 4000000000",
         {"e2e4", "e8d8", "e1d1"},
         "3k4/8/8/8/4P3/8/8/3K4 b - - 2 1000000000",
         2000000001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        auto board = new_board(c.fen);
        const std::string start = fen_of(board.get());
        for (const char* m : c.moves) {
            const Move move = str_to_move(board.get(), m);
            ASSERT_GT(move, MOVE_ERROR) << m;
            make_move(board.get(), move);
            const std::string fen = fen_of(board.get());
            auto again = new_board(fen.c_str());
            EXPECT_EQ(fen_of(again.get()), fen) << "after " << m;
            EXPECT_EQ(again->posp->key, board->posp->key) << "after " << m;
            EXPECT_EQ(fullmove_number(again.get()), fullmove_number(board.get())) << "after " << m;
            EXPECT_EQ(halfmove_clock(again.get()), halfmove_clock(board.get())) << "after " << m;
            EXPECT_EQ(board_fault(board.get()), nullptr) << "after " << m;
        }
        EXPECT_EQ(fen_of(board.get()), c.after);
        EXPECT_EQ(game_ply(board.get()), c.game_ply);
        for (size_t i = 0; i < c.moves.size(); i++) unmake_move(board.get());
        EXPECT_EQ(fen_of(board.get()), start);
    }
}

TEST(Fen, BoardIsOkFindsCorruption) {
    init_test_tables();
    auto good = new_board("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    ASSERT_TRUE(board_is_ok(good.get()));
    void (*const corruptions[])(Board*) = {
        [](Board* b) { b->side = 2; },
        [](Board* b) { b->king_sq[BLACK] = 64; },
        [](Board* b) { b->king_sq[WHITE] = 59; },
        [](Board* b) { b->pieces[BLACK][ALL] |= bit(60); },      // e1 in both colours
        [](Board* b) { b->pieces[WHITE][KNIGHT] |= bit(60); },   // e1 king and knight
        [](Board* b) { b->pieces[WHITE][PAWN] ^= bit(48); },     // a2 without a type
        [](Board* b) { b->occupied ^= bit(36); },                // e4 not occupied
        [](Board* b) { b->occupied |= bit(35); },                // d4 empty but occupied
        [](Board* b) {                                           // a second white king
            b->pieces[WHITE][ROOK] ^= bit(56);
            b->pieces[WHITE][KING] ^= bit(56);
        },
    };
    auto board = std::make_unique<Board>();
    for (size_t i = 0; i < std::size(corruptions); i++) {
        copy_board(board.get(), good.get());
        corruptions[i](board.get());
        EXPECT_FALSE(board_is_ok(board.get())) << "corruption " << i;
    }
}

// --- Coordinate moves ----------------------------------------------------

TEST(CoordMove, SquaresAndLetters) {
    EXPECT_EQ(str_to_sq("a8"), 0);
    EXPECT_EQ(str_to_sq("h1"), 63);
    EXPECT_EQ(str_to_sq("e3xyz"), 44);
    EXPECT_EQ(str_to_sq("e"), -1);
    EXPECT_EQ(str_to_sq("E3"), -1);
    EXPECT_EQ(str_to_sq("e0"), -1);
    EXPECT_EQ(str_to_sq(""), -1);
    EXPECT_EQ(file_to_char(8), 0);
    EXPECT_EQ(rank_to_char(-1), 0);
    EXPECT_EQ(rank_to_char(7), '1');
    EXPECT_EQ(piece_to_char(7), 0);
    EXPECT_EQ(char_to_piece('k'), 0);
    EXPECT_EQ(char_to_piece('K'), KING);
    EXPECT_EQ(promotion_to_char(KING), 0);
    EXPECT_EQ(promotion_to_char(KNIGHT), 'N');
    EXPECT_EQ(char_to_promotion('Q'), -1);
    EXPECT_EQ(char_to_promotion('k'), -1);
    EXPECT_EQ(char_to_promotion('r'), ROOK);
}

TEST(CoordMove, ReadsAndWrites) {
    init_test_tables();
    const Move ERR = MOVE_ERROR, NONE = NULLMOVE, OK = 2;   // OK: a legal move written back the same
    const struct {
        const char* fen;
        const char* text;
        Move expect;
        const char* written;   // when OK and the text has more than the move
    } cases[] = {
        // clang-format off
        {STANDARD_START_FEN, "e2e4", OK, nullptr},
        {STANDARD_START_FEN, "g1f3", OK, nullptr},
        {STANDARD_START_FEN, "e2e5", NONE, nullptr},
        {STANDARD_START_FEN, "e7e5", NONE, nullptr},     // the other side's pawn
        {STANDARD_START_FEN, "e4e5", NONE, nullptr},     // empty from-square
        {STANDARD_START_FEN, "e2e4x", ERR, nullptr},
        {STANDARD_START_FEN, "e2", ERR, nullptr},
        {STANDARD_START_FEN, "e2e", ERR, nullptr},
        {STANDARD_START_FEN, "e2e9", ERR, nullptr},
        {STANDARD_START_FEN, "z2e4", ERR, nullptr},
        {STANDARD_START_FEN, "", ERR, nullptr},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", OK, nullptr},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8n", OK, nullptr},
        // clang-format on
        // a promotion letter ends the word: anything after it is no move
        // clang-format off
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8qq", ERR, nullptr},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8q?", ERR, nullptr},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8n1", ERR, nullptr},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8=q", ERR, nullptr},
        {STANDARD_START_FEN, "e2e4e5", ERR, nullptr},
        {STANDARD_START_FEN, "e2e4+", ERR, nullptr},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8", NONE, nullptr},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8k", ERR, nullptr},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8Q", ERR, nullptr},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e1e2q", NONE, nullptr},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", OK, nullptr},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", OK, nullptr},
        // clang-format on
    };
    for (const auto& c : cases) {
        auto board = new_board(c.fen);
        Move m = str_to_move(board.get(), c.text);
        if (c.expect != OK) {
            EXPECT_EQ(m, c.expect) << c.fen << " " << c.text;
            continue;
        }
        ASSERT_GT(m, MOVE_ERROR) << c.fen << " " << c.text;
        EXPECT_EQ(move_text(m), c.written ? c.written : c.text);
    }
    auto board = new_board("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    Move castle = str_to_move(board.get(), "e1g1");
    EXPECT_TRUE(move_is_castling(castle));
    EXPECT_FALSE(move_is_queenside(castle));
}

// Castling on a Chess960 board is written as the king taking its own rook
// and read so, or as the king's move to its destination where no plain king
// move has the same squares; a standard board reads and writes it as always.
TEST(CoordMove, Chess960Castling) {
    init_test_tables();
    const char* const CORNERS = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    const struct {
        const char* fen;
        bool read_960;
        const char* text;
        const char* written;   // nullptr: reads as no move
        bool castling;
    } cases[] = {
        // clang-format off
        {CORNERS, true, "e1h1", "e1h1", true},
        {CORNERS, true, "e1g1", "e1h1", true},
        {CORNERS, true, "e1a1", "e1a1", true},
        {CORNERS, true, "e1c1", "e1a1", true},
        {CORNERS, true, "e1h1q", nullptr, false},
        {CORNERS, false, "e1h1", nullptr, false},
        {CORNERS, false, "e1g1", "e1g1", true},
        {"4k3/8/8/8/8/8/8/RK5R w HA - 0 1", false, "b1c1", "b1c1", false},   // the plain move first
        {"4k3/8/8/8/8/8/8/RK5R w HA - 0 1", false, "b1a1", "b1a1", true},
        {"4k3/8/8/8/8/8/8/RK5R w HA - 0 1", false, "b1h1", "b1h1", true},
        {"4k3/8/8/8/8/8/8/RK5R w HA - 0 1", false, "b1g1", "b1h1", true},
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", false, "g1h1", "g1h1", true},
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", false, "g1g1", "g1h1", true},      // the king stays
        {"4k3/8/8/8/8/8/8/5KR1 w G - 0 1", false, "f1g1", "f1g1", true},
        {"4k3/8/8/8/8/8/8/5K1R w H - 0 1", false, "f1g1", "f1g1", false},
        {"4k3/8/8/8/8/8/8/5K1R w H - 0 1", false, "f1h1", "f1h1", true},
        {"4k3/8/8/8/8/8/8/4K1RR w G - 0 1", false, "e1h1", nullptr, false},  // no right for that rook
        {"4k3/8/8/8/8/8/8/4K1RR w G - 0 1", false, "e1g1", "e1g1", true},
        {"4k3/8/8/8/8/8/8/rRK5 w B - 0 1", false, "c1b1", nullptr, false},   // the a1 rook forbids it
        {"1r4kr/8/8/8/8/8/8/5K2 b bh - 0 1", false, "g8b8", "g8b8", true},
        {"1r4kr/8/8/8/8/8/8/5K2 b bh - 0 1", false, "g8c8", "g8b8", true},
        // clang-format on
    };
    for (const auto& c : cases) {
        auto board = std::make_unique<Board>();
        ASSERT_EQ(fen_to_board(board.get(), c.fen, c.read_960), 0) << c.fen;
        const Move m = str_to_move(board.get(), c.text);
        if (!c.written) {
            EXPECT_EQ(m, NULLMOVE) << c.fen << " " << c.text;
            continue;
        }
        ASSERT_GT(m, MOVE_ERROR) << c.fen << " " << c.text;
        EXPECT_EQ(move_text(board.get(), m), c.written) << c.fen << " " << c.text;
        EXPECT_EQ(move_is_castling(m), c.castling) << c.fen << " " << c.text;
    }
    // move_to_str knows no board: the king's destination, also for Chess960.
    auto board = new_board("4k3/8/8/8/8/8/8/6KR w H - 0 1");
    EXPECT_EQ(move_text(str_to_move(board.get(), "g1h1")), "g1g1");
}

TEST(CoordMove, MoveWordShape) {
    const struct {
        const char* word;
        bool is_move;
    } cases[] = {
        // clang-format off
        {"e2e4", true},  {"a1h8", true},   {"e7e8q", true},  {"e7e8n", true},
        {"e7e8qq", false}, {"e7e8k", false}, {"e7e8Q", false}, {"e2e4x", false},
        {"e7e8q?", false}, {"e7e8=q", false}, {"e2e4e5", false},
        {"e2e", false},  {"e2", false},    {"", false},      {"new", false},
        {"i2e4", false}, {"e2e9", false},  {"E2E4", false},
        // clang-format on
    };
    for (const auto& c : cases) EXPECT_EQ(is_move_word(c.word), c.is_move) << c.word;
    EXPECT_FALSE(is_move_word(nullptr));   // a line without any word
}

// The castling words an interface may send: O-O and O-O-O with letters O,
// zeros or small letters, the same in every part, and one check or mate
// mark at most; anything else is no castling word.
TEST(CoordMove, CastlingWords) {
    const struct {
        const char* word;
        int wing;
    } cases[] = {
        // clang-format off
        {"O-O", KINGSIDE}, {"0-0", KINGSIDE}, {"o-o", KINGSIDE},
        {"O-O+", KINGSIDE}, {"0-0#", KINGSIDE}, {"o-o+", KINGSIDE},
        {"O-O-O", QUEENSIDE}, {"0-0-0", QUEENSIDE}, {"o-o-o", QUEENSIDE},
        {"O-O-O+", QUEENSIDE}, {"0-0-0#", QUEENSIDE}, {"o-o-o#", QUEENSIDE},
        {"O", -1}, {"O-", -1}, {"O-O-", -1}, {"O-O-O-O", -1}, {"O-0", -1}, {"0-O-0", -1}, {"o-O", -1},
        {"O-O++", -1}, {"O-O+#", -1}, {"O-O!", -1}, {"O-O ", -1}, {"OO", -1}, {"00", -1}, {"O_O", -1},
        {"+O-O", -1}, {"", -1}, {"e1g1", -1}, {"Kg1", -1},
        // clang-format on
    };
    for (const auto& c : cases) EXPECT_EQ(castling_word_wing(c.word), c.wing) << "'" << c.word << "'";
    EXPECT_EQ(castling_word_wing(nullptr), -1);
}

// --- SAN -----------------------------------------------------------------

TEST(San, WritesAndReadsBack) {
    init_test_tables();
    const struct {
        const char* fen;
        const char* coord;
        const char* san;
    } cases[] = {
        // clang-format off
        {STANDARD_START_FEN, "g1f3", "Nf3"},
        {STANDARD_START_FEN, "e2e4", "e4"},
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "b1d2", "Nbd2"},
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "f3d2", "Nfd2"},
        {"4k3/8/8/8/8/5N2/3p4/1N5K w - - 0 1", "b1d2", "Nbxd2"},
        {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a1a3", "R1a3"},
        {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a5a3", "R5a3"},
        {"8/8/1k6/8/4Q2Q/8/K7/7Q w - - 0 1", "h4e1", "Qh4e1"},
        {"8/8/1k6/8/4Q2Q/8/K7/7Q w - - 0 1", "e4e1", "Qee1"},
        {"8/8/1k6/8/4Q2Q/8/K7/7Q w - - 0 1", "h1e1", "Q1e1"},
        {"4k3/8/8/8/1b6/8/3N4/4K1N1 w - - 0 1", "g1f3", "Nf3"},   // the d2 knight is pinned
        {"4k3/8/8/8/8/8/3N4/4K1N1 w - - 0 1", "g1f3", "Ngf3"},
        {"4k3/8/8/B7/8/2p5/1P6/4K3 w - - 0 1", "b2c3", "bxc3"},
        {"4k3/8/8/B7/8/2p5/1P6/4K3 w - - 0 1", "a5c3", "Bxc3"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2", "e5d6", "exd6"},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", "e8=Q+"},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8r", "e8=R+"},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8n", "e8=N"},
        {"3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7d8n", "exd8=N"},
        {"3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7d8q", "exd8=Q+"},
        {"3k4/2p1p3/B4N2/8/8/8/8/R3K3 w Q - 0 1", "e1c1", "O-O-O#"},
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", "O-O"},
        {"r3k3/8/8/8/8/8/8/4K3 b q - 0 1", "e8c8", "O-O-O"},
        {"6k1/5ppp/8/8/8/8/8/R3K3 w - - 0 1", "a1a8", "Ra8#"},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "e1d2", "Kd2"},
        // clang-format on
        // Chess960 castling, the king taking its rook in coordinates.
        // clang-format off
        {"4k3/8/8/8/8/8/8/5K1R w H - 0 1", "f1h1", "O-O"},
        {"4k3/8/8/8/8/8/8/5K1R w H - 0 1", "f1g1", "Kg1"},
        {"4k3/8/8/8/8/8/8/RK5R w HA - 0 1", "b1a1", "O-O-O"},
        {"4k3/8/8/8/8/8/8/RK5R w HA - 0 1", "b1h1", "O-O"},
        {"4k3/8/8/8/8/8/8/RK5R w HA - 0 1", "b1c1", "Kc1"},
        {"3k4/8/8/8/8/8/8/RK6 w A - 0 1", "b1a1", "O-O-O+"},
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", "g1h1", "O-O"},
        {"rk4r1/8/8/8/8/8/8/3K3R b ag - 0 1", "b8g8", "O-O"},
        // clang-format on
    };
    auto before = std::make_unique<Board>();
    for (const auto& c : cases) {
        auto board = new_board(c.fen);
        Move m = str_to_move(board.get(), c.coord);
        ASSERT_GT(m, MOVE_ERROR) << c.fen << " " << c.coord;
        std::memcpy(before.get(), board.get(), sizeof(Board));
        EXPECT_EQ(san_of(board.get(), m), c.san) << c.fen << " " << c.coord;
        EXPECT_EQ(san_to_move(board.get(), c.san), m) << c.fen << " " << c.san;
        EXPECT_EQ(std::memcmp(before.get(), board.get(), sizeof(Board)), 0) << c.fen << " " << c.coord;
    }
}

TEST(San, ReadsOnly) {
    init_test_tables();
    const struct {
        const char* fen;
        const char* san;
        const char* coord;   // nullptr: reads as no move
    } cases[] = {
        // clang-format off
        {STANDARD_START_FEN, "Nf3+", "g1f3"},      // one candidate: the rest is not compared
        {STANDARD_START_FEN, "Nxf3", "g1f3"},
        {STANDARD_START_FEN, "e4", "e2e4"},
        {STANDARD_START_FEN, "Ne5", nullptr},
        {STANDARD_START_FEN, "Bb5", nullptr},
        {STANDARD_START_FEN, "", nullptr},
        {STANDARD_START_FEN, "4e", nullptr},
        {STANDARD_START_FEN, "N", nullptr},
        {STANDARD_START_FEN, "e9", nullptr},
        {STANDARD_START_FEN, "O-O", nullptr},
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "Nd2", nullptr},
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "Nbd2", "b1d2"},
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "Nbd2!", nullptr},
        {"8/8/1k6/8/4Q2Q/8/K7/7Q w - - 0 1", "Qe1", nullptr},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8Q", nullptr},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8=Q+", "e7e8q"},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8=B", "e7e8b"},
        {"3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "exd8=N", "e7d8n"},
        {"3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "exd8N", nullptr},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "O-O", "e1g1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "O-O-O", "e8c8"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "O-O+", "e8g8"},
        // clang-format on
        // Several candidates: the check and mate marks do not decide.
        // clang-format off
        {"7k/P7/8/8/8/8/8/K7 w - - 0 1", "a8=Q", "a7a8q"},
        {"7k/P7/8/8/8/8/8/K7 w - - 0 1", "a8=R", "a7a8r"},
        {"7k/P7/8/8/8/8/8/K7 w - - 0 1", "a8=Q#", "a7a8q"},
        {"7k/P7/8/8/8/8/8/K7 w - - 0 1", "a8=B+", "a7a8b"},
        {"7k/P7/8/8/8/8/8/K7 w - - 0 1", "a8=N", "a7a8n"},
        {"7k/P7/8/8/8/8/8/K7 w - - 0 1", "a8=Q!", nullptr},
        {"4k3/8/8/8/8/8/K7/R6R w - - 0 1", "Re1+", nullptr},
        {"4k3/8/8/8/8/8/K7/R6R w - - 0 1", "Rae1", "a1e1"},
        {"4k3/8/8/8/8/8/K7/R6R w - - 0 1", "Rhe1#", "h1e1"},
        {"4k3/8/8/8/8/8/K7/R6R w - - 0 1", "Rad1+", "a1d1"},
        {"4k3/8/8/8/8/8/K7/R6R w - - 0 1", "Rhd1", "h1d1"},
        // clang-format on
        // Castling text names castling only, and other text never does.
        // clang-format off
        {"4k3/8/8/8/8/8/8/5K1R w - - 0 1", "O-O", nullptr},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "Kg1", nullptr},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "Kc1", nullptr},
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", "O-O", "g1h1"},
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", "Kg1", nullptr},
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", "O-O-O", nullptr},
        {"4k3/8/8/8/8/8/8/RK5R w HA - 0 1", "Kc1", "b1c1"},
        {"4k3/8/8/8/8/8/8/RK5R w HA - 0 1", "O-O-O", "b1a1"},
        // clang-format on
    };
    for (const auto& c : cases) {
        auto board = new_board(c.fen);
        Move m = san_to_move(board.get(), c.san);
        if (!c.coord) {
            EXPECT_EQ(m, NULLMOVE) << c.fen << " [" << c.san << "]";
            continue;
        }
        Move expect = str_to_move(board.get(), c.coord);
        ASSERT_GT(expect, MOVE_ERROR) << c.coord;
        EXPECT_EQ(m, expect) << c.fen << " " << c.san;
    }
}

// Random games from a few positions: every generated move is written in SAN
// and in coordinates and read back as the same move, the writers leave the
// board as it was, and every position survives a FEN round trip with the
// same keys.
static void random_play_round_trip(int games_per_start, unsigned seed) {
    init_test_tables();
    const char* starts[] = {
        STANDARD_START_FEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "4k3/1Q4Q1/8/3N1N2/8/3N1N2/1Q4Q1/R3K2R w KQ - 0 30",
        // Chess960: a start position, and kings and rooks alone.
        "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1",
        "1rk3r1/8/8/8/8/8/8/1RK3R1 w GBgb - 0 1",
        "rk4rr/8/8/8/8/8/8/RR3KR1 b GAga - 0 1",
        // Chess960 castling whose king stays on g1, or goes where a king
        // step goes too (c1), as standard games with file letters set up.
        "4rkr1/4p1p1/8/8/2B5/8/8/6KR w H - 0 1",
        "2rkr3/2p1p3/8/1B6/8/8/8/RK6 w A - 0 1",
        "6kr/8/8/2b5/8/8/4P1P1/4RKR1 b h - 0 1",
        "rk6/8/8/8/1b6/8/2P1P3/2RKR3 b a - 0 1",
    };
    std::mt19937 rng(seed);
    auto copy = std::make_unique<Board>();
    auto snapshot = std::make_unique<Board>();
    long checked = 0;
    for (const char* start : starts) {
        for (int game = 0; game < games_per_start; game++) {
            auto board = new_board(start);
            for (int ply = 0; ply < 200; ply++) {
                Board* b = board.get();
                MoveList list;
                gen_moves(b, &list);
                if (list.nmoves == 0 || b->posp->fifty >= 100 || insufficient_material(b)) break;

                const size_t live = live_bytes(b);
                std::memcpy(snapshot.get(), b, live);
                for (int i = 0; i < list.nmoves; i++) {
                    const Move m = list.move[i];
                    const std::string san = san_of(b, m);
                    ASSERT_EQ(san_to_move(b, san.c_str()), m) << fen_of(b) << " " << san;
                    const std::string coord = move_text(b, m);
                    ASSERT_TRUE(is_move_word(coord.c_str())) << coord;
                    // No move text leaves its piece where it is (g1g1).
                    ASSERT_NE(coord.substr(0, 2), coord.substr(2, 2)) << fen_of(b) << " " << coord;
                    ASSERT_EQ(str_to_move(b, coord.c_str()), m) << fen_of(b) << " " << coord;
                    checked++;
                }
                ASSERT_EQ(std::memcmp(snapshot.get(), b, live), 0) << fen_of(b);

                const std::string fen = fen_of(b);
                ASSERT_EQ(fen_to_board(copy.get(), fen.c_str()), 0) << fen;
                ASSERT_EQ(fen_of(copy.get()), fen);
                ASSERT_EQ(copy->posp->key, b->posp->key) << fen;
                ASSERT_EQ(copy->posp->pawn_key, b->posp->pawn_key) << fen;
                ASSERT_EQ(copy->posp->in_check, b->posp->in_check) << fen;
                ASSERT_EQ(copy->posp->ep_sq, b->posp->ep_sq) << fen;
                ASSERT_EQ(copy->material[WHITE], b->material[WHITE]) << fen;
                ASSERT_EQ(copy->material[BLACK], b->material[BLACK]) << fen;
                ASSERT_EQ(copy->phase, b->phase) << fen;
                ASSERT_EQ(std::memcmp(copy->pieces, b->pieces, sizeof(b->pieces)), 0) << fen;
                ASSERT_EQ(std::memcmp(copy->mailbox, b->mailbox, sizeof(b->mailbox)), 0) << fen;

                make_move(b, list.move[rng() % list.nmoves]);
            }
        }
    }
    EXPECT_GT(checked, 1000);
}

TEST(San, RandomPlayRoundTrip) {
    random_play_round_trip(50, 12345);
}

// --- Printing ------------------------------------------------------------

TEST(BoardPrint, StartPosition) {
    init_test_tables();
    auto board = new_board(STANDARD_START_FEN);
    testing::internal::CaptureStdout();
    print_board(board.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n"
              "r n b q k b n r\n"
              "p p p p p p p p\n"
              ". . . . . . . .\n"
              ". . . . . . . .\n"
              ". . . . . . . .\n"
              ". . . . . . . .\n"
              "P P P P P P P P\n"
              "R N B Q K B N R\n"
              "\n"
              "Fen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n");
}

TEST(BoardPrint, MoveInfo) {
    init_test_tables();
    auto board = new_board(STANDARD_START_FEN);
    testing::internal::CaptureStdout();
    print_move_info(board.get(), str_to_move(board.get(), "e2e4"));
    // No capture and no promotion print a word, never a NUL byte.
    const std::string expect_e4 =
        "Move: e2e4\nMoving piece: P\nCaptured piece: none\nFrom square: 52\nTo square: 36\nPromotion: none\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expect_e4);

    auto promo = new_board("3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1");
    testing::internal::CaptureStdout();
    print_move_info(promo.get(), str_to_move(promo.get(), "e7d8n"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Move: e7d8n\nMoving piece: P\nCaptured piece: R\nFrom square: 12\n"
              "To square: 3\nPromotion: N\n");

    // Castling on a Chess960 board, where the king stays on g1: its text is
    // the king taking its rook, as every move text writes it, never g1g1.
    auto stays = new_board("4k3/8/8/8/8/8/8/6KR w H - 0 1");
    testing::internal::CaptureStdout();
    print_move_info(stays.get(), str_to_move(stays.get(), "g1h1"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Move: g1h1\nMoving piece: K\nCaptured piece: none\nFrom square: 62\n"
              "To square: 62\nPromotion: none\n");
}
