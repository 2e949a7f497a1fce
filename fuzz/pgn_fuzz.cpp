// PGN import: arbitrary text as a PGN file. The import never fails on a
// readable file, counts exactly the positions it adds, and leaves a
// balanced, ordered book tree.
#include <cstdio>
#include <string>

#include "book/book.h"
#include "fuzz_common.h"

static const char PGN[] = "fuzz-games.pgn";

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init_engine();
    return 0;
}

static int count_nodes(const BookNode* n, uint64_t lo, uint64_t hi, bool has_lo, bool has_hi) {
    if (n == nullptr) return 0;
    fuzz_require((!has_lo || n->key > lo) && (!has_hi || n->key < hi), "book tree", "keys out of order");
    const int hl = node_height(n->left), hr = node_height(n->right);
    fuzz_require(n->height == 1 + (hl > hr ? hl : hr) && hl - hr <= 1 && hr - hl <= 1, "book tree",
                 "not balanced");
    return 1 + count_nodes(n->left, lo, n->key, has_lo, true) + count_nodes(n->right, n->key, hi, true, has_hi);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* fp = std::fopen(PGN, "wb");
    fuzz_require(fp != nullptr, "scratch", "cannot write the PGN file");
    if (size > 0) std::fwrite(data, 1, size, fp);
    std::fclose(fp);

    BookNode* tree = nullptr;
    const int added = pgn_to_book(PGN, &tree);
    fuzz_require(added >= 0, "pgn_to_book", "a readable file failed");
    fuzz_require(count_nodes(tree, 0, 0, false, false) == added, "pgn_to_book", "count differs from the tree");
    tree_free(tree);
    return 0;
}
