// The test positions and test suites, the progress bar and the search
// statistics.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "board/attack.h"
#include "board/keys.h"
#include "support/engine_process.h"
#include "support/helpers.h"
#include "base/settings.h"
#include "game/chess.h"
#include "search/hash.h"
#include "search/root.h"
#include "book/pgn.h"
#include "search/timeman.h"
#include "support/test_tables.h"
#include "tools/dumps.h"
#include "tools/search_stats.h"
#include "tools/tools.h"

namespace {

const char MATE_IN_2[] = "r5k1/5ppp/8/8/8/8/4RPPP/4R1K1 w - -";   // 1.Re8+ Rxe8 2.Rxe8#
const char MATE_IN_1[] = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - -";     // 1.Rd8#

using ChessPtr = std::unique_ptr<Chess>;

ChessPtr new_context(int increment_ms) {
    Chess* c = new Chess();
    init_chess(c);
    set_own_time_per_move(&c->tc, increment_ms);
    return ChessPtr(c);
}

// The limits of a test position searched on its own: `ms` for the search,
// and the depth when one is given.
SearchLimits within(int ms, std::optional<int> depth = std::nullopt) {
    SearchLimits limits{};
    set_fixed_time(&limits.clock, ms);
    limits.depth = depth;
    return limits;
}

class Tools : public ::testing::Test {
protected:
    // The contexts have no input hook: the tools' searches read no input.
    static void SetUpTestSuite() { init_test_tables(); }
    void SetUp() override {
        hash_init(DEFAULT_HASH_MB);
        game = new_context(2000);
    }
    // Output of one console tool run on the game context.
    std::string run(void (*tool)(Chess*, const char*), const char* args) {
        testing::internal::CaptureStdout();
        tool(game.get(), args);
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
    ChessPtr game;
};

TEST_F(Tools, TestPositionStopsAtTheIterationThatFindsTheMate) {
    const std::string line = std::string(MATE_IN_2) + " bm Re8+; id \"mate in 2\";";
    ChessPtr ctx = new_context(10000);
    const SearchLimits limits = within(10000);
    EXPECT_EQ(run_test_position(ctx.get(), &limits, line.c_str()), TEST_SOLVED);
    const SearchResult& result = ctx->result;
    ASSERT_FALSE(result.lines.empty());
    EXPECT_EQ(result.move, result.lines[0].pv.moves[0]);
    const int solved_at = result.depth;
    EXPECT_LT(solved_at, 5);
    // Without a target the same search goes on to the depth limit.
    const SearchLimits deeper = within(10000, solved_at + 3);
    SearchResult further;
    SearchControl control = search_control_for(ctx.get(), true);
    search_position(&ctx->thread, &ctx->board, &deeper, &control, &further);
    EXPECT_EQ(further.depth, solved_at + 3);
}

// A command that cancels the search arrives through the context's input
// hook: the test position reports it as cancelled.
int cancel_at_first_poll(Chess*, int event) {
    return event == INPUT_SEARCH ? CMDT_CANCEL : 0;
}

TEST_F(Tools, TestPositionCancelledThroughTheInputHook) {
    // A solution the search never prefers, so that it runs until the poll.
    const std::string line = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - bm Ng1;";
    ChessPtr ctx = new_context(600000);
    ctx->input_hook = cancel_at_first_poll;
    const SearchLimits limits = within(600000);
    EXPECT_EQ(run_test_position(ctx.get(), &limits, line.c_str()), TEST_CANCELLED);
    EXPECT_EQ(ctx->result.stopped_by, CMDT_CANCEL);
}

TEST_F(Tools, TestPositionLines) {
    struct Case {
        std::string line;
        int result;
        const char* out;   // expected standard output
        const char* err;   // text expected on standard error, or ""
    };
    const std::string m2 = MATE_IN_2, m1 = MATE_IN_1;
    const Case cases[] = {
        // clang-format off
        {m2 + " bm Re8+;", TEST_SOLVED, "", ""},
        {m2 + " bm Re8+ Rd1;", TEST_SOLVED, "", ""},   // only the first best move counts
        {m1 + " bm Rd2;", TEST_UNSOLVED, "", ""},
        {m2 + " am Re8+;", TEST_INVALID, "", "'Avoid move' positions not currently allowed"},
        {m2 + " Re8+;", TEST_INVALID, "", ""},
        {m2 + " bm Re8+", TEST_INVALID, "", ""},   // no ";"
        {m2 + " bm Qh8;", TEST_INVALID, "Illegal test solution: Qh8\n", ""},
        {"not a position bm e4;", TEST_INVALID, "", ""},
        // clang-format on
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.line);
        ChessPtr ctx = new_context(1000);
        const SearchLimits limits = within(1000, 6);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int result = run_test_position(ctx.get(), &limits, t.line.c_str());
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, t.result);
        EXPECT_EQ(out, t.out);
        EXPECT_NE(err.find(t.err), std::string::npos) << err;
    }
}

