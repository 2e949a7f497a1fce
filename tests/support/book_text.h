// What the front ends write of a position's book moves, as text: the book
// line of the thinking output and the "bk" listing.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "book/book.h"
#include "front/book_output.h"

// The text that `print` writes.
template <typename F>
std::string book_text(F&& print) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    print(out);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

inline std::string book_line_text(Board* board, const BookMoves& moves) {
    return book_text([&](FILE* out) { print_book_line(out, board, &moves); });
}

inline std::string book_listing_text(Board* board, const BookMoves& moves) {
    return book_text([&](FILE* out) { print_book_listing(out, board, &moves); });
}
