// The opening book's PGN import against another program's PGN reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "book/pgn.h"
#include "game/game.h"
#include "notation/notation.h"
#include "support/book_helpers.h"
#include "support/helpers.h"

namespace {

const char PGN_EXTRACT[] = "/usr/games/pgn-extract";

// The book Debian's pgn-extract makes of a PGN file: its FEN after every
// main-line move (variations and comments dropped), kept up to ply 26 of
// the decisive games. False when it cannot be run or complained.
bool book_by_pgn_extract(const TempDir& dir, const std::string& pgn, std::map<uint64_t, std::pair<int, int>>* out) {
    const std::string positions = dir.file("positions.pgn"), err = dir.file("pgn-extract.err");
    const std::string cmd =
        std::string(PGN_EXTRACT) + " -s -V -C -N --fencomments -o " + positions + " " + pgn + " 2>" + err;
    if (std::system(cmd.c_str()) != 0) return false;
    EXPECT_EQ(read_file(err), "");
    const std::string text = read_file(positions);
    int winner = -1;
    Board board;
    for (size_t at = 0; at < text.size(); at++) {
        if (text.compare(at, 9, "[Result \"") == 0) {
            winner = text.compare(at + 9, 3, "1-0") == 0 ? WHITE : text.compare(at + 9, 3, "0-1") == 0 ? BLACK : -1;
        } else if (text[at] == '{') {
            const size_t end = text.find('}', at);
            std::string fen = text.substr(at + 1, end - at - 1);
            std::replace(fen.begin(), fen.end(), '\n', ' ');   // a long line is wrapped
            at = end;
            if (winner < 0) continue;
            EXPECT_EQ(fen_to_board(&board, fen.c_str()), 0) << fen;
            if (game_ply(&board) > BOOK_PLIES) continue;
            auto& entry = (*out)[board.posp->key];
            entry.first++;
            entry.second += (board.side ^ 1) == winner;
        }
    }
    return true;
}

// The import against another program's PGN reader: FEN tags before and
// after the result, comments holding brackets and braces, nested variations
// with comments, a draw from a FEN, an ending past the book's plies and a
// game longer than them.
TEST_F(BookTest, ImportAgreesWithPgnExtract) {
    if (access(PGN_EXTRACT, X_OK) != 0) {
        GTEST_SKIP() << PGN_EXTRACT << " is missing: install Debian's pgn-extract (scripts/install-deps.sh does)";
    }
    const std::string text =
        tagged_game("", "1-0", fen_tags(OPENING_FEN),
                    "6. Bg2 {a comment { with a brace} e5 (6... c5 {a ) in a comment} 7. O-O (7. d4 {(}\n"
                    "cxd4) Nc6) 7. O-O Nc6 8. d3 Re8") +
        tagged_game(fen_tags("r1bqkb1r/pp2pppp/2n2n2/2pp4/3P1B2/2P1P3/PP1N1PPP/R2QKBNR b KQkq - 2 5"), "0-1", "",
                    "5... e6 6. Ngf3 Bd6 7. Bg3 O-O") +
        tagged_game("", "1/2-1/2", fen_tags(ENDING_FEN), "60... Nxg2 61. Bb5") +
        game("0-1", "1. e4 c5 {see {x} 2. Nf3 (2. c3 {(}) d6 3. d4 cxd4") +
        tagged_game("", "1-0", fen_tags(ENDING_FEN), "60... Nxg2 61. Bb5 Ke4") + game("1-0", move_text(long_game()));
    const std::string path = dir.file("games.pgn");
    std::map<uint64_t, std::pair<int, int>> want;
    write_file(path, text);
    ASSERT_TRUE(book_by_pgn_extract(dir, path, &want));
    Tree t;
    EXPECT_EQ(import_text(dir, text, &t.root), (int)want.size());
    EXPECT_EQ(contents(t.root), want);
    EXPECT_EQ(want.size(), 6u + 5u + 6u + 26u);
}

}   // namespace
