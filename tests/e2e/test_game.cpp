// Game flow through the built binary: the end-of-game claims a chess
// interface judges, the scores of positions without a legal move, the clock
// in capture-rich positions and the game records.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board/makemove.h"
#include "board/movegen.h"
#include "support/engine_process.h"
#include "support/helpers.h"
#include "support/move_oracle.h"
#include "base/settings.h"
#include "base/util.h"
#include "game/chess.h"
#include "front/thinking.h"
#include "front/xboard.h"
#include "game/game.h"
#include "notation/notation.h"
#include "search/hash.h"
#include "search/report.h"
#include "search/timeman.h"
#include "support/test_tables.h"

namespace {

const int REPLY_MS = engine_limit_ms(20000);   // generous for the sanitizers, scaled for memcheck

// One engine under the xboard protocol, in force mode.
struct Engine {
    TempDir dir;
    EngineProcess p;
    int pings = 0;

    explicit Engine(const std::string& tag, const std::string& config = "") : dir(tag) {
        if (!config.empty()) write_file(dir.file("tovrik.conf"), config);
        p.start(dir.path);
        p.start_xboard(REPLY_MS);
    }
    // Sends the lines and a ping; every line printed before the pong.
    std::vector<std::string> exchange(const std::vector<std::string>& lines) {
        for (const std::string& l : lines) p.send(l);
        return p.lines_before_pong(&pings, REPLY_MS);
    }
};

}   // namespace

// The game flow claims a draw by material only where no sequence of legal
// moves can mate; an interface rejects any other claim and scores the game
// as lost for the engine.
TEST(GameFlow, DrawByMaterialOnlyWhereNoMateIsPossible) {
    const struct {
        const char* fen;
        const char* move;
        bool draw;
    } cases[] = {
        // the lost game: king and bishop against king and knight
        // clang-format off
        {"8/8/8/6K1/B2k4/4n3/6P1/8 b - - 0 60", "e3g2", false},
        {"8/8/8/3nk3/8/8/5p2/4KN2 w - - 0 1", "e1f2", false},      // a knight each
        {"8/8/8/4k1b1/8/8/5p2/4KB2 w - - 0 1", "e1f2", false},     // bishops on opposite colours
        {"8/8/8/3bk3/8/8/5p2/4KB2 w - - 0 1", "e1f2", true},       // bishops on one colour
        {"8/8/8/4k3/8/8/5p2/4KN2 w - - 0 1", "e1f2", true},        // king and knight against king
        {"8/8/8/4k3/8/8/5p2/4K3 w - - 0 1", "e1f2", true},         // bare kings
        // clang-format on
    };
    Engine engine("draw-claims");
    for (const auto& c : cases) {
        const std::vector<std::string> out = engine.exchange({"force", std::string("setboard ") + c.fen, c.move});
        const std::vector<std::string> expected =
            c.draw ? std::vector<std::string>{"1/2-1/2 {Insufficient mating material}"} : std::vector<std::string>{};
        EXPECT_EQ(out, expected) << c.fen << " " << c.move;
    }
}

