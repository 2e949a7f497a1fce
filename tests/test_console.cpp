// The program frame through the built binary: the start-up report, the
// console commands, line input limits, input during a search and the end of
// input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine_process.h"

namespace {

const int READ_MS = 20000;   // generous: the suite also runs under sanitizers

// Quick reactions are timed more loosely in sanitizer builds.
int quick_ms() { return std::getenv("TOVRIK_SANITIZED") ? 5000 : 1000; }

struct Session {
    std::string dir;
    std::string out;
    std::string err;
    int exit_code = -1;
};

// Starts the engine in `dir` (a fresh directory when empty; `config`, when
// given, becomes its tovrik.conf), sends the lines, closes its input and
// collects everything.
Session run_session(const std::vector<std::string>& lines, const std::string& config = "",
                    std::string dir = "") {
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

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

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
    "testsee [fen] [move] - tests the Static Exchange Evaluator\n"
    "testsuite [time] [file] - runs a list of test positions\n"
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
              "Build date: " + masked(date) + "\n"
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
        {"threads = 0\negbb_load_type = 4men\n", {"Found ", "Endgame bitbases disabled\n"},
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
    EXPECT_EQ(s.err, "fgetline: Input too long (max 256 characters)\n"
                     "fgetline: Input too long (max 256 characters)\n");
}

TEST(Console, TestSee) {
    const std::string fen = "4k3/8/3p4/4p3/8/5N2/8/4K3 w - - 0 1";
    Session s = run_session({"testsee", "testsee Nxe5", "testsee Nxe5 8/8/8 w", "testsee Nxe4 " + fen,
                             "testsee Nxe5 " + fen, "printkey"});
    std::string out = after_report(s.out);
    EXPECT_TRUE(contains(out, "White(1): Usage: testsee <move> <fen>\nWhite(1): Usage: testsee <move> <fen>\n"))
        << out;
    EXPECT_TRUE(contains(out, "White(1): Invalid FEN string: 8/8/8 w\n")) << out;
    EXPECT_TRUE(contains(out, "White(1): Illegal move: Nxe4\n")) << out;
    EXPECT_TRUE(contains(out, "Fen: " + fen + "\n")) << out;
    // The knight takes a defended pawn: 70 - 325.
    EXPECT_TRUE(contains(out, "\nSEE: -255\n")) << out;
    // The game board is not touched.
    EXPECT_TRUE(contains(out, "Hash key: 10354470247196783110\n")) << out;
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
              "White(#): "                 // the missing list is reported on standard error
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
        // The game loop reads no line before the search starts, so a pong
        // shows that the search runs and polls its input.
        engine_.send("ping 1");
        engine_.wait_for("pong 1", READ_MS, &found);
        ASSERT_TRUE(found);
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

TEST_F(ConsoleSearch, MoveNowPlaysTheBestMoveSoFar) {
    engine_.send("?");
    bool found = false;
    engine_.wait_for("move ", quick_ms() * 2, &found);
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

}  // namespace
