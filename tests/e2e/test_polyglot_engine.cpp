// Polyglot books through the built binary: "bk" against Debian's polyglot
// dump-book in positions of real games (the book make-book builds from
// data/pgn, with the weights the games earned, and the book Debian's
// gnuchess-book installs), a book move for a UCI "go" with its ponder move,
// the book line of "post" and "hint", a Polyglot book that neither
// learning nor an import changes, and no book move in Chess960.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/makemove.h"
#include "board/movegen.h"
#include "book/polyglot.h"
#include "game/game.h"
#include "notation/notation.h"
#include "support/engine_process.h"
#include "support/helpers.h"
#include "support/polyglot_oracle.h"

using namespace polyglot_oracle;
namespace fs = std::filesystem;

namespace {

const int REPLY_MS = engine_limit_ms(20000);   // generous for the sanitizers, scaled for memcheck
// Positions sent to the engine between two pings.
const int POSITIONS_A_ROUND = 50;
// About as many positions of real games are compared for each book.
const int POSITIONS_COMPARED = 3000;

// One engine in a scratch working directory of its own.
struct Engine {
    EngineProcess p;
    TempDir dir{"polyglot-engine"};
    int pings = 0;

    std::string file(const std::string& name) const { return dir.file(name); }
    bool start(const std::string& config = "") {
        if (!config.empty()) write_file(file("tovrik.conf"), config);
        return p.start(dir.path);
    }
    std::vector<std::string> exchange(const std::string& command) {
        p.send(command);
        return p.lines_before_pong(&pings, REPLY_MS);
    }
    // The same under UCI, which answers "isready" instead of "ping".
    std::vector<std::string> uci_exchange(const std::string& command) {
        p.send(command);
        p.send("isready");
        std::vector<std::string> out;
        std::string line;
        while (p.read_line(&line, REPLY_MS) && line != "readyok") out.push_back(line);
        return out;
    }
    // The lines up to the first prompt: the start-up report.
    std::string report() {
        bool found = false;
        const std::string out = p.startup_report(REPLY_MS, &found);
        EXPECT_TRUE(found);
        return out;
    }
    std::string await_move(std::vector<std::string>* others = nullptr) { return p.await_move(REPLY_MS, others); }
    void quit() {
        p.send("quit");
        std::string out;
        p.read_until_exit(&out, REPLY_MS);
        EXPECT_EQ(p.wait_exit(REPLY_MS), 0);
        p.drain_stderr();
        EXPECT_STREQ(game_ending_word(out + p.err_text), "") << out << p.err_text;
    }
};

// A move and its weight and share as "bk" lists it ("  e4: 832 (66%)").
struct Listed {
    int weight;
    int percent;
};

// The "bk" listings of the lines that answered "setboard" and "bk" pairs:
// one map a listing, by move; false when a line does not read.
bool read_listings(Board* board, const std::vector<std::string>& fens, const std::vector<std::string>& lines,
                   std::vector<std::map<Move, Listed>>* out, std::vector<bool>* by_weight) {
    size_t at = 0;
    for (const std::string& fen : fens) {
        if (fen_to_board(board, fen.c_str()) != 0 || at >= lines.size()) return false;
        std::map<Move, Listed> listed;
        bool ordered = true;
        int last = INT32_MAX;
        if (lines[at] == "There are no book moves for the current position") {
            at++;
        } else {
            if (lines[at++] != "Available book moves:") return false;
            for (; at < lines.size() && lines[at].rfind("  ", 0) == 0; at++) {
                char san[TEXT_SIZE];
                Listed l;
                if (std::sscanf(lines[at].c_str(), " %[^:]: %d (%d%%)", san, &l.weight, &l.percent) != 3) return false;
                const Move move = san_to_move(board, san);
                if (move == NULLMOVE) return false;
                listed[move] = l;
                ordered &= l.weight <= last;
                last = l.weight;
            }
            if (at >= lines.size() || lines[at++] != std::to_string(listed.size()) + " book moves were found") {
                return false;
            }
        }
        out->push_back(listed);
        by_weight->push_back(ordered);
    }
    return at == lines.size();
}

// The positions of the games of data/pgn (each once) that the dumped lines
// go through, spread over the games: about POSITIONS_COMPARED of them.
std::vector<const PositionMoves*> positions_of_games(const TempDir& dir, const BookView& dumped) {
    std::vector<const PositionMoves*> all;
    std::set<std::string> seen;
    replay_games(read_games(data_pgn(dir)), [&](Board* board, Move, int) {
        const std::string id = position_id(board);
        if (!seen.insert(id).second) return true;
        const auto it = dumped.find(id);
        if (it != dumped.end() && !it->second.moves.empty()) all.push_back(&it->second);
        return true;
    });
    const size_t stride = std::max<size_t>(1, all.size() / POSITIONS_COMPARED);
    std::vector<const PositionMoves*> picked;
    for (size_t i = 0; i < all.size(); i += stride) picked.push_back(all[i]);
    return picked;
}

struct Figures {
    int positions = 0;     // positions compared
    int moves = 0;         // moves whose weight and share are equal to the oracle's
    int differences = 0;   // positions whose moves, weights or shares differ
    std::string first;     // the first few differences
};

// "bk" of the engine with the book `book` (a tovrik.conf book_file value) in
// every position against dump-book's moves and shares, and against the
// weights `weight_of` gives for the position.
template <typename WeightOf>
Figures compare_bk(const std::string& book, const std::vector<const PositionMoves*>& positions, WeightOf weight_of) {
    Figures f;
    Engine e;
    if (!e.start("book_file = \"" + book + "\"\n") || !e.p.start_xboard(REPLY_MS)) {
        f.differences = -1;
        return f;
    }
    auto board = new_board(START_FEN);
    for (size_t first = 0; first < positions.size(); first += POSITIONS_A_ROUND) {
        std::vector<std::string> fens;
        for (size_t i = first; i < std::min(positions.size(), first + POSITIONS_A_ROUND); i++) {
            fens.push_back(positions[i]->fen);
            e.p.send("setboard " + positions[i]->fen);
            e.p.send("bk");
        }
        const std::vector<std::string> lines = e.p.lines_before_pong(&e.pings, REPLY_MS);
        std::vector<std::map<Move, Listed>> listings;
        std::vector<bool> by_weight;
        if (!read_listings(board.get(), fens, lines, &listings, &by_weight)) {
            ADD_FAILURE() << "unreadable listings from " << fens[0] << ":\n" << ::testing::PrintToString(lines);
            f.differences++;
            continue;
        }
        for (size_t i = 0; i < fens.size(); i++) {
            const PositionMoves& expected = *positions[first + i];
            fen_to_board(board.get(), expected.fen.c_str());
            const std::map<Move, int> weights = weight_of(board.get(), expected);
            f.positions++;
            bool same =
                by_weight[i] && listings[i].size() == expected.moves.size() && weights.size() == expected.moves.size();
            for (const auto& [move, percent] : expected.moves) {
                const auto it = listings[i].find(move);
                const auto w = weights.find(move);
                same &= it != listings[i].end() && w != weights.end() && it->second.percent == percent &&
                        it->second.weight == w->second;
            }
            if (same) {
                f.moves += (int)expected.moves.size();
            } else if (++f.differences <= 5) {
                f.first += expected.fen + ": " + ::testing::PrintToString(lines) + "\n";
            }
        }
    }
    e.quit();
    EXPECT_EQ(e.p.err_text, "");
    return f;
}

// The weights the in-process reader finds in a book.
std::map<Move, int> read_weights(const PolyglotBook* book, Board* board) {
    PolyglotMoves moves;
    std::map<Move, int> out;
    if (polyglot_moves(book, board, &moves) < 0) return out;
    for (int i = 0; i < moves.count; i++) out[moves.move[i]] = moves.weight[i];
    return out;
}

// A small Polyglot book of the start position and the reply to 1.e4.
std::string small_polyglot_book() {
    return polyglot_bytes({{{}, "e2e4", 3}, {{}, "d2d4", 1}, {{"e2e4"}, "c7c5", 5}});
}

// The engine, playing Black, answers 1.d4 and 2.c4 and loses.
void lose_a_game(Engine& e) {
    e.exchange("new");
    e.exchange("sd 1");
    for (const char* white : {"d2d4", "c2c4"}) {
        e.p.send(white);
        EXPECT_FALSE(e.await_move().empty()) << white;
    }
    e.exchange("result 1-0 {White mates}");
}

}   // namespace

