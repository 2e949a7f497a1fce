// The opening book: position keys with game and win counts.
#pragma once

#include <cstdint>

#include "board/board.h"

constexpr int NOT_IN_BOOK = -32767;

struct BookNode {
    uint64_t key;
    uint16_t games;
    uint16_t wins;
    BookNode* left;
    BookNode* right;
    int32_t height;
};

extern int book_swap_bytes;
extern int book_dirty;

int book_load(const char* filename, BookNode** tree);
int book_save(const char* filename, BookNode* root);
void tree_free(BookNode* node);
// A legal move from the book, or NULLMOVE.
Move book_move(Board* board, int show, BookNode* tree);
void book_list(Board* board, BookNode* tree);
void book_learn(Board* board, int winner, BookNode** tree);
// Imports a PGN file into the tree; the number of new positions or -1.
int pgn_to_book(const char* filename, BookNode** tree);
