// Perft through the library: the counts whatever the number of threads.
#include <gtest/gtest.h>

#include <memory>

#include "base/settings.h"
#include "game/chess.h"
#include "notation/notation.h"
#include "support/helpers.h"
#include "support/test_tables.h"
#include "tools/perft.h"

// Runs perft on one position with 1, 2, 4 and 7 threads set through the shared settings, expecting
// the same count each time, then checks positions without a legal move.
TEST(Perft, CountDoesNotDependOnThreads) {
    init_test_tables();
    std::unique_ptr<Chess> chess(new Chess());
    ASSERT_EQ(fen_to_board(&chess->board, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"), 0);
    const int saved = settings.perft_threads;
    // Depth 4 counts about 42 times as many nodes as depth 3.
    const int depth = sanitized() ? 3 : 4;
    const uint64_t expected = depth == 3 ? 97862 : 4085603;
    for (int threads : {1, 2, 4, 7}) {
        settings.perft_threads = threads;
        // A mismatch here doesn't end the test, so the saved thread count is still restored.
        EXPECT_EQ(perft_root(chess.get(), depth, false), expected) << threads << " threads";
    }
    settings.perft_threads = saved;
    // Mate and stalemate count 0 at every depth.
    ASSERT_EQ(fen_to_board(&chess->board, "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1"), 0);
    EXPECT_EQ(perft_root(chess.get(), 3, false), 0u);
    // The queen covers g8, g7 and h7 without giving check: stalemate.
    ASSERT_EQ(fen_to_board(&chess->board, "7k/8/6QK/8/8/8/8/8 b - - 0 1"), 0);
    EXPECT_EQ(perft_root(chess.get(), 2, false), 0u);
}
