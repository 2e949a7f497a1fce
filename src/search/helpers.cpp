// The helpers' search threads and what they share with the main thread
// during a round: the root, the stop flag and the published node counts
// (atomics), and the finished iterations (under a lock of their own).
#include "search/helpers.h"

#include <atomic>
#include <mutex>
#include <new>

#include "base/util.h"

static const char MODULE[] = "helpers";

struct Helper {
    SearchThread* thread;            // the helper's own search thread
    std::atomic<uint64_t> nodes;     // main and quiescence nodes so far in this round
    std::atomic<uint64_t> tb_hits;   // bitbase probes that answered so far in this round
    IterationResult finished;        // its deepest finished iteration (under the results' lock)
};

// Counters of the root moves being searched, indexed by move and depth.
static constexpr int ROOT_MARK_BITS = 10;
static constexpr int ROOT_MARK_SLOTS = 1 << ROOT_MARK_BITS;

struct Helpers {
    int count = 0;                   // helpers
    Board root;                      // the round's root
    std::atomic<bool> stop{false};   // the main thread's search has ended
    std::atomic<int> deepest{0};     // the deepest iteration a helper has finished in this round
    std::mutex results_lock;
    std::atomic<int> root_marks[ROOT_MARK_SLOTS];
    Helper helpers[MAX_HELPERS];
};

static Helpers helpers;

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

int helpers_resize(int count) {
    if (count > MAX_HELPERS) count = MAX_HELPERS;
    if (count < 0) count = 0;
    while (helpers.count > count) {
        Helper* h = &helpers.helpers[--helpers.count];
        delete h->thread;
        h->thread = nullptr;
    }
    while (helpers.count < count) {
        const int i = helpers.count;
        Helper* h = &helpers.helpers[i];
        h->thread = new (std::nothrow) SearchThread();
        if (h->thread == nullptr) {
            error_msg("Out of memory for search thread %d", i + 1);
            break;
        }
        h->thread->sd.thread_id = i + 1;
        h->nodes.store(0, std::memory_order_relaxed);
        h->tb_hits.store(0, std::memory_order_relaxed);
        helpers.count = i + 1;
    }
    return helpers.count;
}

int helper_count() {
    return helpers.count;
}

SearchThread* helper_thread(int index) {
    ASSERT(index >= 0 && index < helpers.count);
    return helpers.helpers[index].thread;
}

const Board* helpers_root() {
    return &helpers.root;
}

void helpers_prepare(const Board* root, const SearchLimits* limits) {
    ASSERT(root != NULL && limits != NULL);
    // No helper result of an earlier search may end or decide this one.
    helpers.deepest.store(0, std::memory_order_relaxed);
    if (helpers.count > 0) copy_board(&helpers.root, root);
    for (int i = 0; i < helpers.count; i++) {
        Helper* h = &helpers.helpers[i];
        h->thread->limits = limits;
        h->thread->control = nullptr;
        h->nodes.store(0, std::memory_order_relaxed);
        h->tb_hits.store(0, std::memory_order_relaxed);
        h->finished.depth = 0;
        // A helper that finds the search over before it starts searches
        // nothing: its counts must not be the last search's.
        SearchData* hsd = &h->thread->sd;
        hsd->nodes = hsd->qnodes = hsd->hash_probes = hsd->hash_hits = hsd->tb_hits = 0;
    }
    for (std::atomic<int>& mark : helpers.root_marks) mark.store(0, std::memory_order_relaxed);
    helpers.stop.store(false, std::memory_order_relaxed);
}

// The counter of a root move at a depth: a multiplicative hash of both.
static std::atomic<int>* root_mark(Move move, int depth) {
    constexpr uint32_t MOVE_MIX = 0x9E3779B1u;
    constexpr uint32_t DEPTH_MIX = 0x85EBCA6Bu;
    const uint32_t h = move * MOVE_MIX ^ static_cast<uint32_t>(depth) * DEPTH_MIX;
    return &helpers.root_marks[(h * MOVE_MIX) >> (32 - ROOT_MARK_BITS)];
}

