// Line input from standard input: a buffered line reader, the test for a
// waiting line that lets a search look for input without blocking, and the
// lines set aside while a long console tool runs.
//
// Standard input is read with read(2) into this module's own buffer, never
// through stdio, so that poll_input can look for a complete line in the
// buffer first and only then ask whether more is waiting, without blocking.
// The buffer grows only for a line of any length (UCI) that does not fit
// it, and goes back to its fixed size once the long line has been read.
#include "base/input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/host.h"
#include "base/platform.h"

static const char MODULE[] = "input";

// --- the standard-input buffer --------------------------------------------

// The fixed buffer: room for many console lines, or for the moves of a
// whole game in one UCI line.
static constexpr size_t BASE_BYTES = 1 << 16;
// A line of any length may take up to this share of the machine's memory:
// the reader's buffer, the line and the command's copy of it each hold it
// once, and a sender that never ends its line cannot exhaust the machine.
static constexpr unsigned long long LINE_MEMORY_SHARE = 16;

static char base_buf[BASE_BYTES];
static char* in_buf = base_buf;   // base_buf, or heap room for a long line
static size_t in_size = BASE_BYTES;
static int line_size = TEXT_SIZE;    // the size the next read takes
static size_t in_pos = 0;            // next unread byte
static size_t in_end = 0;            // end of the bytes read so far
static size_t scanned = 0;           // bytes from in_pos known to hold no line end
static bool in_eof = false;          // read(2) met the end of input (or failed)
static bool discarding = false;      // dropping the rest of an over-long line
static bool line_lost = false;       // a line too long to hold was dropped, not yet reported
static char lost_start[TEXT_SIZE];   // the beginning of that line

// The lines set aside while a tool runs, and how they came back: the first
// held_ahead bytes of the buffer are lines that were set aside, which come
// before the line being discarded (if any).
static char* held = nullptr;
static size_t held_len = 0;
static size_t held_size = 0;
static size_t held_ahead = 0;
static int hold_depth = 0;
// Standard input is a file, or there was no room to set its lines aside:
// every line counts as waiting and none is read until the release.
static bool hold_everything = false;

static inline bool is_line_end(char c) {
    return c == '\n' || c == '\r';
}

static bool any_length() {
    return line_size == ANY_LINE_SIZE;
}

static size_t longest_line_bytes() {
    static size_t longest = 0;
    if (longest == 0) {
        const unsigned long long memory = physical_memory_bytes();
        longest =
            memory > 0 && memory / LINE_MEMORY_SHARE < SIZE_MAX ? (size_t)(memory / LINE_MEMORY_SHARE) : SIZE_MAX / 2;
    }
    return longest;
}

// The offset from in_pos of the first line end in the buffer, -1 when there
// is none yet. Bytes already looked at are not looked at again, so that a
// long line arriving in pieces costs one pass.
static ptrdiff_t find_line_end() {
    const char* start = in_buf + in_pos + scanned;
    const size_t n = in_end - in_pos - scanned;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', n));
    const size_t before_lf = lf != nullptr ? (size_t)(lf - start) : n;
    const char* cr = static_cast<const char*>(std::memchr(start, '\r', before_lf));
    const char* end = cr != nullptr ? cr : lf;
    if (end == nullptr) {
        scanned += n;
        return -1;
    }
    scanned = (size_t)(end - (in_buf + in_pos));
    return (ptrdiff_t)scanned;
}

// Takes n bytes from the head of the buffer.
static void consume(size_t n) {
    in_pos += n;
    scanned = 0;
    held_ahead = held_ahead > n ? held_ahead - n : 0;
}

// Drops the buffered rest of an over-long line, as far as it has arrived
// (lines set aside before it come first).
static void skip_discarded() {
    if (!discarding || held_ahead > 0) return;
    const ptrdiff_t end = find_line_end();
    if (end >= 0) {
        consume((size_t)end + 1);
        discarding = false;
    } else {
        consume(in_end - in_pos);
    }
}

// Moves the unread bytes to the start of the buffer, back into the fixed
// buffer when they fit there (the room of a long line is given back).
static void compact() {
    const size_t n = in_end - in_pos;
    if (in_buf != base_buf && n <= BASE_BYTES) {
        std::memcpy(base_buf, in_buf + in_pos, n);
        std::free(in_buf);
        in_buf = base_buf;
        in_size = BASE_BYTES;
    } else if (in_pos > 0) {
        std::memmove(in_buf, in_buf + in_pos, n);
    }
    in_pos = 0;
    in_end = n;
}

