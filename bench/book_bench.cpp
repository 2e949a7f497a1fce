// Benchmark of the book with many positions: building the tree by AVL
// insertion, saving it, loading it the way start-up does, and one book move
// in memory and in disk mode.
//
// Usage: book_bench [positions] [book file] (default 1000000, a file in /tmp)
// The book holds random keys and the positions after every first move, so
// that the start position has book moves in both modes.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

#include "base/options.h"
#include "board/attack.h"
#include "board/keys.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "book/book.h"
#include "book/book_file.h"
#include "base/settings.h"
#include "notation/notation.h"

static double now_s() {
    using namespace std::chrono;
    return duration_cast<duration<double>>(steady_clock::now().time_since_epoch()).count();
}

static const char START[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

int main(int argc, char** argv) {
    const long wanted = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
    const std::string path = argc > 2 ? argv[2] : "/tmp/book_bench." + std::to_string(getpid()) + ".bin";
    if (wanted < 20) return 1;
    set_option_defaults();
    init_attack_tables();
    init_keys();

    static Board board;
    fen_to_board(&board, START);
    BookNode* tree = nullptr;
    MoveList list;
    gen_moves(&board, &list);
    for (int i = 0; i < list.nmoves; i++) {
        make_move(&board, list.move[i]);
        tree = tree_insert(tree, board.posp->key, (uint16_t)(10 + i), (uint16_t)(5 + i / 2));
        unmake_move(&board);
    }
    std::mt19937_64 rng(2026);
    double t0 = now_s();
    for (long n = list.nmoves; n < wanted; n++) tree = tree_insert(tree, rng(), 1, 1);
    const double insert_s = now_s() - t0;

    book_dirty = 1;
    t0 = now_s();
    if (book_save(path.c_str(), tree) != 0) return 1;
    const double save_s = now_s() - t0;
    tree_free(tree);
    tree = nullptr;

    t0 = now_s();
    if (book_load(path.c_str(), &tree) != 0) return 1;
    const double load_s = now_s() - t0;

    const int ROUNDS = 2000;
    settings.book_mode = BOOK_MEM;
    t0 = now_s();
    for (int i = 0; i < ROUNDS; i++) {
        if (book_move(&board, tree) == NULLMOVE) return 1;
    }
    const double mem_us = (now_s() - t0) / ROUNDS * 1e6;

    settings.book_mode = BOOK_DISK;
    copy_string(settings.book_path, path.c_str(), TEXT_SIZE);
    t0 = now_s();
    for (int i = 0; i < ROUNDS; i++) {
        if (book_move(&board, nullptr) == NULLMOVE) return 1;
    }
    const double disk_us = (now_s() - t0) / ROUNDS * 1e6;

    std::printf("positions:            %ld (%ld bytes)\n", wanted, wanted * BOOK_RECORD_BYTES);
    std::printf("AVL insertion:        %.3f s (%.0f ns a key)\n", insert_s, insert_s / wanted * 1e9);
    std::printf("save:                 %.3f s\n", save_s);
    std::printf("load (start-up):      %.3f s\n", load_s);
    std::printf("book move in memory:  %.1f us (20 candidates)\n", mem_us);
    std::printf("book move on disk:    %.1f us (20 candidates, open, bisect, close)\n", disk_us);
    tree_free(tree);
    if (argc <= 2) unlink(path.c_str());
    return 0;
}
