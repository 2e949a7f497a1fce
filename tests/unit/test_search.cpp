// Transposition table, main and quiescence search, iterative deepening with
// its thinking lines, and the time limits.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/attack.h"
#include "board/keys.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "eval/eval.h"
#include "front/thinking.h"
#include "base/platform.h"
#include "base/settings.h"
#include "notation/notation.h"
#include "game/chess.h"
#include "search/hash.h"
#include "search/helpers.h"
#include "search/level.h"
#include "search/root.h"
#include "search/search.h"
#include "search/threads.h"
#include "search/timeman.h"
#include "support/helpers.h"
#include "support/test_tables.h"

namespace {

void fresh_table() {
    hash_init(DEFAULT_HASH_MB);
}

using ChessPtr = std::unique_ptr<Chess>;

// A context on `fen` and the limits of its searches: the depth limit and a
// time allowance no test reaches. Its searches run on the context's main
// search thread with the context's hooks, as the game's do; it has no input
// hook, so they read no input.
struct Context {
    ChessPtr chess;
    SearchLimits limits;
    SearchControl control;
    SearchResult result;   // of the last search
    Chess* operator->() const { return chess.get(); }
    Chess* get() const { return chess.get(); }
    // A search of the context's board within its limits: the score from
    // White's point of view.
    int search() {
        control = search_control_for(chess.get(), true);
        search_position(&chess->thread, &chess->board, &limits, &control, &result);
        return chess->board.side == BLACK ? -result.score : result.score;
    }
};

Context new_chess(const char* fen, int depth_limit) {
    Chess* c = new Chess();
    init_chess(c);
    EXPECT_EQ(fen_to_board(&c->board, fen), 0) << fen;
    Context context{ChessPtr(c), SearchLimits{}, SearchControl{}, SearchResult{}};
    context.limits.depth = depth_limit;
    set_own_time_per_move(&context.limits.clock, 600000);
    return context;
}

bool is_legal(Board* b, Move m) {
    MoveList list;
    gen_moves(b, &list);
    for (int i = 0; i < list.nmoves; i++) {
        if (list.move[i] == m) return true;
    }
    return false;
}

// Sets the search up on the game board of `c` (through a one-ply search,
// which also fixes the root and the limits), ready for direct calls of
// search() and qsearch() at the root.
void prepare_direct_search(Context& c) {
    SearchLimits one_ply = c.limits;
    one_ply.depth = 1;
    SearchResult ignored;
    c.control = search_control_for(c.get(), true);
    search_position(&c->thread, &c->board, &one_ply, &c.control, &ignored);
    // The node searches read the limits and the clock of the search they
    // belong to.
    plan_search_clock(&c.control.clock, &c.limits, game_ply(&c->board) / 2, now_ms());
    c->thread.limits = &c.limits;
    c->thread.control = &c.control;
    copy_board(&c->thread.board, &c->board);
    c->thread.sd.stop_search = 0;
}

class Search : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_test_tables(); }
    void SetUp() override { fresh_table(); }
};

// --- transposition table -------------------------------------------------------

class Hash : public ::testing::Test {
protected:
    void SetUp() override {
        fresh_table();
        init_search_data(&sd);
    }
    static HashEntry slot(uint64_t key) { return hash_entry(key); }
    SearchData sd;
};

constexpr uint64_t KEY = 0x9e3779b97f4a7c15ULL;
constexpr Move MOVE_A = 0x1234, MOVE_B = 0x5678;

TEST_F(Hash, MateScoresAreStoredRelativeToTheNode) {
    struct Case {
        int score, store_ply, stored, probe_ply, read;
    };
    const Case cases[] = {
        // clang-format off
        {VAL_INF - 10, 4, VAL_INF - 6, 6, VAL_INF - 12},
        {-(VAL_INF - 10), 4, -(VAL_INF - 6), 6, -(VAL_INF - 12)},
        {VAL_ADJUST, 4, VAL_ADJUST, 6, VAL_ADJUST},   // the bounds themselves are not adjusted
        {-VAL_ADJUST, 4, -VAL_ADJUST, 6, -VAL_ADJUST},
        {VAL_ADJUST + 1, 4, VAL_ADJUST + 5, 6, VAL_ADJUST - 1},
        {-123, 3, -123, 9, -123},
        {VAL_INF - 7, 0, VAL_INF - 7, 0, VAL_INF - 7},   // the root stores with ply 0
        // clang-format on
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.score);
        fresh_table();
        hash_store(KEY, 5, t.store_ply, 0, t.score, HASH_EXACT, MOVE_A);
        EXPECT_EQ(slot(KEY).score, t.stored);
        int value = 0;
        Move move = NULLMOVE;
        EXPECT_EQ(hash_probe(&sd, KEY, 5, t.probe_ply, -VAL_INF, VAL_INF, &value, &move), PROBE_VALUE);
        EXPECT_EQ(value, t.read);
        EXPECT_EQ(move, MOVE_A);
    }
}

TEST_F(Hash, ReplacementByPriorityAndStaleness) {
    struct Store {
        int depth, root_ply, type;
    };
    struct Case {
        const char* what;
        Store first, second;
        bool replaced;
    };
    const Case cases[] = {
        {"equal priority replaces", {5, 10, HASH_LOWER}, {5, 10, HASH_UPPER}, true},
        {"one lower is dropped", {5, 10, HASH_LOWER}, {4, 10, HASH_LOWER}, false},
        {"exact bonus holds against depth + 2", {5, 10, HASH_EXACT}, {7, 10, HASH_LOWER}, false},
        {"exact bonus yields to depth + 3", {5, 10, HASH_EXACT}, {8, 10, HASH_LOWER}, true},
        {"deeper entry from a later root is stale", {20, 50, HASH_LOWER}, {1, 40, HASH_UPPER}, true},
        {"bound from 3 plies later still counts", {5, 13, HASH_LOWER}, {1, 10, HASH_LOWER}, false},
        {"bound from 4 plies later is stale", {5, 14, HASH_LOWER}, {1, 10, HASH_LOWER}, true},
        {"exact entry from the same root counts", {5, 10, HASH_EXACT}, {1, 10, HASH_LOWER}, false},
        {"exact entry from 1 ply later is stale", {5, 11, HASH_EXACT}, {1, 10, HASH_LOWER}, true},
    };
    // Two positions sharing one index: the entry shows which one holds it.
    const uint64_t other = KEY + hash_entries();
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        fresh_table();
        hash_store(KEY, t.first.depth, 0, t.first.root_ply, 11, t.first.type, MOVE_A);
        hash_store(other, t.second.depth, 0, t.second.root_ply, 22, t.second.type, MOVE_B);
        const HashEntry e = slot(KEY);
        if (t.replaced) {
            EXPECT_EQ(e.key, other);
            EXPECT_EQ(e.score, 22);
            EXPECT_EQ(e.move, MOVE_B);
            EXPECT_EQ(e.depth, t.second.depth);
            EXPECT_EQ(e.priority, t.second.depth + t.second.root_ply + (t.second.type == HASH_EXACT ? 3 : 0));
        } else {
            EXPECT_EQ(e.key, KEY);
            EXPECT_EQ(e.score, 11);
            EXPECT_EQ(e.move, MOVE_A);
        }
    }
}

TEST_F(Hash, StoredMoveOfThePositionSurvivesStoresWithoutABetterOne) {
    struct Case {
        const char* what;
        Move first_move;
        bool same_position;
        int type;
        Move move;
        Move expected;
    };
    const Case cases[] = {
        // clang-format off
        {"fail-low keeps the move", MOVE_A, true, HASH_UPPER, MOVE_B, MOVE_A},
        {"fail-low fills an empty move", NULLMOVE, true, HASH_UPPER, MOVE_B, MOVE_B},
        {"fail-low of another position", MOVE_A, false, HASH_UPPER, MOVE_B, MOVE_B},
        {"fail-high overwrites", MOVE_A, true, HASH_LOWER, MOVE_B, MOVE_B},
        {"exact overwrites", MOVE_A, true, HASH_EXACT, MOVE_B, MOVE_B},
        {"null-move result keeps the move", MOVE_A, true, HASH_LOWER, NULLMOVE, MOVE_A},
        {"null-move result of another position", MOVE_A, false, HASH_LOWER, NULLMOVE, NULLMOVE},
        // clang-format on
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        fresh_table();
        hash_store(KEY, 3, 0, 0, 0, HASH_LOWER, t.first_move);
        const uint64_t key = t.same_position ? KEY : KEY + hash_entries();
        hash_store(key, 3, 0, 0, 0, t.type, t.move);
        EXPECT_EQ(slot(KEY).key, key);
        EXPECT_EQ(slot(KEY).type, t.type);
        EXPECT_EQ(hash_move(key), t.expected);
    }
}

