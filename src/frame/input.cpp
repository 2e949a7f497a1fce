// Line input from standard input: a buffered line reader and the test for
// a waiting line that lets a search look for input without blocking.
//
// Standard input is read with read(2) into this module's own buffer, never
// through stdio, so that poll_input can look for a complete line in the
// buffer first and only then ask whether more is waiting, without blocking.
#include "frame/input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frame/platform.h"

static const char MODULE[] = "input";

// --- the standard-input buffer --------------------------------------------

// Room for several of the longest lines (UCI's "position" with a game).
static char in_buf[1 << 16];
static int line_size = TEXT_SIZE;   // the size the next read takes
static int in_pos = 0;              // next unread byte
static int in_end = 0;              // end of the bytes read so far
static bool in_eof = false;         // read(2) met the end of input (or failed)
static bool discarding = false;     // dropping the rest of an over-long line

static inline bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// Reads more bytes into the buffer. Without `block` it is only called when
// standard input is readable, so the single read does not wait. Returns
// false when nothing more will come.
static bool fill_buffer(bool block) {
    if (in_eof) return false;
    if (in_pos > 0) {
        std::memmove(in_buf, in_buf + in_pos, in_end - in_pos);
        in_end -= in_pos;
        in_pos = 0;
    }
    // A full buffer holds at least one complete or over-long line.
    if (in_end == (int)sizeof in_buf) return true;
    for (;;) {
        ssize_t n = read(0, in_buf + in_end, sizeof in_buf - in_end);
        if (n > 0) {
            in_end += (int)n;
            return true;
        }
        if (n == 0) {
            in_eof = true;
            return false;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Standard input was left non-blocking by whoever started us.
            if (!block) return false;
            pollfd p = {0, POLLIN, 0};
            poll(&p, 1, -1);
            continue;
        }
        in_eof = true;   // an unreadable input ends like a closed one
        return false;
    }
}

// Drops the buffered rest of an over-long line, as far as it has arrived.
static void skip_discarded() {
    while (discarding && in_pos < in_end) {
        if (is_line_end(in_buf[in_pos++])) discarding = false;
    }
}

// True when the buffer holds a line that read_stdin_line can take without
// waiting: a complete one, or one already too long to be accepted.
static bool line_buffered() {
    if (discarding) return false;
    if (in_end - in_pos >= line_size - 1) return true;
    for (int i = in_pos; i < in_end; i++) {
        if (is_line_end(in_buf[i])) return true;
    }
    return false;
}

int read_stdin_line(char* line, int size) {
    ASSERT(line != NULL);
    ASSERT(size >= 2);
    int n = 0;
    for (;;) {
        if (in_pos == in_end && !fill_buffer(true)) {
            // The end of input; an unfinished last line is not delivered.
            line[n] = '\0';
            return -1;
        }
        char c = in_buf[in_pos++];
        if (discarding) {
            if (is_line_end(c)) discarding = false;
            continue;
        }
        if (is_line_end(c)) {
            line[n] = '\0';
            return n;
        }
        line[n++] = c;
        if (n == size - 1) {
            line[n] = '\0';
            std::fprintf(stderr, "fgetline: Input too long (max %d characters)\n", size);
            // The rest of the line is dropped as it arrives.
            discarding = true;
            skip_discarded();
            return -1;
        }
    }
}

void set_stdin_line_size(int size) {
    ASSERT(size >= 2 && size <= (int)sizeof in_buf / 2);
    line_size = size;
}

bool stdin_at_eof() {
    return in_eof && in_pos == in_end;
}

bool poll_input() {
    skip_discarded();
    if (in_eof || line_buffered()) return true;
    if (!stdin_readable()) return false;
    fill_buffer(false);
    skip_discarded();
    // At the end of input the reader is let through to meet it.
    return in_eof || line_buffered();
}
