// The helper threads of the parallel search. They live in a pool made at
// the first search with more than one thread and sleep between searches.
// Per search the main thread fills each helper's own context (the root,
// the depth limit and the root moves), starts a new round, searches itself, then
// raises the stop flag and waits until every helper has finished the round.
//
// Shared between the threads: the transposition table (safe without locks),
// the stop flag and the published node counts (atomics), and the round
// state below (under the pool's lock). Each helper's context is written by
// the main thread only while that helper sleeps, and read back by it only
// after the helper has finished its round.
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "eval/eval.h"
#include "base/platform.h"
#include "base/settings.h"
#include "base/util.h"
#include "search/chess.h"
#include "search/search.h"

static const char MODULE[] = "threads";

// Each helper recurses as deeply as the main search, on a stack of its own
// (committed page by page as it is used).
static constexpr unsigned long HELPER_STACK_BYTES = 64UL << 20;
static constexpr int MAX_HELPERS = MAX_SEARCH_THREADS - 1;

struct Helper {
    Chess* chess;                    // the helper's own context
    ThreadHandle thread;
    uint64_t first_round;            // the pool's round when the helper was started
    std::atomic<uint64_t> nodes;     // main and quiescence nodes so far in this round
    IterationResult finished;        // its deepest finished iteration (under the pool's lock)
};

struct HelperPool {
    std::mutex lock;
    std::condition_variable wake;    // a new round, or the end of the pool
    std::condition_variable idle;    // the last helper finished its round
    uint64_t round = 0;              // counts on across rebuilds of the pool
    int busy = 0;                    // helpers still in the current round
    bool quit = false;
    int count = 0;                   // helpers in the pool
    std::atomic<bool> stop{false};   // the main thread's search has ended
    std::atomic<int> deepest{0};     // the deepest iteration a helper has finished in this round
    Helper helpers[MAX_HELPERS];
};

static HelperPool pool;

// The depths a helper leaves out, so that at any time about half of the
// threads search one depth and half the next instead of all repeating the
// main thread's work: helper i searches blocks of SKIP_SIZE[i] depths and
// skips the blocks between, starting at phase SKIP_PHASE[i]: helper 1 takes
// the even depths, helper 2 the odd ones, helpers 3 to 6 pairs of depths, 7
// to 12 blocks of three and 13 to 20 blocks of four, each block pattern in
// all its phases; the pattern repeats after 20 helpers.
static constexpr int SKIP_PATTERNS = 20;
static constexpr int SKIP_SIZE[SKIP_PATTERNS] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};
static constexpr int SKIP_PHASE[SKIP_PATTERNS] = {0, 1, 0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 6, 7};

bool helper_skips_depth(int thread_id, int depth) {
    const int i = (thread_id - 1) % SKIP_PATTERNS;
    return ((depth + SKIP_PHASE[i]) / SKIP_SIZE[i]) % 2 != 0;
}

// A helper takes part in the rounds begun after it was started: the rounds
// before belong to the helpers of an earlier pool, and `busy` never counted
// it in them.
static void helper_main(void* arg) {
    Helper* h = static_cast<Helper*>(arg);
    pawn_cache_alloc();   // this thread's own
    uint64_t seen = h->first_round;
    std::unique_lock<std::mutex> guard(pool.lock);
    for (;;) {
        pool.wake.wait(guard, [&] { return pool.quit || pool.round != seen; });
        if (pool.quit) break;
        seen = pool.round;
        guard.unlock();
        if (!pool.stop.load(std::memory_order_relaxed)) {
            search_helper_root(h->chess);
        }
        guard.lock();
        // A round the main thread did not count this helper in would leave
        // it waiting for ever.
        ASSERT(pool.busy > 0);
        if (--pool.busy == 0) pool.idle.notify_all();
    }
    guard.unlock();
    pawn_cache_free();
}

void stop_search_threads() {
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        pool.quit = true;
    }
    pool.wake.notify_all();
    for (int i = 0; i < pool.count; i++) {
        thread_join(&pool.helpers[i].thread);
        std::free(pool.helpers[i].chess);
        pool.helpers[i].chess = nullptr;
    }
    pool.count = 0;
    std::lock_guard<std::mutex> guard(pool.lock);
    pool.quit = false;
}

