// The opening book through the built binary: the start-up lines, "bk",
// "hint", the book line of "post", book moves before a search in both book
// modes, learning after a lost game (also by two engines sharing a book),
// the console import with input typed during it, damaged, read-only and
// foreign book files, the default book of the build, and a book found
// beside the binary when the working directory has none.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "board/makemove.h"
#include "board/movegen.h"
#include "book/polyglot.h"
#include "game/game.h"
#include "notation/notation.h"
#include "support/book_files.h"
#include "support/engine_process.h"
#include "support/helpers.h"
#include "support/move_oracle.h"
#include "support/polyglot_oracle.h"
#include "support/test_tables.h"

namespace {

const int REPLY_MS = engine_limit_ms(20000);   // generous for the sanitizers, scaled for memcheck

void expect_no_failure_words(const std::string& text) {
    EXPECT_STREQ(game_ending_word(text), "") << "in:\n" << text;
}

uint64_t key_after(const std::vector<std::string>& moves, const char* fen = START_FEN) {
    Replay r(fen);
    for (const std::string& m : moves) EXPECT_TRUE(r.play(m)) << m;
    return r.key();
}

// One engine in a scratch directory (removed at the end), or in the
// directory of another engine.
struct Engine {
    EngineProcess p;
    std::string dir;
    bool owns_dir;
    int pings = 0;

