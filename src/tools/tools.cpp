// The search's test tools: the fixed benchmark, single test positions and
// test suites. Each works on a context of its own (its board and main search
// thread) so the game in progress is not touched; only the transposition
// table is shared.
#include "tools/tools.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/settings.h"
#include "book/pgn.h"
#include "notation/notation.h"
#include "game/chess.h"
#include "search/control.h"
#include "search/hash.h"
#include "search/root.h"
#include "search/timeman.h"
#include "tools/search_stats.h"

static const char MODULE[] = "tools";

static constexpr int BENCH_TIME_MS = 60000;

static const char* const bench_positions[] = {
    "1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - - 0 1",
    "r1k5/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - - 0 1",
    "q1rr1k2/3bbnnp/p2p1pp1/2pPp3/PpP1P1P1/1P2BNNP/2BQ1PRK/7R b - - 0 1",
    "nbqkb1r1/p3pppp/1p6/2ppP3/3N4/2P5/PPP1QPPP/R1B1KB1R w KQ - 0 1",
    "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1",
    "2r3k1/pppR1pp1/4p3/4P1P1/5P2/1P4K1/P1P5/8 w - - 0 1",
    "1nk1r1r1/pp2n1pp/4p3/q2pPp1N/b1pP1P2/B1P2R2/2P1B1PP/R2Q2K1 w - - 0 1",
    "4b3/p3kp2/6p1/3pP2p/2pP1P2/4K1P1/P3N2P/8 w - - 0 1",
    "2kr1bnr/pbpq4/2n1pp2/3p3p/3P1P1B/2N2N1Q/PPP3PP/2KR1B1R w - - 0 1",
    "3rr1k1/pp3pp1/1qn2np1/8/3p4/PP1R1P2/2P1NQPP/R1B3K1 b - - 0 1",
    "2r1nrk1/p2q1ppp/bp1p4/n1pPp3/P1P1P3/2PBB1N1/4QPPP/R4RK1 w - - 0 1",
    "r3r1k1/ppqb1ppp/8/4p1NQ/8/2P5/PP3PPP/R3R1K1 b - - 0 1",
    "r2q1rk1/4bppp/p2p4/2pP4/3pP3/3Q4/PP1B1PPP/R3R1K1 w - - 0 1",
    "rnb2r1k/pp2p2p/2pp2p1/q2P1p2/8/1Pb2NP1/PB2PPBP/R2Q1RK1 w - - 0 1",
    "2r3k1/1p2q1pp/2b1pr2/p1pp4/6Q1/1P1PP1R1/P1PN2PP/5RK1 w - - 0 1",
    "r1bqkb1r/4npp1/p1p4p/1p1pP1B1/8/1B6/PPPN1PPP/R2Q1RK1 w kq - 0 1",
    "r1bq1rk1/pp2ppbp/2np2p1/2n5/P3PP2/N1P2N2/1PB3PP/R1B1QRK1 b - - 0 1",
    "3rr3/2pq2pk/p2p1pnp/8/2QBPP2/1P6/P5PP/4RRK1 b - - 0 1",
    "r4k2/pb2bp1r/1p1qp2p/3pNp2/3P1P2/2N3P1/PPP1Q2P/2KRR3 w - - 0 1",
    "3rn2k/ppb2rpp/2ppqp2/5N2/2P1P3/1P5Q/PB3PPP/3RR1K1 w - - 0 1",
    "2r2rk1/1bqnbpp1/1p1ppn1p/pP6/N1P1P3/P2B1N1P/1B2QPP1/R2R2K1 b - - 0 1",
    "r1bqk2r/pp2bppp/2p5/3pP3/P2Q1P2/2N1B3/1PP3PP/R4RK1 b kq - 0 1",
    "r2qnrnk/p2b2b1/1p1p2pp/2pPpp2/1PP1P3/PRNBB3/3QNPPP/5RK1 w - - 0 1",
    "r2q1rk1/1ppnbppp/p2p1nb1/3Pp3/2P1P1P1/2N2N1P/PPB1QP2/R1B2RK1 b - - 0 1",
};
static constexpr int NUM_BENCH_POSITIONS = sizeof(bench_positions) / sizeof(bench_positions[0]);

// A fresh context for one tool run (about 86 KB, so it is not put on the
// stack); null when memory is short, after reporting it. It reads input
// through the caller's hook, so that a command can cancel the tool (the
// commands carried out meanwhile act on the tool's context: a dump shows
// the position under test), and reports through the caller's output hook.
static Chess* new_tool_context(const Chess* caller) {
    Chess* ctx = new (std::nothrow) Chess();
    if (ctx == nullptr) {
        error_msg("Out of memory for a search context");
        return nullptr;
    }
    init_chess(ctx);
    ctx->input_hook = caller->input_hook;
    ctx->output_hook = caller->output_hook;
    return ctx;
}

// A search of the tool context's board within the limits, with the
// context's hooks, into ctx->result.
static void tool_search(Chess* ctx, const SearchLimits* limits) {
    SearchControl control = search_control_for(ctx, true);
    search_position(&ctx->thread, &ctx->board, limits, &control, &ctx->result);
}