TEST_F(Hash, ProbeOutcomesAreFailHard) {
    struct Case {
        const char* what;
        int type, score, stored_depth;
        Move stored_move;
        int probe_depth, outcome, value;
        bool hit;
    };
    const int alpha = -100, beta = 100;
    const Case cases[] = {
        // clang-format off
        {"exact gives its score", HASH_EXACT, 50, 5, MOVE_A, 5, PROBE_VALUE, 50, true},
        {"too shallow gives only the move", HASH_EXACT, 50, 4, MOVE_A, 5, PROBE_NONE, 0, true},
        {"too shallow without a move", HASH_EXACT, 50, 4, NULLMOVE, 5, PROBE_NONE, 0, false},
        {"upper bound at alpha gives alpha", HASH_UPPER, -100, 5, MOVE_A, 5, PROBE_VALUE, alpha, true},
        {"upper bound below alpha gives alpha", HASH_UPPER, -300, 5, MOVE_A, 3, PROBE_VALUE, alpha, true},
        // clang-format on
        {"upper bound inside the window avoids the null move", HASH_UPPER, 0, 5, NULLMOVE, 5, PROBE_AVOID_NULL, 0,
         true},
        // clang-format off
        {"upper bound above beta gives nothing", HASH_UPPER, 200, 5, NULLMOVE, 5, PROBE_NONE, 0, false},
        {"lower bound at beta gives beta", HASH_LOWER, 100, 5, MOVE_A, 5, PROBE_VALUE, beta, true},
        {"lower bound below beta gives nothing", HASH_LOWER, 99, 5, NULLMOVE, 5, PROBE_NONE, 0, false},
        // clang-format on
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        fresh_table();
        init_search_data(&sd);
        hash_store(KEY, t.stored_depth, 0, 0, t.score, t.type, t.stored_move);
        int value = 0;
        Move move = MOVE_B;
        EXPECT_EQ(hash_probe(&sd, KEY, t.probe_depth, 0, alpha, beta, &value, &move), t.outcome);
        if (t.outcome == PROBE_VALUE) {
            EXPECT_EQ(value, t.value);
        }
        EXPECT_EQ(move, t.stored_move);
        EXPECT_EQ(sd.hash_probes, 1u);
        EXPECT_EQ(sd.hash_hits, t.hit ? 1u : 0u);
    }
}

TEST_F(Hash, KeyOfAnotherPositionAtTheIndexYieldsNothing) {
    hash_store(KEY, 10, 0, 0, 77, HASH_EXACT, MOVE_A);
    const uint64_t other = KEY + hash_entries();
    int value = 0;
    Move move = MOVE_B;
    EXPECT_EQ(hash_probe(&sd, other, 1, 0, -VAL_INF, VAL_INF, &value, &move), PROBE_NONE);
    EXPECT_EQ(move, NULLMOVE);
    EXPECT_EQ(sd.hash_probes, 1u);
    EXPECT_EQ(sd.hash_hits, 0u);
    EXPECT_EQ(hash_move(other), NULLMOVE);
    EXPECT_EQ(hash_move(KEY), MOVE_A);
    // An empty table knows nothing either, even for key 0.
    fresh_table();
    EXPECT_EQ(hash_probe(&sd, 0, 0, 0, -VAL_INF, VAL_INF, &value, &move), PROBE_NONE);
    EXPECT_EQ(move, NULLMOVE);
}

namespace {

// The share of the pages of [start, start + bytes) that the system holds in
// memory, from 0 to 1 (mincore); -1 when it cannot tell.
double resident_share(const void* start, uint64_t bytes) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = reinterpret_cast<uintptr_t>(start) & ~(page - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(start) + bytes;
    std::vector<unsigned char> pages((to - from + page - 1) / page);
    if (pages.empty() || mincore(reinterpret_cast<void*>(from), to - from, pages.data()) != 0) return -1;
    size_t resident = 0;
    for (unsigned char p : pages) resident += p & 1;
    return static_cast<double>(resident) / static_cast<double>(pages.size());
}

uint64_t table_bytes() {
    return hash_entries() * HASH_ENTRY_BYTES;
}

double table_resident_share() {
    return resident_share(hash_table, table_bytes());
}

// Fills every byte of the table with a pattern no empty entry has.
void scribble_over_table() {
    std::memset(static_cast<void*>(hash_table), 0xa5, table_bytes());
}

// The offset of the first byte of the table that is not zero, or -1.
int64_t first_nonzero_byte() {
    static const unsigned char zeros[1 << 16] = {};
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(hash_table);
    const uint64_t n = table_bytes();
    for (uint64_t at = 0; at < n; at += sizeof zeros) {
        const uint64_t len = std::min<uint64_t>(sizeof zeros, n - at);
        if (std::memcmp(bytes + at, zeros, len) != 0) {
            for (uint64_t i = at;; i++) {
                if (bytes[i] != 0) return static_cast<int64_t>(i);
            }
        }
    }
    return -1;
}

}   // namespace

// The size of the table: entries of 24 bytes in the space asked for, the
// index the key modulo their count, a fallback instead of a failure.
TEST(HashSize, EntriesFitTheSizeAskedFor) {
    struct Case {
        uint64_t bytes;
        uint64_t entries;
        const char* report;   // the size as the start-up report gives it
    };
    const Case cases[] = {
        // clang-format off
        {128ULL << 20, 5592405, "127 MB"},   // the default: 127 whole megabytes
        {1ULL << 20, 43690, "1023 KB"},      // under a megabyte, never "0 MB"
        {(64ULL << 20) - 786432, 2763434, "63 MB"},   // "memory 64" with the 768 KB pawn cache
        {100, 1024, "24 KB"},                // the smallest table
        {0, 1024, "24 KB"},
        // clang-format on
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(hash_alloc(c.bytes)) << c.bytes;
        EXPECT_EQ(hash_entries(), c.entries) << c.bytes;
        char report[TEXT_SIZE];
        hash_size_text(report, TEXT_SIZE);
        EXPECT_STREQ(report, c.report) << c.bytes;
        EXPECT_LE(hash_entries() * HASH_ENTRY_BYTES, std::max<uint64_t>(c.bytes, 1024 * HASH_ENTRY_BYTES));
        // Keys one table apart share their entry; the last index is usable.
        const uint64_t last = hash_entries() - 1;
        hash_store(last, 4, 0, 0, 50, HASH_EXACT, MOVE_A);
        EXPECT_EQ(hash_move(last), MOVE_A) << c.bytes;
        hash_store(last + hash_entries(), 9, 0, 0, 50, HASH_EXACT, MOVE_B);
        EXPECT_EQ(hash_move(last), NULLMOVE) << c.bytes;
        EXPECT_EQ(hash_move(last + hash_entries()), MOVE_B) << c.bytes;
    }
    EXPECT_TRUE(hash_init(DEFAULT_HASH_MB));
    EXPECT_EQ(hash_size_mb(), 127);
}

// The index, computed without a division, is the key modulo the entry
// count for every key: the edges of the key range and of the table, and
// random keys, on tables of several sizes.
TEST(HashSize, IndexIsTheKeyModuloTheEntryCount) {
    uint64_t state = 0x2545f4914f6cdd1dULL;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const uint64_t sizes[] = {0, uint64_t{1} << 20, 3000000, uint64_t{128} << 20, (uint64_t{1} << 20) * 24 + 24};
    for (uint64_t bytes : sizes) {
        EXPECT_TRUE(hash_alloc(bytes)) << bytes;
        const uint64_t n = hash_entries();
        SCOPED_TRACE(n);
        const uint64_t edges[] = {
            0, 1, n - 1, n, n + 1, 2 * n - 1, UINT64_MAX, UINT64_MAX - n, UINT64_MAX / n * n, UINT64_MAX / n * n - 1};
        for (uint64_t key : edges) {
            EXPECT_EQ(hash_index(key), key % n) << key;
        }
        for (int i = 0; i < 100000; i++) {
            const uint64_t key = next();
            ASSERT_EQ(hash_index(key), key % n) << key;
        }
    }
    EXPECT_TRUE(hash_init(DEFAULT_HASH_MB));
}

TEST(HashSize, ImpossibleSizesFallBackToOneThatWorks) {
    // A petabyte: far beyond any machine, so the table is cut down and the
    // result says so, but a working table is there.
    EXPECT_FALSE(hash_alloc(1ULL << 50));
    ASSERT_NE(hash_table, nullptr);
    EXPECT_GE(hash_entries(), 1024u);
    EXPECT_LT(hash_entries(), (1ULL << 50) / HASH_ENTRY_BYTES);
    // Within what the machine holds: every page written, the process alive.
    EXPECT_GT(table_resident_share(), 0.99);
    const uint64_t key = hash_entries() - 1;
    hash_store(key, 3, 0, 0, -20, HASH_LOWER, MOVE_A);
    EXPECT_EQ(hash_move(key), MOVE_A);
    EXPECT_TRUE(hash_init(DEFAULT_HASH_MB));
}

TEST(HashSize, ClearEmptiesAndFullnessCountsUsedEntries) {
    ASSERT_TRUE(hash_init(1));
    const uint64_t entries = hash_entries();
    EXPECT_EQ(hash_full_permille(), 0);
    for (uint64_t key = 0; key < 500; key++) hash_store(key, 1, 0, 0, 0, HASH_UPPER, NULLMOVE);
    EXPECT_EQ(hash_full_permille(), 500);
    hash_store(7 + entries, 5, 0, 0, 0, HASH_EXACT, MOVE_B);
    hash_clear();
    EXPECT_EQ(hash_entries(), entries);
    EXPECT_EQ(hash_full_permille(), 0);
    EXPECT_EQ(hash_move(7 + entries), NULLMOVE);
    EXPECT_TRUE(hash_init(DEFAULT_HASH_MB));
}