    explicit Engine(const std::string& shared_dir = "")
        : dir(shared_dir.empty() ? make_temp_dir("bookengine") : shared_dir), owns_dir(shared_dir.empty()) {}
    ~Engine() {
        p.kill_now();
        if (owns_dir) remove_temp_dir(dir);
    }
    std::string file(const std::string& name) const { return dir + "/" + name; }
    bool start(const std::string& config = "", const std::string& binary = TOVRIK_BIN) {
        if (!config.empty()) write_file(file("tovrik.conf"), config);
        return p.start(dir, binary);
    }
    // The lines up to the first prompt: the start-up report.
    std::string report() {
        bool found = false;
        const std::string out = p.startup_report(REPLY_MS, &found);
        EXPECT_TRUE(found);
        return out;
    }
    bool start_xboard(const std::string& config = "") { return start(config) && p.start_xboard(REPLY_MS); }
    // Sends a command and a ping; the lines printed before the pong.
    std::vector<std::string> exchange(const std::string& command) {
        p.send(command);
        return p.lines_before_pong(&pings, REPLY_MS);
    }
    // The next "move" line's move; the other lines go to `others`.
    std::string await_move(std::vector<std::string>* others = nullptr) { return p.await_move(REPLY_MS, others); }
    // Quits and returns everything printed until the end.
    std::string quit() {
        p.send("quit");
        std::string out;
        p.read_until_exit(&out, REPLY_MS);
        EXPECT_EQ(p.wait_exit(REPLY_MS), 0);
        p.drain_stderr();
        return out;
    }
};

// Start-up report of an engine in a directory holding `book`.
struct Startup {
    std::string out, err;
};
Startup start_with_book(const std::string& book, const std::string& config) {
    Engine e;
    write_file(e.file("book.bin"), book);
    EXPECT_TRUE(e.start(config));
    Startup s;
    s.out = e.quit();
    s.err = e.p.err_text;
    return s;
}

TEST(BookEngine, StartupLinesReportTheBook) {
    const std::string book = book_bytes({{key_after({"e2e4"}), 3, 3}});
    Startup mem = start_with_book(book, "");
    EXPECT_TRUE(contains(mem.out,
                         "\nUsing \"book in memory\" book mode\nLoading opening book to memory...\n"
                         "Book learning ON\n"))
        << mem.out;
    EXPECT_EQ(mem.err, "");
    Startup disk = start_with_book(book, "bookmode = disk\nlearn = off\n");
    EXPECT_TRUE(contains(disk.out, "\nUsing \"book on disk\" book mode\nBook learning OFF\n")) << disk.out;
    EXPECT_EQ(disk.err, "");
    Startup learn = start_with_book(book, "bookmode = disk\n");
    EXPECT_EQ(learn.err, "Can't use learning in this book mode\n");
    // Disk mode bisects the file: an unsorted one is refused.
    Startup unsorted = start_with_book(book_bytes({{50, 1, 1}, {10, 1, 1}}), "bookmode = disk\nlearn = off\n");
    EXPECT_EQ(unsorted.err,
              "Can't use book file book.bin: it is no book of this engine (its records are not in key "
              "order); playing without a book\n");
    EXPECT_TRUE(contains(unsorted.out, "\nUsing \"book on disk\" book mode\nBook learning OFF\n")) << unsorted.out;
}

// A book holding only the position after 1.e4, in both modes: the engine
// plays e2e4 with its book line, lists it and hints it, then searches.
TEST(BookEngine, PlaysItsOnlyBookMoveThenSearches) {
    for (const char* config : {"", "bookmode = disk\nlearn = off\n"}) {
        Engine e;
        write_file(e.file("book.bin"), book_bytes({{key_after({"e2e4"}), 3, 3}}));
        ASSERT_TRUE(e.start_xboard(config));
        EXPECT_EQ(e.exchange("bk"),
                  (std::vector<std::string>{"Available book moves:", "  e4: 3", "1 book moves were found"}))
            << config;
        EXPECT_EQ(e.exchange("hint"), (std::vector<std::string>{"Hint: e4"})) << config;
        e.exchange("post");
        e.exchange("sd 2");
        e.p.send("go");
        std::vector<std::string> before;
        EXPECT_EQ(e.await_move(&before), "e2e4") << config;
        EXPECT_EQ(before, (std::vector<std::string>{"0 0 0 0 (e4 100%)"})) << config;
        // Out of book: the engine's next move comes from a search.
        EXPECT_EQ(e.exchange("bk"), (std::vector<std::string>{"There are no book moves for the current position"}));
        e.p.send("e7e5");
        std::vector<std::string> thinking;
        std::string reply = e.await_move(&thinking);
        Replay r;
        ASSERT_TRUE(r.play("e2e4") && r.play("e7e5"));
        EXPECT_TRUE(r.play(reply)) << reply;
        ASSERT_FALSE(thinking.empty());
        EXPECT_EQ(thinking.back().rfind("2 ", 0), 0u) << thinking.back();
        std::string out = e.quit();
        expect_no_failure_words(out + e.p.err_text);
        EXPECT_EQ(e.p.err_text, "");
    }
}

// After a book move the engine expects the reply the book itself would
// choose most often, neither a random book move nor the first move
// generated; where the book has no reply, the one a short search finds.
// Under xboard it ponders on that reply, under UCI it names it as the
// "ponder" move of its book move; in both book modes.
TEST(BookEngine, ExpectsTheLikeliestReplyAfterABookMove) {
    // The book move gives the queen away: the search takes it.
    const char* const BLUNDER = "3rk3/8/8/8/8/8/8/3Q3K w - - 0 1";
    struct Case {
        const char* fen;
        std::string book_move;
        std::vector<BookRecord> book;
        std::string reply;
    };
    const Case cases[] = {
        // Black's replies weigh 4 (c5), 1 (e5) and 0 (Nf6: never played).
        {START_FEN,
         "e2e4",
         {{key_after({"e2e4"}), 3, 3},
          {key_after({"e2e4", "c7c5"}), 4, 4},
          {key_after({"e2e4", "e7e5"}), 4, 2},
          {key_after({"e2e4", "g8f6"}), 2, 0}},
         "c7c5"},
        {BLUNDER, "h1h2", {{key_after({"h1h2"}, BLUNDER), 3, 3}}, "d8d1"},
    };
    for (const Case& c : cases) {
        std::vector<BookRecord> book = c.book;
        std::sort(book.begin(), book.end(), [](const BookRecord& a, const BookRecord& b) { return a.key < b.key; });
        for (const char* config : {"", "bookmode = disk\nlearn = off\n"}) {
            Engine xb;
            write_file(xb.file("book.bin"), book_bytes(book));
            ASSERT_TRUE(xb.start_xboard(config));
            xb.exchange(std::string("setboard ") + c.fen);
            xb.exchange("hard");
            xb.p.send("go");
            EXPECT_EQ(xb.await_move(), c.book_move) << c.fen << config;
            EXPECT_EQ(xb.p.wait_for("# pondering on ", REPLY_MS), "# pondering on " + c.reply) << c.fen << config;
            expect_no_failure_words(xb.quit() + xb.p.err_text);

            Engine uci;
            write_file(uci.file("book.bin"), book_bytes(book));
            ASSERT_TRUE(uci.start(config));
            uci.p.send("uci");
            bool found = false;
            uci.p.wait_for("uciok", REPLY_MS, &found);
            ASSERT_TRUE(found);
            uci.p.send(std::string("position fen ") + c.fen);
            uci.p.send("go wtime 60000 btime 60000");
            EXPECT_EQ(uci.p.wait_for("bestmove", REPLY_MS), "bestmove " + c.book_move + " ponder " + c.reply)
                << c.fen << config;
            uci.quit();
            EXPECT_EQ(uci.p.err_text, "") << c.fen << config;
        }
    }
}

// The book holds standard games: in Chess960 (xboard's "variant
// fischerandom", UCI's UCI_Chess960) the engine searches from the standard
// array where the book has a move, "bk" says the book is not used, and a
// lost game teaches the book nothing. The same book plays e2e4 in standard
// chess before and after.
TEST(BookEngine, NotUsedInChess960) {
    const std::string book = book_bytes({{key_after({"e2e4"}), 3, 3}});
    Engine xb;
    write_file(xb.file("book.bin"), book);
    ASSERT_TRUE(xb.start_xboard());
    xb.exchange("post");
    xb.exchange("sd 2");
    xb.exchange("new");
    xb.p.send("go");
    EXPECT_EQ(xb.await_move(), "e2e4");
    xb.exchange("new");
    xb.exchange("variant fischerandom");
    xb.exchange(std::string("setboard ") + START_FEN);
    EXPECT_EQ(xb.exchange("bk"), std::vector<std::string>{"The opening book is not used in Chess960"});
    xb.p.send("go");
    std::vector<std::string> before;
    const std::string searched = xb.await_move(&before);
    EXPECT_FALSE(searched.empty());
    ASSERT_FALSE(before.empty());
    for (const std::string& line : before) EXPECT_FALSE(contains(line, "(e4 100%)")) << line;
    // The engine played White and lost.
    EXPECT_EQ(xb.exchange("result 0-1 {Black mates}"), std::vector<std::string>{});
    xb.exchange("new");
    EXPECT_EQ(xb.exchange("bk"),
              (std::vector<std::string>{"Available book moves:", "  e4: 3", "1 book moves were found"}));
    expect_no_failure_words(xb.quit() + xb.p.err_text);
    EXPECT_EQ(read_file(xb.file("book.bin")), book);

    Engine uci;
    write_file(uci.file("book.bin"), book);
    ASSERT_TRUE(uci.start());
    uci.p.send("uci");
    bool found = false;
    uci.p.wait_for("uciok", REPLY_MS, &found);
    ASSERT_TRUE(found);
    for (const bool chess960 : {true, false}) {
        uci.p.send(std::string("setoption name UCI_Chess960 value ") + (chess960 ? "true" : "false"));
        uci.p.send("position startpos");
        uci.p.send("go wtime 2000 btime 2000");
        std::vector<std::string> infos;
        std::string line;
        while (uci.p.read_line(&line, REPLY_MS) && line.rfind("bestmove", 0) != 0) infos.push_back(line);
        if (chess960) {
            EXPECT_FALSE(infos.empty()) << "a book move in Chess960: " << line;
        } else {
            EXPECT_EQ(line.rfind("bestmove e2e4", 0), 0u) << line;
            EXPECT_EQ(infos, std::vector<std::string>{});
        }
    }
    uci.quit();
    EXPECT_EQ(uci.p.err_text, "");
    EXPECT_EQ(read_file(uci.file("book.bin")), book);
}

// Book moves serve game play only. A UCI "go" with the engine's clock may
// answer from the book; an analysis ("infinite", "ponder") and a search with
// limits of its own (movetime, depth, nodes, mate, searchmoves) always
// search and show their scores, as does xboard's analyze mode. Analysing
// interfaces ask for a fixed time and showed nothing in book positions. A
// limit given is given whatever its value: a depth of 64, the depth searched
// to when none is given, once counted as none.
TEST(BookEngine, AnalysisSearchesAndOnlyGamePlayTakesTheBook) {
    // The book move gives the queen away: a search never plays it.
    const char* const BLUNDER = "3rk3/8/8/8/8/8/8/3Q3K w - - 0 1";
    const std::string BOOK_MOVE = "h1h2";
    const std::vector<BookRecord> book = {{key_after({BOOK_MOVE}, BLUNDER), 3, 3}};
    struct Case {
        const char* go;
        bool needs_stop;   // ends only on "stop"
        bool from_book;
    };
    const Case cases[] = {
        // clang-format off
        {"go movetime 300", false, false},
        {"go depth 3", false, false},
        {"go nodes 20000", false, false},
        {"go mate 3 wtime 10000 btime 10000", false, false},
        {"go searchmoves d1d8 h1h2 wtime 10000 btime 10000", false, false},
        {"go wtime 60000 btime 60000 depth 64", false, false},
        {"go wtime 60000 btime 60000 depth 63", false, false},
        {"go depth 0 wtime 10000 btime 10000", false, false},
        {"go wtime 10000 btime 10000 nodes 30000", false, false},
        {"go wtime 10000 btime 10000 movetime 300", false, false},
        {"go infinite", true, false},
        {"go ponder wtime 10000 btime 10000", true, false},
        {"go wtime 10000 btime 10000", false, true},
        {"go wtime 10000 btime 10000 winc 100 binc 100 movestogo 20", false, true},
        // clang-format on
    };
    Engine uci;
    write_file(uci.file("book.bin"), book_bytes(book));
    ASSERT_TRUE(uci.start());
    uci.p.send("uci");
    bool found = false;
    uci.p.wait_for("uciok", REPLY_MS, &found);
    ASSERT_TRUE(found);
    for (const Case& c : cases) {
        uci.p.send(std::string("position fen ") + BLUNDER);
        uci.p.send(c.go);
        std::vector<std::string> scored;
        std::string line;
        while (uci.p.read_line(&line, REPLY_MS) && line.rfind("bestmove", 0) != 0) {
            if (line.find(" score ") == std::string::npos) continue;
            if (c.needs_stop && scored.empty()) uci.p.send("stop");
            scored.push_back(line);
        }
        ASSERT_EQ(line.rfind("bestmove ", 0), 0u) << c.go << ": " << line;
        const std::string best = words(line)[1];
        if (c.from_book) {
            EXPECT_EQ(best, BOOK_MOVE) << c.go;
            EXPECT_TRUE(scored.empty()) << c.go << ": " << scored.front();
        } else {
            EXPECT_NE(best, BOOK_MOVE) << c.go;
            EXPECT_FALSE(scored.empty()) << c.go;
        }
    }
    uci.quit();
    EXPECT_EQ(uci.p.err_text, "");

    // The default book in the start position: a fixed time searches, a
    // clock plays from the book.
    Engine start;
    write_file(start.file("book.bin"), read_file(TOVRIK_DEFAULT_BOOK));
    ASSERT_TRUE(start.start());
    start.p.send("uci");
    start.p.wait_for("uciok", REPLY_MS, &found);
    ASSERT_TRUE(found);
    for (const bool timed : {true, false}) {
        start.p.send("position startpos");
        start.p.send(timed ? "go movetime 300" : "go wtime 10000 btime 10000");
        int scored = 0;
        std::string line;
        while (start.p.read_line(&line, REPLY_MS) && line.rfind("bestmove", 0) != 0) {
            if (line.find(" score ") != std::string::npos) scored++;
        }
        ASSERT_EQ(line.rfind("bestmove ", 0), 0u) << line;
        Replay r;
        EXPECT_TRUE(r.play(words(line)[1])) << line;
        EXPECT_EQ(scored > 0, timed) << line;
    }
    start.quit();
    EXPECT_EQ(start.p.err_text, "");

    // xboard: analyze mode searches the book position, a game takes the book.
    Engine xb;
    write_file(xb.file("book.bin"), book_bytes(book));
    ASSERT_TRUE(xb.start_xboard());
    xb.exchange("post");
    xb.exchange(std::string("setboard ") + BLUNDER);
    xb.p.send("analyze");
    int depth = 0, score = 0;
    std::string thinking;
    while (xb.p.read_line(&thinking, REPLY_MS) && std::sscanf(thinking.c_str(), "%d %d", &depth, &score) != 2) {
    }
    EXPECT_GE(depth, 2) << thinking;
    EXPECT_EQ(thinking.find("0 0 0 0 ("), std::string::npos) << thinking;
    xb.p.send("exit");
    xb.exchange(std::string("setboard ") + BLUNDER);
    xb.p.send("go");
    std::vector<std::string> before;
    EXPECT_EQ(xb.await_move(&before), BOOK_MOVE);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.back().rfind("0 0 0 0 (", 0), 0u) << before.back();
    expect_no_failure_words(xb.quit() + xb.p.err_text);
}