// For about three thousand positions of the games of data/pgn, "bk" lists
// the moves polyglot dump-book lists, with its shares, from the book
// make-book builds of those games (with the weights the games earned: 2 a
// win, 1 a draw) and from the gnuchess book (with the weights the file
// holds, as the in-process reader reads them).
TEST(PolyglotEngine, BkListsTheMovesAndSharesOfDumpBook) {
    NEED_POLYGLOT();
    TempDir dir("polyglot-engine");
    const std::vector<PgnGame> games = read_games(data_pgn(dir));
    const std::string made = make_book(dir, dir.file("games.pgn"), "games.bin");
    ASSERT_FALSE(made.empty());
    int failed = 0;
    const BookView earned = weights_from_games(games, &failed);
    EXPECT_EQ(failed, 0);

    struct Book {
        const char* name;
        std::string path;
    };
    for (const Book& book : {Book{"data/pgn book", made}, Book{"gnuchess book", GNUCHESS_BOOK}}) {
        if (access(book.path.c_str(), R_OK) != 0) {
            std::printf("%s: %s is missing (install Debian's gnuchess-book): not compared\n", book.name,
                        book.path.c_str());
            continue;
        }
        BookView dumped;
        int lines = 0;
        ASSERT_TRUE(dump_book(dir, book.path, &dumped, &lines, &failed)) << book.name;
        EXPECT_EQ(failed, 0);
        const std::vector<const PositionMoves*> positions = positions_of_games(dir, dumped);
        EXPECT_GT(positions.size(), 2500u) << book.name;
        OpenBook open(book.path);
        ASSERT_TRUE(open.ok);
        const bool from_games = book.path == made;
        const Figures f = compare_bk(book.path, positions, [&](Board* board, const PositionMoves&) {
            if (!from_games) return read_weights(&open.book, board);
            const auto it = earned.find(position_id(board));
            return it != earned.end() ? it->second.moves : std::map<Move, int>{};
        });
        EXPECT_EQ(f.differences, 0) << book.name << "\n" << f.first;
        std::printf(
            "%s: %d positions of data/pgn through \"bk\", %d moves with weights and shares equal, "
            "%d differences\n",
            book.name, f.positions, f.moves, f.differences);
    }
}