// Doubles the buffer for a line longer than it; false when the line would
// outgrow its share of memory or the memory is not there.
static bool grow_buffer() {
    if (in_size >= longest_line_bytes()) return false;
    const size_t size = in_size * 2;
    char* bigger = static_cast<char*>(std::malloc(size));
    if (bigger == nullptr) return false;
    std::memcpy(bigger, in_buf + in_pos, in_end - in_pos);
    if (in_buf != base_buf) std::free(in_buf);
    in_end -= in_pos;
    in_pos = 0;
    in_buf = bigger;
    in_size = size;
    return true;
}

// The line filling the buffer cannot be held: what has arrived of it is
// dropped (its beginning kept for the report), the rest is dropped as it
// arrives, and the next read reports it.
static void drop_lost_line() {
    const size_t n = in_end - in_pos < sizeof lost_start - 1 ? in_end - in_pos : sizeof lost_start - 1;
    std::memcpy(lost_start, in_buf + in_pos, n);
    lost_start[n] = '\0';
    consume(in_end - in_pos);
    discarding = true;
    line_lost = true;
}

// Reads at most `most` more bytes into the buffer. Without `block` it is
// only called when standard input is readable, so the single read does not
// wait. Returns the bytes read, 0 when none were (the buffer already holds
// a line to take), -1 when nothing more will come.
static long fill_buffer(bool block, size_t most) {
    if (in_eof) return -1;
    compact();
    if (in_end == in_size) {
        // A full buffer holds a complete line, or one already too long for
        // the line size; a line of any length gets more room.
        if (!any_length() || find_line_end() >= 0) return 0;
        if (!grow_buffer()) {
            drop_lost_line();
            return 0;
        }
    }
    size_t room = in_size - in_end;
    if (room > most) room = most;
    for (;;) {
        ssize_t n = read(0, in_buf + in_end, room);
        if (n > 0) {
            in_end += (size_t)n;
            return (long)n;
        }
        if (n == 0) {
            in_eof = true;
            return -1;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Standard input was left non-blocking by whoever started us.
            if (!block) return 0;
            pollfd p = {0, POLLIN, 0};
            poll(&p, 1, -1);
            continue;
        }
        in_eof = true;   // an unreadable input ends like a closed one
        return -1;
    }
}

// True when the buffer holds a line that read_stdin_line can take without
// waiting: a complete one, one already too long to be accepted, or the
// report of a line too long to hold.
static bool line_buffered() {
    if (line_lost) return true;
    if (find_line_end() >= 0) return true;
    return !any_length() && in_end - in_pos > (size_t)(line_size - 2);
}

// --- the line read ------------------------------------------------------------

// Gives back the heap room of the last line.
static void reset_line(InputLine* line) {
    if (line->text != line->base) std::free(line->text);
    line->text = line->base;
    line->size = line->base_size;
    line->text[0] = '\0';
}

// Room for `bytes` in the line; false when memory is short.
static bool line_room(InputLine* line, size_t bytes) {
    if (bytes <= line->size) return true;
    char* room = static_cast<char*>(std::malloc(bytes));
    if (room == nullptr) return false;
    line->text = room;
    line->size = bytes;
    return true;
}

int read_stdin_line(InputLine* line) {
    ASSERT(line != NULL);
    ASSERT(line->base != NULL);
    ASSERT(line->base_size >= TEXT_SIZE && (any_length() || line->base_size >= (size_t)line_size));
    reset_line(line);
    for (;;) {
        skip_discarded();
        if (line_lost) {
            line_lost = false;
            copy_string(line->text, lost_start, TEXT_SIZE);
            return INPUT_LINE_LOST;
        }
        const ptrdiff_t end = find_line_end();
        const size_t waiting = in_end - in_pos;
        if (!any_length()) {
            const size_t longest = (size_t)line_size - 2;
            if (end > (ptrdiff_t)longest || (end < 0 && waiting > longest)) {
                std::memcpy(line->text, in_buf + in_pos, longest + 1);
                line->text[longest + 1] = '\0';
                std::fprintf(stderr, "fgetline: Input too long (max %d characters)\n", line_size);
                // The rest of the line is dropped as it arrives.
                if (end >= 0) {
                    consume((size_t)end + 1);
                } else {
                    consume(waiting);
                    discarding = true;
                }
                return -1;
            }
        }
        if (end >= 0) {
            const size_t length = (size_t)end;
            if (!line_room(line, length + 1)) {
                const size_t kept = length < TEXT_SIZE - 1 ? length : TEXT_SIZE - 1;
                std::memcpy(line->text, in_buf + in_pos, kept);
                line->text[kept] = '\0';
                consume(length + 1);
                return INPUT_LINE_LOST;
            }
            std::memcpy(line->text, in_buf + in_pos, length);
            line->text[length] = '\0';
            consume(length + 1);
            return length > (size_t)INT_MAX ? INT_MAX : (int)length;
        }
        if (fill_buffer(true, SIZE_MAX) < 0) {
            // The end of input; an unfinished last line is not delivered.
            consume(in_end - in_pos);
            return -1;
        }
    }
}

