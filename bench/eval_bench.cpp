// Micro-benchmark of the evaluation: positions collected from random play
// (fixed seed), timed with the pawn cache cold and warm, against move
// generation on the same positions.
//
// Usage: eval_bench [positions] (default 20000)
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "base/options.h"
#include "board/attack.h"
#include "board/keys.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "eval/eval.h"
#include "notation/notation.h"

// The live part of a board (everything before the record stack and the
// current record), kept with its record rebased to index 0 so that many
// positions fit in memory; evaluation and generation read nothing else.
static constexpr size_t HEAD = offsetof(Board, pos);
static constexpr size_t STRIDE = (HEAD + sizeof(PositionRecord) + 63) / 64 * 64;

struct PositionStore {
    unsigned char* bytes = nullptr;
    size_t count = 0;

    Board* at(size_t i) const { return reinterpret_cast<Board*>(bytes + i * STRIDE); }
};

static void store_position(PositionStore* store, const Board* b) {
    Board* dst = store->at(store->count++);
    std::memcpy(dst, b, HEAD);
    std::memcpy(reinterpret_cast<unsigned char*>(dst) + HEAD, b->posp, sizeof(PositionRecord));
    dst->ply = 0;
    dst->posp = &dst->pos[0];
}

static double now_ns() {
    using namespace std::chrono;
    return static_cast<double>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

int main(int argc, char** argv) {
    const size_t wanted = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
    if (wanted < 1) return 1;

    set_option_defaults();
    init_attack_tables();
    init_pawn_masks();
    pawn_cache_alloc();
    init_keys();

    static const char* const starts[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r1bq1rk1/pp2ppbp/2np2p1/2n5/P3PP2/N1P2N2/1PB3PP/R1B1QRK1 b - - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    };

    PositionStore store;
    store.bytes = static_cast<unsigned char*>(std::aligned_alloc(64, STRIDE * wanted));
    if (!store.bytes) return 1;

    // Random games of at most 100 plies from each start in turn.
    Board* board = static_cast<Board*>(std::calloc(1, sizeof(Board)));
    if (!board) return 1;
    std::mt19937 rng(12345u);
    for (int game = 0; store.count < wanted; ++game) {
        if (fen_to_board(board, starts[game % 4]) != 0) return 1;
        for (int ply = 0; ply < 100 && store.count < wanted; ++ply) {
            MoveList list;
            gen_moves(board, &list);
            if (list.nmoves == 0) break;
            store_position(&store, board);
            make_move(board, list.move[rng() % list.nmoves]);
        }
    }
    const size_t n = store.count;

    // Results are summed so that nothing is optimised away.
    int64_t sink = 0;

    // One untimed pass brings the positions and the attack tables into the
    // processor caches, so that the cold pass measures the pawn cache alone.
    for (size_t i = 0; i < n; ++i) sink += evaluate_uncached(store.at(i));

    for (int i = 0; i < PAWN_CACHE_SIZE; ++i) pawn_cache[i].key = 1;
    double t0 = now_ns();
    for (size_t i = 0; i < n; ++i) sink += evaluate(store.at(i));
    const double cold_ns = (now_ns() - t0) / static_cast<double>(n);

    const int passes = 10;
    double best_warm = 1e300, best_uncached = 1e300, best_gen = 1e300;
    int64_t moves = 0;
    for (int pass = 0; pass < passes; ++pass) {
        t0 = now_ns();
        for (size_t i = 0; i < n; ++i) sink += evaluate(store.at(i));
        best_warm = std::min(best_warm, (now_ns() - t0) / static_cast<double>(n));

        t0 = now_ns();
        for (size_t i = 0; i < n; ++i) sink += evaluate_uncached(store.at(i));
        best_uncached = std::min(best_uncached, (now_ns() - t0) / static_cast<double>(n));

        MoveList list;
        moves = 0;
        t0 = now_ns();
        for (size_t i = 0; i < n; ++i) {
            gen_moves(store.at(i), &list);
            moves += list.nmoves;
        }
        best_gen = std::min(best_gen, (now_ns() - t0) / static_cast<double>(n));
        sink += moves;
    }

    int hits = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t key = store.at(i)->posp->pawn_key;
        if (pawn_cache[key & (PAWN_CACHE_SIZE - 1)].key == key) ++hits;
    }

    std::printf("positions:                 %zu (%.1f moves each)\n", n, static_cast<double>(moves) / n);
    std::printf("evaluate, cold pawn cache: %8.1f ns/call\n", cold_ns);
    std::printf("evaluate, warm pawn cache: %8.1f ns/call (%.1f%% of the structures cached)\n", best_warm,
                100.0 * hits / n);
    std::printf("evaluate_uncached:         %8.1f ns/call\n", best_uncached);
    std::printf("gen_moves:                 %8.1f ns/call\n", best_gen);
    std::printf("ratio evaluate/gen_moves:  %8.2f (warm), %.2f (cold)\n", best_warm / best_gen, cold_ns / best_gen);
    std::printf("checksum:                  %" PRId64 "\n", sink);

    std::free(board);
    std::free(store.bytes);
    return 0;
}
