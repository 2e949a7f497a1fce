// The Polyglot book reader against Debian's polyglot (books it makes from
// data/pgn, its dump of their lines) and against the book Debian's
// gnuchess-book installs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/makemove.h"
#include "board/movegen.h"
#include "book/polyglot.h"
#include "game/game.h"
#include "notation/notation.h"
#include "support/helpers.h"
#include "support/polyglot_oracle.h"
#include "support/test_tables.h"

using namespace polyglot_oracle;

// --- against Debian's polyglot -------------------------------------------

namespace {

// Our reading of the book in a position: weights, or whole percentages.
std::map<Move, int> our_moves(const PolyglotBook* book, Board* board, bool percent) {
    PolyglotMoves moves;
    std::map<Move, int> out;
    if (polyglot_moves(book, board, &moves) < 0) return out;
    const int total = polyglot_total_weight(&moves);
    for (int i = 0; i < moves.count; i++) {
        out[moves.move[i]] = percent ? polyglot_percent(moves.weight[i], total) : moves.weight[i];
    }
    return out;
}

struct Figures {
    int positions = 0;     // positions compared
    int moves = 0;         // moves compared (with their weight or percentage)
    int differences = 0;   // positions whose moves or numbers differ
    std::string first;     // the first few differences
};

std::string describe(Board* board, const std::map<Move, int>& moves) {
    std::string out;
    for (const auto& [move, n] : moves) {
        out += ' ';
        out += san_of(board, move);
        out += ':';
        out += std::to_string(n);
    }
    return out.empty() ? " none" : out;
}

// Compares the book's moves of every position of `expected` with ours.
Figures compare_with(const PolyglotBook* book, const BookView& expected, bool percent) {
    Figures f;
    auto board = new_board(START_FEN);
    for (const auto& [id, p] : expected) {
        if (p.moves.empty()) continue;
        fen_to_board(board.get(), p.fen.c_str());
        const std::map<Move, int> ours = our_moves(book, board.get(), percent);
        f.positions++;
        if (ours == p.moves) {
            f.moves += (int)ours.size();
            continue;
        }
        if (++f.differences <= 5) {
            f.first += p.fen + ": expected" + describe(board.get(), p.moves);
            f.first += ", read" + describe(board.get(), ours) + "\n";
        }
    }
    return f;
}

}   // namespace

// The book make-book builds from every game of data/pgn holds, in every
// position of those games, exactly the moves the games played there with
// the weights they earned, and no other entry.
TEST(PolyglotOracle, BookOfDataPgnHoldsTheWeightsOfItsGames) {
    NEED_POLYGLOT();
    TempDir dir("polyglot");
    const std::vector<PgnGame> games = read_games(data_pgn(dir));
    ASSERT_EQ(games.size(), 1140u);
    const std::string bin = make_book(dir, dir.file("games.pgn"), "games.bin");
    ASSERT_FALSE(bin.empty());
    OpenBook open(bin);
    ASSERT_TRUE(open.ok);
    int failed = 0;
    const BookView expected = weights_from_games(games, &failed);
    EXPECT_EQ(failed, 0);
    const Figures f = compare_with(&open.book, expected, false);
    EXPECT_EQ(f.differences, 0) << f.first;
    EXPECT_GT(f.positions, 10000);
    EXPECT_EQ(f.moves, open.book.entries) << "entries of the book that no game played";
    std::printf("data/pgn book: %d positions, %d moves and weights equal, %d differences\n", f.positions, f.moves,
                f.differences);
}

// The same book read against polyglot's own dump of its lines: every
// position on them has the moves polyglot lists, with the same shares.
TEST(PolyglotOracle, BookOfDataPgnMatchesDumpBook) {
    NEED_POLYGLOT();
    TempDir dir("polyglot");
    data_pgn(dir);
    const std::string bin = make_book(dir, dir.file("games.pgn"), "games.bin");
    ASSERT_FALSE(bin.empty());
    OpenBook open(bin);
    ASSERT_TRUE(open.ok);
    BookView dumped;
    int lines = 0, failed = 0;
    ASSERT_TRUE(dump_book(dir, bin, &dumped, &lines, &failed));
    EXPECT_EQ(failed, 0);
    const Figures f = compare_with(&open.book, dumped, true);
    EXPECT_EQ(f.differences, 0) << f.first;
    EXPECT_GT(f.positions, 1000);
    std::printf("data/pgn book, dump-book: %d lines, %d positions, %d moves and shares equal, %d differences\n", lines,
                f.positions, f.moves, f.differences);
}

