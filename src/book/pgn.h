// PGN import into the book: the first plies of every decisive game of a
// PGN file add their positions to the book in memory.
#pragma once

#include <cstdio>

#include "book/tree.h"

enum { RESULT_DRAW = 0, RESULT_WHITE_WINS = 1, RESULT_BLACK_WINS = 2, RESULT_OTHER = 3, RESULT_ERROR = 4 };

// Asked between games whether the import should stop (input arrived).
struct PgnStop {
    bool (*poll)(void* ctx);
    void* ctx;
    int stopped;   // set when the import was cut short
};

// Imports the decisive games of a PGN file: the number of new positions, or
// -1 when the file cannot be opened.
int pgn_to_book(const char* filename, BookNode** tree, PgnStop* stop = nullptr);
// Reads to the next "[Result " tag: one of the RESULT_ codes.
int pgn_read_result(FILE* fp);
// The next token into buffer (256 bytes): -1 at the end of the file, 0 for
// anything that does not begin with a letter (skipped), else its length.
int pgn_read_token(char* buffer, FILE* fp);
// The 1-based line of the reading position.
int pgn_line_number(FILE* fp);
void print_progress(int width, int done);
