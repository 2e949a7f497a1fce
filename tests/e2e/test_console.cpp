// The program frame through the built binary: the start-up report, the
// console commands, line input limits, input during a search and the end of
// input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "front/console.h"
#include "support/engine_process.h"
#include "support/helpers.h"

namespace {

const int READ_MS = engine_limit_ms(20000);   // generous for the sanitizers, scaled for memcheck

// Quick reactions are timed more loosely in sanitizer builds, and more
// loosely still under memcheck.
int quick_ms() {
    return engine_limit_ms(sanitized() ? 5000 : 1000);
}

struct Session {
    std::string dir;
    std::string out;
    std::string err;
    int exit_code = -1;
};

// Starts the engine in `dir` (a fresh directory when empty; `config`, when
// given, becomes its tovrik.conf), sends the lines, closes its input and
// collects everything.
Session run_session(const std::vector<std::string>& lines, const std::string& config = "", std::string dir = "") {
    if (dir.empty()) dir = make_temp_dir("console");
    if (!config.empty()) write_file(dir + "/tovrik.conf", config);
    EngineProcess engine;
    Session s;
    s.dir = dir;
    if (!engine.start(dir)) return s;
    for (const std::string& line : lines) engine.send(line);
    engine.close_input();
    engine.read_until_exit(&s.out, READ_MS);
    s.exit_code = engine.wait_exit(READ_MS);
    s.err = engine.err_text;
    return s;
}

// The output after the start-up report.
std::string after_report(const std::string& out) {
    const std::string last = "Type \"help\" to display a list of commands\n";
    size_t at = out.find(last);
    return at == std::string::npos ? "" : out.substr(at + last.size());
}

// The text with every run of digits replaced by "#", for output that holds
// times, counts or dates.
std::string masked(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (!std::isdigit((unsigned char)text[i])) {
            out += text[i];
        } else if (i == 0 || !std::isdigit((unsigned char)text[i - 1])) {
            out += '#';
        }
    }
    return out;
}

const char HELP_TEXT[] =
    "Accepted commands:\n"
    "\n"
    "bench - runs Tovrik's own benchmark\n"
    "debug - toggles debugging mode\n"
    "divide [depth] - perft with a node count for each root move\n"
    "help - shows this list\n"
    "perft [depth] - runs the perft test [depth] plies deep\n"
    "printboard - prints an ASCII chess board and the FEN string\n"
    "printeval - prints the static evaluation\n"
    "printkey - prints the hash key\n"
    "printmat - prints the material each player has on the board\n"
    "printmoves - prints a list of legal moves\n"
    "quit - quits the program\n"
    "readpgn [file] - imports a pgn file to the book\n"
    "readpgnlist [file] - imports a list of pgn files to the book\n"
    "testpos [time] [fen] - runs a test position (eg. WAC, WCSAC)\n"
    "testsee [move] [fen] - tests the Static Exchange Evaluator\n"
    "testsuite [time] [file] - runs a list of test positions\n"
    "uci - switches to UCI mode\n"
    "xboard - switches to Xboard/Winboard mode\n"
    "\n";

TEST(Console, StartUpReportWithoutConfigFile) {
    Session s = run_session({"quit"});
    std::string dir = s.dir;
    EXPECT_EQ(s.exit_code, 0);
    EXPECT_EQ(s.err, "");   // a missing tovrik.conf is the normal case
    // The build date reads like "Aug  9 2012".
    size_t at = s.out.find("Build date: ");
    ASSERT_NE(at, std::string::npos) << s.out;
    std::string date = s.out.substr(at + 12, s.out.find('\n', at) - at - 12);
    ASSERT_EQ(date.size(), 11u) << date;
    EXPECT_TRUE(std::isupper((unsigned char)date[0]) && std::islower((unsigned char)date[1]) &&
                std::islower((unsigned char)date[2]) && date[3] == ' ' &&
                (date[4] == ' ' || std::isdigit((unsigned char)date[4])) && std::isdigit((unsigned char)date[5]) &&
                date[6] == ' ' && masked(date.substr(7)) == "#")
        << date;
    EXPECT_EQ(masked(s.out),
              "Tovrik #.#.# XR\n\n"
              "Build date: " +
                  masked(date) +
                  "\n"
                  "Debugging level: #\n"
                  "Optimized for #-bit\n"
                  "\nInitializing...\n"
                  "Found # CPUs\n"
                  "Using \"book in memory\" book mode\n"
                  "No opening book was found\n"
                  "Book learning ON\n"
                  "Endgame bitbases disabled\n"
                  "Search threads: #\n"
                  "Hash table size: # MB\n"
                  "...Done\n\n"
                  "Type \"help\" to display a list of commands\n"
                  "White(#): ");
    EXPECT_TRUE(contains(s.out, "Tovrik 0.2.3 XR\n\nBuild date: ")) << s.out;
    EXPECT_TRUE(contains(s.out, "Debugging level: 1\nOptimized for 64-bit\n")) << s.out;
    EXPECT_TRUE(contains(s.out, "\nSearch threads: 1\nHash table size: 127 MB\n")) << s.out;
    EXPECT_TRUE(contains(s.out, "\nWhite(1): ")) << s.out;
    // Nothing is written without logging and without a changed book.
    EXPECT_NE(access((dir + "/errlog.txt").c_str(), F_OK), 0);
    EXPECT_NE(access((dir + "/book.bin").c_str(), F_OK), 0);
}

