// Polyglot books: the key against the format's published test positions,
// telling the file from the engine's own book, the bisection against a
// linear scan, move decoding, choice and listing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/makemove.h"
#include "board/movegen.h"
#include "book/polyglot.h"
#include "game/game.h"
#include "notation/notation.h"
#include "support/book_files.h"
#include "support/book_text.h"
#include "support/engine_process.h"
#include "support/helpers.h"
#include "support/polyglot_oracle.h"
#include "support/test_tables.h"

using namespace polyglot_oracle;

namespace {

// The "bk" listing of a position's moves as the book offers them.
std::string listing(Board* board, const PolyglotMoves& moves) {
    return book_listing_text(board, book_moves_of_polyglot(&moves));
}

}   // namespace

// --- the key -------------------------------------------------------------

// The format's published test positions, each from its FEN and from the
// moves that lead to it: the double steps without a pawn beside them leave
// the en-passant file out, those with one put it in.
TEST(PolyglotKey, PublishedTestPositions) {
    struct Case {
        const char* moves;
        const char* fen;
        uint64_t key;
    };
    const Case cases[] = {
        // clang-format off
        {"", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0x463b96181691fc9cULL},
        {"e2e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", 0x823c9b50fd114196ULL},
        {"e2e4 d7d5", "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", 0x0756b94461c50fb0ULL},
        {"e2e4 d7d5 e4e5", "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 2", 0x662fafb965db29d4ULL},
        // clang-format on
        {"e2e4 d7d5 e4e5 f7f5", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", 0x22a48b5a8e47ff78ULL},
        {"e2e4 d7d5 e4e5 f7f5 e1e2", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR b kq - 0 3",
         0x652a607ca3f242c1ULL},
        {"e2e4 d7d5 e4e5 f7f5 e1e2 e8f7", "rnbq1bnr/ppp1pkpp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR w - - 0 4",
         0x00fdd303c946bdd9ULL},
        {"a2a4 b7b5 h2h4 b5b4 c2c4", "rnbqkbnr/p1pppppp/8/8/PpP4P/8/1P1PPPP1/RNBQKBNR b KQkq c3 0 3",
         0x3c8123ea7b067637ULL},
        {"a2a4 b7b5 h2h4 b5b4 c2c4 b4c3 a1a3", "rnbqkbnr/p1pppppp/8/8/P6P/R1p5/1P1PPPP1/1NBQKBNR b Kkq - 0 4",
         0x5c3f9b829b279560ULL},
    };
    for (const Case& c : cases) {
        auto from_fen = new_board(c.fen);
        EXPECT_EQ(polyglot_key(from_fen.get()), c.key) << c.fen;
        auto played = new_board(START_FEN);
        std::istringstream moves(c.moves);
        for (std::string m; moves >> m;) {
            const Move move = str_to_move(played.get(), m.c_str());
            ASSERT_TRUE(move != NULLMOVE && move != MOVE_ERROR) << m;
            make_move(played.get(), move);
        }
        EXPECT_EQ(polyglot_key(played.get()), c.key) << c.moves;
    }
    EXPECT_EQ(polyglot_key(new_board(START_FEN).get()), POLYGLOT_START_KEY);
}

// The en-passant file counts only with a pawn of the side to move beside the
// pawn that made the double step, even one that may not take (pinned, or
// its king in check), and never across the edge of the board.
TEST(PolyglotKey, EnPassantFileOnlyWithAPawnBesideTheDoubleStep) {
    struct Case {
        const char* what;
        const char* fen_with;      // the position with its en-passant square
        const char* fen_without;   // the same without
        int file;                  // the file whose number the key holds, or -1
    };
    const Case cases[] = {
        {"no pawn beside", "4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1", "4k3/8/8/8/4P3/8/8/4K3 b - - 0 1", -1},
        {"a pawn of the side that moved beside", "4k3/8/8/8/3PP3/8/8/4K3 b - e3 0 1",
         "4k3/8/8/8/3PP3/8/8/4K3 b - - 0 1", -1},
        {"a pawn beside on the left", "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", "4k3/8/8/8/3pP3/8/8/4K3 b - - 0 1", FILE_E},
        {"a pawn beside on the right", "4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1", "4k3/8/8/3Pp3/8/8/8/4K3 w - - 0 1", FILE_E},
        {"a pawn that may not take: the capture would uncover its king", "7k/8/8/KPp4r/8/8/8/8 w - c6 0 2",
         "7k/8/8/KPp4r/8/8/8/8 w - - 0 2", FILE_C},
        {"a pawn that may not take: pinned on the diagonal", "8/2b5/8/4Pp2/8/6K1/8/7k w - f6 0 2",
         "8/2b5/8/4Pp2/8/6K1/8/7k w - - 0 2", FILE_F},
        {"h-file double step, a pawn on the a-file of the target's rank", "4k3/8/8/8/7P/p7/8/4K3 b - h3 0 1",
         "4k3/8/8/8/7P/p7/8/4K3 b - - 0 1", -1},
        {"a-file double step, a pawn on the h-file of the target's rank", "4k3/8/7P/p7/8/8/8/4K3 w - a6 0 1",
         "4k3/8/7P/p7/8/8/8/4K3 w - - 0 1", -1},
    };
    for (const Case& c : cases) {
        auto with = new_board(c.fen_with);
        auto without = new_board(c.fen_without);
        ASSERT_NE(with->posp->ep_sq, 0) << c.what;
        const uint64_t file_number = c.file < 0 ? 0 : polyglot_random[POLYGLOT_EN_PASSANT_NUMBERS + c.file];
        const uint64_t expected = polyglot_key(without.get()) ^ file_number;
        EXPECT_EQ(polyglot_key(with.get()), expected) << c.what;
    }
}

// --- the file ------------------------------------------------------------

// What is taken for a Polyglot book and what is not.
TEST(PolyglotFile, Recognition) {
    TempDir dir("polyglot");
    const uint64_t k = POLYGLOT_START_KEY;
    const std::string good = polyglot_book_bytes({{1, stored("e2e4"), 1, 0},
                                                  {k, stored("e2e4"), 5, 0},
                                                  {k, stored("d2d4"), 2, 0},
                                                  {k + 1, stored("e1h1"), 1, 0},
                                                  {k + 1, stored("a7a8q"), 1, 0},
                                                  {~0ULL, 0, 0, 0}});
    struct Case {
        const char* what;
        std::string bytes;
        int expected;
    };
    const Case cases[] = {
        // clang-format off
        {"sorted entries with moves of pieces", good, POLYGLOT_FORMAT},
        {"one entry", good.substr(16, 16), POLYGLOT_FORMAT},
        {"an empty file", "", POLYGLOT_OTHER},
        {"a partial entry at the end", good + "x", POLYGLOT_OTHER},
        {"keys out of order", good.substr(16, 16) + good.substr(0, 16), POLYGLOT_OTHER},
        // clang-format on
        {"a move no piece makes", polyglot_book_bytes({{k, stored("a1b3"), 1, 0}, {k, stored("a1c4"), 1, 0}}),
         POLYGLOT_OTHER},
        {"a move to its own square", polyglot_book_bytes({{k, stored("e2e2"), 1, 0}}), POLYGLOT_OTHER},
        {"a promotion that is no pawn step", polyglot_book_bytes({{k, stored("a6a8q"), 1, 0}}), POLYGLOT_OTHER},
        {"promotion field 5", polyglot_book_bytes({{k, (uint16_t)(5 << 12 | stored("a7a8")), 1, 0}}), POLYGLOT_OTHER},
        {"bit 15 of the move set", polyglot_book_bytes({{k, (uint16_t)(0x8000 | stored("e2e4")), 1, 0}}),
         POLYGLOT_OTHER},
        // Zeros are sorted and hold the empty move, but no position has
        // the key 0.
        {"a file of zeros", std::string(16 * 100, '\0'), POLYGLOT_OTHER},
        {"one entry of zeros", std::string(16, '\0'), POLYGLOT_OTHER},
        {"an entry of key 0 with a move", polyglot_book_bytes({{0, stored("e2e4"), 1, 0}, {k, stored("e2e4"), 1, 0}}),
         POLYGLOT_OTHER},
        {"entries followed by zeros", good.substr(16, 32) + std::string(16 * 2, '\0'), POLYGLOT_OTHER},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("case.bin");
        write_file(path, c.bytes);
        EXPECT_EQ(polyglot_recognise(path.c_str()), c.expected) << c.what;
    }
    EXPECT_EQ(polyglot_recognise(dir.file("missing.bin").c_str()), POLYGLOT_UNREADABLE);
    EXPECT_EQ(polyglot_recognise(dir.path.c_str()), POLYGLOT_UNREADABLE);
    // A pipe is not opened (that would wait for a writer), nor a device read.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    EXPECT_EQ(polyglot_recognise(dir.file("fifo").c_str()), POLYGLOT_OTHER);
    EXPECT_EQ(polyglot_recognise("/dev/zero"), POLYGLOT_OTHER);
    // Past the entries checked at either end, a disorder in the middle is
    // not looked for (a bisection there can only miss entries).
    std::string big;
    for (uint64_t i = 0; i < 10000; i++) big += polyglot_record(i == 5000 ? 0 : i + 1, stored("e2e4"), 1);
    write_file(dir.file("big.bin"), big);
    EXPECT_EQ(polyglot_recognise(dir.file("big.bin").c_str()), POLYGLOT_FORMAT);
    std::string tail_disorder =
        big.substr(0, 9990 * 16) + polyglot_record(0, stored("e2e4"), 1) + big.substr(9991 * 16);
    write_file(dir.file("big.bin"), tail_disorder);
    EXPECT_EQ(polyglot_recognise(dir.file("big.bin").c_str()), POLYGLOT_OTHER);
    // A book grown by zeros (a write that never came): its tail is in
    // order, on its own, but holds no key.
    write_file(dir.file("big.bin"), big + std::string(16 * 5000, '\0'));
    EXPECT_EQ(polyglot_recognise(dir.file("big.bin").c_str()), POLYGLOT_OTHER);
    // A sparse file of 4 GB, a whole number of entries: told by its first
    // entries, never read through.
    const std::string sparse = dir.file("sparse.bin");
    write_file(sparse, "");
    ASSERT_EQ(truncate(sparse.c_str(), off_t{4} << 30), 0);
    EXPECT_EQ(polyglot_recognise(sparse.c_str()), POLYGLOT_OTHER);
    PolyglotBook book{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(polyglot_open(sparse.c_str(), &book), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "The file " + sparse + " holds no Polyglot book\n");
}

// The engine's own book (12-byte records) is never taken for a Polyglot
// book: the default book cut to sizes that divide into 16-byte entries,
// and every run of 4, 8 and 12 of its records as a book of its own.
TEST(PolyglotFile, OwnBookIsNotTakenForPolyglot) {
    const std::string own = read_file(TOVRIK_DEFAULT_BOOK);
    ASSERT_GT(own.size(), 48u * 100);
    TempDir dir("polyglot");
    const std::string path = dir.file("own.bin");
    write_file(path, own.substr(0, own.size() / 48 * 48));
    EXPECT_EQ(polyglot_recognise(path.c_str()), POLYGLOT_OTHER);
    FILE* fp = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(fp, nullptr);
    int taken = 0, tried = 0;
    for (int records : {4, 8, 12}) {
        const size_t bytes = records * 12;
        ASSERT_EQ(ftruncate(fileno(fp), (off_t)bytes), 0);
        for (size_t at = 0; at + bytes <= own.size(); at += 12) {
            ASSERT_EQ(pwrite(fileno(fp), own.data() + at, bytes, 0), (ssize_t)bytes);
            tried++;
            if (polyglot_file_format(fp) != POLYGLOT_OTHER) taken++;
        }
    }
    std::fclose(fp);
    EXPECT_EQ(taken, 0) << "of " << tried << " small books of the engine's own format";
}

// polyglot_find returns exactly the entries a linear scan finds, in the
// file's order: groups longer than a read chunk, keys at both ends of the
// range (1, the lowest a position may have, and the highest), keys below,
// between and above the stored ones.
TEST(PolyglotFile, FindMatchesALinearScan) {
    std::mt19937_64 rng(781);
    std::vector<uint64_t> keys = {1, ~0ULL};
    for (int i = 0; i < 600; i++) keys.push_back(rng() | 1);   // odd keys: even ones are absent
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<PolyglotEntry> entries;
    for (size_t i = 0; i < keys.size(); i++) {
        const int group = i % 7 == 0 ? 40 : (int)(i % 3) + 1;
        for (int j = 0; j < group; j++) {
            entries.push_back({keys[i], stored("e2e4"), (uint16_t)j, (uint32_t)(i * 100 + j)});
        }
    }
    TempDir dir("polyglot");
    write_file(dir.file("book.bin"), polyglot_book_bytes(entries));
    OpenBook open(dir.file("book.bin"));
    ASSERT_TRUE(open.ok);
    ASSERT_EQ(open.book.entries, (int64_t)entries.size());

    std::vector<uint64_t> probes = keys;
    for (uint64_t key : keys) probes.push_back(key + 1), probes.push_back(key - 1);
    PolyglotEntry found[POLYGLOT_MAX_MOVES];
    for (uint64_t key : probes) {
        std::vector<PolyglotEntry> expected;
        for (const PolyglotEntry& e : entries) {
            if (e.key == key) expected.push_back(e);
        }
        const int n = polyglot_find(&open.book, key, found, POLYGLOT_MAX_MOVES);
        ASSERT_EQ(n, (int)expected.size()) << std::hex << key;
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(found[i].move, expected[i].move);
            EXPECT_EQ(found[i].weight, expected[i].weight);
            EXPECT_EQ(found[i].learn, expected[i].learn);
        }
    }
    // At most `max` entries are returned.
    EXPECT_EQ(polyglot_find(&open.book, keys[0], found, 5), 5);
}

// A book that shrinks while it is open, or is no Polyglot book, is refused
// with a message in the engine's own words.
TEST(PolyglotFile, ReadErrorsAndOtherFilesAreReported) {
    TempDir dir("polyglot");
    std::string bytes;
    for (uint64_t i = 1; i <= 64; i++) bytes += polyglot_record(i, stored("e2e4"), 1);
    const std::string path = dir.file("book.bin");
    write_file(path, bytes);
    {
        OpenBook open(path);
        ASSERT_TRUE(open.ok);
        ASSERT_EQ(truncate(path.c_str(), 16 * 10), 0);
        PolyglotEntry found[POLYGLOT_MAX_MOVES];
        testing::internal::CaptureStderr();
        EXPECT_EQ(polyglot_find(&open.book, 60, found, POLYGLOT_MAX_MOVES), -1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Can't read book file"), std::string::npos) << err;
        EXPECT_STREQ(game_ending_word(err), "") << err;
    }
    const struct {
        std::string path;
        const char* message;
    } refused[] = {
        {dir.file("missing.bin"), "there is no such file"},
        {dir.path, "it is a directory"},
        {std::string(TOVRIK_DEFAULT_BOOK), "holds no Polyglot book"},
        {"/dev/zero", "holds no Polyglot book"},
    };
    for (const auto& r : refused) {
        PolyglotBook book{};
        testing::internal::CaptureStderr();
        EXPECT_EQ(polyglot_open(r.path.c_str(), &book), -1) << r.path;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(r.message), std::string::npos) << err;
        EXPECT_STREQ(game_ending_word(err), "") << err;
        EXPECT_EQ(book.fp, nullptr);
    }
}

// --- moves ---------------------------------------------------------------

// Stored moves against the legal moves: castling as the king taking its
// rook, promotions by their field, and anything else that is not a legal
// move of the position is none.
TEST(PolyglotMoves, DecodeStoredMoves) {
    const char* castles = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    const char* castles_black = "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1";
    const char* promotes = "1n5k/P7/8/8/8/8/8/7K w - - 0 1";
    struct Case {
        const char* fen;
        const char* stored;
        const char* san;   // "" for no move
    };
    const Case cases[] = {
        // clang-format off
        {START_FEN, "e2e4", "e4"},
        {START_FEN, "g1f3", "Nf3"},
        {START_FEN, "e2e5", ""},
        {START_FEN, "a1a1", ""},
        {START_FEN, "e2e4q", ""},
        {castles, "e1h1", "O-O"},
        {castles, "e1a1", "O-O-O"},
        {castles, "e1g1", ""},
        {castles, "e1c1", ""},
        {castles, "h1g1", "Rg1"},
        {castles_black, "e8h8", "O-O"},
        {castles_black, "e8a8", "O-O-O"},
        {castles_black, "e8g8", ""},
        {"r3k2r/8/8/8/8/8/8/R3KB1R w KQkq - 0 1", "e1h1", ""},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 0 1", "e1h1", ""},
        {"k7/8/8/8/8/8/8/2K1R3 w - - 0 1", "e1h1", "Rh1"},
        {"2k1r3/8/8/8/8/8/8/K7 b - - 0 1", "e8h8", "Rh8"},
        {promotes, "a7a8q", "a8=Q"},
        {promotes, "a7a8r", "a8=R"},
        {promotes, "a7a8b", "a8=B"},
        {promotes, "a7a8n", "a8=N"},
        {promotes, "a7b8q", "axb8=Q+"},
        {promotes, "a7a8", ""},
        {"7k/8/8/3pP3/8/8/8/7K w - d6 0 2", "e5d6", "exd6"},
        // clang-format on
    };
    for (const Case& c : cases) {
        auto board = new_board(c.fen);
        MoveList legal;
        gen_moves(board.get(), &legal);
        const Move move = polyglot_decode_move(&legal, stored(c.stored));
        EXPECT_EQ(move == NULLMOVE ? "" : san_of(board.get(), move), c.san) << c.fen << " " << c.stored;
        if (move != NULLMOVE) {
            EXPECT_EQ(polyglot_move_code(move), stored(c.stored)) << c.stored;
        }
    }
}

// The moves of one position from a small book: entries of the neighbouring
// keys left out, an illegal move and the empty move passed over, a repeated
// move adding its weight, the file's order kept; then the listing.
TEST(PolyglotMoves, MovesOfAPositionAndTheirListing) {
    const uint64_t k = POLYGLOT_START_KEY;
    TempDir dir("polyglot");
    write_file(dir.file("book.bin"), polyglot_book_bytes({{k - 1, stored("d2d4"), 50, 0},
                                                          {k, stored("e2e4"), 10, 0},
                                                          {k, stored("d2d4"), 5, 0},
                                                          {k, stored("e2e5"), 7, 0},
                                                          {k, 0, 9, 0},
                                                          {k, stored("e2e4"), 3, 0},
                                                          {k, stored("g1f3"), 0, 0},
                                                          {k + 1, stored("c2c4"), 50, 0}}));
    OpenBook open(dir.file("book.bin"));
    ASSERT_TRUE(open.ok);
    auto board = new_board(START_FEN);
    PolyglotMoves moves;
    ASSERT_EQ(polyglot_moves(&open.book, board.get(), &moves), 3);
    EXPECT_EQ(polyglot_total_weight(&moves), 18);
    EXPECT_EQ(listing(board.get(), moves),
              "Available book moves:\n"
              "  e4: 13 (72%)\n"
              "  d4: 5 (28%)\n"
              "  Nf3: 0 (0%)\n"
              "3 book moves were found\n");

    auto other = new_board("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    ASSERT_EQ(polyglot_moves(&open.book, other.get(), &moves), 0);
    EXPECT_EQ(listing(other.get(), moves), "There are no book moves for the current position\n");
}

// Every entry of a position counts, not only the first 256: a merged book
// may repeat a move, or hold moves of other positions that share the key.
// The weights of a repeated move add up, those of all moves staying within
// an int; a file repeating one key without end is read up to a bound, and
// said once.
TEST(PolyglotMoves, EveryEntryOfAPositionCounts) {
    const uint64_t k = POLYGLOT_START_KEY;
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, int>> runs;   // a stored move and how many entries of weight 1 hold it
        std::string listed;
    };
    const Case cases[] = {
        {"a move after 300 entries of another",
         {{"e2e4", 300}, {"d2d4", 1}},
         "  e4: 300 (100%)\n  d4: 1 (0%)\n2 book moves were found\n"},
        {"a move after 299 entries that are no legal move",
         {{"e2e5", 299}, {"a1a1", 1}, {"g1f3", 2}},
         "  Nf3: 2 (100%)\n1 book moves were found\n"},
        {"a repeated move on both sides of the 256th entry",
         {{"c2c4", 200}, {"e2e4", 100}, {"c2c4", 100}},
         "  c4: 300 (75%)\n  e4: 100 (25%)\n2 book moves were found\n"},
    };
    TempDir dir("polyglot");
    for (const Case& c : cases) {
        std::vector<PolyglotEntry> entries{{k - 1, stored("h2h4"), 9, 0}};
        for (const auto& [move, count] : c.runs) {
            for (int i = 0; i < count; i++) entries.push_back({k, stored(move), 1, 0});
        }
        entries.push_back({k + 1, stored("b2b4"), 9, 0});
        write_file(dir.file("book.bin"), polyglot_book_bytes(entries));
        OpenBook open(dir.file("book.bin"));
        ASSERT_TRUE(open.ok) << c.what;
        auto board = new_board(START_FEN);
        PolyglotMoves moves;
        testing::internal::CaptureStderr();
        ASSERT_GE(polyglot_moves(&open.book, board.get(), &moves), 0) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        polyglot_sort_by_weight(&moves);
        EXPECT_EQ(listing(board.get(), moves), "Available book moves:\n" + c.listed) << c.what;
    }

    // The bound: the heaviest weights up to it, a move beyond it not read.
    std::string bytes;
    for (int i = 0; i < POLYGLOT_MAX_KEY_ENTRIES; i++) bytes += polyglot_record(k, stored("e2e4"), 65535);
    bytes += polyglot_record(k, stored("d2d4"), 1);
    write_file(dir.file("endless.bin"), bytes);
    OpenBook open(dir.file("endless.bin"));
    ASSERT_TRUE(open.ok);
    auto board = new_board(START_FEN);
    PolyglotMoves moves;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(polyglot_moves(&open.book, board.get(), &moves), 1);
        EXPECT_EQ(san_of(board.get(), moves.move[0]), "e4");
        EXPECT_EQ(moves.weight[0], POLYGLOT_MAX_MOVE_WEIGHT);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "The book file " + dir.file("endless.bin") +
                                                          " holds more than 65536 entries for one position: only the "
                                                          "first 65536 are read\n");
    EXPECT_LE((int64_t)POLYGLOT_MAX_MOVE_WEIGHT * POLYGLOT_MAX_MOVES, (int64_t)INT32_MAX);
}

