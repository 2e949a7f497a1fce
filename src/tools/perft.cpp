#include "tools/perft.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "board/makemove.h"
#include "board/movegen.h"
#include "frame/platform.h"
#include "frame/settings.h"
#include "frame/util.h"
#include "notation/notation.h"
#include "search/chess.h"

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

static uint64_t perft(Board* board, int depth, PerftTable* table) {
    if (depth == 0) return 1;
    const uint64_t key = board->posp->key;
    uint64_t nodes;
    if (table && depth >= 2 && table_lookup(table, key, depth, &nodes)) return nodes;
    // At the last ply the number of legal moves is the count.
    if (depth == 1) return count_moves(board);
    MoveList list;
    gen_moves(board, &list);
    nodes = 0;
    for (int i = 0; i < list.nmoves; i++) {
        make_move(board, list.move[i]);
        nodes += perft(board, depth - 1, table);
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
    const uint64_t nodes = perft(board, depth, use_table ? &table : nullptr);
    large_free(table.entries, PERFT_TABLE_BYTES);
    return nodes;
}

namespace {

// One root move: the board after it, and its count so far.
struct PerftRoot {
    std::unique_ptr<Board> board;
    Move move;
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
    int depth;          // depth below the root moves
    size_t next_job;
    uint64_t total;
    std::mutex job_lock;
    std::mutex output_lock;
};

void perft_worker(PerftWork* work) {
    std::unique_ptr<Board> board(new Board);
    for (;;) {
        PerftJob job;
        {
            std::lock_guard<std::mutex> lock(work->job_lock);
            if (work->next_job == work->jobs.size()) return;
            job = work->jobs[work->next_job++];
        }
        PerftRoot& root = work->roots[job.root];
        uint64_t n;
        if (job.reply == NULLMOVE) {
            copy_board(board.get(), root.board.get());
            n = perft(board.get(), work->depth, &work->table);
        } else {
            copy_board(board.get(), root.board.get());
            make_move(board.get(), job.reply);
            n = perft(board.get(), work->depth - 1, &work->table);
        }
        std::lock_guard<std::mutex> lock(work->output_lock);
        root.nodes += n;
        work->total += n;
        if (--root.jobs_left == 0 && work->divide) {
            char str_move[TEXT_SIZE];
            move_to_str(root.move, str_move);
            printf("%s %" PRIu64 "\n", str_move, root.nodes);
        }
    }
}

}  // namespace

uint64_t perft_root(Chess* chess, int depth, bool divide) {
    ASSERT(chess != NULL);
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

    const int nthreads = settings.perft_threads > 0 ? settings.perft_threads : 1;
    std::vector<std::thread> threads;
    threads.reserve(nthreads);
    for (int i = 0; i < nthreads; i++) threads.emplace_back(perft_worker, &work);
    for (auto& t : threads) t.join();
    large_free(entries, PERFT_TABLE_BYTES);
    return work.total;
}

void perft_command(Chess* chess, const char* args, bool divide) {
    if (args == NULL || args[0] == '\0') {
        printf("A parameter for perft is needed\n");
        return;
    }
    const int depth = atoi(args);
    if (depth <= 0) {
        printf("Depth is too small: %d (minimum 1)\n", depth);
        return;
    }
    // Every ply of the count needs a record on the board's stack.
    const int max_depth = MAX_RECORDS - 1 - chess->board.ply;
    if (depth > max_depth) {
        printf("Depth is too large: %d (maximum %d)\n", depth, max_depth);
        return;
    }
    const int64_t t0 = now_ms();
    const uint64_t nodes = perft_root(chess, depth, divide);
    const int64_t elapsed = now_ms() - t0;
    const double seconds = elapsed * 0.001;
    printf("Perft(%d): %" PRIu64 " nodes.\n", depth, nodes);
    printf("Time: %.2f seconds.\n", seconds);
    // A count that took less than a millisecond is reported at 1 ms.
    printf("Processing speed: %.0f nodes per second.\n", nodes / (elapsed > 0 ? seconds : 0.001));
}