// A mapping alone leaves each page to be committed at the first touch, in
// the middle of a search; the table is written over when it is sized and
// when it is emptied, so that all of it is in memory before a search starts.
TEST(HashSize, SizingAndClearingCommitEveryPage) {
    const uint64_t bytes = 64ULL << 20;
    // What the test looks at: a fresh mapping of that size holds next to
    // none of its pages.
    void* bare = large_alloc(static_cast<unsigned long>(bytes));
    ASSERT_NE(bare, nullptr);
    const double bare_share = resident_share(bare, bytes);
    large_free(bare, static_cast<unsigned long>(bytes));
    ASSERT_GE(bare_share, 0.0) << "mincore failed";
    EXPECT_LT(bare_share, 0.1);

    ASSERT_TRUE(hash_alloc(bytes));
    EXPECT_GT(table_resident_share(), 0.99);
    hash_store(12345, 6, 0, 0, 10, HASH_EXACT, MOVE_A);
    hash_clear();   // emptied in place, the pages kept
    EXPECT_EQ(hash_move(12345), NULLMOVE);
    EXPECT_GT(table_resident_share(), 0.99);
    ASSERT_TRUE(hash_init_begin(48));   // another size: ready once waited for
    hash_wait_ready();
    EXPECT_EQ(hash_size_mb(), 48);
    EXPECT_GT(table_resident_share(), 0.99);
    EXPECT_TRUE(hash_init(DEFAULT_HASH_MB));
}

// --- search --------------------------------------------------------------------

