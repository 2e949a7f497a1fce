// The command line: "tovrik bench [DEPTH]" as testing frameworks run it, and
// the usage message for anything else.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/helpers.h"

namespace {

int quick_ms() {
    return engine_limit_ms(sanitized() ? 20000 : 5000);
}

struct EngineRun {
    int status = -1;
    std::string out, err;
    std::vector<std::string> lines;
};

// Runs the binary with `args` in `dir` until it ends. Its input is a pipe
// kept open and never written, as a terminal that nobody types at, unless
// `input_at_end` gives it the end of input from the start.
EngineRun run_engine(const std::string& dir, const std::vector<std::string>& args, bool input_at_end, int timeout_ms) {
    EngineRun r;
    EngineProcess engine;
    if (!engine.start(dir, TOVRIK_BIN, input_at_end ? "/dev/null" : "", args)) {
        ADD_FAILURE() << "the engine did not start";
        return r;
    }
    EXPECT_TRUE(engine.read_until_exit(&r.out, timeout_ms)) << "no end of output: " << r.out;
    r.status = engine.wait_exit(timeout_ms);
    r.err = engine.err_text;
    r.lines = engine.lines;
    return r;
}

// The node total of the report's last line, "N nodes M nps", checked
// against the main and quiescence nodes it reports above it; 0 when the
// report is not complete.
unsigned long long reported_total(const EngineRun& r) {
    if (r.lines.empty()) return 0;
    const std::string& last = r.lines.back();
    unsigned long long total = 0, nps = 0;
    int end = 0;
    const bool digits_first = !last.empty() && last[0] >= '0' && last[0] <= '9';
    if (!digits_first || std::sscanf(last.c_str(), "%llu nodes %llu nps%n", &total, &nps, &end) != 2 ||
        static_cast<size_t>(end) != last.size()) {
        ADD_FAILURE() << "last line: " << last;
        return 0;
    }
    unsigned long long main_nodes = 0, q_nodes = 0;
    for (const std::string& line : r.lines) {
        std::sscanf(line.c_str(), "Main nodes searched: %llu", &main_nodes);
        std::sscanf(line.c_str(), "Quiescence nodes searched: %llu", &q_nodes);
    }
    EXPECT_EQ(total, main_nodes + q_nodes) << r.out;
    return total;
}

// Only the tovrik.conf the test put there: the bench writes no file.
void expect_only_config_in(const std::string& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().filename(), "tovrik.conf");
    }
}

// "bench 2" runs the benchmark to depth 2 with the built-in defaults, and
// ends by itself while its input stays open. A tovrik.conf that asks for
// four search threads, a small table and bitbases, or holds a bad line,
// changes nothing: the node total is that of the run without one.
TEST(CommandLine, BenchAtAGivenDepthUsesTheDefaultsAndEnds) {
    const std::string plain_dir = make_temp_dir("cmdline_bench");
    const EngineRun plain = run_engine(plain_dir, {"bench", "2"}, false, quick_ms());
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    EXPECT_NE(plain.out.find("Running benchmark at search depth 2...\n"), std::string::npos) << plain.out;
    const unsigned long long total = reported_total(plain);
    EXPECT_GT(total, 0u);
    EXPECT_TRUE(std::filesystem::is_empty(plain_dir));

    const std::string conf_dir = make_temp_dir("cmdline_bench_conf");
    write_file(conf_dir + "/tovrik.conf",
               "search_threads = 4\nhash = 1\negbb_path = /nowhere\negbb_load_type = 4men\nlogfile = on\n"
               "threads = x\n");
    const EngineRun configured = run_engine(conf_dir, {"bench", "2"}, true, quick_ms());
    EXPECT_EQ(configured.status, 0) << configured.err;
    EXPECT_EQ(configured.err, "");
    EXPECT_EQ(reported_total(configured), total) << configured.out;
    expect_only_config_in(conf_dir);
}

// Whatever else the command line holds gets one usage line on standard
// error and exit status 2, and the engine does not start.
TEST(CommandLine, ArgumentsItDoesNotTakeGetTheUsage) {
    const std::vector<std::vector<std::string>> cases = {
        // clang-format off
        {"foo"},          {"bench", "x"},   {"bench", "0"},    {"bench", "2", "3"}, {"bench", "-1"},
        {"bench", "128"}, {"bench", "2x"},  {"bench", ""},     {"bench", "1e1"},    {"Bench"},
        {"--help"},       {"xboard"},       {"bench", "99999999999999999999"},
        // clang-format on
    };
    const std::string dir = make_temp_dir("cmdline_usage");
    for (const auto& args : cases) {
        std::string shown;
        for (const std::string& a : args) shown += " '" + a + "'";
        SCOPED_TRACE(shown);
        const EngineRun r = run_engine(dir, args, false, quick_ms());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;   // one line
        EXPECT_EQ(r.err.rfind("Usage: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(" [bench [DEPTH]]"), std::string::npos) << r.err;
        EXPECT_STREQ(game_ending_word(r.err), "");
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// The bench signature recorded in the README.
unsigned long long recorded_signature() {
    const std::string readme = read_file(std::string(TOVRIK_SOURCE_DIR) + "/README.md");
    const size_t at = readme.find("Bench signature: ");
    unsigned long long recorded = 0;
    if (at == std::string::npos || std::sscanf(readme.c_str() + at, "Bench signature: %llu", &recorded) != 1) {
        ADD_FAILURE() << "README.md records no bench signature";
    }
    return recorded;
}

// "tovrik bench" with its input at an end, as a framework starts it: the
// report ends in the line with the signature and the speed, and the
// program exits with status 0.
TEST(ToolsBenchSlow, CommandLineBenchEndsWithTheSignature) {
    const std::string dir = make_temp_dir("cmdline_signature");
    const EngineRun r = run_engine(dir, {"bench"}, true, 600000);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Running benchmark at search depth 8...\n"), std::string::npos) << r.out;
    EXPECT_EQ(reported_total(r), recorded_signature()) << r.out;
}

}   // namespace
