// Line input from standard input: a buffered line reader and the test for
// a waiting line that lets a search look for input without blocking.
#pragma once

#include "frame/util.h"

// Reads one line from standard input (buffered reader that poll_input can
// see into); same results as fgetline.
int read_stdin_line(char* line, int size);
// The line size that reads will use from now on (TEXT_SIZE at start), so
// that the test for a waiting line counts a line as too long at the same
// length.
void set_stdin_line_size(int size);
// True when a complete line is waiting on standard input (or its end).
bool poll_input();
// True once standard input has ended.
bool stdin_at_eof();