// Learning after a game the engine lost as Black: the positions of the game
// enter the book with White's moves credited; a drawn or won game, or
// learning switched off (in tovrik.conf or by the interface's option),
// changes nothing. The interface's "Book File" names the file learnt into.
TEST(BookEngine, LearnsFromALostGameOnly) {
    struct Case {
        const char* config;
        const char* option;   // an xboard option command before the game, or ""
        std::vector<std::string> option_reply;
        const char* result;
        const char* learnt_into;   // the book file written, or null
    } cases[] = {
        {"", "", {}, "1-0 {White mates}", "book.bin"},
        {"", "", {}, "1/2-1/2 {Draw}", nullptr},
        {"", "", {}, "0-1 {Black wins}", nullptr},
        {"learn = off\n", "", {}, "1-0 {White mates}", nullptr},
        {"", "option Book Learning=0", {}, "1-0 {White mates}", nullptr},
        {"learn = off\n", "option Book Learning=1", {}, "1-0 {White mates}", "book.bin"},
        {"bookmode = off\n",
         "option Book Learning=1",
         {"tellusererror Book learning needs the book in memory"},
         "1-0 {White mates}",
         nullptr},
        {"",
         "option Book File=lost.bin",
         {"# No opening book in lost.bin: the book is empty"},
         "1-0 {White mates}",
         "lost.bin"},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.config) + c.option + " " + c.result;
        Engine e;
        ASSERT_TRUE(e.start_xboard(c.config));
        if (c.option[0] != '\0') {
            EXPECT_EQ(e.exchange(c.option), c.option_reply) << what;
        }
        e.exchange("new");
        e.exchange("sd 1");
        std::vector<std::string> moves;
        for (const char* white : {"e2e4", "d2d4"}) {
            e.p.send(white);
            moves.push_back(white);
            std::string reply = e.await_move();
            ASSERT_FALSE(reply.empty());
            moves.push_back(reply);
        }
        std::vector<std::string> said = e.exchange(std::string("result ") + c.result);
        EXPECT_EQ(said, c.learnt_into != nullptr ? std::vector<std::string>{"Creating a new opening book..."}
                                                 : std::vector<std::string>{})
            << what;
        e.quit();
        for (const char* name : {"book.bin", "lost.bin"}) {
            if (c.learnt_into == nullptr || std::strcmp(name, c.learnt_into) != 0) {
                EXPECT_FALSE(std::filesystem::exists(e.file(name))) << what << ": " << name;
            }
        }
        if (c.learnt_into == nullptr) continue;
        // Records 1 to ply - 1: the position after the last move is not taught.
        std::map<uint64_t, std::pair<int, int>> want;
        Replay r;
        for (size_t i = 0; i + 1 < moves.size(); i++) {
            ASSERT_TRUE(r.play(moves[i]));
            want[r.key()] = {1, i % 2 == 0 ? 1 : 0};
        }
        EXPECT_EQ(book_counts(read_file(e.file(c.learnt_into))), want) << what;
    }
}

// The engine, playing Black, answers each of White's moves and loses: the
// moves of the game, which "result 1-0" ends (the engine's answer to it is
// in *said).
std::vector<std::string> lose_as_black(Engine& e, const std::vector<std::string>& whites,
                                       std::vector<std::string>* said = nullptr) {
    e.exchange("new");
    e.exchange("sd 1");
    std::vector<std::string> moves;
    for (const std::string& white : whites) {
        e.p.send(white);
        moves.push_back(white);
        const std::string reply = e.await_move();
        EXPECT_FALSE(reply.empty()) << "after " << white;
        moves.push_back(reply);
    }
    std::vector<std::string> answer = e.exchange("result 1-0 {White mates}");
    if (said != nullptr) *said = answer;
    return moves;
}

