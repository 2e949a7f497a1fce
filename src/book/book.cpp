// Stand-in for the opening book until the book module proper is built: the
// book is always empty, so the engine searches every move. Start-up still
// finds out whether a book file can be opened and keeps its report order.
#include "book/book.h"

#include <cstdio>

#include "frame/util.h"

static const char MODULE[] = "book";

int book_swap_bytes = 0;
int book_dirty = 0;

int book_load(const char* filename, BookNode** tree) {
    ASSERT(filename != NULL);
    ASSERT(tree != NULL);
    FILE* fp = std::fopen(filename, "rb");
    if (fp == nullptr) return -1;
    close_file_or_exit(fp, filename);
    return 0;
}

int book_save(const char* filename, BookNode*) {
    ASSERT(filename != NULL);
    return 0;
}

// The stand-in never allocates nodes.
void tree_free(BookNode*) {}

Move book_move(Board* board, int, BookNode*) {
    ASSERT(board != NULL);
    return NULLMOVE;
}

void book_list(Board* board, BookNode*) {
    ASSERT(board != NULL);
    printf("The opening book is empty or it doesn't exist\n");
}

void book_learn(Board* board, int, BookNode** tree) {
    ASSERT(board != NULL);
    ASSERT(tree != NULL);
}

int pgn_to_book(const char* filename, BookNode**) {
    ASSERT(filename != NULL);
    error_msg("PGN import is not available in this build");
    return -1;
}
