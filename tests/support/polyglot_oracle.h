// The Polyglot oracle of the tests: Debian's polyglot making books from PGN
// games and dumping their lines, the games of data/pgn replayed, and what
// the Polyglot tests add to the shared helpers (stored moves, books of
// entries, an open book).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/makemove.h"
#include "book/polyglot.h"
#include "game/game.h"
#include "notation/notation.h"
#include "support/helpers.h"

namespace polyglot_oracle {

inline const char POLYGLOT[] = "/usr/games/polyglot";
inline const char GNUCHESS_BOOK[] = "/usr/share/games/gnuchess/book.bin";

// The stored form of a coordinate move ("e1h1", "a7a8q"), squares from a1 = 0.
uint16_t stored(const std::string& text);
// A book of entries in the order given, each written as polyglot_record
// (support/book_files.h) writes one.
std::string polyglot_book_bytes(const std::vector<PolyglotEntry>& entries);

// An entry given by the coordinate moves from the start position to its
// position, its move and its weight.
struct PolyglotLine {
    std::vector<std::string> before;
    std::string move;
    uint16_t weight;
};
// A book of such entries, sorted by key as the format wants (entries of one
// position in the order given).
std::string polyglot_bytes(const std::vector<PolyglotLine>& lines);

// An open book closed at the end of the test.
struct OpenBook {
    PolyglotBook book{};
    bool ok = false;
    explicit OpenBook(const std::string& path) { ok = polyglot_open(path.c_str(), &book) == 0; }
    ~OpenBook() { polyglot_close(&book); }
};

struct PgnGame {
    std::string result;
    std::vector<std::string> sans;
};

std::vector<PgnGame> read_games(const std::string& text);

// The position as the format tells positions apart: placement, side,
// castling rights, and the en-passant square only with a pawn of the side to
// move beside the pawn that made the double step.
std::string position_id(const Board* b);

// Plays every game from the start position, calling fn(board, move, points)
// before each move, points being what the game gave the side making it (2 won,
// 1 drawn, 0 lost); a game ends early when fn returns false. Returns the
// number of moves that did not replay.
template <typename F>
int replay_games(const std::vector<PgnGame>& games, F&& fn) {
    auto board = new_board(START_FEN);
    int failed = 0;
    for (const PgnGame& g : games) {
        int white_points;
        if (g.result == "1-0") white_points = 2;
        else if (g.result == "0-1") white_points = 0;
        else if (g.result == "1/2-1/2") white_points = 1;
        else continue;
        fen_to_board(board.get(), START_FEN);
        for (const std::string& san : g.sans) {
            const Move move = san_to_move(board.get(), san.c_str());
            if (move == NULLMOVE) {
                failed++;
                break;
            }
            if (!fn(board.get(), move, board->side == WHITE ? white_points : 2 - white_points)) break;
            make_move(board.get(), move);
        }
    }
    return failed;
}

// A book's moves of positions, each with a number per move (a weight or a
// percentage), by position_id.
struct PositionMoves {
    std::string fen;
    std::map<Move, int> moves;
};
typedef std::map<std::string, PositionMoves> BookView;

// What polyglot make-book stores for games: each move of a position weighs
// 2 for a won game and 1 for a drawn one, summed over the games; moves of
// weight 0 are left out.
BookView weights_from_games(const std::vector<PgnGame>& games, int* failed);

// polyglot make-book over a PGN file, every move kept (-min-game 1): the
// book's path in dir, empty when it fails or complains about the games.
std::string make_book(const TempDir& dir, const std::string& pgn, const std::string& name);
// Every game of data/pgn in one file, dir's games.pgn, as make-book takes
// one; its text.
std::string data_pgn(const TempDir& dir);
// The moves polyglot dump-book writes on its lines for both colours of a
// book, each with its share of the position's weight in whole percent, by
// position. False when dump-book fails; *lines counts the lines, *failed
// the moves that did not replay.
bool dump_book(const TempDir& dir, const std::string& bin, BookView* view, int* lines, int* failed);

#define NEED_POLYGLOT()                                                                                      \
    if (access(POLYGLOT, X_OK) != 0) {                                                                       \
        GTEST_SKIP() << POLYGLOT << " is missing: install Debian's polyglot (scripts/install-deps.sh does)"; \
    }

}   // namespace polyglot_oracle