// --- choice --------------------------------------------------------------

// Shares rounded as Polyglot's listings round them: to the nearest, a half
// to the even number, the fraction taken in double precision first (23/40
// falls a little below 0.575).
TEST(PolyglotChoice, PercentRoundsAsPolyglotLists) {
    const struct {
        int weight, total, percent;
    } cases[] = {{1, 8, 12}, {3, 8, 38}, {5, 8, 62},  {7, 8, 88},  {17, 40, 42}, {23, 40, 57}, {2, 3, 67},
                 {1, 3, 33}, {0, 5, 0},  {5, 5, 100}, {1, 201, 0}, {1, 199, 1},  {3, 0, 0}};
    for (const auto& c : cases) EXPECT_EQ(polyglot_percent(c.weight, c.total), c.percent) << c.weight << "/" << c.total;
}

// Every r from 0 to the total weight less one picks each move as often as
// its weight says (a move of weight 0 never); the most likely move is the
// heaviest, the first of equals; sorting keeps equals in the file's order.
TEST(PolyglotChoice, WeightedPickMostLikelyAndOrder) {
    auto board = new_board(START_FEN);
    MoveList legal;
    gen_moves(board.get(), &legal);
    PolyglotMoves moves{};
    const int weights[] = {3, 0, 5, 2, 5};
    for (int w : weights) {
        moves.move[moves.count] = legal.move[moves.count];
        moves.weight[moves.count++] = w;
    }
    const int total = polyglot_total_weight(&moves);
    ASSERT_EQ(total, 15);
    std::map<Move, int> picked;
    for (int r = 0; r < total; r++) picked[polyglot_pick(&moves, r)]++;
    for (int i = 0; i < moves.count; i++) EXPECT_EQ(picked[moves.move[i]], weights[i]) << i;
    EXPECT_EQ(picked.count(NULLMOVE), 0u);
    EXPECT_EQ(polyglot_pick(&moves, total), NULLMOVE);
    EXPECT_EQ(polyglot_most_likely(&moves), legal.move[2]);

    polyglot_sort_by_weight(&moves);
    const Move order[] = {legal.move[2], legal.move[4], legal.move[0], legal.move[3], legal.move[1]};
    const int sorted[] = {5, 5, 3, 2, 0};
    for (int i = 0; i < moves.count; i++) {
        EXPECT_EQ(moves.move[i], order[i]) << i;
        EXPECT_EQ(moves.weight[i], sorted[i]) << i;
    }

    PolyglotMoves zero{};
    zero.move[0] = legal.move[0];
    zero.weight[0] = 0;
    zero.count = 1;
    EXPECT_EQ(polyglot_most_likely(&zero), NULLMOVE);
    EXPECT_EQ(polyglot_pick(&zero, 0), NULLMOVE);
}
