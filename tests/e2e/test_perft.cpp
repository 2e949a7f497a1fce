// Perft through the built binary: the console messages and the published
// counts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board/attack.h"
#include "board/keys.h"
#include "support/drawless_game.h"
#include "support/engine_process.h"
#include "support/helpers.h"
#include "base/settings.h"
#include "base/util.h"
#include "notation/notation.h"
#include "game/chess.h"
#include "support/test_tables.h"
#include "tools/perft.h"

namespace {

// The lines that end the reply to "perft" or "divide".
bool ends_perft_reply(const std::string& line) {
    for (const char* end : {"Processing speed: ", "Depth is too ", "A parameter for perft is needed", "cancelled"}) {
        if (line.find(end) != std::string::npos) return true;
    }
    return false;
}

// Runs the console commands one after the other in a scratch directory with
// the given thread count (and config text) and returns everything printed.
// A count reads the input while it runs (a further command arriving then
// would cancel it), so each "perft" and "divide" is awaited before the next
// line goes.
std::string run_console(const std::vector<std::string>& commands, int threads, int timeout_ms = 120000,
                        const std::string& config = "") {
    EngineProcess e;
    std::string conf = config;
    if (threads > 0) conf += "threads = " + std::to_string(threads) + "\n";
    const std::string dir = engine_dir("perft", conf);
    EXPECT_TRUE(e.start(dir));
    std::string out;
    for (const std::string& c : commands) {
        e.send(c);
        if (c.rfind("perft", 0) != 0 && c.rfind("divide", 0) != 0) continue;
        std::string line;
        while (e.read_line(&line, timeout_ms)) {
            out += line + "\n";
            if (ends_perft_reply(line)) break;
        }
    }
    e.send("quit");
    std::string rest;
    EXPECT_TRUE(e.read_until_exit(&rest, timeout_ms));
    out += rest;
    EXPECT_EQ(e.wait_exit(5000), 0);
    std::filesystem::remove_all(dir);
    return out;
}

std::string perft_line(const std::string& out) {
    const size_t p = out.find("Perft(");
    if (p == std::string::npos) return "";
    return out.substr(p, out.find('\n', p) - p);
}

}   // namespace

TEST(PerftConsole, MessagesAndDivide) {
    std::vector<std::string> commands = {
        "perft", "perft 0", "perft x", "divide 1", "setboard 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "divide 2"};
    // A game of 1020 plies leaves three records of the stack.
    commands.push_back(std::string("setboard ") + DRAWLESS_START);
    const std::vector<std::string> game = drawless_game(DRAWLESS_START, MAX_RECORDS - 4);
    ASSERT_EQ(game.size(), static_cast<size_t>(MAX_RECORDS - 4));
    commands.insert(commands.end(), game.begin(), game.end());
    commands.insert(commands.end(), {"perft 4", "perft 3"});
    const std::string out = run_console(commands, 1);
    EXPECT_NE(out.find("A parameter for perft is needed\n"), std::string::npos);
    EXPECT_NE(out.find("Depth is too small: 0 (minimum 1)\n"), std::string::npos);
    // divide 1 in the start position: the 20 moves, each with 1.
    for (const char* m : {"a2a3 1\n", "e2e4 1\n", "g1h3 1\n"}) EXPECT_NE(out.find(m), std::string::npos) << m;
    EXPECT_NE(out.find("Perft(1): 20 nodes.\n"), std::string::npos);
    EXPECT_NE(out.find("Perft(2): 0 nodes.\n"), std::string::npos);
    // A count that would run past the record stack is refused.
    EXPECT_NE(out.find("Depth is too large: 4 (maximum 3)\n"), std::string::npos);
    EXPECT_NE(out.find("Perft(3): "), std::string::npos);
    EXPECT_NE(out.find("Processing speed: "), std::string::npos);
}

// A Chess960 position set up from its Shredder-FEN: divide writes castling
// as the king taking its rook, the count is the one Debian's stockfish
// gives, and the board prints the same FEN.
TEST(PerftConsole, Chess960Position) {
    const std::string out = run_console({"setboard 4k3/8/8/8/8/8/8/RK5R w HA - 0 1", "divide 1", "printmoves",
                                         "printboard", "setboard 1rk3r1/8/8/8/8/8/8/1RK3R1 w GBgb - 0 1", "perft 4"},
                                        2);
    for (const char* m : {"\nb1a1 1\n", "\nb1h1 1\n", "\nb1c1 1\n", "  b1a1\n", "  b1h1\n"}) {
        EXPECT_NE(out.find(m), std::string::npos) << m << out;
    }
    EXPECT_NE(out.find("Perft(1): 25 nodes.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Fen: 4k3/8/8/8/8/8/8/RK5R w HA - 0 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Perft(4): 214105 nodes.\n"), std::string::npos) << out;
}

// The published counts, through the binary, with one thread, two threads
// and every processor.
TEST(PerftSlow, PublishedCountsThroughBinary) {
    struct Case {
        const char* fen;
        int depth;
        const char* nodes;
    };
    const Case cases[] = {
        // clang-format off
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6, "119060324"},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5, "193690690"},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 6, "11030083"},
        {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 5, "15833292"},
        {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 5, "89941194"},
        {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 5, "164075551"},
        // clang-format on
    };
    const int cpus = (int)std::thread::hardware_concurrency();
    for (int threads : {1, 2, cpus}) {
        std::vector<std::string> commands;
        for (const Case& c : cases) {
            commands.push_back(std::string("setboard ") + c.fen);
            commands.push_back("perft " + std::to_string(c.depth));
        }
        const std::string out = run_console(commands, threads, 300000);
        size_t pos = 0;
        for (const Case& c : cases) {
            const std::string expected = "Perft(" + std::to_string(c.depth) + "): " + c.nodes + " nodes.";
            const size_t p = out.find("Perft(", pos);
            ASSERT_NE(p, std::string::npos) << c.fen;
            EXPECT_EQ(perft_line(out.substr(p)), expected) << c.fen << " with " << threads << " threads";
            pos = p + 1;
        }
    }
}