// Under UCI with "Book File" naming the gnuchess book, "go" with clocks
// answers at once with a move the book lists (no search), and names as the
// move to ponder on the book's heaviest reply; in the start position and
// along the first moves of games of data/pgn. Another file then gives the
// search back.
TEST(PolyglotEngine, UciGoAnswersABookMoveAndItsLikeliestReply) {
    if (access(GNUCHESS_BOOK, R_OK) != 0) {
        GTEST_SKIP() << GNUCHESS_BOOK << " is missing: install Debian's gnuchess-book (scripts/install-deps.sh does)";
    }
    OpenBook open(GNUCHESS_BOOK);
    ASSERT_TRUE(open.ok);
    Engine e;
    ASSERT_TRUE(e.start());
    e.p.send("uci");
    bool found = false;
    e.p.wait_for("uciok", REPLY_MS, &found);
    ASSERT_TRUE(found);
    EXPECT_EQ(e.uci_exchange(std::string("setoption name Book File value ") + GNUCHESS_BOOK),
              std::vector<std::string>{std::string("info string Using the Polyglot book ") + GNUCHESS_BOOK +
                                       " (only read, searched in the file)"});
    // e4 e5 Nf3 Nc6 Bb5 a6: every position on the way is in the book.
    const std::vector<std::string> line = {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6"};
    auto board = new_board(START_FEN);
    std::string moves;
    for (size_t ply = 0; ply <= line.size(); ply++) {
        const std::map<Move, int> book = read_weights(&open.book, board.get());
        ASSERT_FALSE(book.empty()) << moves;
        e.p.send("position startpos" + (moves.empty() ? "" : " moves" + moves));
        e.p.send("go wtime 60000 btime 60000");
        std::string answer;
        std::vector<std::string> before;
        while (e.p.read_line(&answer, REPLY_MS) && answer.rfind("bestmove ", 0) != 0) before.push_back(answer);
        EXPECT_EQ(before, std::vector<std::string>{}) << moves;   // no search
        std::istringstream words(answer);
        std::string word, best, ponder;
        words >> word >> best >> word >> ponder;
        const Move move = str_to_move(board.get(), best.c_str());
        ASSERT_TRUE(book.count(move) && book.at(move) > 0) << answer << " after" << moves;
        make_move(board.get(), move);
        const std::map<Move, int> replies = read_weights(&open.book, board.get());
        if (!replies.empty()) {
            PolyglotMoves all;
            polyglot_moves(&open.book, board.get(), &all);
            EXPECT_EQ(str_to_move(board.get(), ponder.c_str()), polyglot_most_likely(&all)) << answer;
        }
        unmake_move(board.get());
        if (ply == line.size()) break;
        moves += " " + line[ply];
        make_move(board.get(), str_to_move(board.get(), line[ply].c_str()));
    }
    EXPECT_EQ(e.uci_exchange("setoption name Book File value " + e.file("none.bin")),
              std::vector<std::string>{"info string No opening book in " + e.file("none.bin") + ": the book is empty"});
    e.p.send("position startpos");
    e.p.send("go depth 2");
    EXPECT_FALSE(e.p.wait_for("info depth", REPLY_MS).empty());
    e.p.wait_for("bestmove", REPLY_MS);
    e.quit();
    EXPECT_EQ(e.p.err_text, "");
}

// Under xboard with the data/pgn Polyglot book as book.bin: "post" shows the
// book line with dump-book's shares (all but those that round to 0%) before
// a book move, and "hint" names a book move.
TEST(PolyglotEngine, BookLineAndHintFromAPolyglotBook) {
    NEED_POLYGLOT();
    Engine e;
    data_pgn(e.dir);
    const std::string made = make_book(e.dir, e.dir.file("games.pgn"), "book.bin");
    ASSERT_FALSE(made.empty());
    BookView dumped;
    int lines = 0, failed = 0;
    ASSERT_TRUE(dump_book(e.dir, made, &dumped, &lines, &failed));
    auto board = new_board(START_FEN);
    const PositionMoves& start = dumped.at(position_id(board.get()));
    std::vector<std::pair<int, std::string>> shares;
    for (const auto& [move, percent] : start.moves) shares.push_back({percent, san_of(board.get(), move)});
    std::stable_sort(shares.begin(), shares.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::set<std::string> book_moves;
    for (const auto& [percent, san] : shares) book_moves.insert(san);

    ASSERT_TRUE(e.start());
    EXPECT_TRUE(contains(e.report(),
                         "\nUsing the Polyglot book book.bin (only read, searched in the file)\n"
                         "Book learning OFF (a Polyglot book is only read)\n"));
    ASSERT_TRUE(e.p.start_xboard(REPLY_MS));
    const std::vector<std::string> hint = e.exchange("hint");
    ASSERT_EQ(hint.size(), 1u);
    EXPECT_EQ(book_moves.count(hint[0].substr(hint[0].find(' ') + 1)), 1u) << hint[0];
    e.exchange("post");
    e.p.send("go");
    std::vector<std::string> before;
    const std::string move = e.await_move(&before);
    ASSERT_FALSE(before.empty());
    const std::string shown = before.back();
    ASSERT_EQ(shown.rfind("0 0 0 0 (", 0), 0u) << shown;
    // Equal shares may come in either order: the set of each share is compared.
    std::multiset<std::string> want, got;
    for (const auto& [percent, san] : shares) {
        if (percent >= 1) want.insert(san + " " + std::to_string(percent) + "%");
    }
    std::istringstream items(shown.substr(9, shown.size() - 10));
    for (std::string item; std::getline(items, item, ',');) got.insert(item.substr(item.find_first_not_of(' ')));
    EXPECT_EQ(got, want) << shown;
    EXPECT_EQ(book_moves.count(san_of(board.get(), str_to_move(board.get(), move.c_str()))), 1u) << move;
    e.quit();
    EXPECT_EQ(e.p.err_text, "");
}

// A Polyglot book.bin with learning on, in either mode: the start-up report
// says learning is off; an import is refused and a lost game teaches
// nothing, said once; the file is never written (the same bytes, inode and
// time).
TEST(PolyglotEngine, LearningAndImportLeaveAPolyglotBookAlone) {
    for (const char* config : {"learn = on\n", "bookmode = disk\nlearn = on\n"}) {
        Engine e;
        write_file(e.file("book.bin"), small_polyglot_book());
        write_file(e.file("one.pgn"), "[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 1-0\n");
        const FileState before = file_state(e.file("book.bin"));
        ASSERT_TRUE(e.start(config));
        const std::string report = e.report();
        EXPECT_TRUE(contains(report,
                             "\nUsing the Polyglot book book.bin (only read, searched in the file)\n"
                             "Book learning OFF (a Polyglot book is only read)\n"))
            << config << report;
        e.p.send("readpgn one.pgn");
        bool found = false;
        e.p.wait_for("0 new positions were stored in the book.", REPLY_MS, &found);
        EXPECT_TRUE(found) << config;
        ASSERT_TRUE(e.p.start_xboard(REPLY_MS));
        EXPECT_EQ(e.exchange("bk"), (std::vector<std::string>{"Available book moves:", "  e4: 3 (75%)", "  d4: 1 (25%)",
                                                              "2 book moves were found"}))
            << config;
        lose_a_game(e);
        e.quit();
        EXPECT_EQ(e.p.err_text,
                  "The book file book.bin is a Polyglot book, which this engine only reads: games are "
                  "not added to it\n")
            << config;
        EXPECT_EQ(file_state(e.file("book.bin")), before) << config;
        for (const auto& entry : fs::directory_iterator(e.dir.path)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "book.bin" || name == "one.pgn" || name == "tovrik.conf") << name;
        }
    }
}

// A Polyglot book holds standard chess too: in Chess960 (xboard's "variant
// fischerandom", UCI's UCI_Chess960) the engine searches in the standard
// array, which the book holds, and "bk" says the book is not used; in
// standard chess the same book answers at once.
TEST(PolyglotEngine, NotUsedInChess960) {
    Engine e;
    write_file(e.file("book.bin"), small_polyglot_book());
    ASSERT_TRUE(e.start());
    ASSERT_TRUE(e.p.start_xboard(REPLY_MS));
    e.exchange("new");
    e.exchange("variant fischerandom");
    e.exchange(std::string("setboard ") + START_FEN);
    EXPECT_EQ(e.exchange("bk"), std::vector<std::string>{"The opening book is not used in Chess960"});
    e.exchange("variant normal");
    EXPECT_EQ(e.exchange("bk"), (std::vector<std::string>{"Available book moves:", "  e4: 3 (75%)", "  d4: 1 (25%)",
                                                          "2 book moves were found"}));
    e.quit();
    EXPECT_EQ(e.p.err_text, "");

    Engine uci;
    write_file(uci.file("book.bin"), small_polyglot_book());
    ASSERT_TRUE(uci.start());
    uci.p.send("uci");
    bool found = false;
    uci.p.wait_for("uciok", REPLY_MS, &found);
    ASSERT_TRUE(found);
    for (const bool chess960 : {true, false}) {
        uci.uci_exchange(std::string("setoption name UCI_Chess960 value ") + (chess960 ? "true" : "false"));
        uci.p.send("position startpos");
        uci.p.send("go wtime 2000 btime 2000");
        std::vector<std::string> before;
        std::string answer;
        while (uci.p.read_line(&answer, REPLY_MS) && answer.rfind("bestmove ", 0) != 0) before.push_back(answer);
        if (chess960) {
            EXPECT_FALSE(before.empty()) << "a book move in Chess960: " << answer;
        } else {
            EXPECT_EQ(before, std::vector<std::string>{}) << answer;   // no search
            EXPECT_TRUE(answer.rfind("bestmove e2e4", 0) == 0 || answer.rfind("bestmove d2d4", 0) == 0) << answer;
        }
    }
    uci.quit();
    EXPECT_EQ(uci.p.err_text, "");
}
