// What the console and xboard show of the book's moves (book/book.h): the
// book line of the thinking output and the "bk" listing.
#pragma once

#include <cstdio>

#include "board/board.h"
#include "book/book.h"

// "0 0 0 0 (e4 52%, d4 48%)": the book moves of `board` as a thinking line
// of depth 0, each whose share shows as 1% or more; nothing when the book
// has no move to play there.
void print_book_line(FILE* out, Board* board, const BookMoves* moves);
// The "bk" listing: each book move with its weight (and, for a Polyglot
// book, its share), or why there is none.
void print_book_listing(FILE* out, Board* board, const BookMoves* moves);