static void add_search_totals(SearchCounts* totals, const SearchCounts* counts) {
    totals->nodes += counts->nodes;
    totals->qnodes += counts->qnodes;
    totals->hash_hits += counts->hash_hits;
    totals->hash_probes += counts->hash_probes;
    totals->branching_factor += counts->branching_factor;
}

// The benchmark's positions searched on the tool context within the
// limits; false when a command cancelled the run.
static bool bench_positions_searched(Chess* ctx, const SearchLimits* limits) {
    SearchCounts totals{};

    std::printf("Running benchmark at search depth %d...\n", limits->depth.value_or(DEFAULT_DEPTH_LIMIT));
    const int64_t start = now_ms();
    print_progress(NUM_BENCH_POSITIONS, 0);
    int searched = 0;
    for (int i = 0; i < NUM_BENCH_POSITIONS; i++) {
        if (fen_to_board(&ctx->board, bench_positions[i]) != 0) {
            std::printf("\nInvalid FEN string: %s\n", bench_positions[i]);
            continue;
        }
        tool_search(ctx, limits);
        if (ctx->result.stopped_by != 0) {
            std::printf("Benchmark cancelled by user\n");
            return false;
        }
        add_search_totals(&totals, &ctx->result.counts);
        searched++;
        print_progress(NUM_BENCH_POSITIONS, searched);
    }
    const int64_t elapsed = now_ms() - start;
    const double s = elapsed * 0.001;
    const uint64_t all_nodes = totals.nodes + totals.qnodes;
    const double nps = elapsed > 0 ? all_nodes / s : 0.0;

    std::printf("\n\nBenchmark finished in %.2f seconds.\n", s);
    std::printf("Main nodes searched: %" PRIu64 "\n", totals.nodes);
    std::printf("Quiescence nodes searched: %" PRIu64 "\n", totals.qnodes);
    std::printf("Total nodes per second: %d\n", static_cast<int>(nps));
    std::printf("Average branching factor: %.2f\n", searched > 0 ? totals.branching_factor / searched : 0.0);
    std::printf("Hash table hit rate: %.2f%%\n",
                totals.hash_probes > 0 ? static_cast<double>(totals.hash_hits) * 100 / totals.hash_probes : 0.0);
    // The node total and the speed on one line last, where distributed
    // testing frameworks look for them: "13854221 nodes 6000000 nps".
    std::printf("%" PRIu64 " nodes %" PRIu64 " nps\n", all_nodes, static_cast<uint64_t>(nps));
    return true;
}

void bench(Chess* chess) {
    bench_to_depth(chess, BENCH_DEPTH);
}

bool bench_to_depth(Chess* chess, int depth) {
    ASSERT(chess != NULL);
    ASSERT(depth >= 1);
    Chess* ctx = new_tool_context(chess);
    if (ctx == nullptr) return false;
    // A measurement: at full strength, one line, each position on its own
    // time.
    SearchLimits limits{};
    limits.depth = depth;
    set_fixed_time(&limits.clock, BENCH_TIME_MS);
    // The benchmark's node counts hold for the default table size only:
    // another size is set aside for the run (the table starts empty) and
    // given back, empty, afterwards.
    const uint64_t user_bytes = hash_entries() * HASH_ENTRY_BYTES;
    const uint64_t bench_bytes = static_cast<uint64_t>(DEFAULT_HASH_MB) << 20;
    const bool other_size = hash_entries() != bench_bytes / HASH_ENTRY_BYTES;
    if (other_size) hash_alloc(bench_bytes);
    const bool completed = bench_positions_searched(ctx, &limits);
    if (other_size) hash_alloc_begin(user_bytes);
    delete ctx;
    return completed;
}

// Splits "limit rest" into the limit in milliseconds and the rest of the
// text after the blank that ends the limit. Returns false when no word is
// there at all; *rest is null when nothing follows the limit.
static bool split_limit(const char* args, char* buf, int64_t* limit_ms, char** rest) {
    *rest = nullptr;
    if (args == nullptr) return false;
    copy_string(buf, args, TEXT_SIZE);
    char* cursor = nullptr;
    char* word = next_token(buf, " ", &cursor);
    if (word == nullptr) return false;
    long long seconds = std::strtoll(word, nullptr, 10);
    // Limits beyond what the millisecond fields hold are held at their end.
    if (seconds > INT_MAX / 1000) seconds = INT_MAX / 1000;
    if (seconds < INT_MIN / 1000) seconds = INT_MIN / 1000;
    *limit_ms = seconds * 1000;
    if (cursor != nullptr && *cursor != '\0') *rest = cursor;
    return true;
}

// The "limit rest" arguments of testpos and testsuite, and the limits each
// position is searched with: the time limit, at full strength, one line.
struct ToolArgs {
    char buf[TEXT_SIZE];
    int64_t limit_ms;
    char* rest;   // the test line or the file name, within buf
    SearchLimits limits;
};