TEST(Console, ReportFollowsTheConfiguration) {
    struct Case {
        const char* config;
        std::vector<std::string> out_lines;   // each must appear
        std::string err;
    } cases[] = {
        {"threads = 3\n", {"\nUsing 3 threads (for perft)\nUsing \"book in memory\""}, ""},
        {"bookmode = disk\n",
         {"Using \"book on disk\" book mode\nNo opening book was found\nBook learning OFF\n"},
         "Can't use learning in this book mode\n"},
        {"bookmode = off\nlearn = off\n", {"Opening book is disabled\nBook learning OFF\n"}, ""},
        {"threads = 0\negbb_load_type = 4men\n",
         {"Found ", "Endgame bitbases disabled\n"},
         "config: invalid thread count: 0\n"},
        {"hash = 256\n", {"\nHash table size: 255 MB\n...Done\n"}, ""},
        {"search_threads = 6\n", {"\nSearch threads: 6\nHash table size: "}, ""},
        {"search_threads = 256\nthreads = 2\n", {"\nUsing 2 threads (for perft)\n", "\nSearch threads: 256\n"}, ""},
        {"search_threads = 0\n", {"\nSearch threads: 1\n"}, "config: invalid search thread count: 0\n"},
        {"search_threads = 257\n", {"\nSearch threads: 256\n"}, "config: search thread count capped at 256: 257\n"},
        {"search_threads = four\n", {"\nSearch threads: 1\n"}, "config: invalid search thread count: four\n"},
        // 1 MB holds 43690 entries of 24 bytes: a table just under 1 MB.
        {"hash = 1\n", {"\nHash table size: 1023 KB\n"}, ""},
        {"hash = 2\n", {"\nHash table size: 1 MB\n"}, ""},
        {"search_threads = 3.7\n", {"\nSearch threads: 1\n"}, "config: invalid search thread count: 3.7\n"},
        {"hash = 0x10\n", {"\nHash table size: 127 MB\n"}, "config: invalid hash size: 0x10\n"},
        {"hash = 0\n", {"\nHash table size: 127 MB\n"}, "config: invalid hash size: 0\n"},
    };
    for (const Case& c : cases) {
        Session s = run_session({"quit"}, c.config);
        EXPECT_EQ(s.exit_code, 0) << c.config;
        for (const std::string& line : c.out_lines) EXPECT_TRUE(contains(s.out, line)) << c.config << s.out;
        EXPECT_EQ(s.err, c.err) << c.config;
    }
}

// A table larger than the machine can hold is cut down with a message, and
// the engine works on; a large table that fits costs no start-up time.
TEST(Console, TableSizeFallsBackWhenMemoryIsShort) {
    Session s = run_session({"printkey", "quit"}, "hash = 1048576\n");
    EXPECT_EQ(s.exit_code, 0);
    EXPECT_EQ(s.err.rfind("Not enough memory for a hash table of 1048576 MB, using ", 0), 0u) << s.err;
    EXPECT_TRUE(contains(s.out, "\nHash table size: ")) << s.out;
    EXPECT_TRUE(contains(after_report(s.out), "Hash key: ")) << s.out;

    const auto start = std::chrono::steady_clock::now();
    s = run_session({"quit"}, "hash = 4096\n");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(s.err, "");
    EXPECT_TRUE(contains(s.out, "\nHash table size: 4095 MB\n")) << s.out;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 10 * quick_ms());
}

TEST(Console, HelpAndPrompt) {
    Session s = run_session({"help"});
    EXPECT_EQ(after_report(s.out), std::string("White(1): ") + HELP_TEXT + "White(1): ");
}

