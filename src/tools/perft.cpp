#include "tools/perft.h"

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "board/makemove.h"
#include "board/movegen.h"
#include "base/platform.h"
#include "base/settings.h"
#include "base/util.h"
#include "notation/notation.h"
#include "game/chess.h"

static const char MODULE[] = "perft";

// Table of subtree counts shared by the worker threads. Each entry is two
// words written without a lock: the check word is the key XOR the data word,
// so an entry torn by two threads writing at once never verifies and simply
// counts as a miss. Counts stay exact whatever the order of the stores.
struct PerftEntry {
    std::atomic<uint64_t> check;
    std::atomic<uint64_t> data;   // nodes << 8 | depth
};

constexpr uint64_t PERFT_TABLE_SIZE = 1u << 21;
constexpr unsigned long PERFT_TABLE_BYTES = PERFT_TABLE_SIZE * sizeof(PerftEntry);

struct PerftTable {
    PerftEntry* entries;
};

static bool table_lookup(PerftTable* t, uint64_t key, int depth, uint64_t* nodes) {
    PerftEntry& e = t->entries[key & (PERFT_TABLE_SIZE - 1)];
    const uint64_t data = e.data.load(std::memory_order_relaxed);
    const uint64_t check = e.check.load(std::memory_order_relaxed);
    if ((check ^ data) != key || (int)(data & 0xff) != depth || (data >> 8) == 0) return false;
    *nodes = data >> 8;
    return true;
}

static void table_store(PerftTable* t, uint64_t key, int depth, uint64_t nodes) {
    PerftEntry& e = t->entries[key & (PERFT_TABLE_SIZE - 1)];
    const uint64_t old = e.data.load(std::memory_order_relaxed);
    if (depth < (int)(old & 0xff)) return;
    const uint64_t data = nodes << 8 | (uint64_t)depth;
    e.data.store(data, std::memory_order_relaxed);
    e.check.store(key ^ data, std::memory_order_relaxed);
}

// The leaf count of the board to `depth`. When `stop` is set the count is
// abandoned: it returns at once with a partial sum that nobody uses (the
// table of a cancelled run is thrown away with it).
static uint64_t perft(Board* board, int depth, PerftTable* table, const std::atomic<bool>* stop) {
    if (depth == 0) return 1;
    const uint64_t key = board->posp->key;
    uint64_t nodes;
    if (table && depth >= 2 && table_lookup(table, key, depth, &nodes)) return nodes;
    // At the last ply the number of legal moves is the count.
    if (depth == 1) return count_moves(board);
    if (stop && stop->load(std::memory_order_relaxed)) return 0;
    MoveList list;
    gen_moves(board, &list);
    nodes = 0;
    for (int i = 0; i < list.nmoves; i++) {
        make_move(board, list.move[i]);
        nodes += perft(board, depth - 1, table, stop);
        unmake_move(board);
    }
    if (table) table_store(table, key, depth, nodes);
    return nodes;
}

uint64_t perft_count(Board* board, int depth, bool use_table) {
    if (depth <= 0) return 0;
    PerftTable table{nullptr};
    if (use_table) {
        table.entries = static_cast<PerftEntry*>(large_alloc(PERFT_TABLE_BYTES));
        if (!table.entries) fatal_msg_errno("perft_count: Couldn't allocate memory");
    }
    const uint64_t nodes = perft(board, depth, use_table ? &table : nullptr, nullptr);
    large_free(table.entries, PERFT_TABLE_BYTES);
    return nodes;
}

namespace {

// One root move: the board after it, and its count so far.
struct PerftRoot {
    std::unique_ptr<Board> board;
    Move move;
    char text[TEXT_SIZE];   // the move as divide prints it, written before it was made
    uint64_t nodes;
    int jobs_left;
};

// A unit of work: one reply to one root move (or the root move alone when
// the depth is too small to split). Splitting below the root keeps every
// thread busy until the end even when one root move has a large subtree.
struct PerftJob {
    int root;
    Move reply;   // NULLMOVE: count the root move's subtree itself
};

struct PerftWork {
    PerftTable table;
    std::vector<PerftRoot> roots;
    std::vector<PerftJob> jobs;
    bool divide;
    int depth;   // depth below the root moves
    size_t next_job;
    uint64_t total;
    std::mutex job_lock;
    std::mutex output_lock;
    std::atomic<bool> stop{false};   // set when input cancels the run
    int running = 0;                 // workers not yet finished, under done_lock
    std::mutex done_lock;
    std::condition_variable done;
};

// How often the main thread looks at the input while the workers count.
constexpr auto INPUT_POLL_INTERVAL = std::chrono::milliseconds(20);

// The worker's board lives on its own stack: a worker allocates nothing, so
// that the threads started until the address space ran out (each stack
// takes its share) still count rather than fail on an allocation.
void perft_worker(PerftWork* work) {
    Board own;
    Board* const board = &own;
    for (;;) {
        PerftJob job;
        {
            std::lock_guard<std::mutex> lock(work->job_lock);
            if (work->next_job == work->jobs.size() || work->stop.load(std::memory_order_relaxed)) return;
            job = work->jobs[work->next_job++];
        }
        PerftRoot& root = work->roots[job.root];
        uint64_t n;
        if (job.reply == NULLMOVE) {
            copy_board(board, root.board.get());
            n = perft(board, work->depth, &work->table, &work->stop);
        } else {
            copy_board(board, root.board.get());
            make_move(board, job.reply);
            n = perft(board, work->depth - 1, &work->table, &work->stop);
        }
        std::lock_guard<std::mutex> lock(work->output_lock);
        if (work->stop.load(std::memory_order_relaxed)) return;
        root.nodes += n;
        work->total += n;
        if (--root.jobs_left == 0 && work->divide) {
            printf("%s %" PRIu64 "\n", root.text, root.nodes);
        }
    }
}

// A worker thread's whole life: the jobs, then the notice to the main thread.
void perft_thread(PerftWork* work) {
    perft_worker(work);
    std::lock_guard<std::mutex> lock(work->done_lock);
    work->running--;
    work->done.notify_one();
}

// Starts up to `wanted` workers; the number that did start. A thread the
// system refuses (too many, no memory for its stack, no memory left for the
// thread's own record once the other stacks have taken the address space)
// is not an error: the others share its jobs.
int start_workers(PerftWork* work, std::vector<std::thread>* threads, int wanted) {
    threads->reserve(wanted);
    for (int i = 0; i < wanted; i++) {
        {
            std::lock_guard<std::mutex> lock(work->done_lock);
            work->running++;
        }
        try {
            threads->emplace_back(perft_thread, work);
        } catch (const std::exception&) {
            // std::system_error when the system refuses the thread,
            // std::bad_alloc when its record finds no memory.
            std::lock_guard<std::mutex> lock(work->done_lock);
            work->running--;
            break;
        }
    }
    return (int)threads->size();
}

// Waits for the workers while looking at the input: commands carried out at
// once run meanwhile, one that stops a search cancels the count (its search
// action is returned and the line is carried out afterwards); 0 when the
// count ran to its end.
int await_workers(Chess* chess, PerftWork* work) {
    int stopped_by = 0;
    std::unique_lock<std::mutex> lock(work->done_lock);
    while (!work->done.wait_for(lock, INPUT_POLL_INTERVAL, [work] { return work->running == 0; })) {
        if (work->stop.load(std::memory_order_relaxed)) continue;
        lock.unlock();
        const int action = input_in_search(chess);
        if (action == CMDT_FINISH || action == CMDT_CANCEL) {
            stopped_by = action;
            work->stop.store(true, std::memory_order_relaxed);
        }
        lock.lock();
    }
    return stopped_by;
}

}   // namespace