void set_stdin_line_size(int size) {
    ASSERT(size == ANY_LINE_SIZE || (size >= 2 && size <= (int)BASE_BYTES / 2));
    // The size may change while lines are set aside (the console's "xboard"
    // carried out during a tool): they are complete lines, read at the size
    // in force when they come back.
    line_size = size;
}

bool stdin_at_eof() {
    return in_eof && in_pos == in_end && held_len == 0;
}

bool poll_input() {
    if (hold_everything) return false;
    skip_discarded();
    if (in_eof || line_buffered()) return true;
    if (!stdin_readable()) return false;
    fill_buffer(false, SIZE_MAX);
    skip_discarded();
    // At the end of input the reader is let through to meet it.
    return in_eof || line_buffered();
}

// --- lines set aside ------------------------------------------------------------

// Appends n bytes from the head of the buffer to the lines set aside,
// keeping room to take the whole buffer behind them at the release.
static bool set_aside(size_t n) {
    if (n == 0) return true;
    const size_t need = held_len + n + in_size;
    if (need > held_size) {
        size_t size = held_size * 2 > need ? held_size * 2 : need;
        char* room = static_cast<char*>(std::realloc(held, size));
        if (room == nullptr) return false;
        held = room;
        held_size = size;
    }
    std::memcpy(held + held_len, in_buf + in_pos, n);
    held_len += n;
    consume(n);
    return true;
}

// Sets aside the complete lines at the head of the buffer; false when
// memory is short.
static bool set_aside_complete_lines() {
    // Lines that came back from an earlier hold are complete.
    if (!set_aside(held_ahead)) return false;
    skip_discarded();
    size_t cut = in_pos;
    for (size_t i = in_end; i > in_pos; i--) {
        if (is_line_end(in_buf[i - 1])) {
            cut = i;
            break;
        }
    }
    return set_aside(cut - in_pos);
}

void hold_waiting_lines() {
    if (hold_depth++ > 0) return;
    // A file has been there from the start: all of it is waiting.
    if (stdin_is_file()) {
        hold_everything = true;
        return;
    }
    // What the descriptor holds now is read, and no more, so that a line
    // arriving from now on is not mistaken for a waiting one.
    long long waiting = stdin_bytes_waiting();
    if (waiting < 0) waiting = (long long)in_size;
    bool ok = set_aside_complete_lines();
    while (ok && waiting > 0 && !in_eof && stdin_readable()) {
        const long n = fill_buffer(false, (size_t)waiting);
        if (n <= 0) break;
        waiting -= n;
        ok = set_aside_complete_lines();
    }
    // Without room to set the lines aside, none is read while the tool runs.
    if (!ok) hold_everything = true;
}

void release_waiting_lines() {
    ASSERT(hold_depth > 0);
    if (--hold_depth > 0) return;
    hold_everything = false;
    if (held_len == 0) return;
    // The lines set aside go back in front of whatever came meanwhile; the
    // set-aside room was kept large enough for the whole buffer.
    const size_t rest = in_end - in_pos;
    ASSERT(held_len + rest <= held_size);
    std::memcpy(held + held_len, in_buf + in_pos, rest);
    if (in_buf != base_buf) std::free(in_buf);
    in_buf = held;
    in_size = held_size;
    in_pos = 0;
    in_end = held_len + rest;
    scanned = 0;
    held_ahead = held_len;
    held = nullptr;
    held_len = 0;
    held_size = 0;
}