TEST(Console, DumpCommandsInTheStartPosition) {
    Session s = run_session({"printkey", "printmat", "printmoves", "printeval"});
    std::string out = after_report(s.out);
    EXPECT_TRUE(contains(out, "White(1): Hash key: 10354470247196783110\n")) << out;
    EXPECT_TRUE(contains(out, "White(1): eval: White 3277, Black 3277\nMax phase: 24\nPhase: 0\n")) << out;
    EXPECT_TRUE(contains(out, "White(1): Legal moves in the current position:\n  a2a3\n")) << out;
    EXPECT_TRUE(contains(out, "  g1h3\n20 moves in total.\n")) << out;
    EXPECT_TRUE(contains(masked(out), "White(#): eval: #\n") || contains(masked(out), "White(#): eval: -#\n")) << out;
    EXPECT_EQ(s.err, "");
}

TEST(Console, DebugTogglesAndBlankLinesAreIgnored) {
    Session s = run_session({"debug", "    ", "", "debug"});
    EXPECT_EQ(after_report(s.out),
              "White(1): Debugging mode ON\nWhite(1): White(1): White(1): Debugging mode OFF\nWhite(1): ");
    EXPECT_EQ(s.exit_code, 0);
}

TEST(Console, OtherWordsGoToTheXboardHandler) {
    Session s = run_session({"HELP", "force", "e2e4", "printmat", "xboard", "debug", "help"});
    std::string out = after_report(s.out);
    EXPECT_TRUE(contains(out, "White(1): Error (unknown command): HELP\n")) << out;
    // After White's first move the prompt names Black and move 1.
    EXPECT_TRUE(contains(out, "Black(1): eval: White 3277, Black 3277\n")) << out;
    // In xboard mode there is no prompt and no console table.
    EXPECT_TRUE(contains(out, "Black(1): \nError (unknown command): debug\nError (unknown command): help\n")) << out;
    EXPECT_FALSE(contains(out.substr(out.find("Black(1): \n") + 11), "(1): ")) << out;
}

TEST(Console, OverlongLinesAreDropped) {
    std::string ok(254, 'a'), too_long(255, 'b'), far_too_long(700, 'c');
    Session s = run_session({ok, too_long, far_too_long, "printmat"});
    std::string out = after_report(s.out);
    // The 254-character word reaches the handler whole.
    EXPECT_TRUE(contains(out, "Error (unknown command): " + ok + "\n")) << out;
    EXPECT_FALSE(contains(out, "bbb")) << out;
    EXPECT_FALSE(contains(out, "ccc")) << out;
    EXPECT_TRUE(contains(out, "eval: White 3277, Black 3277\n")) << out;
    EXPECT_EQ(s.err,
              "fgetline: Input too long (max 256 characters)\n"
              "fgetline: Input too long (max 256 characters)\n");
}

TEST(Console, TestSee) {
    const std::string fen = "4k3/8/3p4/4p3/8/5N2/8/4K3 w - - 0 1";
    Session s = run_session(
        {"testsee", "testsee Nxe5", "testsee Nxe5 8/8/8 w", "testsee Nxe4 " + fen, "testsee Nxe5 " + fen, "printkey"});
    std::string out = after_report(s.out);
    EXPECT_TRUE(contains(out, "White(1): Usage: testsee <move> <fen>\nWhite(1): Usage: testsee <move> <fen>\n")) << out;
    EXPECT_TRUE(contains(out, "White(1): Invalid FEN string: 8/8/8 w\n")) << out;
    EXPECT_TRUE(contains(out, "White(1): Illegal move: Nxe4\n")) << out;
    EXPECT_TRUE(contains(out, "Fen: " + fen + "\n")) << out;
    // The knight takes a defended pawn: 70 - 325.
    EXPECT_TRUE(contains(out, "\nSEE: -255\n")) << out;
    // The game board is not touched.
    EXPECT_TRUE(contains(out, "Hash key: 10354470247196783110\n")) << out;
}