uint64_t perft_root(Chess* chess, int depth, bool divide, int* stopped_by) {
    ASSERT(chess != NULL);
    if (stopped_by != nullptr) *stopped_by = 0;
    if (depth <= 0) return 0;
    Board* board = &chess->board;
    MoveList list;
    gen_moves(board, &list);
    if (list.nmoves == 0) return 0;

    PerftWork work;
    // Zero pages from the system: no loop touches the table before use.
    PerftEntry* entries = static_cast<PerftEntry*>(large_alloc(PERFT_TABLE_BYTES));
    if (!entries) fatal_msg_errno("perft_root: Couldn't allocate memory");
    work.table.entries = entries;
    work.divide = divide;
    work.depth = depth - 1;
    work.next_job = 0;
    work.total = 0;
    work.roots.resize(list.nmoves);
    for (int i = 0; i < list.nmoves; i++) {
        PerftRoot& root = work.roots[i];
        root.board.reset(new Board);
        copy_board(root.board.get(), board);
        board_move_to_str(board, list.move[i], root.text);
        make_move(root.board.get(), list.move[i]);
        root.move = list.move[i];
        root.nodes = 0;
        MoveList replies;
        replies.nmoves = 0;
        if (work.depth >= 2) gen_moves(root.board.get(), &replies);
        if (replies.nmoves == 0) {
            root.jobs_left = 1;
            work.jobs.push_back({i, NULLMOVE});
        } else {
            root.jobs_left = replies.nmoves;
            for (int j = 0; j < replies.nmoves; j++) work.jobs.push_back({i, replies.move[j]});
        }
    }

    int nthreads = settings.perft_threads > 0 ? settings.perft_threads : 1;
    if (nthreads > MAX_PERFT_THREADS) nthreads = MAX_PERFT_THREADS;
    std::vector<std::thread> threads;
    if (start_workers(&work, &threads, nthreads) == 0) {
        // Not a single thread: the main thread counts alone, without input.
        error_msg("perft: no worker thread could be started, counting on one thread");
        perft_worker(&work);
    } else {
        const int action = await_workers(chess, &work);
        if (stopped_by != nullptr) *stopped_by = action;
    }
    for (auto& t : threads) t.join();
    large_free(entries, PERFT_TABLE_BYTES);
    return work.stop.load() ? 0 : work.total;
}

void perft_command(Chess* chess, const char* args, bool divide) {
    if (args == NULL || args[0] == '\0') {
        printf("A parameter for perft is needed\n");
        return;
    }
    // A number beyond the range of long long reads as its end, so that an
    // overflowing depth is too large (or too small), never a wrapped one.
    const long long requested = std::strtoll(args, nullptr, 10);
    if (requested <= 0) {
        printf("Depth is too small: %lld (minimum 1)\n", requested);
        return;
    }
    // Every ply of the count needs a record on the board's stack.
    const int max_depth = MAX_RECORDS - 1 - chess->board.ply;
    if (requested > max_depth) {
        printf("Depth is too large: %lld (maximum %d)\n", requested, max_depth);
        return;
    }
    const int depth = (int)requested;
    const int64_t t0 = now_ms();
    int stopped_by = 0;
    const uint64_t nodes = perft_root(chess, depth, divide, &stopped_by);
    if (stopped_by != 0) {
        printf("Perft cancelled by user\n");
        return;
    }
    const int64_t elapsed = now_ms() - t0;
    const double seconds = elapsed * 0.001;
    printf("Perft(%d): %" PRIu64 " nodes.\n", depth, nodes);
    printf("Time: %.2f seconds.\n", seconds);
    // A count that took less than a millisecond is reported at 1 ms.
    printf("Processing speed: %.0f nodes per second.\n", nodes / (elapsed > 0 ? seconds : 0.001));
}