TEST_F(Tools, ArgumentErrors) {
    struct Case {
        void (*tool)(Chess*, const char*);
        const char* args;
        const char* out;
    };
    const std::string zero_time = std::string("0 ") + MATE_IN_2 + " bm Re8+;";
    const std::string negative_time = std::string("-3 ") + MATE_IN_2 + " bm Re8+;";
    const Case cases[] = {
        // clang-format off
        {testpos, nullptr, "A time limit (in seconds) and a valid test position are needed.\n"},
        {testpos, "", "A time limit (in seconds) and a valid test position are needed.\n"},
        {testpos, "    ", "A time limit (in seconds) and a valid test position are needed.\n"},
        {testpos, "5", "A valid test position is needed.\n"},
        {testpos, "5 ", "A valid test position is needed.\n"},
        {testpos, zero_time.c_str(), "The time limit has to be greater than 0.\n"},
        {testpos, negative_time.c_str(), "The time limit has to be greater than 0.\n"},
        {testpos, "5 garbage bm e4;", "Invalid test position: garbage bm e4;\n"},
        {testsuite, "", "A time limit (in seconds) and the filename of the test suite are needed.\n"},
        {testsuite, "   ", "A time limit (in seconds) and the filename of the test suite are needed.\n"},
        {testsuite, "5", "The filename of the test suite is needed.\n"},
        {testsuite, "0 suite.epd", "The time limit has to be greater than 0.\n"},
        // clang-format on
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.args ? t.args : "(none)");
        EXPECT_EQ(run(t.tool, t.args), t.out);
    }
}

TEST_F(Tools, TestposReportsAndPrintsStatistics) {
    const std::string args = std::string("10 ") + MATE_IN_2 + " bm Re8+;";
    const std::string out = run(testpos, args.c_str());
    EXPECT_EQ(out.rfind("Test solved\n", 0), 0u) << out;
    EXPECT_NE(out.find("Main nodes searched: "), std::string::npos) << out;
    EXPECT_NE(out.find("Branching factor: "), std::string::npos) << out;
}

TEST_F(Tools, TestSuiteCountsSolvedAndSkipsInvalidLines) {
    const std::string dir = make_temp_dir("tools_suite");
    const std::string path = dir + "/suite.epd";
    const std::string lines[] = {
        std::string(MATE_IN_2) + " bm Re8+ Rd1; id \"1\";",
        std::string(MATE_IN_2) + " am Rd8+; id \"2\";",
        "x",                     // too short to be a test: not numbered
        std::string(300, 'z'),   // too long: skipped with a message, the rest is read
        std::string(MATE_IN_1) + " bm Rd8#; id \"3\";",
        std::string(MATE_IN_1) + " bm Rd2; id \"4\";",
    };
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    write_file(path, text);

    testing::internal::CaptureStderr();
    const std::string out = run(testsuite, ("1 " + path).c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.rfind("Running test suite...\n", 0), 0u) << out;
    for (const std::string& expected :
         {"1.: Solved test: " + lines[0] + "\n", "2.: Invalid test position: " + lines[1] + "\n",
          "3.: Solved test: " + lines[4] + "\n", "4.: Couldn't solve test: " + lines[5] + "\n"}) {
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "in\n" << out;
    }
    EXPECT_EQ(out.find("5.: "), std::string::npos);
    const std::string tail = "\n2 of 3 tests were solved.\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_NE(err.find("'Avoid move' positions not currently allowed"), std::string::npos);
    EXPECT_NE(err.find(path + ": line 4 is too long (max 254 characters), skipped\n"), std::string::npos) << err;

    // A suite that cannot be read is reported, nothing is run.
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(testsuite, ("1 " + dir + "/missing.epd").c_str()), "");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Can't open file " + dir + "/missing.epd"),
              std::string::npos);
}