TEST_F(Search, DrawRulesInsideTheTree) {
    struct Case {
        const char* what;
        const char* fen;
        const char* moves;
        int lo, hi;   // expected range of search(-1000, 1000, depth 3)
    };
    const Case cases[] = {
        // clang-format off
        {"a queen up", "4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "", 500, 1000},
        {"a queen up, position repeated once", "4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "e1f1 e8f8 f1e1 f8e8", 0, 0},
        {"a queen up, fifty moves without progress", "4k3/8/8/8/8/8/8/3QK3 b - - 99 80", "e8f8", 0, 0},
        {"mated", "7k/4Q3/6K1/8/8/8/8/8 w - - 0 80", "e7g7", -VAL_INF, -VAL_INF},
        {"mated with fifty at 100 is a draw", "7k/4Q3/6K1/8/8/8/8/8 w - - 99 80", "e7g7", 0, 0},
        {"stalemate", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 80", "", 0, 0},
        // clang-format on
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        Context c = new_chess(t.fen, 3);
        play(&c->board, words(t.moves));
        prepare_direct_search(c);
        const int v = search(&c->thread, -1000, 1000, 3, 1, nullptr);
        EXPECT_GE(v, t.lo);
        EXPECT_LE(v, t.hi);
    }
    // Mated on a deeper quiescence ply as well.
    Context c = new_chess("7k/6Q1/6K1/8/8/8/8/8 b - - 0 80", 3);
    prepare_direct_search(c);
    EXPECT_EQ(qsearch(&c->thread, -VAL_INF, VAL_INF, -1), -VAL_INF);
}

TEST_F(Search, SideWithOneMinorPieceCannotWin) {
    // King and bishop against king and pawn: the bishop's side is better on
    // the board but can win nothing.
    Context c = new_chess("8/p7/8/4k3/8/8/8/3BK3 w - - 0 1", 6);
    ASSERT_GT(evaluate(&c->board), 0);
    prepare_direct_search(c);
    EXPECT_EQ(search(&c->thread, 0, 100, 4, 0, nullptr), 0);
    EXPECT_EQ(qsearch(&c->thread, 0, 100, 0), 0);
    EXPECT_LE(search(&c->thread, -100, 100, 4, 1, nullptr), 0);
    EXPECT_LE(qsearch(&c->thread, -100, 100, 0), 0);
    EXPECT_LE(c.search(), 0);
}

TEST_F(Search, MateScoresCountPliesFromTheRoot) {
    struct Case {
        const char* fen;
        int score;   // from White's point of view
        const char* best;
    };
    const Case cases[] = {
        // clang-format off
        {"r5k1/5ppp/8/8/8/8/4RPPP/4R1K1 w - - 0 1", VAL_INF - 3, "Re8+"},   // mate in 2
        {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", VAL_INF - 1, "Rd8#"},     // mate in 1
        {"7k/8/6K1/8/8/8/8/R7 b - - 0 1", VAL_INF - 2, "Kg8"},              // Black is mated next move
        {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", VAL_INF, ""},                    // Black is mated
        // clang-format on
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.fen);
        fresh_table();
        Context c = new_chess(t.fen, 5);
        EXPECT_EQ(c.search(), t.score);
        EXPECT_EQ(san_of(&c->board, c.result.move), t.best);
        // Again with the table full of this position's mate scores.
        EXPECT_EQ(c.search(), t.score);
        EXPECT_EQ(san_of(&c->board, c.result.move), t.best);
    }
}

TEST_F(Search, SearchesAreDeterministic) {
    const char* fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - - 0 1",
    };
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        uint64_t nodes[2], qnodes[2];
        Move best[2];
        int score[2];
        for (int run = 0; run < 2; run++) {
            fresh_table();
            Context c = new_chess(fen, 6);
            score[run] = c.search();
            nodes[run] = c.result.counts.nodes;
            qnodes[run] = c.result.counts.qnodes;
            best[run] = c.result.move;
            EXPECT_TRUE(is_legal(&c->board, best[run]));
            EXPECT_EQ(c.result.depth, 6);
        }
        EXPECT_EQ(nodes[0], nodes[1]);
        EXPECT_EQ(qnodes[0], qnodes[1]);
        EXPECT_EQ(best[0], best[1]);
        EXPECT_EQ(score[0], score[1]);
    }
}

TEST_F(Search, StopInTheFirstIterationStillGivesALegalMove) {
    // Queen-rich positions whose first iteration needs more than the 1024
    // nodes of the first clock check; the clock has run out before the start.
    struct Case {
        const char* fen;
        bool during_first_move;   // whether the stop comes during root move 0
    };
    const Case cases[] = {
        {"1qQ5/6Q1/1Q2Q3/3Kq3/1q6/8/4k3/5q2 w - - 0 1", true},
        {"4q3/4q1Q1/8/6qk/3Q4/1Qq1QK2/8/8 w - - 0 1", false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.fen);
        Context c = new_chess(t.fen, 10);
        // 100 ms left on the clock, inside the safety margin, and no
        // increment.
        set_own_time_per_move(&c.limits.clock, 0);
        set_clock_left(&c.limits.clock, 10, now_ms());
        c.search();
        EXPECT_EQ(c->thread.sd.stop_search, 1);
        EXPECT_EQ(c.result.stopped_by, 0);
        EXPECT_EQ(c.result.depth, 1);
        EXPECT_EQ(c->thread.sd.root_moves_left == c->thread.sd.root_moves, t.during_first_move);
        EXPECT_TRUE(is_legal(&c->board, c.result.move));
        // The line kept is the move's own: its second move is the reply the
        // engine ponders on.
        ASSERT_FALSE(c.result.lines.empty());
        EXPECT_EQ(c.result.lines[0].move, c.result.move);
        ASSERT_GT(c.result.lines[0].pv.count, 0);
        EXPECT_EQ(c.result.lines[0].pv.moves[0], c.result.move);
    }
}

// A hook that answers the search's input polls from a script of actions.
struct ScriptedPolls {
    std::vector<int> actions;   // CMDT_NO_INPUT after the last one
    size_t polls = 0;
    int other_events = 0;
};
ScriptedPolls* scripted_polls = nullptr;

int scripted_poll_hook(Chess*, int event) {
    if (event != INPUT_SEARCH) {
        scripted_polls->other_events++;
        return 0;
    }
    const size_t i = scripted_polls->polls++;
    return i < scripted_polls->actions.size() ? scripted_polls->actions[i] : CMDT_NO_INPUT;
}

// The search reaches input only through the context's hook: a waiting
// CMDT_EXECUTE line lets it go on, CMDT_FINISH and CMDT_CANCEL stop it at
// the poll that reports them, with a legal move; without a hook it runs to
// its limit.
// Searches `fen` without a depth limit, stopped by CMDT_FINISH and then by
// CMDT_CANCEL at the third poll of the input (the main thread's only).
void expect_stopped_at_third_poll(const char* fen) {
    for (int stop : {CMDT_FINISH, CMDT_CANCEL}) {
        SCOPED_TRACE(stop);
        ScriptedPolls script;
        script.actions = {CMDT_NO_INPUT, CMDT_EXECUTE, stop};
        scripted_polls = &script;
        Context c = new_chess(fen, 64);
        c->input_hook = scripted_poll_hook;
        c.search();
        EXPECT_EQ(script.polls, 3u);
        EXPECT_EQ(script.other_events, 0);
        EXPECT_EQ(c->thread.sd.stop_search, 1);
        EXPECT_EQ(c.result.stopped_by, stop);
        EXPECT_TRUE(is_legal(&c->board, c.result.move));
        // The line kept is the move's own: its second move is the reply the
        // engine ponders on.
        ASSERT_FALSE(c.result.lines.empty());
        EXPECT_EQ(c.result.lines[0].move, c.result.move);
        ASSERT_GT(c.result.lines[0].pv.count, 0);
        EXPECT_EQ(c.result.lines[0].pv.moves[0], c.result.move);
        scripted_polls = nullptr;
    }
}

TEST_F(Search, InputReachesTheSearchThroughTheHook) {
    const char* fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    expect_stopped_at_third_poll(fen);
    Context quiet = new_chess(fen, 5);
    ASSERT_EQ(quiet->input_hook, nullptr);
    quiet.search();
    EXPECT_EQ(quiet->thread.sd.stop_search, 0);
    EXPECT_EQ(quiet.result.stopped_by, 0);
    EXPECT_EQ(quiet.result.depth, 5);
    EXPECT_GT(quiet.result.counts.nodes, 3u * 1024);   // enough nodes for several polls
    EXPECT_TRUE(is_legal(&quiet->board, quiet.result.move));
}

// A command carried out during the search ("easy" while pondering, "quit"
// in analysis, a ponder hit that ends the game) asks its caller's control
// for a stop: the search ends at that poll with the stop asked for and a
// legal move, on every thread; a stop left over from an earlier search
// does not end the next one.
struct StopAsker {
    SearchControl control;
    int stop;         // the stop the command asks for
    size_t at_poll;   // at this poll (from 1)
    size_t polls = 0;
};

int ask_for_stop(void* owner) {
    StopAsker* asker = static_cast<StopAsker*>(owner);
    if (++asker->polls == asker->at_poll) asker->control.stop = asker->stop;
    return CMDT_EXECUTE;
}

void expect_stop_asked_at_second_poll(const char* fen) {
    for (int stop : {CMDT_FINISH, CMDT_CANCEL}) {
        SCOPED_TRACE(stop);
        Context c = new_chess(fen, 64);
        StopAsker asker{SearchControl{}, stop, 2};
        asker.control.owner = &asker;
        asker.control.poll_input = ask_for_stop;
        search_position(&c->thread, &c->board, &c.limits, &asker.control, &c.result);
        EXPECT_EQ(asker.polls, 2u);
        EXPECT_EQ(c->thread.sd.stop_search, 1);
        EXPECT_EQ(c.result.stopped_by, stop);
        EXPECT_TRUE(is_legal(&c->board, c.result.move));
        // The same control again: the search starts without the old stop.
        asker.polls = 0;
        asker.at_poll = 0;
        c.limits.depth = 4;
        search_position(&c->thread, &c->board, &c.limits, &asker.control, &c.result);
        EXPECT_EQ(c.result.stopped_by, 0);
        EXPECT_EQ(c.result.depth, 4);
    }
}

TEST_F(Search, StopAskedByACommandCarriedOutDuringTheSearch) {
    expect_stop_asked_at_second_poll("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
}

TEST_F(Search, LongGamesAndDeepLimitsStayInBounds) {
    // The kings step aside and back, 255 times: Black to move at ply 1021,
    // 252 times from White's turn: White to move at ply 1008.
    const char* const MIDDLEGAME = "r1bq1rk1/pp2ppbp/2np2p1/2n5/P3PP2/N1P2N2/1PB3PP/R1B1QRK1 b - - 0 1";
    const char* const WHITE_TO_MOVE = "r1bq1rk1/pp2ppbp/2np2p1/2n5/P3PP2/N1P2N2/1PB3PP/R1B1QRK1 w - - 0 1";
    auto cycles = [](const std::string& cycle, int n) {
        std::string moves;
        for (int i = 0; i < n; i++) moves += cycle + " ";
        return moves;
    };
    const std::string to_1021 = cycles("g8h8 g1h1 h8g8 h1g1", 255);
    struct Case {
        const char* what;
        const char* fen;
        std::string moves;
        int root_ply;
        int depth_limit;
        int depth_reached;
    };
    const Case cases[] = {
        // clang-format off
        {"no room left on the record stack", MIDDLEGAME, to_1021 + "a7a6 h2h3", MAX_RECORDS - 1, 6, 0},
        {"one ply of room", MIDDLEGAME, to_1021, MAX_RECORDS - 3, 6, 6},
        {"a few plies of room", WHITE_TO_MOVE, cycles("g1h1 g8h8 h1g1 h8g8", 252), 1008, 6, 6},
        {"a depth limit beyond the table's depth field", "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", "", 0, 200, 127},
        // clang-format on
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        fresh_table();
        Context c = new_chess(t.fen, t.depth_limit);
        play(&c->board, words(t.moves));
        ASSERT_EQ(c->board.ply, t.root_ply);
        c.search();
        EXPECT_TRUE(is_legal(&c->board, c.result.move));
        EXPECT_EQ(c->thread.board.ply, t.root_ply);
        EXPECT_EQ(c->thread.sd.root_ply, t.root_ply);   // the record stack did not run into the search data
        EXPECT_LE(c->thread.sd.pv.count, MAX_PLY);
        if (t.depth_reached > 0) {
            EXPECT_EQ(c.result.depth, t.depth_reached);
            const HashEntry e = hash_entry(c->board.posp->key);
            EXPECT_EQ(e.key, c->board.posp->key);
            EXPECT_EQ(e.depth, t.depth_reached);
        }
    }
}

// Runs a search with the thinking output on and returns its lines.
std::vector<std::string> thinking_lines(const char* fen, int depth, int xboard) {
    fresh_table();
    Context c = new_chess(fen, depth);
    c->show_thinking = 1;
    c->xboard_on = xboard;
    c->output_hook = report_output_hook;
    testing::internal::CaptureStdout();
    c.search();
    std::fflush(stdout);
    std::istringstream out(testing::internal::GetCapturedStdout());
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
}

TEST_F(Search, ThinkingLinesInBothModes) {
    const char* fens[] = {
        "8/8/4k3/8/8/2N5/8/4K3 w - - 0 1",   // a dead draw: +0.00
        "r3k3/8/8/8/8/8/8/4K3 w - - 0 1",    // a rook down
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    };
    const std::regex console(R"(( \d|\d\d)  ([+-]\d+\.\d\d)  \d\d:\d\d  ([ \d]{9}\d) ((?: \S+)+))");
    const std::regex xboard(R"((\d+) (-?\d+) \d+ (\d+)((?: \S+)+))");
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        const std::vector<std::string> c_lines = thinking_lines(fen, 4, 0);
        const std::vector<std::string> x_lines = thinking_lines(fen, 4, 1);
        // No line for depth 1.
        ASSERT_EQ(c_lines.size(), 3u);
        ASSERT_EQ(x_lines.size(), 3u);
        for (size_t i = 0; i < c_lines.size(); i++) {
            std::smatch cm, xm;
            ASSERT_TRUE(std::regex_match(c_lines[i], cm, console)) << "[" << c_lines[i] << "]";
            ASSERT_TRUE(std::regex_match(x_lines[i], xm, xboard)) << "[" << x_lines[i] << "]";
            const int depth = static_cast<int>(i) + 2;
            EXPECT_EQ(std::stoi(cm[1].str()), depth);
            EXPECT_EQ(std::stoi(xm[1].str()), depth);
            const int score = std::stoi(xm[2].str());
            char expected[32];
            std::snprintf(expected, sizeof(expected), "%s%.2f", score >= 0 ? "+" : "", score * 0.01);
            EXPECT_EQ(cm[2].str(), expected);
            EXPECT_EQ(std::stoull(cm[3].str()), std::stoull(xm[3].str()));
            EXPECT_EQ(cm[4].str(), xm[4].str());
            std::istringstream moves(cm[4].str());
            int count = 0;
            for (std::string m; moves >> m;) count++;
            EXPECT_GE(count, 1);
            EXPECT_LE(count, depth);
        }
    }
    EXPECT_NE(thinking_lines(fens[0], 2, 0)[0].find("  +0.00  "), std::string::npos);
    EXPECT_NE(thinking_lines(fens[1], 2, 0)[0].find("  -"), std::string::npos);
}

// Mate scores: the xboard line uses the protocol's 100000 + N and
// -100000 - N (N in moves), the console line keeps its centipawn text.
TEST_F(Search, MateScoresInThinkingLines) {
    struct Case {
        const char* fen;
        int xboard_score;
        const char* console_score;
    };
    const Case cases[] = {
        // clang-format off
        {"r5k1/5ppp/8/8/8/8/4RPPP/4R1K1 w - - 0 1", 100002, "+299.97"},   // mate in 2
        {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", 100001, "+299.99"},     // mate in 1
        {"7k/8/6K1/8/8/8/8/R7 b - - 0 1", -100001, "-299.98"},            // mated next move
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        const std::vector<std::string> x = thinking_lines(c.fen, 4, 1);
        const std::vector<std::string> con = thinking_lines(c.fen, 4, 0);
        ASSERT_FALSE(x.empty());
        ASSERT_FALSE(con.empty());
        std::istringstream last(x.back());
        int depth = 0, score = 0;
        last >> depth >> score;
        EXPECT_EQ(score, c.xboard_score) << x.back();
        EXPECT_NE(con.back().find(std::string("  ") + c.console_score + "  "), std::string::npos) << con.back();
    }
    struct Moves {
        int score, moves;
    };
    for (const Moves& m : {Moves{VAL_INF - 1, 1}, Moves{VAL_INF - 2, 1}, Moves{VAL_INF - 3, 2}, Moves{-VAL_INF, 0},
                           Moves{2 - VAL_INF, -1}, Moves{4 - VAL_INF, -2}, Moves{VAL_MATE_BAND, 0},
                           Moves{-VAL_MATE_BAND, 0}, Moves{150, 0}}) {
        EXPECT_EQ(mate_in_moves(m.score), m.moves) << m.score;
    }
}

// --- several lines ---------------------------------------------------------------

// The lines a search of several leaves: as many as asked for or as there
// are root moves, distinct legal moves, best first, each line starting
// with its move; the first is the move played, its line the one kept.
void expect_sound_lines(const Context& c, int wanted, int legal) {
    ASSERT_EQ(static_cast<int>(c.result.lines.size()), std::min(wanted, legal));
    std::vector<Move> seen;
    for (int i = 0; i < static_cast<int>(c.result.lines.size()); i++) {
        SCOPED_TRACE(i);
        const RootLine& line = c.result.lines[i];
        EXPECT_TRUE(is_legal(&c->board, line.move));
        EXPECT_EQ(std::count(seen.begin(), seen.end(), line.move), 0);
        seen.push_back(line.move);
        ASSERT_GT(line.pv.count, 0);
        EXPECT_EQ(line.pv.moves[0], line.move);
        if (i > 0 && line.depth == c.result.lines[i - 1].depth) {
            EXPECT_LE(line.score, c.result.lines[i - 1].score);
        }
    }
    ASSERT_GT(static_cast<int>(c.result.lines.size()), 0);
    EXPECT_EQ(c.result.lines[0].move, c.result.move);
    ASSERT_GT(c.result.lines[0].pv.count, 0);
    EXPECT_EQ(c.result.lines[0].pv.moves[0], c.result.move);
}

int legal_count(Board* b) {
    MoveList list;
    gen_moves(b, &list);
    return list.nmoves;
}

// A winning capture ranks first, well above the rest; a root with fewer
// moves than lines asked for (or fewer allowed by the interface) gives one
// line per move, a mated root one line without a move; one line is the
// search as it always was, its lines holding that one.
TEST_F(Search, SeveralLinesRankTheBestRootMoves) {
    struct Case {
        const char* fen;
        int lines;
        int depth;
        std::vector<std::string> allowed;   // the interface's root moves; all when empty
        const char* first;                  // the best line's move, when it is clear
    };
    const Case cases[] = {
        {"rnb1kbnr/pppppppp/8/8/3q4/4P3/PPPP1PPP/RNBQKBNR w KQkq - 0 1", 3, 6, {}, "e3d4"},
        {"rnb1kbnr/pppppppp/8/8/3q4/4P3/PPPP1PPP/RNBQKBNR w KQkq - 0 1", 1, 6, {}, "e3d4"},
        {"7k/8/8/8/8/8/8/K7 w - - 0 1", 5, 4, {}, nullptr},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", MAX_ROOT_LINES, 3, {}, nullptr},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 3, 4, {"g1f3", "b2b3"}, nullptr},
        {"1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - - 0 1", 4, 6, {}, nullptr},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(std::string(t.fen) + " lines " + std::to_string(t.lines));
        fresh_table();
        Context c = new_chess(t.fen, t.depth);
        if (!t.allowed.empty()) {
            MoveList allowed;
            allowed.nmoves = 0;
            for (const std::string& m : t.allowed) allowed.move[allowed.nmoves++] = str_to_move(&c->board, m.c_str());
            c.limits.root_moves = allowed;
        }
        const int legal = t.allowed.empty() ? legal_count(&c->board) : static_cast<int>(t.allowed.size());
        c.limits.lines = t.lines;
        const int score = c.search();
        EXPECT_EQ(c.result.depth, t.depth);
        expect_sound_lines(c, t.lines, legal);
        EXPECT_EQ(c->board.side == WHITE ? score : -score, c.result.lines[0].score);
        for (int i = 0; i < static_cast<int>(c.result.lines.size()); i++) {
            EXPECT_EQ(c.result.lines[i].depth, t.depth);
            EXPECT_EQ(c.result.lines[i].bound, BOUND_EXACT);
            if (!t.allowed.empty()) {
                EXPECT_TRUE(move_in_list(&*c.limits.root_moves, c.result.lines[i].move));
            }
        }
        if (t.first != nullptr) {
            char text[TEXT_SIZE];
            move_to_str(c.result.lines[0].move, text);
            EXPECT_STREQ(text, t.first);
            // Every other move leaves the queen: a queen's worth below.
            if (static_cast<int>(c.result.lines.size()) > 1) {
                EXPECT_GT(c.result.lines[0].score - c.result.lines[1].score, 500);
            }
        }
    }

    // A mated root has no move: one line without one, with the mate score.
    Context mated = new_chess("R6k/6pp/8/8/8/8/8/6K1 b - - 0 1", 4);
    mated.limits.lines = 3;
    mated.search();
    ASSERT_EQ(static_cast<int>(mated.result.lines.size()), 1);
    EXPECT_EQ(mated.result.lines[0].move, NULLMOVE);
    EXPECT_EQ(mated.result.lines[0].score, -VAL_INF);
    EXPECT_EQ(mated.result.move, NULLMOVE);
}

// A search of three lines stopped by the input at any point still plays
// the best line's move, with sound lines.
TEST_F(Search, SeveralLinesStoppedAnywhere) {
    const char* fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    int mixed_depths = 0;
    for (size_t polls : {1u, 3u, 8u, 20u, 60u}) {
        SCOPED_TRACE(polls);
        ScriptedPolls script;
        script.actions.assign(polls - 1, CMDT_NO_INPUT);
        script.actions.push_back(CMDT_FINISH);
        scripted_polls = &script;
        fresh_table();
        Context c = new_chess(fen, 64);
        c->input_hook = scripted_poll_hook;
        c.limits.lines = 3;
        c.search();
        EXPECT_EQ(script.polls, polls);
        EXPECT_EQ(c.result.stopped_by, CMDT_FINISH);
        EXPECT_TRUE(is_legal(&c->board, c.result.move));
        // The line kept is the move's own: its second move is the reply the
        // engine ponders on.
        ASSERT_FALSE(c.result.lines.empty());
        EXPECT_EQ(c.result.lines[0].move, c.result.move);
        ASSERT_GT(c.result.lines[0].pv.count, 0);
        EXPECT_EQ(c.result.lines[0].pv.moves[0], c.result.move);
        ASSERT_GE(static_cast<int>(c.result.lines.size()), 1);
        EXPECT_EQ(c.result.lines[0].move, c.result.move);
        std::vector<Move> seen;
        for (int i = 0; i < static_cast<int>(c.result.lines.size()); i++) {
            EXPECT_TRUE(is_legal(&c->board, c.result.lines[i].move)) << i;
            EXPECT_EQ(std::count(seen.begin(), seen.end(), c.result.lines[i].move), 0) << i;
            seen.push_back(c.result.lines[i].move);
        }
        // Lines a stopped iteration did not reach keep the previous depth.
        for (int i = 1; i < static_cast<int>(c.result.lines.size()); i++) {
            EXPECT_TRUE(c.result.lines[i].depth == c.result.lines[0].depth ||
                        c.result.lines[i].depth == c.result.lines[0].depth - 1)
                << i;
            if (c.result.lines[i].depth != c.result.lines[0].depth) mixed_depths++;
        }
        scripted_polls = nullptr;
    }
    // Some stop came after the best line of an iteration and before its last.
    EXPECT_GT(mixed_depths, 0);
}

// What the search hands the output hook: the iterations' reports with the
// rank of their line.
struct ReportedLine {
    int depth, multipv, score;
    Move first;
};
std::vector<ReportedLine>* reported_lines = nullptr;

void collect_iterations(Chess*, const SearchReport* r) {
    if (r->kind != REPORT_ITERATION) return;
    reported_lines->push_back({r->depth, r->multipv, r->score, r->line.count > 0 ? r->line.moves[0] : NULLMOVE});
}

// Each depth reports every line in rank order, scores falling, first moves
// distinct; the lines of the last depth are the lines kept. A search of one
// line reports its iterations without a rank.
TEST_F(Search, SeveralLinesAreReportedInRankOrderAtEachDepth) {
    const char* fen = "rnb1kbnr/pppppppp/8/8/3q4/4P3/PPPP1PPP/RNBQKBNR w KQkq - 0 1";
    for (int wanted : {1, 3}) {
        SCOPED_TRACE(wanted);
        std::vector<ReportedLine> got;
        reported_lines = &got;
        fresh_table();
        Context c = new_chess(fen, 5);
        c->output_hook = collect_iterations;
        c.limits.lines = wanted;
        c.search();
        reported_lines = nullptr;
        ASSERT_EQ(got.size(), static_cast<size_t>(5 * wanted));
        for (size_t i = 0; i < got.size(); i++) {
            SCOPED_TRACE(i);
            const int rank = static_cast<int>(i) % wanted;
            EXPECT_EQ(got[i].depth, static_cast<int>(i) / wanted + 1);
            EXPECT_EQ(got[i].multipv, wanted == 1 ? 0 : rank + 1);
            if (rank > 0) {
                EXPECT_LE(got[i].score, got[i - 1].score);
                for (int j = 1; j <= rank; j++) EXPECT_NE(got[i].first, got[i - j].first);
            }
        }
        for (int i = 0; i < wanted; i++) {
            const ReportedLine& last = got[got.size() - wanted + i];
            EXPECT_EQ(last.first, c.result.lines[i].move);
            EXPECT_EQ(last.score, c.result.lines[i].score);
        }
    }
}

// Every report of a search of several lines, as the output hook gets it.
struct RankedReport {
    int kind, depth, score, bound, multipv;
    uint64_t nodes;
    int64_t elapsed_ms;
    std::vector<Move> line;
};
std::vector<RankedReport>* ranked_reports = nullptr;

void collect_ranked_reports(Chess*, const SearchReport* r) {
    if (r->kind != REPORT_ITERATION && r->kind != REPORT_FAIL_HIGH) return;
    ranked_reports->push_back({r->kind, r->depth, r->score, r->bound, r->multipv, r->nodes, r->elapsed_ms,
                               std::vector<Move>(r->line.moves, r->line.moves + r->line.count)});
}

// The reports split into the sets an interface sees: each starts at rank 1
// and runs on while the ranks count up. False when a report of a line below
// the first comes without the lines above it.
bool split_into_sets(const std::vector<RankedReport>& reports, std::vector<std::vector<RankedReport>>* sets) {
    for (const RankedReport& r : reports) {
        if (r.multipv == 1) {
            sets->push_back({r});
        } else if (sets->empty() || sets->back().back().multipv + 1 != r.multipv) {
            return false;
        } else {
            sets->back().push_back(r);
        }
    }
    return true;
}

// A search of several lines reports only complete ranked sets, at the end
// of each depth, when a move failing high takes the first line's place and
// when the search is stopped: `expected` lines of one kind, one time and
// one node count, ranks 1 to K, distinct first moves, every move of every
// line legal, a line below the first never a lone move after the first
// depth (a line not yet searched at the new depth keeps its previous line,
// score and depth), the first line of a fail-high set a lower bound, the
// lines of a finished depth in falling score order. The last set is the
// search's ranked lines.
TEST_F(Search, EveryReportOfSeveralLinesIsACompleteRankedSet) {
    const char* const positions[] = {
        "r2q1rk1/1b2bppp/p2ppn2/1p6/3NP3/1BN1B3/PPP2PPP/R2Q1RK1 w - - 0 12",
        "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N2N2/PP2BPPP/R1BQKB1R w KQ - 0 9",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "8/5pk1/6p1/3P4/1p3P2/1P4P1/5K2/8 b - - 0 45",
    };
    struct Run {
        int lines;
        int depth;
        std::optional<uint64_t> nodes;   // a stop inside an iteration
    };
    const Run runs[] = {{2, 8, {}}, {3, 8, {}}, {5, 7, {}}, {3, 64, 60000}, {5, 64, 25000}};
    int fail_high_sets = 0, stopped_inside = 0;
    for (const char* fen : positions) {
        for (const Run& s : runs) {
            SCOPED_TRACE(std::string(fen) + ", " + std::to_string(s.lines) + " lines");
            std::vector<RankedReport> got;
            ranked_reports = &got;
            fresh_table();
            Context c = new_chess(fen, s.depth);
            c->output_hook = collect_ranked_reports;
            c.limits.lines = s.lines;
            c.limits.nodes = s.nodes;
            c.search();
            ranked_reports = nullptr;
            std::vector<std::vector<RankedReport>> sets;
            ASSERT_TRUE(split_into_sets(got, &sets));
            ASSERT_FALSE(sets.empty());
            for (const std::vector<RankedReport>& set : sets) {
                const RankedReport& top = set[0];
                SCOPED_TRACE("a set of depth " + std::to_string(top.depth) +
                             (top.kind == REPORT_FAIL_HIGH ? ", fail-high" : ""));
                EXPECT_EQ(set.size(), static_cast<size_t>(s.lines));
                std::set<Move> firsts;
                bool finished_depth = top.kind == REPORT_ITERATION;
                for (const RankedReport& r : set) {
                    SCOPED_TRACE(r.multipv);
                    EXPECT_EQ(r.kind, top.kind);
                    EXPECT_EQ(r.nodes, top.nodes);
                    EXPECT_EQ(r.elapsed_ms, top.elapsed_ms);
                    ASSERT_FALSE(r.line.empty());
                    firsts.insert(r.line[0]);
                    if (r.multipv > 1 && r.depth > 1) {
                        EXPECT_GE(r.line.size(), 2u);
                    }
                    if (r.depth != top.depth || r.bound != BOUND_EXACT) finished_depth = false;
                    Board b;
                    copy_board(&b, &c->board);
                    for (Move m : r.line) {
                        ASSERT_TRUE(is_legal(&b, m));
                        make_move(&b, m);
                    }
                }
                EXPECT_EQ(firsts.size(), set.size());
                if (top.kind == REPORT_FAIL_HIGH) {
                    fail_high_sets++;
                    EXPECT_EQ(top.bound, BOUND_LOWER);
                    EXPECT_GE(top.depth, 2);
                }
                if (finished_depth) {
                    for (size_t k = 1; k < set.size(); k++) EXPECT_LE(set[k].score, set[k - 1].score);
                }
            }
            const std::vector<RankedReport>& last = sets.back();
            ASSERT_EQ(last.size(), c.result.lines.size());
            for (size_t k = 0; k < last.size(); k++) {
                EXPECT_EQ(last[k].line[0], c.result.lines[k].move);
                EXPECT_EQ(last[k].score, c.result.lines[k].score);
                EXPECT_EQ(last[k].depth, c.result.lines[k].depth);
            }
            if (s.nodes && last[0].depth != last.back().depth) stopped_inside++;
        }
    }
    EXPECT_GT(fail_high_sets, 0);
    EXPECT_GT(stopped_inside, 0);
}

// What the search shows the output hook of its ranked lines: the rank of
// each iteration's line and of each root move that fails high.
struct ShownLine {
    int kind, multipv;
};
std::vector<ShownLine>* shown_lines = nullptr;

void collect_shown_lines(Chess*, const SearchReport* r) {
    if (r->kind == REPORT_ITERATION || r->kind == REPORT_FAIL_HIGH) {
        shown_lines->push_back({r->kind, r->multipv});
    }
}

// A playing level ranks more lines than the interface asks for and shows
// only those asked for: neither an iteration's line nor a root move that
// fails high in a line beyond them reaches the output hook, and with one
// line asked for none carries a rank (a move failing high once came with
// "multipv 1" when the interface had asked for one line, and the moves of
// the level's other lines with their ranks).
TEST_F(Search, APlayingLevelShowsOnlyTheLinesAskedFor) {
    // Five lines to rank, depth 3 and 6000 nodes at most.
    const int elo = 1400;
    const LevelPlan plan = level_plan(elo);
    ASSERT_GE(plan.lines, 4);
    const char* fen = "r2q1rk1/1b2bppp/p2ppn2/1p6/3NP3/1BN1B3/PPP2PPP/R2Q1RK1 w - - 0 12";
    for (int asked : {1, 2}) {
        SCOPED_TRACE(asked);
        std::vector<ShownLine> got;
        shown_lines = &got;
        fresh_table();
        Context c = new_chess(fen, 64);
        c->output_hook = collect_shown_lines;
        c.limits.lines = asked;
        c.limits.level = elo;
        c.search();
        shown_lines = nullptr;
        EXPECT_GE(static_cast<int>(c.result.lines.size()), plan.lines);   // the level's draw reads them all
        std::set<int> ranks[2];   // of the iterations' lines, of the moves failing high
        for (const ShownLine& line : got) ranks[line.kind == REPORT_FAIL_HIGH].insert(line.multipv);
        const std::set<int> expected = asked == 1 ? std::set<int>{0} : std::set<int>{1, 2};
        EXPECT_EQ(ranks[0], expected);
        EXPECT_FALSE(ranks[1].empty());   // a move did fail high
        for (int rank : ranks[1]) EXPECT_EQ(expected.count(rank), 1u) << rank;
    }
}

// --- parallel search -----------------------------------------------------------

// Threads storing and probing positions that share one entry: every entry
// that verifies for a key carries that key's own data, never a mix torn
// from two stores.
TEST(ParallelHash, TornEntriesNeverVerify) {
    init_test_tables();
    fresh_table();
    constexpr int KEYS = 8, WRITERS = 3, READERS = 2, ROUNDS = 100000;
    uint64_t keys[KEYS];
    for (int k = 0; k < KEYS; k++) keys[k] = KEY + static_cast<uint64_t>(k) * hash_entries();
    // Every field differs from key to key; equal priorities, so each store
    // replaces the last.
    auto score_of = [](int k) { return 100 * k - 350; };
    auto move_of = [](int k) { return static_cast<Move>(0x01010101u * (k + 1)); };
    auto type_of = [](int k) { return k % 2 == 0 ? HASH_LOWER : HASH_UPPER; };
    std::atomic<int> mixed{0}, verified{0}, writers_left{WRITERS};
    std::vector<std::thread> threads;
    for (int w = 0; w < WRITERS; w++) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < ROUNDS; i++) {
                const int k = (i * 7 + w * 3) % KEYS;
                hash_store(keys[k], 6, 0, 0, score_of(k), type_of(k), move_of(k));
            }
            writers_left--;
        });
    }
    for (int r = 0; r < READERS; r++) {
        threads.emplace_back([&] {
            SearchData sd;
            init_search_data(&sd);
            // Until the writers are done, however the threads are scheduled,
            // and then through every key once more (one of them verifies).
            int end = -1;
            for (int i = 0; i != end; i++) {
                if (end < 0 && i >= ROUNDS && writers_left.load() == 0) end = i + KEYS;
                const int k = i % KEYS;
                int value = 0;
                Move move = NULLMOVE;
                const int outcome = hash_probe(&sd, keys[k], 6, 0, -VAL_INF, VAL_INF, &value, &move);
                const HashEntry e = hash_entry(keys[k]);
                bool ok = true;
                if (move != NULLMOVE) {
                    verified++;
                    // Neither bound decides the open window; an upper bound
                    // inside it only advises against the null move.
                    ok = move == move_of(k) && outcome == (type_of(k) == HASH_UPPER ? PROBE_AVOID_NULL : PROBE_NONE);
                }
                if (e.key == keys[k]) {
                    ok = ok && e.move == move_of(k) && e.score == score_of(k) && e.type == type_of(k) && e.depth == 6;
                }
                if (!ok) mixed++;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_GT(verified.load(), 0);
    fresh_table();
}

// Sets the number of search threads for one test and puts back one thread
// (the default) afterwards.
class ParallelSearch : public Search {
protected:
    void TearDown() override {
        settings.search_threads = 1;
        stop_search_threads();
    }
};

// The table is written over on as many threads as the search has (fewer
// for a small table, a slice of whole huge pages each): whatever the count
// and the size, every byte ends up zero, when the table is sized, sized
// again to the same size, emptied, and emptied again while the writing
// still runs.
TEST_F(ParallelSearch, TableWritingIsSpreadOverTheSearchThreads) {
    struct Case {
        int threads;
        uint64_t bytes;
    };
    const Case cases[] = {
        // clang-format off
        {1, 5ULL << 20},               // written at once, the last huge page in part
        {4, 16ULL << 20},              // written at once whatever the threads
        {3, (50ULL << 20) + 100},      // three slices of unequal length
        {4, 20ULL << 20},              // too small for more than one
        {6, 100ULL << 20},
        {2, (150ULL << 20) + 24},      // slices longer than one step of the writing
        {MAX_SEARCH_THREADS, 64ULL << 20},   // four slices of 16 MB
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.bytes) + " bytes");
        settings.search_threads = c.threads;
        ASSERT_TRUE(hash_alloc(c.bytes));
        EXPECT_EQ(first_nonzero_byte(), -1);
        EXPECT_GT(table_resident_share(), 0.99);
        scribble_over_table();
        hash_clear();
        EXPECT_EQ(first_nonzero_byte(), -1);
        scribble_over_table();
        ASSERT_TRUE(hash_alloc(c.bytes));
        EXPECT_EQ(first_nonzero_byte(), -1);
        scribble_over_table();
        hash_clear_begin();
        hash_clear_begin();
        hash_wait_ready();
        EXPECT_EQ(first_nonzero_byte(), -1);
    }
    settings.search_threads = 1;
    fresh_table();
}

// A table begun in the background is waited for by whatever uses it: a
// lookup, the fullness report, a search (before its clock starts), and
// another size, which abandons the writing of the one before.
TEST_F(ParallelSearch, SearchesAndLookupsWaitForTheTable) {
    settings.search_threads = 2;
    ASSERT_TRUE(hash_init_begin(256));
    ASSERT_TRUE(hash_init_begin(64));
    EXPECT_EQ(hash_move(777), NULLMOVE);
    EXPECT_EQ(hash_size_mb(), 63);
    EXPECT_EQ(first_nonzero_byte(), -1);

    ASSERT_TRUE(hash_init_begin(32));
    EXPECT_EQ(hash_full_permille(), 0);

    // The search (with its helper) writes entries while nothing else may.
    ASSERT_TRUE(hash_init_begin(64));
    Context c = new_chess("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", 6);
    c.search();
    EXPECT_EQ(c.result.depth, 6);
    EXPECT_TRUE(is_legal(&c->board, c.result.move));
    EXPECT_EQ(hash_move(c->board.posp->key), c.result.move);

    // The clock starts once the table is ready: a one-ply search right
    // after a new size of 512 MB waits for all of it to be written (tens of
    // milliseconds at the least), and its own time leaves that wait out.
    ASSERT_TRUE(hash_init_begin(512));
    Context quick = new_chess("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", 1);
    const int64_t asked = now_ms();
    quick.search();
    const int64_t done = now_ms();
    EXPECT_LT(2 * (done - quick->thread.sd.start_time), done - asked);

    // A table released while it is written: the writing stops, and the
    // next table is whole.
    ASSERT_TRUE(hash_init_begin(512));
    hash_free();
    settings.search_threads = 1;
    fresh_table();
    EXPECT_EQ(first_nonzero_byte(), -1);
    EXPECT_GT(table_resident_share(), 0.99);
}

// With helpers the search still reaches the depth asked for (the main
// thread, or a helper that got there first and ended its iteration) and
// plays a legal move; the node totals include the helpers' nodes; forced
// mates get the same score as with one thread.
TEST_F(ParallelSearch, HelpersSearchTheSameRootToTheDepthLimit) {
    struct Case {
        const char* fen;
        int depth;
        bool mate;   // the score must equal the single thread's
    };
    const Case cases[] = {
        // clang-format off
        {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", 7, false},
        {"1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - - 0 1", 7, false},
        {"r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", 6, true},   // mate in 2
        {"8/8/8/4k3/8/8/4P3/4K3 w - - 0 1", 12, false},   // the helpers finish their depths first
        // clang-format on
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.fen);
        settings.search_threads = 1;
        fresh_table();
        Context single = new_chess(t.fen, t.depth);
        const int single_score = single.search();
        for (int threads : {2, 4}) {
            SCOPED_TRACE(threads);
            settings.search_threads = threads;
            fresh_table();
            Context c = new_chess(t.fen, t.depth);
            const int score = c.search();
            EXPECT_EQ(c.result.depth, t.depth);
            EXPECT_EQ(c.result.stopped_by, 0);
            EXPECT_TRUE(is_legal(&c->board, c.result.move));
            // The line shown and pondered on is that of the move played,
            // whichever thread's iteration it came from.
            ASSERT_FALSE(c.result.lines.empty());
            ASSERT_GT(c.result.lines[0].pv.count, 0);
            EXPECT_EQ(c.result.lines[0].pv.moves[0], c.result.move);
            EXPECT_EQ(c->thread.board.ply, c->board.ply);
            EXPECT_GT(c.result.counts.nodes + c.result.counts.qnodes, 0u);
            EXPECT_LE(c.result.counts.hash_hits, c.result.counts.hash_probes);
            if (t.mate) {
                EXPECT_EQ(score, single_score);
                EXPECT_GT(score, VAL_MATE_BAND);
            }
        }
    }
}

// A stop from the input or the clock ends every thread: the search returns
// at once with a legal move, and the next search (on another pool size too)
// works as before. Afterwards one thread searches node for node as a fresh
// single-threaded search.
TEST_F(ParallelSearch, StopsEndEveryThreadAndOneThreadStaysDeterministic) {
    const char* fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    settings.search_threads = 1;
    fresh_table();
    Context before = new_chess(fen, 6);
    before.search();

    for (int threads : {4, 2, 3}) {
        SCOPED_TRACE(threads);
        settings.search_threads = threads;
        expect_stopped_at_third_poll(fen);
        expect_stop_asked_at_second_poll(fen);
        // The clock: a quarter of a second for the move.
        Context timed = new_chess(fen, 64);
        set_own_time_per_move(&timed.limits.clock, 250);
        const int64_t t0 = now_ms();
        timed.search();
        EXPECT_LT(now_ms() - t0, 5000);
        EXPECT_EQ(timed->thread.sd.stop_search, 1);
        EXPECT_TRUE(is_legal(&timed->board, timed.result.move));
    }

    settings.search_threads = 1;
    fresh_table();
    Context after = new_chess(fen, 6);
    after.search();
    EXPECT_EQ(after.result.counts.nodes, before.result.counts.nodes);
    EXPECT_EQ(after.result.counts.qnodes, before.result.counts.qnodes);
    EXPECT_EQ(after.result.move, before.result.move);
}

// The marks of the root moves being searched count the threads on a move
// at one depth; a new round starts without any.
TEST_F(ParallelSearch, RootMovesInSearchAreMarkedByDepth) {
    constexpr Move X = 101, Y = 202;
    Context c = new_chess("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", 6);
    ASSERT_EQ(helpers_resize(2), 2);
    helpers_prepare(&c->board, &c.limits);
    root_move_enter(X, 7);
    root_move_enter(X, 7);
    EXPECT_TRUE(root_move_busy(X, 7));
    EXPECT_FALSE(root_move_busy(X, 8));
    EXPECT_FALSE(root_move_busy(Y, 7));
    root_move_leave(X, 7);
    EXPECT_TRUE(root_move_busy(X, 7));
    root_move_leave(X, 7);
    EXPECT_FALSE(root_move_busy(X, 7));
    root_move_enter(Y, 3);
    helpers_prepare(&c->board, &c.limits);
    EXPECT_FALSE(root_move_busy(Y, 3));
    helpers_resize(0);
}

// With helpers a search of several lines keeps the main thread's lines,
// each finished at the depth asked for, and plays the best one's move.
TEST_F(ParallelSearch, SeveralLinesAreTheMainThreads) {
    const char* fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    for (int threads : {2, 4}) {
        SCOPED_TRACE(threads);
        settings.search_threads = threads;
        fresh_table();
        Context c = new_chess(fen, 7);
        c.limits.lines = 3;
        const int score = c.search();
        EXPECT_EQ(c.result.depth, 7);
        expect_sound_lines(c, 3, legal_count(&c->board));
        EXPECT_EQ(score, c.result.lines[0].score);
        for (int i = 0; i < static_cast<int>(c.result.lines.size()); i++) EXPECT_EQ(c.result.lines[i].depth, 7) << i;
    }
}

// --- the thread pool ------------------------------------------------------------

// What the pool's threads did: the jobs each ran, and the threads that
// started and ended.
struct PoolLog {
    std::atomic<int> runs[MAX_POOL_THREADS];
    std::atomic<int> wrong_arg{0};
    void clear() {
        for (std::atomic<int>& r : runs) r = 0;
    }
};
PoolLog pool_log;
std::atomic<int> pool_starts{0}, pool_ends{0};

void count_start() {
    pool_starts++;
}
void count_end() {
    pool_ends++;
}
void log_job(int index, void* arg) {
    if (arg != &pool_log) pool_log.wrong_arg++;
    pool_log.runs[index]++;
}

// Each round runs the job once on every thread, with its index and the
// round's argument; a thread runs its start hook before any job and its end
// hook when the pool is resized or ended.
TEST(ParallelPool, EveryThreadRunsEachRoundOnce) {
    stop_search_threads();
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        pool_starts = pool_ends = 0;
        pool_log.clear();
        ASSERT_EQ(pool_resize(threads, count_start, count_end), threads);
        EXPECT_EQ(pool_size(), threads);
        constexpr int ROUNDS = 20;
        for (int r = 0; r < ROUNDS; r++) {
            pool_start_round(log_job, &pool_log);
            pool_wait_round();
            EXPECT_EQ(pool_starts.load(), threads);
        }
        for (int i = 0; i < MAX_POOL_THREADS; i++) EXPECT_EQ(pool_log.runs[i].load(), i < threads ? ROUNDS : 0) << i;
        EXPECT_EQ(pool_log.wrong_arg.load(), 0);
        // The same size and hooks keep the threads.
        EXPECT_EQ(pool_resize(threads, count_start, count_end), threads);
        EXPECT_EQ(pool_ends.load(), 0);
        EXPECT_EQ(pool_resize(0, nullptr, nullptr), 0);
        EXPECT_EQ(pool_ends.load(), threads);
    }
    // Without threads a round is nothing and its wait returns at once.
    pool_start_round(log_job, &pool_log);
    pool_wait_round();
}

