// Perft through the library (thread counts) and through the built binary
// (the console messages and the published counts).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "board/attack.h"
#include "board/keys.h"
#include "engine_process.h"
#include "frame/settings.h"
#include "notation/notation.h"
#include "search/chess.h"
#include "test_tables.h"
#include "tools/perft.h"

namespace {

// Runs the console commands in a scratch directory with the given thread
// count and returns everything printed.
std::string run_console(const std::string& commands, int threads, int timeout_ms = 120000) {
    // The failures in here are EXPECTs because an ASSERT needs a function returning void; after
    // one the run goes on and returns whatever output was collected.
    EngineProcess e;
    const std::string dir = make_temp_dir("perft");
    // The file has to exist before the process starts in that directory. A count of 0 writes no
    // file, so the binary keeps its own default thread count.
    if (threads > 0) write_file(dir + "/tovrik.conf", "threads = " + std::to_string(threads) + "\n");
    EXPECT_TRUE(e.start(dir));
    e.send(commands);
    // The final quit ends the process, and with it the read below, which collects output until the
    // exit or the timeout.
    e.send("quit");
    std::string out;
    EXPECT_TRUE(e.read_until_exit(&out, timeout_ms)) << commands;
    EXPECT_EQ(e.wait_exit(5000), 0);
    return out;
}

// Returns the first perft result without its newline, or an empty string if there is none. When no
// newline follows, npos - p is still larger than the remaining text, so substr stops at its end.
std::string perft_line(const std::string& out) {
    const size_t p = out.find("Perft(");
    if (p == std::string::npos) return "";
    return out.substr(p, out.find('\n', p) - p);
}

}  // namespace

TEST(Perft, CountDoesNotDependOnThreads) {
    init_test_tables();
    std::unique_ptr<Chess> chess(new Chess());
    ASSERT_EQ(fen_to_board(&chess->board, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"), 0);
    // The thread count is a global setting. Only EXPECTs stand between here and the restore, so a
    // wrong count cannot skip it and leak 7 threads into later tests.
    const int saved = settings.perft_threads;
    // With TOVRIK_SANITIZED set the tree is one ply shallower, 97862 leaves instead of 4085603,
    // and the expected count has to change with the depth.
    const int depth = getenv("TOVRIK_SANITIZED") ? 3 : 4;
    const uint64_t expected = depth == 3 ? 97862 : 4085603;
    for (int threads : {1, 2, 4, 7}) {
        settings.perft_threads = threads;
        EXPECT_EQ(perft_root(chess.get(), depth, false), expected) << threads << " threads";
    }
    settings.perft_threads = saved;
    // Mate and stalemate count 0 at every depth.
    ASSERT_EQ(fen_to_board(&chess->board, "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1"), 0);
    EXPECT_EQ(perft_root(chess.get(), 3, false), 0u);
    ASSERT_EQ(fen_to_board(&chess->board, "7k/8/6QK/8/8/8/8/8 b - - 0 1"), 0);
    EXPECT_EQ(perft_root(chess.get(), 2, false), 0u);
}

TEST(PerftConsole, MessagesAndDivide) {
    // One session runs all the commands, so divide 1 still sees the start position and divide 2
    // the mated one. White to move at move 511 is 1020 half-moves into a game, where the test
    // expects room for 3 more plies.
    const std::string out = run_console(
        "perft\nperft 0\nperft x\ndivide 1\nsetboard 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1\ndivide 2\n"
        "setboard 4k3/8/8/8/8/8/8/4K3 w - - 0 511\nperft 4\nperft 3", 1);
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

// The published counts, through the binary, with one thread, two threads
// and every processor.
TEST(PerftSlow, PublishedCountsThroughBinary) {
    struct Case {
        const char* fen;
        int depth;
        const char* nodes;
    };
    const Case cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6, "119060324"},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5, "193690690"},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 6, "11030083"},
        {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 5, "15833292"},
        {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 5, "89941194"},
        {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 5, "164075551"},
    };
    // hardware_concurrency may return 0 when the count is unknown; run_console then leaves the
    // thread setting out.
    const int cpus = (int)std::thread::hardware_concurrency();
    for (int threads : {1, 2, cpus}) {
        std::string commands;
        for (const Case& c : cases)
            commands += std::string("setboard ") + c.fen + "\nperft " + std::to_string(c.depth) + "\n";
        // The five minutes cover all six positions, which run one after another in a single
        // process.
        const std::string out = run_console(commands, threads, 300000);
        size_t pos = 0;
        for (const Case& c : cases) {
            const std::string expected = "Perft(" + std::to_string(c.depth) + "): " + c.nodes + " nodes.";
            // Results are matched to cases by their order in the output. Moving one character past
            // each match makes the next search find the following result, so a wrong count fails
            // its own case without shifting the others, while a missing result ends the test.
            const size_t p = out.find("Perft(", pos);
            ASSERT_NE(p, std::string::npos) << c.fen;
            EXPECT_EQ(perft_line(out.substr(p)), expected) << c.fen << " with " << threads << " threads";
            pos = p + 1;
        }
    }
}
