// Single-threaded perft speed of the move generator, with the table of
// subtree counts and without it. Usage: perft_bench [depth] [fen]
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/options.h"
#include "board/attack.h"
#include "board/keys.h"
#include "notation/notation.h"
#include "tools/perft.h"

// Times a count of one position twice, with the subtree table and then without, so the two printed
// node totals can be compared as well as the speeds. A depth argument that is not a number becomes
// 0 through atoi.
int main(int argc, char** argv) {
    const int depth = argc > 1 ? atoi(argv[1]) : 6;
    const char* fen = argc > 2 ? argv[2] : "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    set_option_defaults();
    init_attack_tables();
    init_pawn_masks();
    init_keys();
    // Static keeps the board, which includes a whole stack of position records, off the call
    // stack.
    static Board board;
    if (fen_to_board(&board, fen) != 0) {
        fprintf(stderr, "Invalid FEN string: %s\n", fen);
        return 1;
    }
    // Both passes use the same board, so perft_count must leave it as it found it.
    for (int use_table = 1; use_table >= 0; use_table--) {
        const auto t0 = std::chrono::steady_clock::now();
        const uint64_t nodes = perft_count(&board, depth, use_table);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The speed is in millions of nodes per second: 5,000,000 nodes in 0.25 s print as 20.0.
        printf("%-13s perft %d: %" PRIu64 " nodes in %.3f s, %.1f Mnps\n", use_table ? "with table" : "without table",
               depth, nodes, s, nodes / s / 1e6);
    }
    return 0;
}
