// The benchmark through the built binary: the signature of two fresh runs
// and a line that cancels it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support/engine_process.h"
#include "support/helpers.h"

namespace {

// The bench totals of a fresh start are the engine's signature: two runs of
// the binary must print the same counts.
// The second run gets "quit" at once, as a script sends it: the line waits
// for the end of the bench. The third run has another table size, which
// bench sets aside for the default one, and a playing level, which bench
// never plays at.
TEST(ToolsBenchSlow, SameTotalsOnTwoFreshRuns) {
    std::string totals[3];
    for (int run = 0; run < 3; run++) {
        EngineProcess engine;
        const std::string dir = make_temp_dir("bench_run");
        if (run == 2) write_file(dir + "/tovrik.conf", "hash = 16\nlimit_strength = on\nelo = 1000\n");
        ASSERT_TRUE(engine.start(dir));
        if (run == 2) engine.send("memory 8");
        engine.send(run == 1 ? "bench\nquit" : "bench");
        bool found = false;
        engine.wait_for("Benchmark finished in ", 600000, &found);
        ASSERT_TRUE(found) << engine.err_text;
        // The last progress bar is full.
        ASSERT_GE(engine.lines.size(), 3u);
        const std::string& bar_line = engine.lines[engine.lines.size() - 3];
        EXPECT_NE(bar_line.find("\r100% [========================]"), std::string::npos) << bar_line;
        std::string line;
        for (const char* label : {"Main nodes searched: ", "Quiescence nodes searched: ", "Total nodes per second: ",
                                  "Average branching factor: ", "Hash table hit rate: "}) {
            ASSERT_TRUE(engine.read_line(&line, 10000));
            ASSERT_EQ(line.rfind(label, 0), 0u) << line;
            if (std::strstr(label, "nodes searched") != nullptr) totals[run] += line + "\n";
        }
        // Last, the node total and the speed on one line.
        ASSERT_TRUE(engine.read_line(&line, 10000));
        unsigned long long main_nodes = 0, q_nodes = 0, all_nodes = 0, nps = 0;
        ASSERT_EQ(std::sscanf(totals[run].c_str(), "Main nodes searched: %llu\nQuiescence nodes searched: %llu",
                              &main_nodes, &q_nodes),
                  2);
        char rest = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%llu nodes %llu nps%c", &all_nodes, &nps, &rest), 2) << line;
        EXPECT_EQ(all_nodes, main_nodes + q_nodes) << line;
        if (run != 1) engine.send("quit");
        EXPECT_EQ(engine.wait_exit(10000), 0);
    }
    EXPECT_EQ(totals[0], totals[1]);
    EXPECT_EQ(totals[0], totals[2]);
    EXPECT_NE(totals[0].find("Main nodes searched: "), std::string::npos);

    // The README records the signature: main plus quiescence nodes.
    unsigned long long main_nodes = 0, q_nodes = 0, recorded = 0;
    ASSERT_EQ(std::sscanf(totals[0].c_str(), "Main nodes searched: %llu\nQuiescence nodes searched: %llu", &main_nodes,
                          &q_nodes),
              2);
    const std::string readme = read_file(std::string(TOVRIK_SOURCE_DIR) + "/README.md");
    const size_t at = readme.find("Bench signature: ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(readme.c_str() + at, "Bench signature: %llu", &recorded), 1);
    EXPECT_EQ(main_nodes + q_nodes, recorded) << "update the bench signature in README.md";
}

// A line that arrives while the bench runs cancels it and is carried out.
TEST(ToolsBench, ALineArrivingCancelsIt) {
    EngineProcess engine;
    const std::string dir = make_temp_dir("bench_stop");
    ASSERT_TRUE(engine.start(dir));
    engine.send("bench");
    bool found = false;
    engine.wait_for("Running benchmark at search depth 8...", 20000, &found);
    ASSERT_TRUE(found);
    engine.send("quit");
    std::string out;
    EXPECT_TRUE(engine.read_until_exit(&out, 20000));
    EXPECT_NE(out.find("Benchmark cancelled by user\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Benchmark finished"), std::string::npos) << out;
    EXPECT_EQ(engine.wait_exit(20000), 0);
    remove_temp_dir(dir);
}

}   // namespace