// Counters at or beyond their largest value: the FEN "printboard" shows
// before and after a move is the one "setboard" reads back, and the prompt
// shows the same move number.
TEST(Console, CountersAtTheirLargestValuePrintAsTheyReadBack) {
    const std::string after = "r2k3r/8/8/8/8/8/8/R3K2R w KQ - 100000000 1000000000";
    Session s = run_session({"force", "setboard r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 99999999C99 03333333333333",
                             "printboard", "e8d8", "printboard", "setboard " + after, "printboard"});
    const std::string out = after_report(s.out);
    EXPECT_TRUE(contains(out, "Fen: r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 99999999 1000000000\n")) << out;
    const std::string fen_line = "Fen: " + after + "\n";
    const size_t first = out.find(fen_line);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(fen_line, first + 1), std::string::npos) << out;
    EXPECT_TRUE(contains(out, "White(1000000000): ")) << out;
    EXPECT_FALSE(contains(out, "1000000001")) << out;
    EXPECT_EQ(s.err, "");
}

TEST(Console, PgnImportSummaries) {
    std::string dir = make_temp_dir("console");
    // Lines of two characters or fewer name no file.
    write_file(dir + "/names.lst", "\nx\nab\n");
    Session s = run_session({"readpgn missing.pgn", "readpgnlist missing.lst", "readpgnlist names.lst"}, "", dir);
    EXPECT_EQ(s.exit_code, 0);
    std::string out = after_report(s.out);
    // A missing file still gets both summary lines.
    EXPECT_EQ(masked(out),
              "White(#): PGN file read in #.# seconds.\n#"
              " new positions were stored in the book.\n"
              "White(#): "   // the missing list is reported on standard error
              "White(#): PGN file(s) read in #.# seconds.\n"
              "# new positions were stored in the book.\n"
              "White(#): ")
        << out;
    EXPECT_TRUE(contains(out, "seconds.\n0 new positions were stored in the book.\nWhite(1): White(1): PGN file(s)"))
        << out;
    EXPECT_TRUE(contains(out, "seconds.\n0 new positions were stored in the book.\nWhite(1): ")) << out;
    EXPECT_TRUE(contains(s.err, "Can't open file missing.lst: ")) << s.err;
}

TEST(Console, LogFileRecordsStartAndExit) {
    Session s = run_session({"quit"}, "logfile = on\n");
    EXPECT_EQ(s.exit_code, 0);
    std::string log = read_file(s.dir + "/errlog.txt");
    EXPECT_EQ(masked(log), "Tovrik started at #:#:# #/#/#\nTovrik exited at #:#:# #/#/#\n") << log;
}

TEST(Console, EndOfInputEndsTheProgram) {
    EngineProcess engine;
    ASSERT_TRUE(engine.start(make_temp_dir("console")));
    bool found = false;
    engine.wait_for("Type \"help\"", READ_MS, &found);
    ASSERT_TRUE(found);
    engine.close_input();
    EXPECT_EQ(engine.wait_exit(quick_ms()), 0);
    EXPECT_EQ(engine.err_text, "");
}

// A long search at the console ("st 30", "go") that the test then talks to.
class ConsoleSearch : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine_.start(make_temp_dir("search")));
        bool found = false;
        engine_.wait_for("Type \"help\"", READ_MS, &found);
        ASSERT_TRUE(found);
        engine_.send("st 30");
        engine_.send("go");
        // The game loop reads no line before the search starts, so the
        // answer to a word that is no command shows that the search runs
        // and polls its input (a ping would wait for the move).
        const std::vector<std::string> before = engine_.lines_before_probe(&probes_, READ_MS);
        ASSERT_TRUE(before.empty() || before.back() != "<no answer>");
    }
    // Waits for a line containing `text`; fails on a move announced before it.
    void expect_line(const std::string& text, int timeout_ms) {
        bool found = false;
        std::string line = engine_.wait_for(text, timeout_ms, &found);
        EXPECT_TRUE(found) << "no '" << text << "' in time";
        for (const std::string& l : engine_.lines) {
            if (l == line) break;
            EXPECT_NE(l.rfind("move ", 0), 0u) << "the search ended before '" << text << "'";
        }
    }
    EngineProcess engine_;
    int probes_ = 0;
};

TEST_F(ConsoleSearch, CommandsRunAtOnceAndQuitEndsIt) {
    engine_.send("printmat");
    expect_line("eval: White 3277, Black 3277", quick_ms() * 2);
    engine_.send(std::string(300, 'z'));   // over-long: reported, the search goes on
    engine_.send("printkey");
    expect_line("Hash key: 10354470247196783110", quick_ms() * 2);
    auto t0 = std::chrono::steady_clock::now();
    engine_.send("quit");
    EXPECT_EQ(engine_.wait_exit(quick_ms()), 0);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, quick_ms());
    EXPECT_TRUE(contains(engine_.err_text, "fgetline: Input too long (max 256 characters)\n"));
    for (const std::string& l : engine_.lines) EXPECT_NE(l.rfind("move ", 0), 0u) << l;
}