// Games made for the format's corners: castling on both wings for both
// sides (stored as the king taking its rook), a rook going from e1 to h1
// and from e8 to h8 where that is no castling, every promotion of both
// sides, an en-passant capture, and a double step beside a pawn that may
// not take (the key holds the file all the same). Every position of them is
// in the book polyglot makes, with the games' moves and weights.
TEST(PolyglotOracle, CornersOfTheFormat) {
    NEED_POLYGLOT();
    TempDir dir("polyglot");
    std::string pgn;
    auto add = [&](const std::string& moves) {
        pgn += "[Event \"corners\"]\n[Result \"1/2-1/2\"]\n\n" + moves + " 1/2-1/2\n\n";
    };
    add("1. e4 e5 2. Nf3 Nf6 3. Bc4 Bc5 4. O-O O-O");
    add("1. d4 d5 2. Nc3 Nc6 3. Bf4 Bf5 4. Qd2 Qd7 5. O-O-O O-O-O 6. h4 h5 7. Rh3 Rh6 8. Nf3 Nf6 9. e3 e6 "
        "10. Be2 Be7 11. Rde1 Rde8 12. Reh1 Reh8");
    for (const char* last : {"bxa8=Q", "bxa8=R", "bxa8=B", "bxa8=N", "b8=Q"}) {
        add(std::string("1. a4 b5 2. axb5 a6 3. bxa6 Bb7 4. axb7 Nc6 5. ") + last);
    }
    for (const char* last : {"bxa1=Q", "bxa1=R", "bxa1=B", "bxa1=N", "b1=Q"}) {
        add(std::string("1. b4 a5 2. Nf3 axb4 3. a3 bxa3 4. Bb2 axb2 5. Nc3 ") + last);
    }
    add("1. e4 Nf6 2. e5 d5 3. exd6 exd6");
    add("1. e4 e6 2. e5 Bd6 3. f3 Nc6 4. Kf2 Nge7 5. Kg3 f5 6. Kf2 Kf7");
    write_file(dir.file("corners.pgn"), pgn);
    const std::vector<PgnGame> games = read_games(pgn);
    ASSERT_EQ(games.size(), 14u);

    const std::string bin = make_book(dir, dir.file("corners.pgn"), "corners.bin");
    ASSERT_FALSE(bin.empty());
    OpenBook open(bin);
    ASSERT_TRUE(open.ok);
    int failed = 0;
    const BookView expected = weights_from_games(games, &failed);
    EXPECT_EQ(failed, 0);
    const Figures f = compare_with(&open.book, expected, false);
    EXPECT_EQ(f.differences, 0) << f.first;
    EXPECT_EQ(f.positions, (int)expected.size());
    EXPECT_EQ(f.moves, open.book.entries);

    // The double step beside the pinned pawn is among them, its key with
    // the en-passant file.
    auto pinned = new_board("r1bqk2r/ppppn1pp/2nbp3/4Pp2/8/5PK1/PPPP2PP/RNBQ1BNR w kq f6 0 6");
    EXPECT_EQ(expected.count(position_id(pinned.get())), 1u);
    const std::map<Move, int> moves = our_moves(&open.book, pinned.get(), false);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(san_of(pinned.get(), moves.begin()->first), "Kf2");
}

// The book Debian's gnuchess-book installs, read against polyglot's dump of
// its lines (both colours, every position on them), and how many positions
// of the games of data/pgn that covers.
TEST(PolyglotOracle, GnuchessBookMatchesDumpBook) {
    NEED_POLYGLOT();
    if (access(GNUCHESS_BOOK, R_OK) != 0) {
        GTEST_SKIP() << GNUCHESS_BOOK << " is missing: install Debian's gnuchess-book (scripts/install-deps.sh does)";
    }
    TempDir dir("polyglot");
    OpenBook open(GNUCHESS_BOOK);
    ASSERT_TRUE(open.ok);
    BookView dumped;
    int lines = 0, failed = 0;
    ASSERT_TRUE(dump_book(dir, GNUCHESS_BOOK, &dumped, &lines, &failed));
    EXPECT_EQ(failed, 0);
    const Figures f = compare_with(&open.book, dumped, true);
    EXPECT_EQ(f.differences, 0) << f.first;
    EXPECT_GT(f.positions, 10000);

    // Positions of real games: those of data/pgn up to where each game
    // leaves the book.
    std::set<std::string> seen;
    int in_book = 0, on_dumped_lines = 0;
    replay_games(read_games(data_pgn(dir)), [&](Board* board, Move, int) {
        const std::string id = position_id(board);
        if (!seen.insert(id).second) return true;
        if (our_moves(&open.book, board, false).empty()) return false;
        in_book++;
        on_dumped_lines += (int)dumped.count(id);
        return true;
    });
    EXPECT_GT(on_dumped_lines, 1000);
    std::printf(
        "gnuchess book, dump-book: %d lines, %d positions, %d moves and shares equal, %d differences; "
        "data/pgn: %d positions in the book, %d of them on the dumped lines\n",
        lines, f.positions, f.moves, f.differences, in_book, on_dumped_lines);
}