// Makes the pool hold `wanted` helpers. A thread the system refuses leaves
// the pool smaller (the search goes on with fewer helpers).
static void resize_pool(int wanted) {
    if (wanted > MAX_HELPERS) wanted = MAX_HELPERS;
    if (pool.count == wanted) return;
    stop_search_threads();
    for (int i = 0; i < wanted; i++) {
        Helper* h = &pool.helpers[i];
        h->chess = static_cast<Chess*>(std::calloc(1, sizeof(Chess)));
        if (h->chess == nullptr) {
            error_msg("Out of memory for search thread %d", i + 1);
            break;
        }
        init_chess(h->chess);
        h->chess->sd.thread_id = i + 1;
        h->nodes.store(0, std::memory_order_relaxed);
        // Only this thread changes the round; the start of the thread
        // hands the value over.
        h->first_round = pool.round;
        if (!thread_start(&h->thread, helper_main, h, HELPER_STACK_BYTES)) {
            error_msg("Can't start search thread %d", i + 1);
            std::free(h->chess);
            h->chess = nullptr;
            break;
        }
        pool.count = i + 1;
    }
}

void start_helpers(const Chess* chess, const Board* root) {
    ASSERT(chess != NULL && root != NULL && chess->sd.thread_id == 0);
    resize_pool(settings.search_threads - 1);
    // No helper result of an earlier search may end or decide this one.
    pool.deepest.store(0, std::memory_order_relaxed);
    if (pool.count == 0) return;
    // The helpers sleep: their contexts may be written.
    for (int i = 0; i < pool.count; i++) {
        Helper* h = &pool.helpers[i];
        copy_board(&h->chess->board, root);
        h->chess->depth_limit = chess->depth_limit;
        h->chess->search_moves = chess->search_moves;
        h->nodes.store(0, std::memory_order_relaxed);
        h->finished.depth = 0;
        // A helper that finds the search over before it starts searches
        // nothing: its counts must not be the last search's.
        SearchData* hsd = &h->chess->sd;
        hsd->nodes = hsd->qnodes = hsd->hash_probes = hsd->hash_hits = 0;
    }
    pool.stop.store(false, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        pool.round++;
        pool.busy = pool.count;
    }
    pool.wake.notify_all();
}

void finish_helpers(SearchData* sd) {
    ASSERT(sd != NULL);
    if (pool.count == 0) return;
    pool.stop.store(true, std::memory_order_relaxed);
    {
        std::unique_lock<std::mutex> guard(pool.lock);
        pool.idle.wait(guard, [] { return pool.busy == 0; });
    }
    for (int i = 0; i < pool.count; i++) {
        const SearchData* h = &pool.helpers[i].chess->sd;
        sd->nodes += h->nodes;
        sd->qnodes += h->qnodes;
        sd->hash_probes += h->hash_probes;
        sd->hash_hits += h->hash_hits;
    }
}

bool helper_must_stop(SearchData* sd) {
    ASSERT(sd != NULL && sd->thread_id > 0 && sd->thread_id <= pool.count);
    pool.helpers[sd->thread_id - 1].nodes.store(sd->nodes_done + sd->nodes + sd->qnodes,
                                                std::memory_order_relaxed);
    if (!pool.stop.load(std::memory_order_relaxed)) return false;
    sd->stop_search = 1;
    return true;
}

uint64_t helper_nodes() {
    uint64_t total = 0;
    for (int i = 0; i < pool.count; i++) total += pool.helpers[i].nodes.load(std::memory_order_relaxed);
    return total;
}

void helper_finished_iteration(const SearchData* sd, int depth, int score, Move best_move) {
    ASSERT(sd != NULL && sd->thread_id > 0 && sd->thread_id <= pool.count);
    std::lock_guard<std::mutex> guard(pool.lock);
    IterationResult* r = &pool.helpers[sd->thread_id - 1].finished;
    r->depth = depth;
    r->score = score;
    r->best_move = best_move;
    r->pv = sd->pv;
    if (depth > pool.deepest.load(std::memory_order_relaxed)) pool.deepest.store(depth, std::memory_order_relaxed);
}

int helpers_deepest_iteration() {
    return pool.deepest.load(std::memory_order_relaxed);
}

bool deepest_helper_result(int than_depth, IterationResult* result) {
    ASSERT(result != NULL);
    std::lock_guard<std::mutex> guard(pool.lock);
    const IterationResult* best = nullptr;
    for (int i = 0; i < pool.count; i++) {
        const IterationResult* r = &pool.helpers[i].finished;
        if (r->depth > than_depth && (best == nullptr || r->depth > best->depth)) best = r;
    }
    if (best == nullptr) return false;
    *result = *best;
    return true;
}