// Reads the arguments and makes the tool's context, which searches each
// position for the limit with the caller's thinking output. Null, after
// the message of what is missing or wrong, when the tool cannot run.
static Chess* start_timed_tool(const Chess* caller, const char* args, ToolArgs* t, const char* usage,
                               const char* missing_rest) {
    t->limit_ms = 0;
    if (!split_limit(args, t->buf, &t->limit_ms, &t->rest)) {
        std::printf("%s", usage);
        return nullptr;
    }
    if (t->rest == nullptr) {
        std::printf("%s", missing_rest);
        return nullptr;
    }
    if (t->limit_ms <= 0) {
        std::printf("The time limit has to be greater than 0.\n");
        return nullptr;
    }
    Chess* ctx = new_tool_context(caller);
    if (ctx == nullptr) return nullptr;
    ctx->show_thinking = caller->show_thinking;
    t->limits = SearchLimits{};
    set_fixed_time(&t->limits.clock, t->limit_ms);
    return ctx;
}

void testpos(Chess* chess, const char* args) {
    ASSERT(chess != NULL);
    const int64_t start = now_ms();
    ToolArgs t;
    Chess* ctx = start_timed_tool(chess, args, &t, "A time limit (in seconds) and a valid test position are needed.\n",
                                  "A valid test position is needed.\n");
    if (ctx == nullptr) return;
    const char* test_line = t.rest;

    switch (run_test_position(ctx, &t.limits, test_line)) {
    case TEST_INVALID: std::printf("Invalid test position: %s\n", test_line); break;
    case TEST_CANCELLED: std::printf("Test cancelled by user\n"); break;
    case TEST_UNSOLVED:
        std::printf("Couldn't solve test\n");
        print_search_stats(&ctx->result.counts, now_ms() - start);
        break;
    default:
        std::printf("Test solved\n");
        print_search_stats(&ctx->result.counts, now_ms() - start);
        break;
    }
    delete ctx;
}

void testsuite(Chess* chess, const char* args) {
    ASSERT(chess != NULL);
    ToolArgs t;
    Chess* ctx =
        start_timed_tool(chess, args, &t, "A time limit (in seconds) and the filename of the test suite are needed.\n",
                         "The filename of the test suite is needed.\n");
    if (ctx == nullptr) return;
    const char* name = t.rest;
    FILE* fp = std::fopen(name, "r");
    if (fp == nullptr) {
        error_msg_errno("Can't open file %s", name);
        delete ctx;
        return;
    }

    SearchCounts totals{};
    std::printf("Running test suite...\n");
    const int64_t start = now_ms();
    char line[TEXT_SIZE];
    int number = 0, solved = 0, unsolved = 0, line_no = 0;
    while (read_numbered_line(fp, line, TEXT_SIZE, name, &line_no) >= 0) {
        if (std::strlen(line) < 2) continue;
        number++;
        std::printf("%d.: ", number);
        const int result = run_test_position(ctx, &t.limits, line);
        if (result == TEST_CANCELLED) {
            std::printf("Test suite cancelled by user\n");
            close_file_or_exit(fp, name);
            delete ctx;
            return;
        }
        if (result == TEST_INVALID) {
            std::printf("Invalid test position: %s\n", line);
            continue;
        }
        if (result == TEST_UNSOLVED) {
            std::printf("Couldn't solve test: %s\n", line);
            unsolved++;
        } else {
            std::printf("Solved test: %s\n", line);
            solved++;
        }
        add_search_totals(&totals, &ctx->result.counts);
    }
    close_file_or_exit(fp, name);

    const int run = solved + unsolved;
    if (run > 0) totals.branching_factor /= run;
    std::printf("\n");
    print_search_stats(&totals, now_ms() - start);
    std::printf("\n%d of %d tests were solved.\n", solved, run);
    delete ctx;
}

int run_test_position(Chess* chess, const SearchLimits* limits, const char* line) {
    ASSERT(chess != NULL);
    ASSERT(limits != NULL);
    ASSERT(line != NULL);
    char buf[TEXT_SIZE];
    copy_string(buf, line, TEXT_SIZE);
    char* bm = std::strstr(buf, " bm ");
    if (bm == nullptr) {
        if (std::strstr(buf, " am ") != nullptr) error_msg("'Avoid move' positions not currently allowed");
        return TEST_INVALID;
    }
    *bm = '\0';
    if (fen_to_board(&chess->board, buf) != 0) return TEST_INVALID;

    // The first best move: the text after " bm " up to ";", cut at its first blank.
    char* solution = bm + 4;
    char* end = std::strchr(solution, ';');
    if (end == nullptr) return TEST_INVALID;
    *end = '\0';
    char* blank = std::strchr(solution, ' ');
    if (blank != nullptr) *blank = '\0';
    const Move move = san_to_move(&chess->board, solution);
    if (move == NULLMOVE) {
        std::printf("Illegal test solution: %s\n", solution);
        return TEST_INVALID;
    }

    SearchLimits until_solved = *limits;
    until_solved.target = move;
    init_search_data(&chess->thread.sd);
    tool_search(chess, &until_solved);
    if (chess->result.stopped_by != 0) return TEST_CANCELLED;
    return chess->result.move == move ? TEST_SOLVED : TEST_UNSOLVED;
}