// A root without legal moves shows its result once, in the analysis of
// xboard and of the console alike: one thinking line, at the first depth
// shown, with the score (0 for a stalemate, the mate for a mated side, in
// xboard's form), whatever the depth limit and the lines asked for; a depth
// limit of 1 shows none. (Each depth used to print the same line again, 64
// of them without "sd", and each of them once more per line asked for.)
TEST(GameFlow, PositionsWithoutMovesScoreTheirResult) {
    const struct {
        const char* fen;
        int score;
        const char* console_score;
    } positions[] = {
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 0, "+0.00"},            // stalemate
        {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", -100000, "-300.00"},    // mated now
        {"R6k/6pp/8/8/8/8/8/6K1 b - - 0 1", -100000, "-300.00"},   // mated now, pawns about
    };
    const struct {
        std::vector<std::string> setup;
        size_t lines;
    } limits[] = {
        {{}, 1}, {{"sd 3"}, 1}, {{"option MultiPV=3"}, 1}, {{"option MultiPV=3", "sd 5"}, 1}, {{"sd 1"}, 0},
    };
    for (const auto& limit : limits) {
        Engine engine("no-moves");
        engine.exchange(limit.setup);
        for (const auto& c : positions) {
            std::string what = c.fen;
            for (const std::string& l : limit.setup) what += "; " + l;
            engine.exchange({"force", "post", std::string("setboard ") + c.fen});
            engine.p.send("analyze");
            // The analysis of such a root ends at once and waits for input:
            // the pong comes after all it printed, and the ping does not
            // start it again.
            const std::vector<std::string> thinking = engine.exchange({});
            engine.exchange({"exit"});
            size_t lines = 0;
            for (const std::string& line : thinking) {
                int depth = 0, score = INT_MIN;
                if (std::sscanf(line.c_str(), "%d %d", &depth, &score) != 2) continue;
                lines++;
                EXPECT_EQ(depth, 2) << what << ": " << line;
                EXPECT_EQ(score, c.score) << what << ": " << line;
            }
            EXPECT_EQ(lines, limit.lines) << what;
            EXPECT_EQ(thinking.size(), lines) << what;   // nothing else but the thinking
        }
    }

    // The console's analysis, in its own form.
    for (const auto& c : positions) {
        TempDir dir("no-moves-console");
        EngineProcess console;
        ASSERT_TRUE(console.start(dir.path));
        console.send("post");
        console.send(std::string("setboard ") + c.fen);
        console.send("analyze");
        console.send("ping 1");
        bool found = false;
        console.wait_for("pong 1", REPLY_MS, &found);
        ASSERT_TRUE(found);
        // Each thinking line comes after the prompts printed so far.
        int lines = 0;
        for (const std::string& line : console.lines) {
            if (line.find("  00:00  ") == std::string::npos) continue;
            lines++;
            EXPECT_TRUE(contains(line, std::string(" 2  ") + c.console_score + "  00:00  ")) << c.fen << ": " << line;
        }
        EXPECT_EQ(lines, 1) << c.fen;
        console.send("exit");
        console.send("quit");
        EXPECT_EQ(console.wait_exit(REPLY_MS), 0);
    }
}

// Quiescence nodes count towards the clock and input check: a capture-rich
// position under "st 1" is answered within its second and a line sent
// meanwhile at once (the search overran to 7.8 s, the line waited 8 s).
TEST(SearchClock, CaptureRichPositionsKeepTheClockAndReadInputAtOnce) {
    const int64_t move_ms = sanitized() ? 4000 : 1500;   // st 1 plans 800 ms
    const int64_t answer_ms = sanitized() ? 2000 : 500;
    Engine engine("clock");
    engine.exchange({"st 1", "force", "setboard RNBQKBNR/8/pppppppp/PPPPPPPP/8/rnbqkbnr/8/8 w - - 0 1"});
    const int64_t t0 = now_ms();
    engine.p.send("go");
    // A word that is no command is answered as soon as the search reads it.
    engine.p.send("probe");
    bool found = false;
    engine.p.wait_for("Error (unknown command): probe", REPLY_MS, &found);
    ASSERT_TRUE(found);
    EXPECT_LT(now_ms() - t0, answer_ms);
    const std::string move = engine.p.wait_for("move ", REPLY_MS, &found);
    ASSERT_TRUE(found);
    EXPECT_LT(now_ms() - t0, move_ms) << move;
}