// A ping while the engine thinks on its move waits for the move, which "?"
// asks for: the pong comes right after it.
TEST_F(ConsoleSearch, MoveNowPlaysTheBestMoveSoFar) {
    engine_.send("ping 2");
    for (const std::string& line : engine_.lines_before_probe(&probes_, READ_MS)) {
        EXPECT_NE(line, "pong 2") << "answered before the move";
    }
    engine_.send("?");
    bool found = false;
    engine_.wait_for("move ", quick_ms() * 2, &found);
    EXPECT_TRUE(found);
    engine_.wait_for("pong 2", READ_MS, &found);
    EXPECT_TRUE(found);
}

// At the end of input a search still plays its move; the program ends after it.
TEST(Console, EndOfInputEndsAfterTheSearch) {
    EngineProcess engine;
    ASSERT_TRUE(engine.start(make_temp_dir("eof-search")));
    engine.send("st 1");
    engine.send("go");
    engine.close_input();
    EXPECT_EQ(engine.wait_exit(quick_ms() + 1500), 0);
    EXPECT_TRUE(contains(engine.out_buf, "move "));
}

// --- lines waiting behind a long tool ---------------------------------------

const char MATE_IN_1[] = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - -";   // 1.Rd8#

// Where `part` first appears in `text` at or after `from`; npos when not.
size_t find_after(const std::string& text, const std::string& part, size_t from) {
    return from == std::string::npos ? std::string::npos : text.find(part, from);
}

// A script sends its commands at once, as "printf 'perft 6\nquit\n' | tovrik"
// does: the lines already waiting when a tool starts are carried out after
// it, in their order, and none of them cuts it short. "quit" comes last and
// the input stays open, so only that line can end the program.
TEST(Console, LinesWaitingBehindAToolFollowIt) {
    const std::string dir = make_temp_dir("queued");
    write_file(dir + "/games.pgn", read_file(TOVRIK_SOURCE_DIR "/data/pgn/games_fischer.pgn"));
    write_file(dir + "/list.txt", "games.pgn\ngames.pgn\n");
    const std::string mate = std::string(MATE_IN_1) + " bm Rd8#;";
    write_file(dir + "/suite.epd", mate + "\n" + mate + "\n");
    const std::string key = "Hash key: 10354470247196783110\n";
    const std::string depth_6 = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - bm d4;";
    struct Case {
        std::string script;                  // sent in one piece, then "quit" or the end of input
        std::vector<std::string> in_order;   // outputs expected one after the other
    } cases[] = {
        {"perft 4", {"Perft(4): 197281 nodes.\n"}},
        {"divide 3\nprintkey", {"a2a3 380\n", "Perft(3): 8902 nodes.\n", key}},
        {"perft 3\ndivide 2\nprintkey", {"Perft(3): 8902 nodes.\n", "Perft(2): 400 nodes.\n", key}},
        {"readpgn games.pgn\nprintkey", {"100% [", "new positions were stored in the book.\n", key}},
        {"readpgnlist list.txt\nprintkey", {"100% [", "100% [", "PGN file(s) read in ", key}},
        {"testpos 10 " + mate + "\nprintkey", {"Test solved\n", key}},
        {"testsuite 10 suite.epd\nprintkey", {"2 of 2 tests were solved.\n", key}},
        // Solved only at depth 6, thousands of nodes after the first look at
        // the input, with a line waiting behind it and without.
        {"testpos 30 " + depth_6 + "\nprintkey", {"Test solved\n", key}},
        {"testpos 30 " + depth_6, {"Test solved\n"}},
    };
    // The script ends with "quit", or with the end of its input, at which
    // the tool runs to its end all the same (its own time per position
    // included) and the engine ends after the lines that follow it.
    for (const Case& c : cases) {
        for (const bool quit : {true, false}) {
            SCOPED_TRACE(c.script + (quit ? " and quit" : " and the end of input"));
            EngineProcess engine;
            ASSERT_TRUE(engine.start(dir));
            engine.send(c.script + (quit ? "\nquit" : ""));
            if (!quit) engine.close_input();
            std::string out;
            EXPECT_TRUE(engine.read_until_exit(&out, READ_MS));
            EXPECT_EQ(engine.wait_exit(READ_MS), 0);
            size_t at = 0;
            for (const std::string& part : c.in_order) {
                at = find_after(out, part, at);
                EXPECT_NE(at, std::string::npos) << "no '" << part << "' where expected in:\n" << out;
            }
            EXPECT_FALSE(contains(out, "cancelled")) << out;
            EXPECT_STREQ(game_ending_word(out), "");
        }
    }
    remove_temp_dir(dir);
}

