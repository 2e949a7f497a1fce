// Line input from standard input: a buffered line reader, the test for a
// waiting line that lets a search look for input without blocking, and the
// setting aside of the lines that wait when a long console tool starts.
#pragma once

#include <cstddef>

#include "base/util.h"

// A line read from standard input. The text starts in the caller's fixed
// room `base` and moves to heap room of its own for a longer line; that
// room is given back at the next read, so the text is valid until then.
struct InputLine {
    char* text;    // the line without its line end, NUL-terminated
    size_t size;   // bytes of room at text
    char* base;    // the fixed room (never freed)
    size_t base_size;
};

// The line size that stands for lines of any length.
constexpr int ANY_LINE_SIZE = 0;
// read_stdin_line's result for a line too long to hold in memory: it is
// dropped up to its end, and the text holds its beginning (as much as the
// fixed room takes).
constexpr int INPUT_LINE_LOST = -2;

// Reads one line from standard input (buffered reader that poll_input can
// see into). Returns its length (INT_MAX for a longer one), or -1 at the end
// of input and for a line longer than the line size allows (reported as
// fgetline does and dropped), or INPUT_LINE_LOST.
int read_stdin_line(InputLine* line);
// The line size reads use from now on (TEXT_SIZE at start, ANY_LINE_SIZE for
// lines of any length), so that the test for a waiting line counts a line as
// too long at the same length. It may change at any time.
void set_stdin_line_size(int size);
// True when a complete line is waiting on standard input (or its end).
bool poll_input();
// True once standard input has ended and every line of it has been read.
bool stdin_at_eof();

// The complete lines waiting on standard input (in the buffer and ready on
// the descriptor) are set aside: until release_waiting_lines, poll_input and
// read_stdin_line see only what arrives later (nothing when standard input
// is a file, which waits whole). Released, the lines set aside are read
// first, in their order. Calls nest; only the outermost pair acts.
void hold_waiting_lines();
void release_waiting_lines();