// A pool rebuilt between rounds, again and again: the new threads take part
// in the rounds begun after their start only, so each round runs on each
// thread of the pool once, however the old and new threads are scheduled.
TEST(ParallelPool, ResizedBetweenRoundsManyTimes) {
    stop_search_threads();
    const int rebuilds = std::getenv("TOVRIK_SANITIZED") != nullptr ? 100 : 500;
    pool_starts = pool_ends = 0;
    int started = 0;
    const auto resize = [&](int threads) {
        if (threads != pool_size()) started += threads;
        ASSERT_EQ(pool_resize(threads, count_start, count_end), threads);
    };
    for (int n = 0; n < rebuilds; n++) {
        resize(1 + n % 6);
        // Now and then rebuilt again at once, before its threads have run.
        if (n % 3 == 0) resize(2 + n % 6);
        pool_log.clear();
        for (int r = 0; r < 2; r++) {
            pool_start_round(log_job, &pool_log);
            pool_wait_round();
        }
        for (int i = 0; i < MAX_POOL_THREADS; i++) {
            ASSERT_EQ(pool_log.runs[i].load(), i < pool_size() ? 2 : 0) << "rebuild " << n << ", thread " << i;
        }
    }
    EXPECT_EQ(pool_resize(0, nullptr, nullptr), 0);
    EXPECT_EQ(pool_starts.load(), started);
    EXPECT_EQ(pool_ends.load(), started);
}