namespace {

const char PGN_EXTRACT[] = "/usr/games/pgn-extract";

// Runs Debian's pgn-extract on the file; returns what it printed on
// standard error (its complaints) and the number of games it wrote out.
bool replay_in_pgn_extract(const std::string& pgn, std::string* complaints, int* games) {
    const std::string out = pgn + ".checked", err = pgn + ".err";
    const std::string cmd = std::string(PGN_EXTRACT) + " -s " + pgn + " -o " + out + " 2>" + err;
    if (std::system(cmd.c_str()) != 0) return false;
    *complaints = read_file(err);
    const std::string written = read_file(out);
    *games = 0;
    for (size_t at = written.find("[Event "); at != std::string::npos; at = written.find("[Event ", at + 1)) ++*games;
    return true;
}

// The records of a games.pgn, each from its "[Event" to the next.
std::vector<std::string> records_of(const std::string& pgn) {
    std::vector<std::string> out;
    size_t at = pgn.find("[Event ");
    while (at != std::string::npos) {
        const size_t next = pgn.find("[Event ", at + 1);
        out.push_back(pgn.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return out;
}

}   // namespace

// Every record in games.pgn replays in another program's PGN reader and
// holds the moves actually played: a game begun with "setboard" names its
// position, one begun with Black to move has its empty line after the tags
// and its "N..." number, and moves taken back are not in it. The move
// numbers go on from any number the position was set up with.
TEST(GameRecord, RecordsReplayAndHoldThePlayedMoves) {
    if (access(PGN_EXTRACT, X_OK) != 0) {
        GTEST_SKIP() << PGN_EXTRACT << " is missing: install Debian's pgn-extract (scripts/install-deps.sh does)";
    }
    Engine engine("pgn", "logfile = on\nlearn = off\n");
    const std::vector<std::vector<std::string>> games = {
        {"force", "setboard 8/8/8/6K1/B2k4/4n3/6P1/8 b - - 0 60", "e3g2", "a4b5", "d4e5", "undo", "d4e4",
         "result 1/2-1/2 {agreed}"},
        {"new", "force", "e2e4", "e7e5", "remove", "d2d4", "d7d5", "name Opp \"the \\ best\"", "result 1-0"},
        {"force", "setboard r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 7 30", "e1g1", "e8c8", "result 0-1 {White resigns}"},
        {"new", "result 2-0"},
        // A claimable draw that a pawn move leaves behind, at move 700.
        {"force", "setboard r3k3/8/8/8/8/8/4P3/R3K3 w - - 120 700", "e2e4", "e8d8", "a1a2", "result 1/2-1/2"},
    };
    for (const auto& g : games) {
        const std::vector<std::string> expected = g.back() == "result 2-0"
                                                      ? std::vector<std::string>{"Invalid result string: 2-0"}
                                                      : std::vector<std::string>{};
        ASSERT_EQ(engine.exchange(g), expected) << g.back();
    }
    EXPECT_EQ(read_file(engine.dir.path + "/gamelog.txt"), "\n700. e4 Kd8\n701. Ra2");
    // A game with an engine move and its score comment.
    for (const char* line : {"new", "sd 2", "e2e4"}) engine.p.send(line);
    bool found = false;
    engine.p.wait_for("move ", REPLY_MS, &found);
    ASSERT_TRUE(found);
    engine.exchange({"result 0-1"});

    const std::string path = engine.dir.path + "/games.pgn";
    const std::vector<std::string> records = records_of(read_file(path));
    ASSERT_EQ(records.size(), 6u);
    for (const std::string& r : records) {
        // The tags, one empty line, the move text, two empty lines.
        EXPECT_TRUE(contains(r, "\"]\n\n")) << r;
        EXPECT_FALSE(contains(r, "\"]\n\n\n")) << r;
        EXPECT_EQ(r.substr(r.size() - 3), "\n\n\n") << r;
    }
    EXPECT_TRUE(contains(records[0],
                         "[SetUp \"1\"]\n[FEN \"8/8/8/6K1/B2k4/4n3/6P1/8 b - - 0 60\"]\n\n"
                         "60... Nxg2\n61. Bb5 Ke4 1/2-1/2\n"))
        << records[0];
    EXPECT_TRUE(contains(records[1], "[White \"Opp \\\"the \\\\ best\\\"\"]")) << records[1];
    EXPECT_TRUE(contains(records[1], "\n\n1. d4 d5 1-0\n")) << records[1];
    EXPECT_FALSE(contains(records[1], "SetUp")) << records[1];
    EXPECT_TRUE(contains(records[2], "[FEN \"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 7 30\"]\n\n30. O-O O-O-O 0-1\n"))
        << records[2];
    // A result a record cannot hold is written as unknown.
    EXPECT_TRUE(contains(records[3], "[Result \"*\"]\n\n *\n")) << records[3];
    EXPECT_TRUE(
        contains(records[4], "[FEN \"r3k3/8/8/8/8/8/4P3/R3K3 w - - 120 700\"]\n\n700. e4 Kd8\n701. Ra2 1/2-1/2\n"))
        << records[4];
    EXPECT_TRUE(contains(records[5], "\n\n1. e4 ")) << records[5];
    EXPECT_TRUE(contains(records[5], "} 0-1\n")) << records[5];

    std::string complaints;
    int replayed = 0;
    ASSERT_TRUE(replay_in_pgn_extract(path, &complaints, &replayed));
    EXPECT_EQ(complaints, "");
    EXPECT_EQ(replayed, 6);
}

// A game set up beyond the largest move number plays on and is recorded
// with that number: its position, its moves and the engine's move, which
// must be a legal one, and the record still replays in another program's
// PGN reader.
TEST(GameRecord, MoveNumbersHeldAtTheirLargestValue) {
    if (access(PGN_EXTRACT, X_OK) != 0) {
        GTEST_SKIP() << PGN_EXTRACT << " is missing: install Debian's pgn-extract (scripts/install-deps.sh does)";
    }
    MoveOracle oracle;
    if (!oracle.start()) GTEST_SKIP() << "stockfish is not installed";
    Engine engine("counters", "logfile = on\nlearn = off\n");
    ASSERT_EQ(engine.exchange(
                  {"force", "setboard r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R b KQkq - 0 3333333333333", "e8d8", "sd 3"}),
              std::vector<std::string>{});
    engine.p.send("go");
    const std::string move = engine.p.await_move(REPLY_MS);
    const char* const AFTER_KD8 = "r2k3r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQ - 1 1000000000";
    ASSERT_EQ(oracle.legal(AFTER_KD8, {}).count(move), 1u) << move;
    ASSERT_EQ(engine.exchange({"force", "a7a6", "result 1/2-1/2"}), std::vector<std::string>{});

    const std::string log = read_file(engine.dir.path + "/gamelog.txt");
    EXPECT_EQ(log.rfind(" Kd8\n1000000000. ", 0), 0u) << log;
    EXPECT_EQ(log.substr(log.size() - 3), " a6") << log;
    const std::string path = engine.dir.path + "/games.pgn";
    const std::string pgn = read_file(path);
    EXPECT_TRUE(contains(pgn,
                         "[FEN \"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R b KQkq - 0 1000000000\"]\n\n"
                         "1000000000... Kd8\n1000000000. "))
        << pgn;
    std::string complaints;
    int replayed = 0;
    ASSERT_TRUE(replay_in_pgn_extract(path, &complaints, &replayed));
    EXPECT_EQ(complaints, "");
    EXPECT_EQ(replayed, 1);
}

// Under xboard or UCI no line may hold the phrases on which an interface
// ends the game: a file error is worded in the engine's own terms there,
// while the console keeps the system's text. (The working directory is
// removed under the running engine, so that every file it creates, the
// error log of the exit line included, is missing.)
TEST(GameRecord, FileErrorsUnderAnInterfaceUseTheEnginesWords) {
    const struct {
        const char* mode;
        std::vector<const char*> start, after;   // lines before and after the removal
        std::vector<const char*> expected;       // on standard error
    } cases[] = {
        {"xboard",
         {"xboard", "ping 1"},
         {"force", "e2e4", "e7e5", "result 1-0", "ping 2"},
         {"Can't open file gamelog.txt: the file is missing\n", "Can't open file games.pgn: the file is missing\n",
          "Can't open file errlog.txt: the file is missing\n"}},
        {"uci",
         {"uci", "isready"},
         {"position startpos moves e2e4", "isready"},
         {"Can't open file errlog.txt: the file is missing\n"}},
        {"console",
         {"help", "ping 1"},
         {"force", "e2e4", "ping 2"},
         {"Can't open file gamelog.txt: No such file or directory\n",
          "Can't open file errlog.txt: No such file or directory\n"}},
    };
    for (const auto& c : cases) {
        TempDir dir("words");
        write_file(dir.path + "/tovrik.conf", "logfile = on\n");
        EngineProcess p;
        ASSERT_TRUE(p.start(dir.path));
        const bool uci = std::string(c.mode) == "uci";
        for (const char* line : c.start) p.send(line);
        bool found = false;
        p.wait_for(uci ? "readyok" : "pong 1", REPLY_MS, &found);
        ASSERT_TRUE(found) << c.mode;
        std::filesystem::remove_all(dir.path);
        for (const char* line : c.after) p.send(line);
        p.wait_for(uci ? "readyok" : "pong 2", REPLY_MS, &found);
        ASSERT_TRUE(found) << c.mode;
        p.send("quit");
        EXPECT_EQ(p.wait_exit(REPLY_MS), 0) << c.mode;
        p.drain_stderr();
        for (const char* e : c.expected) EXPECT_TRUE(contains(p.err_text, e)) << c.mode << ": " << e << p.err_text;
        if (std::string(c.mode) == "console") continue;
        std::string all = p.err_text;
        for (const std::string& l : p.lines) all += l + "\n";
        EXPECT_STREQ(game_ending_word(all), "") << c.mode << ", in:\n" << all;
    }
}