// What learning from a lost game adds to the book (White won): the
// positions of records 1 to ply - 1.
void add_lost_game(std::map<uint64_t, std::pair<int, int>>* book, const std::vector<std::string>& moves) {
    Replay r;
    for (size_t i = 0; i + 1 < moves.size(); i++) {
        ASSERT_TRUE(r.play(moves[i])) << moves[i];
        std::pair<int, int>& counts = (*book)[r.key()];
        counts.first++;
        counts.second += i % 2 == 0 ? 1 : 0;
    }
}

// Two engines in one working directory (two interfaces, or a tournament
// manager running two copies) load the same book and each loses its own
// game; whichever exits last must keep what the other saved.
TEST(BookEngine, TwoEnginesInOneDirectoryKeepBothGames) {
    Engine first;
    Engine second(first.dir);
    const std::string book = book_bytes({{5, 4, 1}, {key_after({"e2e4"}), 3, 3}});
    write_file(first.file("book.bin"), book);
    ASSERT_TRUE(first.start_xboard());
    ASSERT_TRUE(second.start_xboard());
    const std::vector<std::string> game1 = lose_as_black(first, {"e2e4", "d2d4"});
    const std::vector<std::string> game2 = lose_as_black(second, {"e2e4", "g1f3", "f1c4"});
    first.quit();
    second.quit();
    EXPECT_EQ(first.p.err_text + second.p.err_text, "");

    std::map<uint64_t, std::pair<int, int>> want = book_counts(book);
    add_lost_game(&want, game1);
    add_lost_game(&want, game2);
    // Both games passed 1.e4: it counts each.
    EXPECT_EQ(want[key_after({"e2e4"})], std::make_pair(5, 5));
    EXPECT_EQ(book_counts(read_file(first.file("book.bin"))), want);
    EXPECT_EQ(read_file(first.file("book.bin")).size(), 12 * want.size());
}