// --- time limits ---------------------------------------------------------------

TEST(SearchTimeLimits, SoftAndHardLimits) {
    struct Case {
        const char* what;
        int64_t deadline_in;   // ms from now until the clock runs out, 0 for no clock
        int tc_moves, increment, ply, book;
        int64_t soft, hard;   // expected, ms from now
        int ply_base = 0;     // plies of the game before the record stack
    };
    const Case cases[] = {
        // clang-format off
        {"console defaults", 0, 0, 2000, 0, 0, 2000, 2000},
        {"st 5", 0, 0, 4800, 0, 0, 4800, 4800},
        {"level 40 5 0, 300 s left", 300000, 40, 0, 0, 0, 7480, 44880},
        {"sudden death with 3 s increment, 100 s left", 100000, 0, 3000, 0, 0, 5204, 16224},
        {"first search out of the book", 100000, 0, 3000, 0, 1, 7408, 29448},
        {"hard limit held at the deadline", 10000, 1, 0, 0, 0, 9200, 9200},
        {"deadline inside the safety margin", 500, 0, 0, 0, 0, -6, -300},
        {"40 moves at ply 0", 400800, 40, 0, 0, 0, 10000, 60000},
        {"40 moves at ply 1", 400800, 40, 0, 1, 0, 10000, 60000},
        {"39 moves at ply 2", 400800, 40, 0, 2, 0, 10256, 61536},
        {"1 move at ply 79", 400800, 40, 0, 79, 0, 400000, 400000},
        {"40 moves again at ply 80", 400800, 40, 0, 80, 0, 10000, 60000},
        // The sessions go on past the largest move number a FEN shows.
        {"1 move at the largest move number", 400800, 40, 0, 1, 0, 400000, 400000, 1999999998},
        {"40 moves again one move past it", 400800, 40, 0, 0, 0, 10000, 60000, 2000000000},
        // clang-format on
    };
    const int64_t now = now_ms();
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        SearchLimits limits{};
        TimeControl* tc = &limits.clock;
        // A move count makes a session; without one the clock has no sessions.
        tc->kind = t.tc_moves > 0 ? TC_MOVES_PER_SESSION : TC_CLOCK_INCREMENT;
        tc->moves_per_session = t.tc_moves;
        tc->increment_ms = t.increment;
        tc->clock_deadline_ms = t.deadline_in ? now + t.deadline_in : 0;
        limits.after_book = t.book != 0;
        const int played = static_cast<int>((static_cast<int64_t>(t.ply_base) + t.ply) / 2);
        SearchClock clock;
        plan_search_clock(&clock, &limits, played, now);
        EXPECT_EQ(clock.soft_limit - now, t.soft);
        EXPECT_EQ(clock.hard_limit - now, t.hard);
        // On the opponent's time the same control has no limit until the
        // ponder hit, which plans it from the moment of the hit.
        limits.ponder = true;
        plan_search_clock(&clock, &limits, played, now);
        EXPECT_EQ(clock.soft_limit, INT64_MAX);
        EXPECT_EQ(clock.hard_limit, INT64_MAX);
        replan_after_ponder_hit(&clock, tc, limits.after_book, played, now);
        EXPECT_EQ(clock.soft_limit - now, t.soft);
        EXPECT_EQ(clock.hard_limit - now, t.hard);
    }
    // No time control (analysis, a search until stopped): no limit.
    SearchClock clock;
    const SearchLimits none{};
    plan_search_clock(&clock, &none, 0, now);
    EXPECT_EQ(clock.soft_limit, INT64_MAX);
    EXPECT_EQ(clock.hard_limit, INT64_MAX);
    // Between iterations: past the soft limit the hard one becomes it.
    clock = {now + 100, now + 600};
    clock_after_iteration(&clock, now + 100);
    EXPECT_EQ(clock.hard_limit, now + 600);
    clock_after_iteration(&clock, now + 101);
    EXPECT_EQ(clock.hard_limit, now + 100);
}

}   // namespace
