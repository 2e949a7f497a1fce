// PGN import: arbitrary text as a PGN file. The import never fails on a
// readable file, counts exactly the positions it adds, and leaves a
// balanced, ordered book tree.
#include <cstdio>
#include <string>

#include "book/pgn.h"
#include "fuzz_common.h"

static const char PGN[] = "fuzz-games.pgn";

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init_engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* fp = std::fopen(PGN, "wb");
    fuzz_require(fp != nullptr, "scratch", "cannot write the PGN file");
    if (size > 0) std::fwrite(data, 1, size, fp);
    std::fclose(fp);

    BookNode* tree = nullptr;
    const int added = pgn_to_book(PGN, &tree);
    fuzz_require(added >= 0, "pgn_to_book", "a readable file failed");
    fuzz_require(fuzz_check_book_tree(tree) == added, "pgn_to_book", "count differs from the tree");
    tree_free(tree);
    return 0;
}