// A read-only book (the usual way to say "do not learn") is played from but
// never replaced, also when the engine runs as root, which may write any
// file; the engine says so once. An import into it, which could never be
// saved, is refused before the work.
TEST(BookEngine, ReadOnlyBookIsPlayedButNotSaved) {
    Engine e;
    const std::string book = book_bytes({{key_after({"e2e4"}), 3, 3}});
    write_file(e.file("book.bin"), book);
    write_file(e.file("one.pgn"), "[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 1-0\n");
    ASSERT_EQ(chmod(e.file("book.bin").c_str(), 0444), 0);
    struct stat before;
    ASSERT_EQ(stat(e.file("book.bin").c_str(), &before), 0);
    // An import at the console, then two lost games.
    ASSERT_TRUE(e.start());
    e.p.send("readpgn one.pgn");
    bool found = false;
    e.p.wait_for("0 new positions were stored in the book.", REPLY_MS, &found);
    EXPECT_TRUE(found);
    for (const std::string& line : e.p.lines) EXPECT_FALSE(contains(line, "Reading PGN file")) << line;
    ASSERT_TRUE(e.p.start_xboard(REPLY_MS));
    EXPECT_EQ(e.exchange("bk"),
              (std::vector<std::string>{"Available book moves:", "  e4: 3", "1 book moves were found"}));
    lose_as_black(e, {"d2d4", "c2c4"});
    lose_as_black(e, {"g1f3", "g2g3"});
    std::string out = e.quit();
    EXPECT_EQ(e.p.err_text,
              "The book file book.bin is read-only: changes to the book are not saved\n"
              "Can't import into book file book.bin: it is read-only\n");
    expect_no_failure_words(out + e.p.err_text);
    struct stat after;
    ASSERT_EQ(stat(e.file("book.bin").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0444u);
    EXPECT_EQ(read_file(e.file("book.bin")), book);
}

enum class Put { DIRECTORY, PIPE, BYTES, SPARSE };

// A sparse file of zeros, not written: 4 GB.
constexpr off_t SPARSE_BYTES = off_t{4} << 30;

// What stands where the book should be: its bytes, or what it is (a sparse
// file by its size, its inode and its time, as it is far too large to read).
std::string book_state(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "<none>";
    if (S_ISDIR(st.st_mode)) return "<directory>";
    if (S_ISFIFO(st.st_mode)) return "<pipe>";
    if (st.st_size >= SPARSE_BYTES) {
        char state[128];
        std::snprintf(state, sizeof state, "<%lld bytes, inode %llu, time %lld.%09ld>", (long long)st.st_size,
                      (unsigned long long)st.st_ino, (long long)st.st_mtim.tv_sec, (long)st.st_mtim.tv_nsec);
        return state;
    }
    return read_file(path);
}

// Where the book should be stands something that is no book of the engine:
// a directory (which aborted the engine), a pipe (which kept it from
// starting), another program's book (which it took for its own and, after a
// lost game, wrote over), a file of zeros or a sparse one (which it took for
// a Polyglot book). The engine says so, plays without a book in
// either mode, and nothing it does writes over the file: neither learning
// from a lost game, nor an import, nor the exit.
TEST(BookEngine, FilesThatAreNoBooksAreLeftAlone) {
    const char* const NOT_OURS = "it is no book of this engine";
    struct Case {
        const char* name;
        Put put;
        std::string bytes;
        std::string why;
    } cases[] = {
        // clang-format off
        {"directory", Put::DIRECTORY, "", "it is a directory"},
        {"pipe", Put::PIPE, "", "it is not a regular file"},
        // clang-format on
        {"16-byte records of random moves", Put::BYTES, polyglot_book(1000),
         std::string(NOT_OURS) + " (its size is no whole number of records)"},
        {"16-byte records of random moves, a 48-byte multiple", Put::BYTES, polyglot_book(300),
         std::string(NOT_OURS) + " (its records are not in key order)"},
        // Zeros came through as a Polyglot book.
        {"zeros, a 48-byte multiple", Put::BYTES, std::string(4800, '\0'), "it holds no book (it begins with zeros)"},
        {"a sparse 4 GB of zeros", Put::SPARSE, "", "it holds no book (it begins with zeros)"},
    };
    for (const Case& c : cases) {
        for (const char* config : {"", "bookmode = disk\n"}) {
            Engine e;
            const std::string path = e.file("book.bin");
            switch (c.put) {
            case Put::DIRECTORY: ASSERT_TRUE(std::filesystem::create_directory(path)); break;
            case Put::PIPE: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
            case Put::BYTES: write_file(path, c.bytes); break;
            case Put::SPARSE:
                write_file(path, "");
                ASSERT_EQ(truncate(path.c_str(), SPARSE_BYTES), 0);
                break;
            }
            const std::string before = book_state(path);
            write_file(e.file("one.pgn"), "[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 1-0\n");

            // Start-up and an import at the console, then a lost game.
            ASSERT_TRUE(e.start(config)) << c.name;
            e.p.send("readpgn one.pgn");
            bool found = false;
            e.p.wait_for("0 new positions were stored in the book.", REPLY_MS, &found);
            ASSERT_TRUE(found) << c.name << config;
            std::string out;
            for (const std::string& line : e.p.lines) out += line + "\n";
            EXPECT_TRUE(contains(out, "\nBook learning OFF\n")) << out;
            ASSERT_TRUE(e.p.start_xboard(REPLY_MS));
            EXPECT_EQ(e.exchange("bk"), std::vector<std::string>{"Opening book is disabled"}) << c.name;
            std::vector<std::string> said;
            lose_as_black(e, {"e2e4", "d2d4"}, &said);
            EXPECT_EQ(said, std::vector<std::string>{}) << c.name;
            out += e.quit();
            EXPECT_EQ(e.p.err_text, "Can't use book file book.bin: " + c.why +
                                        "; playing without a book\n"
                                        "Can't import into book file book.bin: " +
                                        c.why + "\n")
                << c.name << config;
            expect_no_failure_words(out + e.p.err_text);
            EXPECT_EQ(book_state(path), before) << c.name << config;
        }
    }
}

// An import is kept, or refused before the work with the reason. With no
// book anywhere, "readpgn" and "readpgnlist" create the book the book file
// name gives (book.bin in the working directory, or a file in another
// directory), and a restart in that directory plays from it; a working
// directory or a book directory that takes no new file refuses the import
// at once, and nothing is written.
TEST(BookEngine, ImportIsKeptOrRefusedWithTheReason) {
    struct Case {
        const char* what;
        std::string config;
        std::string command;
        bool read_only_dir;   // the directory of the book (the working directory or books/)
        std::string book;     // where the book is saved
        std::string err;
    };
    const Case cases[] = {
        {"readpgn", "", "readpgn one.pgn", false, "book.bin", ""},
        {"readpgnlist", "", "readpgnlist games.lst", false, "book.bin", ""},
        {"readpgn, disk mode", "bookmode = disk\nlearn = off\n", "readpgn one.pgn", false, "book.bin", ""},
        {"readpgn into another directory", "book_file = books/mine.bin\n", "readpgn one.pgn", false, "books/mine.bin",
         ""},
        {"readpgn, a read-only working directory", "", "readpgn one.pgn", true, "book.bin",
         "Can't import into book file book.bin: the working directory is read-only\n"},
        {"readpgnlist, a read-only working directory", "", "readpgnlist games.lst", true, "book.bin",
         "Can't import into book file book.bin: the working directory is read-only\n"},
        {"readpgn, a read-only book directory", "book_file = books/mine.bin\n", "readpgn one.pgn", true,
         "books/mine.bin", "Can't import into book file books/mine.bin: its directory books is read-only\n"},
    };
    for (const Case& c : cases) {
        Engine e;
        std::filesystem::create_directory(e.file("books"));
        write_file(e.file("one.pgn"), "[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 1-0\n");
        write_file(e.file("games.lst"), "one.pgn\none.pgn\n");
        if (!c.config.empty()) write_file(e.file("tovrik.conf"), c.config);
        const std::string book_dir = std::filesystem::path(e.file(c.book)).parent_path().string();
        if (c.read_only_dir) {
            ASSERT_EQ(chmod(book_dir.c_str(), 0555), 0);
        }
        ASSERT_TRUE(e.start()) << c.what;
        e.p.send(c.command);
        bool found = false;
        const std::string summary = e.p.wait_for("new positions were stored in the book.", REPLY_MS, &found);
        ASSERT_TRUE(found) << c.what;
        EXPECT_EQ(summary, c.err.empty() ? "3 new positions were stored in the book."
                                         : "0 new positions were stored in the book.")
            << c.what;
        bool read = false;
        for (const std::string& line : e.p.lines) read |= contains(line, "Reading PGN file");
        EXPECT_EQ(read, c.err.empty()) << c.what;
        const std::string out = e.quit();
        expect_no_failure_words(out + e.p.err_text);
        EXPECT_EQ(e.p.err_text, c.err) << c.what;
        EXPECT_EQ(std::filesystem::exists(e.file(c.book)), c.err.empty()) << c.what;
        chmod(book_dir.c_str(), 0755);
        if (!c.err.empty()) {
            EXPECT_EQ(std::filesystem::directory_iterator(e.file("books")) == std::filesystem::directory_iterator(),
                      true)
                << c.what;
            continue;
        }
        // A restart in the same directory plays from the book the import made.
        e.p.close_input();
        ASSERT_TRUE(e.start()) << c.what;
        ASSERT_TRUE(e.p.start_xboard(REPLY_MS));
        // The list names the file twice.
        const std::string e4 = contains(c.command, "readpgnlist") ? "  e4: 2" : "  e4: 1";
        EXPECT_EQ(e.exchange("bk"), (std::vector<std::string>{"Available book moves:", e4, "1 book moves were found"}))
            << c.what;
        e.quit();
    }
}

// The keys the import stores are the keys "printkey" shows.
TEST(BookEngine, ImportedKeysArePositionKeys) {
    Engine e;
    write_file(e.file("one.pgn"), "[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 1-0\n");
    ASSERT_TRUE(e.start());
    e.p.send("readpgn one.pgn");
    bool found = false;
    e.p.wait_for("3 new positions were stored in the book.", REPLY_MS, &found);
    ASSERT_TRUE(found);
    std::vector<uint64_t> shown;
    e.p.send("force");
    for (const char* m : {"e2e4", "e7e5", "g1f3"}) {
        e.p.send(m);
        e.p.send("printkey");
        std::string line = e.p.wait_for("Hash key: ", REPLY_MS, &found);
        ASSERT_TRUE(found);
        shown.push_back(std::stoull(line.substr(line.find("Hash key: ") + 10)));
    }
    e.quit();
    std::map<uint64_t, std::pair<int, int>> book = book_counts(read_file(e.file("book.bin")));
    EXPECT_EQ(book,
              (std::map<uint64_t, std::pair<int, int>>{{shown[0], {1, 1}}, {shown[1], {1, 0}}, {shown[2], {1, 1}}}));
    EXPECT_EQ(shown[0], key_after({"e2e4"}));
}

TEST(BookEngine, UnchangedBookIsNotRewritten) {
    Engine e;
    const std::string book = book_bytes({{key_after({"e2e4"}), 3, 3}});
    write_file(e.file("book.bin"), book);
    utimbuf old_times{1000000000, 1000000000};
    ASSERT_EQ(utime(e.file("book.bin").c_str(), &old_times), 0);
    struct stat before;
    ASSERT_EQ(stat(e.file("book.bin").c_str(), &before), 0);
    ASSERT_TRUE(e.start());
    e.p.send("bk");
    e.quit();
    struct stat after;
    ASSERT_EQ(stat(e.file("book.bin").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
    EXPECT_EQ(read_file(e.file("book.bin")), book);
}

// Input during an import. A command already waiting when it starts follows
// it: "readpgn" with "quit" behind it imports the whole file, then saves
// the book. A line arriving meanwhile reaches it: "ping" is answered and
// the import goes on, "quit" cuts it short and saves the positions read so
// far. A list naming the same file many times keeps the import running long
// enough to be talked to; each file's import begins with its "Reading" line.
TEST(BookEngine, InputDuringAnImport) {
    const std::string games = read_file(TOVRIK_SOURCE_DIR "/data/pgn/games_fischer.pgn");
    auto list_of = [](int copies) {
        std::string list;
        for (int i = 0; i < copies; i++) list += "games.pgn\n";
        return list;
    };
    auto count = [](const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
        return n;
    };
    {
        Engine e;
        write_file(e.file("games.pgn"), games);
        ASSERT_TRUE(e.start());
        e.p.send("readpgn games.pgn\nquit");
        std::string out;
        e.p.read_until_exit(&out, REPLY_MS);
        EXPECT_EQ(e.p.wait_exit(REPLY_MS), 0);
        EXPECT_TRUE(contains(out, "100% [")) << out;
        EXPECT_FALSE(contains(out, "cancelled")) << out;
        const size_t at = out.find(" new positions were stored in the book.");
        ASSERT_NE(at, std::string::npos) << out;
        const size_t stored = std::stoul(out.substr(out.rfind('\n', at) + 1));
        EXPECT_GT(stored, 1000u);
        EXPECT_EQ(read_file(e.file("book.bin")).size(), stored * 12);
    }
    {
        Engine e;
        write_file(e.file("games.pgn"), games);
        write_file(e.file("list.txt"), list_of(400));
        ASSERT_TRUE(e.start());
        e.p.send("readpgnlist list.txt");
        bool found = false;
        e.p.wait_for("Reading PGN file games.pgn...", REPLY_MS, &found);
        ASSERT_TRUE(found);
        e.p.send("quit");
        std::string out;
        e.p.read_until_exit(&out, REPLY_MS);
        EXPECT_EQ(e.p.wait_exit(REPLY_MS), 0);
        EXPECT_TRUE(contains(out, "\nPGN import cancelled by user\nPGN file(s) read in ")) << out;
        EXPECT_LT(count(out, "Reading PGN file") + 1, 400) << out;
        const size_t saved = read_file(e.file("book.bin")).size();
        EXPECT_GT(saved, 0u);
        EXPECT_EQ(saved % 12, 0u);
    }
    {
        Engine e;
        write_file(e.file("games.pgn"), games);
        write_file(e.file("list.txt"), list_of(100));
        ASSERT_TRUE(e.start());
        e.p.send("readpgnlist list.txt");
        bool found = false;
        e.p.wait_for("Reading PGN file games.pgn...", REPLY_MS, &found);
        ASSERT_TRUE(found);
        e.p.send("ping 5");
        e.p.wait_for("new positions were stored in the book.", 3 * REPLY_MS, &found);
        ASSERT_TRUE(found);
        std::string out;
        for (const std::string& l : e.p.lines) out += l + "\n";
        EXPECT_TRUE(contains(out, "pong 5\n")) << out;
        EXPECT_EQ(count(out, "Reading PGN file"), 100) << out;
        EXPECT_FALSE(contains(out, "cancelled")) << out;
        e.quit();
    }
}

TEST(BookEngine, ImportErrorsInOwnWords) {
    Engine e;
    ASSERT_TRUE(e.start());
    e.p.send("readpgn missing.pgn");
    e.p.send("readpgnlist missing.lst");
    e.p.send("readpgn .");
    std::string out = e.quit();
    EXPECT_EQ(e.p.err_text,
              "Can't open PGN file missing.pgn: there is no such file\n"
              "Can't open file missing.lst: there is no such file\n"
              "Can't read PGN file .: it is a directory\n");
    expect_no_failure_words(out + e.p.err_text);
}

// Damaged book files never stop the engine or make it play an illegal move.
TEST(BookEngine, DamagedBookFiles) {
    std::mt19937 rng(3);
    std::string noise;
    for (int i = 0; i < 12 * 5000 + 7; i++) noise.push_back((char)rng());
    const std::string real = book_bytes({{key_after({"d2d4"}), 2, 2}, {key_after({"e2e4"}), 9, 0}});
    struct Case {
        std::string book;
        const char* config;
    } cases[] = {
        {noise, ""},
        {noise + real, "bookmode = disk\nlearn = off\n"},
        {real + "12345", "bookmode = disk\nlearn = off\n"},
        {real.substr(0, 25), ""},
        {book_bytes({{key_after({"e2e4"}), 0, 40}}), ""},   // no games: scores 0
        {"", ""},
        {"", "bookmode = disk\nlearn = off\n"},
    };
    for (const Case& c : cases) {
        Engine e;
        write_file(e.file("book.bin"), c.book);
        ASSERT_TRUE(e.start_xboard(c.config));
        e.exchange("sd 1");
        e.exchange("bk");
        e.p.send("go");
        std::string move = e.await_move();
        Replay r;
        EXPECT_TRUE(r.play(move)) << move;
        e.exchange("hint");
        std::string out = e.quit();
        expect_no_failure_words(out + e.p.err_text);
    }
}

// The book the build imports from data/pgn: sorted whole records, and an
// engine started beside it opens from the book in both modes.
TEST(BookEngine, DefaultBook) {
    const std::string book = read_file(TOVRIK_DEFAULT_BOOK);
    ASSERT_EQ(book.size() % 12, 0u);
    const std::map<uint64_t, std::pair<int, int>> recs = book_counts(book);
    EXPECT_EQ(recs.size() * 12, book.size());   // no key twice
    EXPECT_GT(recs.size(), 10000u);
    uint64_t last = 0;
    for (size_t at = 0; at < book.size(); at += 12) {
        uint64_t key = 0;
        for (int i = 7; i >= 0; i--) key = key << 8 | (unsigned char)book[at + i];
        if (at > 0) {
            EXPECT_GT(key, last);
        }
        last = key;
    }
    EXPECT_EQ(recs.at(key_after({"e2e4"})).first > 100, true);

    for (int game = 0; game < 4; game++) {
        Engine e;
        write_file(e.file("book.bin"), book);
        ASSERT_TRUE(e.start_xboard(game % 2 ? "bookmode = disk\nlearn = off\n" : ""));
        e.exchange("new");
        e.exchange("sd 1");
        e.exchange("post");
        // Engine as White: its first moves are book moves, each shown with
        // its book line.
        e.p.send("go");
        Replay r;
        std::vector<std::string> before;
        std::string move = e.await_move(&before);
        ASSERT_TRUE(r.play(move)) << move;
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(before.back().rfind("0 0 0 0 (", 0), 0u) << before.back();
        e.quit();
    }
}

// The engine playing both sides from the default book: every move it
// makes is legal by an independent move generator, and it leaves the book
// for a search once the book has nothing.
TEST(BookEngine, BookLineIsLegal) {
    Engine e;
    write_file(e.file("book.bin"), read_file(TOVRIK_DEFAULT_BOOK));
    ASSERT_TRUE(e.start_xboard());
    e.exchange("new");
    e.exchange("sd 1");
    e.exchange("post");
    MoveOracle oracle;
    const bool have_oracle = oracle.start();
    std::vector<std::string> moves;
    bool searched = false;
    Replay r;
    for (int ply = 0; ply < 30 && !searched; ply++) {
        e.p.send("go");
        std::vector<std::string> before;
        std::string move = e.await_move(&before);
        ASSERT_FALSE(move.empty());
        // A book move shows its book line.
        searched = before.empty() || before.back().rfind("0 0 0 0 (", 0) != 0;
        const std::set<std::string> legal = have_oracle ? oracle.legal(START_FEN, moves) : std::set<std::string>{};
        if (!legal.empty()) {
            EXPECT_EQ(legal.count(move), 1u) << move << " after " << moves.size();
        }
        ASSERT_TRUE(r.play(move)) << move;
        moves.push_back(move);
        e.exchange("force");
    }
    EXPECT_TRUE(searched);
    EXPECT_GE(moves.size(), 2u);
    e.quit();
}

// A scratch install: the engine's binary in DIR/bin with a book beside it,
// started in an empty working directory, finds that book, names it in the
// start-up report and plays from it, in either mode and in either format.
// It learns nothing into it, and the book beside the binary is never
// written. An import ("readpgn", "readpgnlist") goes into a new book in the
// working directory that starts as a copy of it, which the next start in
// that directory finds, with the imported moves; a Polyglot book there
// refuses the import. A book in the working directory comes first and
// learns and imports as always.
TEST(BookEngine, BookBesideTheBinaryOfAScratchInstall) {
    TempDir scratch("install-layout");
    const std::string& root = scratch.path;
    const std::string bin = root + "/bin", binary = bin + "/tovrik", beside = bin + "/book.bin";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(TOVRIK_BIN, binary);
    const std::string own = book_bytes({{key_after({"e2e4"}), 3, 3}});
    const std::string polyglot = polyglot_oracle::polyglot_bytes({{{}, "e2e4", 3}, {{}, "d2d4", 1}});
    const std::vector<std::string> own_bk = {"Available book moves:", "  e4: 3", "1 book moves were found"};
    // What a restart in the working directory finds after the import.
    const std::vector<std::string> imported_bk = {"Available book moves:", "  e4: 4", "1 book moves were found"};
    const std::string import = "readpgn one.pgn", import_list = "readpgnlist games.lst";
    struct Case {
        const char* what;
        std::string book;   // beside the binary
        std::string config;
        bool own_book_in_work;   // a book of ours in the working directory too
        std::string report;      // in the start-up report
        std::vector<std::string> bk;
        std::string import;   // the console command
        std::string said;     // on standard error by the import
        bool kept;            // the import is in a book of the working directory
    };
    const Case cases[] = {
        {"our book, in memory", own, "", false,
         "\nUsing \"book in memory\" book mode\nLoading opening book to memory: " + beside +
             "\nBook learning OFF (the book is not in the working directory)\n",
         own_bk, import, "", true},
        {"our book, on disk", own, "bookmode = disk\nlearn = off\n", false,
         "\nUsing \"book on disk\" book mode\nSearching the opening book on disk: " + beside + "\nBook learning OFF\n",
         own_bk, import_list, "", true},
        {"a Polyglot book",
         polyglot,
         "",
         false,
         "\nUsing the Polyglot book " + beside +
             " (only read, searched in the file)\n"
             "Book learning OFF (a Polyglot book is only read)\n",
         {"Available book moves:", "  e4: 3 (75%)", "  d4: 1 (25%)", "2 book moves were found"},
         import,
         "The book file " + beside + " is a Polyglot book, which this engine only reads: games are not added to it\n",
         false},
        {"the working directory's book first", polyglot, "", true,
         "\nUsing \"book in memory\" book mode\nLoading opening book to memory...\nBook learning ON\n", own_bk,
         import_list, "", true},
    };
    for (const Case& c : cases) {
        write_file(beside, c.book);
        const FileState before = file_state(beside);
        Engine e;
        if (c.own_book_in_work) write_file(e.file("book.bin"), own);
        write_file(e.file("one.pgn"), "[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 1-0\n");
        write_file(e.file("games.lst"), "one.pgn\n");
        ASSERT_TRUE(e.start(c.config, binary)) << c.what;
        const std::string report = e.report();
        EXPECT_TRUE(contains(report, c.report)) << c.what << "\n" << report;
        ASSERT_TRUE(e.p.start_xboard(REPLY_MS));
        EXPECT_EQ(e.exchange("bk"), c.bk) << c.what;
        lose_as_black(e, {"d2d4", "c2c4"});
        e.quit();
        EXPECT_EQ(std::filesystem::exists(e.file("book.bin")), c.own_book_in_work) << c.what;
        const std::string learnt = read_file(e.file("book.bin"));

        // The import at the console, in a second run.
        e.p.close_input();
        ASSERT_TRUE(e.start("", binary)) << c.what;
        e.p.send(c.import);
        bool found = false;
        e.p.wait_for("new positions were stored in the book.", REPLY_MS, &found);
        EXPECT_TRUE(found) << c.what;
        std::string out = e.quit();
        expect_no_failure_words(out + e.p.err_text);
        EXPECT_EQ(e.p.err_text, c.said) << c.what;
        EXPECT_EQ(file_state(beside), before) << c.what;
        EXPECT_EQ(std::filesystem::exists(e.file("book.bin")), c.kept) << c.what;
        if (!c.kept) continue;
        // The working directory's book: what it held, the import added.
        std::map<uint64_t, std::pair<int, int>> want = book_counts(c.own_book_in_work ? learnt : c.book);
        const std::pair<std::vector<std::string>, std::pair<int, int>> game[] = {
            {{"e2e4"}, {1, 1}}, {{"e2e4", "e7e5"}, {1, 0}}, {{"e2e4", "e7e5", "g1f3"}, {1, 1}}};
        for (const auto& [moves, n] : game) {
            want[key_after(moves)].first += n.first;
            want[key_after(moves)].second += n.second;
        }
        EXPECT_EQ(book_counts(read_file(e.file("book.bin"))), want) << c.what;

        // A third run in that directory plays from it: the imported moves.
        e.p.close_input();
        ASSERT_TRUE(e.start("", binary)) << c.what;
        const std::string again = e.report();
        EXPECT_TRUE(contains(again, "\nLoading opening book to memory...\n") ||
                    contains(again, "\nUsing \"book on disk\" book mode\nBook learning OFF\n"))
            << c.what << "\n"
            << again;
        ASSERT_TRUE(e.p.start_xboard(REPLY_MS));
        if (!c.own_book_in_work) {
            EXPECT_EQ(e.exchange("bk"), imported_bk) << c.what;
        }
        e.exchange("force");
        e.exchange("e2e4");
        e.exchange("e7e5");
        EXPECT_EQ(e.exchange("bk"),
                  (std::vector<std::string>{"Available book moves:", "  Nf3: 1", "1 book moves were found"}))
            << c.what;
        e.quit();
        EXPECT_EQ(file_state(beside), before) << c.what;
    }
}

// The engine where the build leaves it, $(build)/tovrik, started in an empty
// directory (as an interface without a working-directory setting starts
// it), plays from the default book beside it and writes nothing. An import
// there ("readpgn mine.pgn") is not lost at "quit": it goes into a new
// book.bin in that directory, the default book and the game, which the
// next start there plays from; the default book stays as it is.
TEST(BookEngine, BuiltEngineFindsTheDefaultBookBesideIt) {
    Engine e;
    const FileState default_book = file_state(TOVRIK_DEFAULT_BOOK);
    ASSERT_TRUE(e.start("", TOVRIK_BUILT_BIN));
    const std::string book = std::filesystem::canonical(TOVRIK_DEFAULT_BOOK).string();
    const std::string report = e.report();
    EXPECT_TRUE(contains(report, "\nLoading opening book to memory: " + book + "\n")) << report;
    ASSERT_TRUE(e.p.start_xboard(REPLY_MS));
    const std::vector<std::string> bk = e.exchange("bk");
    ASSERT_FALSE(bk.empty());
    EXPECT_EQ(bk[0], "Available book moves:");
    lose_as_black(e, {"d2d4", "c2c4"});
    e.quit();
    EXPECT_EQ(e.p.err_text, "");
    EXPECT_FALSE(std::filesystem::exists(e.file("book.bin")));

    write_file(e.file("mine.pgn"), "[Result \"1-0\"]\n\n1. h4 a5 2. Rh3 1-0\n");
    e.p.close_input();
    ASSERT_TRUE(e.start("", TOVRIK_BUILT_BIN));
    e.p.send("readpgn mine.pgn");
    e.p.send("quit");
    std::string out;
    e.p.read_until_exit(&out, REPLY_MS);
    EXPECT_EQ(e.p.wait_exit(REPLY_MS), 0);
    e.p.drain_stderr();
    EXPECT_TRUE(contains(out,
                         "Importing into a new opening book book.bin in the working directory, which starts as a "
                         "copy of " +
                             book + "\n"))
        << out;
    EXPECT_EQ(e.p.err_text, "");
    EXPECT_EQ(file_state(TOVRIK_DEFAULT_BOOK), default_book);
    std::map<uint64_t, std::pair<int, int>> want = book_counts(default_book.bytes);
    const std::pair<std::vector<std::string>, std::pair<int, int>> game[] = {
        {{"h2h4"}, {1, 1}}, {{"h2h4", "a7a5"}, {1, 0}}, {{"h2h4", "a7a5", "h1h3"}, {1, 1}}};
    for (const auto& [moves, n] : game) {
        want[key_after(moves)].first += n.first;
        want[key_after(moves)].second += n.second;
    }
    EXPECT_EQ(book_counts(read_file(e.file("book.bin"))), want);

    e.p.close_input();
    ASSERT_TRUE(e.start("", TOVRIK_BUILT_BIN));
    EXPECT_TRUE(contains(e.report(), "\nLoading opening book to memory...\nBook learning ON\n"));
    ASSERT_TRUE(e.p.start_xboard(REPLY_MS));
    e.exchange("force");
    e.exchange("h2h4");
    e.exchange("a7a5");
    const std::vector<std::string> imported = e.exchange("bk");
    EXPECT_NE(std::find(imported.begin(), imported.end(), "  Rh3: 1"), imported.end()) << imported.size();
    e.quit();
    EXPECT_EQ(file_state(TOVRIK_DEFAULT_BOOK), default_book);
}

// "Book File" gets the same note from either protocol, and each file gets
// the note its kind gets: a name of blanks alone is none (xboard sends the
// blanks after "="), an empty file is a book without positions as a missing
// one is, and a file of zeros (a sparse 4 GB one too) is no book. After
// each the engine still answers with a legal move.
TEST(BookEngine, BookFileOptionTellsWhatTheFileIs) {
    const std::string zeros_why = ": it holds no book (it begins with zeros); playing without a book";
    struct Case {
        std::string value;
        char kind;   // 'n' news ("#"), 'w' does not work as asked (telluser), 'r' refused (tellusererror)
        std::string note;
    };
    const Case cases[] = {
        {"", 'r', "A book file name is needed"},
        {" ", 'r', "A book file name is needed"},
        {" \t ", 'r', "A book file name is needed"},
        {"empty.bin", 'n', "No opening book in empty.bin: the book is empty"},
        {"missing.bin", 'n', "No opening book in missing.bin: the book is empty"},
        {"zeros.bin", 'w', "Can't use book file zeros.bin" + zeros_why},
        {"sparse.bin", 'w', "Can't use book file sparse.bin" + zeros_why},
        {"book.bin", ' ', ""},
    };
    Engine xb, uci;
    for (Engine* e : {&xb, &uci}) {
        write_file(e->file("empty.bin"), "");
        write_file(e->file("zeros.bin"), std::string(4800, '\0'));
        write_file(e->file("sparse.bin"), "");
        ASSERT_EQ(truncate(e->file("sparse.bin").c_str(), off_t{4} << 30), 0);
        write_file(e->file("book.bin"), book_bytes({{key_after({"e2e4"}), 3, 3}}));
    }
    ASSERT_TRUE(xb.start_xboard());
    ASSERT_TRUE(uci.start());
    uci.p.send("uci");
    bool found = false;
    uci.p.wait_for("uciok", REPLY_MS, &found);
    ASSERT_TRUE(found);
    MoveOracle oracle;
    const bool have_oracle = oracle.start();
    for (const Case& c : cases) {
        std::vector<std::string> xb_said, uci_said;
        if (c.kind != ' ') {
            const char* prefix = c.kind == 'n' ? "# " : c.kind == 'w' ? "telluser " : "tellusererror ";
            xb_said = {prefix + c.note};
            uci_said = {"info string " + c.note};
        }
        EXPECT_EQ(xb.exchange("option Book File=" + c.value), xb_said) << "[" << c.value << "]";
        uci.p.send("setoption name Book File value " + c.value);
        uci.p.send("isready");
        std::vector<std::string> got;
        std::string line;
        while (uci.p.read_line(&line, REPLY_MS) && line != "readyok") got.push_back(line);
        EXPECT_EQ(got, uci_said) << "[" << c.value << "]";

        xb.exchange("new");
        xb.exchange("sd 2");
        xb.p.send("e2e4");
        const std::string move = xb.await_move();
        uci.p.send("position startpos");
        uci.p.send("go wtime 1000 btime 1000");
        const std::vector<std::string> w = words(uci.p.wait_for("bestmove", REPLY_MS));
        ASSERT_GE(w.size(), 2u) << c.value;
        if (have_oracle) {
            EXPECT_EQ(oracle.legal("position startpos moves e2e4").count(move), 1u) << c.value << " " << move;
            EXPECT_EQ(oracle.legal("position startpos").count(w[1]), 1u) << c.value << " " << w[1];
        }
    }
    // The last, our book, plays its only move.
    uci.p.send("position startpos");
    uci.p.send("go wtime 60000 btime 60000");
    EXPECT_EQ(words(uci.p.wait_for("bestmove", REPLY_MS)).at(1), "e2e4");
    expect_no_failure_words(xb.quit() + xb.p.err_text);
    expect_no_failure_words(uci.quit() + uci.p.err_text);
}

}   // namespace