void root_move_enter(Move move, int depth) {
    root_mark(move, depth)->fetch_add(1, std::memory_order_relaxed);
}

void root_move_leave(Move move, int depth) {
    root_mark(move, depth)->fetch_sub(1, std::memory_order_relaxed);
}

bool root_move_busy(Move move, int depth) {
    return root_mark(move, depth)->load(std::memory_order_relaxed) > 0;
}

void helpers_stop() {
    helpers.stop.store(true, std::memory_order_relaxed);
}

bool helpers_stopped() {
    return helpers.stop.load(std::memory_order_relaxed);
}

void helpers_add_counts(SearchData* sd) {
    ASSERT(sd != NULL);
    // The published counts go, so that the search's progress counts each
    // helper once, in sd.
    for (int i = 0; i < helpers.count; i++) {
        Helper* helper = &helpers.helpers[i];
        const SearchData* h = &helper->thread->sd;
        sd->nodes += h->nodes;
        sd->qnodes += h->qnodes;
        sd->hash_probes += h->hash_probes;
        sd->hash_hits += h->hash_hits;
        sd->tb_hits += h->tb_hits;
        helper->nodes.store(0, std::memory_order_relaxed);
        helper->tb_hits.store(0, std::memory_order_relaxed);
    }
}

bool helper_must_stop(SearchData* sd) {
    ASSERT(sd != NULL && sd->thread_id > 0 && sd->thread_id <= helpers.count);
    Helper* helper = &helpers.helpers[sd->thread_id - 1];
    helper->nodes.store(sd->nodes_done + sd->nodes + sd->qnodes, std::memory_order_relaxed);
    helper->tb_hits.store(sd->tb_hits, std::memory_order_relaxed);
    if (!helpers.stop.load(std::memory_order_relaxed)) return false;
    sd->stop_search = 1;
    return true;
}

// The main thread keeps the nodes of its finished iterations in
// nodes_done and those of the running one in nodes and qnodes; once its
// iterations are over the totals are in nodes and qnodes alone (nodes_done
// cleared), and once the round is over the helpers' counts are in them too
// (their published counts cleared).
SearchProgress search_progress(const SearchData* sd) {
    ASSERT(sd != NULL && sd->thread_id == 0);
    SearchProgress p = {sd->nodes_done + sd->nodes + sd->qnodes, sd->tb_hits};
    for (int i = 0; i < helpers.count; i++) {
        p.nodes += helpers.helpers[i].nodes.load(std::memory_order_relaxed);
        p.tb_hits += helpers.helpers[i].tb_hits.load(std::memory_order_relaxed);
    }
    return p;
}

void helper_finished_iteration(const SearchData* sd, int depth, int score, Move best_move) {
    ASSERT(sd != NULL && sd->thread_id > 0 && sd->thread_id <= helpers.count);
    std::lock_guard<std::mutex> guard(helpers.results_lock);
    IterationResult* r = &helpers.helpers[sd->thread_id - 1].finished;
    r->depth = depth;
    r->score = score;
    r->best_move = best_move;
    r->pv = sd->pv;
    if (depth > helpers.deepest.load(std::memory_order_relaxed)) {
        helpers.deepest.store(depth, std::memory_order_relaxed);
    }
}

int helpers_deepest_iteration() {
    return helpers.deepest.load(std::memory_order_relaxed);
}

bool deepest_helper_result(int than_depth, IterationResult* result) {
    ASSERT(result != NULL);
    std::lock_guard<std::mutex> guard(helpers.results_lock);
    const IterationResult* best = nullptr;
    for (int i = 0; i < helpers.count; i++) {
        const IterationResult* r = &helpers.helpers[i].finished;
        if (r->depth > than_depth && (best == nullptr || r->depth > best->depth)) best = r;
    }
    if (best == nullptr) return false;
    *result = *best;
    return true;
}