// A PGN list with an over-long line: the line is skipped with a message
// naming it, and the names after it are still imported.
TEST_F(Tools, PgnListSkipsOverlongLines) {
    const std::string dir = make_temp_dir("tools_pgnlist");
    const std::string list = dir + "/list.txt";
    write_file(list, std::string(300, 'p') + "\n" + dir + "/after.pgn\n");
    testing::internal::CaptureStderr();
    const std::string out = run(read_pgn_list, list.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(list + ": line 1 is too long (max 254 characters), skipped\n"), std::string::npos) << err;
    // The import of the name on line 2 reports its own error.
    EXPECT_GT(err.size(), err.find("skipped\n") + 8) << err;
    EXPECT_NE(out.find("PGN file(s) read in "), std::string::npos) << out;
    EXPECT_NE(out.find("0 new positions were stored in the book.\n"), std::string::npos) << out;
    std::filesystem::remove_all(dir);
}

TEST(ToolsProgress, Bar) {
    struct Case {
        int width, done;
        const char* bar;
    };
    const Case cases[] = {
        // clang-format off
        {24, 0, "\r  0% [>                       ]"},
        {24, 1, "\r  4% [=>                      ]"},
        {24, 23, "\r 95% [=======================>]"},
        {24, 24, "\r100% [========================]"},
        {4, 2, "\r 50% [==> ]"},
        {50, 50, "\r100% [==================================================]"},
        // clang-format on
    };
    for (const Case& t : cases) {
        testing::internal::CaptureStdout();
        print_progress(t.width, t.done);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), t.bar);
    }
}

// The statistics printout: the time and the speed only when time passed,
// the nodes as counted, a table never probed as a hit rate of 0.
TEST(ToolsSearchStats, Printout) {
    struct Case {
        const char* what;
        uint64_t nodes, qnodes, hits, probes;
        double branching;
        int64_t elapsed_ms;
        const char* text;
    };
    const Case cases[] = {
        {"no time", 1000, 3000, 25, 200, 2.5, 0,
         "Main nodes searched: 1000\nQuiescence nodes searched: 3000\nHash table hit rate: 12.50%\n"
         "Branching factor: 2.50\n"},
        {"2.5 seconds", 1000000, 4000000, 1, 3, 3.14159, 2500,
         "Time elapsed: 2.50 seconds.\nTotal nodes per second: 2000000\nMain nodes searched: 1000000\n"
         "Quiescence nodes searched: 4000000\nHash table hit rate: 33.33%\nBranching factor: 3.14\n"},
        {"a speed cut to a whole number", 1, 1, 0, 0, 0.0, 3,
         "Time elapsed: 0.00 seconds.\nTotal nodes per second: 666\nMain nodes searched: 1\n"
         "Quiescence nodes searched: 1\nHash table hit rate: 0.00%\nBranching factor: 0.00\n"},
        {"a negative time", 7, 0, 0, 0, 0.0, -5,
         "Main nodes searched: 7\nQuiescence nodes searched: 0\nHash table hit rate: 0.00%\nBranching factor: 0.00\n"},
    };
    for (const Case& c : cases) {
        SearchCounts counts{};
        counts.nodes = c.nodes;
        counts.qnodes = c.qnodes;
        counts.hash_hits = c.hits;
        counts.hash_probes = c.probes;
        counts.branching_factor = c.branching;
        testing::internal::CaptureStdout();
        print_search_stats(&counts, c.elapsed_ms);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text) << c.what;
    }
}

}   // namespace
