// The book file: arbitrary bytes as book.bin. Loading builds a balanced,
// ordered tree of the records read; the on-disk bisection of a sorted file
// finds every record's score as the tree holds it; only whole records in
// key order (not beginning with zeros) count as a book of the engine, and
// saving one after a change gives the tree; the book moves of the start
// position are scored both ways without a fault.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/movegen.h"
#include "book/book.h"
#include "book/book_file.h"
#include "base/settings.h"
#include "fuzz_common.h"
#include "notation/notation.h"

static const char BOOK[] = "fuzz-book.bin";

// Whether every position of `part` has the same counts in `tree`.
static bool same_counts(const BookNode* part, const BookNode* tree) {
    if (part == nullptr) return true;
    const BookNode* t = tree_find(const_cast<BookNode*>(tree), part->key);
    return t != nullptr && t->games == part->games && t->wins == part->wins && same_counts(part->left, tree) &&
           same_counts(part->right, tree);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init_engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* fp = std::fopen(BOOK, "wb");
    fuzz_require(fp != nullptr, "scratch", "cannot write the book file");
    if (size > 0) std::fwrite(data, 1, size, fp);
    std::fclose(fp);
    copy_string(settings.book_path, BOOK, TEXT_SIZE);

    BookNode* tree = nullptr;
    fuzz_require(book_load(BOOK, &tree) == 0, "book_load", "a readable file failed to load");
    const int nodes = fuzz_check_book_tree(tree);
    fuzz_require(nodes <= (int)(size / BOOK_RECORD_BYTES), "book_load", "more nodes than records");

    // A sorted file: the bisection finds every record the tree holds.
    if (book_file_sorted(BOOK) == 1 && size >= (size_t)BOOK_RECORD_BYTES) {
        fp = std::fopen(BOOK, "rb");
        const int64_t npos = book_count_positions(fp);
        fuzz_require(npos == (int64_t)(size / BOOK_RECORD_BYTES), "book_count_positions", std::to_string(npos));
        for (int64_t i = 0; i < npos && i < 64; i++) {
            uint64_t key = 0;
            for (int b = 0; b < 8; b++) key |= (uint64_t)data[i * BOOK_RECORD_BYTES + b] << (8 * b);
            const BookNode* n = tree_find(tree, key);
            fuzz_require(n != nullptr, "book_load", "a record of the file is not in the tree");
            fuzz_require(book_disk_score(fp, key, npos) == book_score(n->games, n->wins), "book_disk_score",
                         "the file and the tree disagree");
        }
        std::fclose(fp);
    }

    // Only whole records in increasing key order are taken for a book of
    // the engine, and not a file that begins with a record of zeros (no
    // position, no game: a file of zeros); anything else is never used or
    // written over.
    const BookFileCheck check = book_file_check(BOOK);
    bool blank_start = size >= (size_t)BOOK_RECORD_BYTES;
    for (int b = 0; b < BOOK_RECORD_BYTES && blank_start; b++) blank_start = data[b] == 0;
    const bool ours = size % BOOK_RECORD_BYTES == 0 && book_file_sorted(BOOK) == 1 && !blank_start;
    fuzz_require((check.kind == BOOK_FILE_OURS) == ours, "book_file_check", ours ? "refused a book" : "took no book");

    // A save merges into the file as it is now: into the very file the tree
    // came from, the result is the tree.
    if (ours) {
        book_add(0x9d39247e33776d41ull, 2, &tree);
        book_add(tree->key, 0, &tree);
        fuzz_require(book_save(BOOK, tree) == 0, "book_save", "a book of ours was not saved");
        BookNode* saved = nullptr;
        fuzz_require(book_load(BOOK, &saved) == 0, "book_save", "the saved book does not load");
        const int saved_nodes = fuzz_check_book_tree(saved);
        fuzz_require(saved_nodes == fuzz_check_book_tree(tree), "book_save", "the saved book lost or gained positions");
        fuzz_require(same_counts(saved, tree), "book_save", "the saved counts differ from the tree");
        tree_free(saved);
    }

    // The book moves of the start position, from the tree and from the file.
    Board board;
    fen_to_board(&board, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    BookCandidates cand;
    for (int mode : {BOOK_MEM, BOOK_DISK}) {
        settings.book_mode = mode;
        const int total = book_candidates(&board, &cand, mode == BOOK_MEM ? tree : nullptr);
        if (total > 0) {
            const Move m = book_pick(&cand, total - 1);
            bool legal = false;
            for (int i = 0; i < cand.moves.nmoves; i++) legal |= cand.moves.move[i] == m;
            fuzz_require(legal, "book_pick", "a move that is not among the candidates");
        }
        fuzz_check_board(&board, "after book_candidates");
    }
    settings.book_mode = BOOK_MEM;
    tree_free(tree);
    return 0;
}