// Standard input from a file: all of it is there when a tool starts, so the
// tool runs to its end and the lines after it follow.
TEST(Console, ScriptFromAFileRunsEveryTool) {
    const std::string dir = make_temp_dir("script-file");
    write_file(dir + "/script.txt", "perft 5\ndivide 2\nprintkey\nquit\n");
    EngineProcess engine;
    ASSERT_TRUE(engine.start(dir, TOVRIK_BIN, dir + "/script.txt"));
    std::string out;
    EXPECT_TRUE(engine.read_until_exit(&out, READ_MS));
    EXPECT_EQ(engine.wait_exit(READ_MS), 0);
    size_t at = find_after(out, "Perft(5): 4865609 nodes.\n", 0);
    at = find_after(out, "Perft(2): 400 nodes.\n", at);
    EXPECT_NE(find_after(out, "Hash key: 10354470247196783110\n", at), std::string::npos) << out;
    EXPECT_FALSE(contains(out, "cancelled")) << out;
    remove_temp_dir(dir);
}

// A test position searched for a fixed time, with its thinking shown, so
// that its first thinking line tells the test that it runs; the lines in
// `waiting` are sent together with it.
class ConsoleTimedTool : public testing::Test {
protected:
    void start(const std::string& waiting) {
        ASSERT_TRUE(engine_.start(make_temp_dir("timed-tool")));
        // A move the search never prefers: the test runs its whole time.
        const std::string line = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - bm Ng1;";
        engine_.send("post\ntestpos 2 " + line + (waiting.empty() ? "" : "\n" + waiting));
        bool found = false;
        engine_.wait_for("  00:0", READ_MS, &found);   // a thinking line: depth, score, time, ...
        ASSERT_TRUE(found);
    }
    std::string rest(bool* ended) {
        std::string out;
        *ended = engine_.read_until_exit(&out, READ_MS);
        return out;
    }
    EngineProcess engine_;
};

// Lines that arrive while the test runs reach it: a dump is answered at
// once, another command cancels the test and is carried out first; the
// line that was waiting when the test began follows, then the later ones.
TEST_F(ConsoleTimedTool, LinesArrivingReachItAndTheWaitingOnesFollow) {
    start("printmat");
    engine_.send("printkey");
    engine_.send("perft 1");
    engine_.send("quit");
    bool ended = false;
    const std::string out = rest(&ended);
    EXPECT_TRUE(ended);
    // The dump shows the position under test, the tool's own board.
    size_t at = find_after(out, "Hash key: ", 0);
    EXPECT_FALSE(contains(out.substr(0, at == std::string::npos ? 0 : at + 40), "Hash key: 10354470247196783110"));
    at = find_after(out, "Test cancelled by user\n", at);
    at = find_after(out, "Perft(1): 20 nodes.\n", at);
    at = find_after(out, "eval: White 3277, Black 3277\n", at);
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_EQ(engine_.wait_exit(READ_MS), 0);
}

// An over-long line that arrives while the test runs is reported and
// dropped up to its end; when the test ends before that end has come, the
// line that was waiting is still carried out, and only then the rest of the
// long line is dropped as it arrives.
TEST_F(ConsoleTimedTool, AnOverlongLineStraddlingItsEnd) {
    start("printkey");
    const std::string start_of_long = std::string(300, 'z');
    ASSERT_EQ(write(engine_.to_engine, start_of_long.data(), start_of_long.size()), (ssize_t)start_of_long.size());
    // The report comes while the test still runs.
    bool found = false;
    engine_.wait_for("Couldn't solve test", READ_MS, &found);
    ASSERT_TRUE(found);
    EXPECT_TRUE(contains(engine_.err_text, "fgetline: Input too long (max 256 characters)\n")) << engine_.err_text;
    engine_.wait_for("Hash key: 10354470247196783110", READ_MS, &found);
    EXPECT_TRUE(found);
    engine_.send("zzz printmat\nprintmat\nquit");
    bool ended = false;
    const std::string out = rest(&ended);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(contains(out, "eval: White 3277, Black 3277\n")) << out;
    EXPECT_FALSE(contains(out, "zzz")) << out;
    EXPECT_EQ(engine_.wait_exit(READ_MS), 0);
}

}   // namespace
