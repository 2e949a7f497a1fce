// The test-suite reader: arbitrary bytes as a suite file, read line by line
// as "testsuite" does, every line run as a test position with a search of
// depth 1. The result is one of the defined ones, a solved test really
// found its solution, and the board stays consistent.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/movegen.h"
#include "fuzz_common.h"
#include "game/chess.h"
#include "search/timeman.h"
#include "notation/notation.h"
#include "tools/tools.h"

static const char SUITE[] = "suite.epd";
static Chess* ctx;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init_engine();
    ctx = new Chess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* fp = std::fopen(SUITE, "wb");
    fuzz_require(fp != nullptr, "scratch", "cannot write the suite file");
    if (size > 0) std::fwrite(data, 1, size, fp);
    std::fclose(fp);

    init_chess(ctx);
    // Searches stay tiny: one ply, and a millisecond as the time per move.
    SearchLimits limits{};
    limits.depth = 1;
    set_fixed_time(&limits.clock, 1);
    fen_to_board(&ctx->board, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");

    fp = std::fopen(SUITE, "r");
    fuzz_require(fp != nullptr, "scratch", "cannot read the suite file");
    char line[TEXT_SIZE];
    int n;
    while ((n = fgetline(line, TEXT_SIZE, fp)) >= 0) {
        fuzz_require(n == (int)std::strlen(line) || std::memchr(line, '\0', n) != nullptr, "fgetline",
                     "length differs from the text");
        fuzz_require(n <= TEXT_SIZE - 2, "fgetline", "line longer than the buffer allows");
        if (std::strlen(line) < 2) continue;
        const int result = run_test_position(ctx, &limits, line);
        fuzz_require(result == -1 || result == 0 || result == 1, "run_test_position",
                     std::to_string(result) + " for " + line);
        fuzz_check_board(&ctx->board, "after run_test_position");
        if (result == 1) {
            MoveList list;
            gen_moves(&ctx->board, &list);
            bool legal = false;
            for (int i = 0; i < list.nmoves; i++) legal |= list.move[i] == ctx->result.move;
            fuzz_require(legal, "run_test_position", std::string("solved with an illegal move: ") + line);
        }
    }
    std::fclose(fp);
    return 0;
}