// Depths read as numbers too large or too small, never as wrapped ones; a
// huge thread count is capped and the count still comes out right.
TEST(PerftConsole, HugeDepthsAndThreadCounts) {
    std::string out = run_console({"perft 99999999999", "divide -99999999999", "perft 4294967297"}, 1);
    EXPECT_NE(out.find("Depth is too large: 99999999999 (maximum 1023)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Depth is too small: -99999999999 (minimum 1)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Depth is too large: 4294967297 (maximum 1023)\n"), std::string::npos) << out;
    for (const char* count : {"100000", "2147483647"}) {
        out = run_console({"perft 3"}, 0, 120000, std::string("threads = ") + count + "\n");
        EXPECT_NE(out.find("Using " + std::to_string(MAX_PERFT_THREADS) + " threads (for perft)"), std::string::npos)
            << out;
        EXPECT_EQ(perft_line(out), "Perft(3): 8902 nodes.") << count;
    }
}

// Threads the system refuses to start are survived: with the address space
// held to what a handful of thread stacks need, the count still comes out.
// Several engines count at once: which allocation meets the full address
// space depends on the threads' timing (a worker that allocated its board
// once ended the engine when the allocation failed), and side by side the
// engines meet it in different places.
TEST(PerftConsole, SurvivesThreadsThatDoNotStart) {
    if (sanitized()) GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
    const std::string dir = make_temp_dir("perft-limit");
    const std::string wrapper = dir + "/limited.sh";
    // 1.2 GB: the tables and the main stack fit, 256 thread stacks of 8 MB do not.
    write_file(wrapper, std::string("#!/bin/sh\nulimit -v 1200000\nexec ") + TOVRIK_BIN + "\n");
    chmod(wrapper.c_str(), 0755);
    write_file(dir + "/tovrik.conf", "threads = 256\n");
    constexpr int ENGINES = 6;
    EngineProcess engines[ENGINES];
    for (EngineProcess& e : engines) {
        ASSERT_TRUE(e.start(dir, wrapper));
        e.send("perft 4");
    }
    for (EngineProcess& e : engines) {
        bool found = false;
        const std::string line = e.wait_for("Perft(4)", 120000, &found);
        EXPECT_TRUE(found) << e.err_text;
        EXPECT_NE(line.find("Perft(4): 197281 nodes."), std::string::npos) << line;
        e.send("quit");
        EXPECT_EQ(e.wait_exit(20000), 0) << e.err_text;
    }
    std::filesystem::remove_all(dir);
}

// Sends pings until one is answered while a count runs; its number, 0 when
// none is. A ping sent before the count began waits with the other lines
// set aside when it started and is answered after it, so after `retry_ms`
// without an answer another ping goes.
static int ping_answered_during_count(EngineProcess* e, int* pings, int retry_ms) {
    const int first = *pings + 1;
    for (int attempt = 0; attempt < 3; attempt++) {
        e->send("ping " + std::to_string(++*pings));
        const int64_t deadline = now_ms() + retry_ms;
        std::string line;
        while (e->read_line(&line, (int)std::max<int64_t>(deadline - now_ms(), 0))) {
            if (line.rfind("pong ", 0) != 0) continue;
            const int n = std::atoi(line.c_str() + 5);
            if (n >= first) return n;
        }
    }
    return 0;
}

// A running count reads the input: a ping that arrives meanwhile is
// answered at once, another command cancels the count and is carried out
// next, "quit" ends the program.
TEST(PerftConsole, CountsCanBeInterrupted) {
    const int quick = sanitized() ? 5000 : 1000;
    const std::string dir = make_temp_dir("perft-stop");
    EngineProcess e;
    ASSERT_TRUE(e.start(dir));
    int pings = 0;
    for (const char* count : {"perft 9", "divide 9"}) {
        e.send(count);
        EXPECT_GT(ping_answered_during_count(&e, &pings, quick), 0) << count;
        e.send("perft 2");
        const int64_t t0 = now_ms();
        bool found = false;
        e.wait_for("Perft cancelled by user", 20000, &found);
        EXPECT_TRUE(found) << count;
        EXPECT_EQ(e.wait_for("Perft(", 20000, &found), "Perft(2): 400 nodes.") << count;
        EXPECT_LT(now_ms() - t0, quick) << count;
    }
    e.send("perft 9");
    ASSERT_GT(ping_answered_during_count(&e, &pings, quick), 0);
    const int64_t t0 = now_ms();
    e.send("quit");
    EXPECT_EQ(e.wait_exit(20000), 0);
    EXPECT_LT(now_ms() - t0, quick);
    std::filesystem::remove_all(dir);
}
