// Line input from standard input, the console command interpreter and the
// hand-over of lines that arrive while the engine is searching.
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

#include "frame/debug.h"
#include "frame/platform.h"
#include "game/chess.h"
#include "game/xboard.h"
#include "notation/notation.h"
#include "tools/perft.h"
#include "tools/tools.h"

static const char MODULE[] = "input";

char input_line[TEXT_SIZE];
int pending_lines = 0;

enum {
    CMD_XBOARD, CMD_QUIT, CMD_DEBUG, CMD_PRINTBOARD, CMD_PRINTEVAL, CMD_PRINTMAT, CMD_PRINTKEY,
    CMD_PRINTMOVES, CMD_TESTSEE, CMD_PERFT, CMD_DIVIDE, CMD_READPGNLIST, CMD_READPGN, CMD_BENCH,
    CMD_TESTPOS, CMD_TESTSUITE, CMD_HELP
};

const ConsoleCommand console_commands[] = {
    {CMD_XBOARD, "xboard", CMDT_EXECUTE},
    {CMD_QUIT, "quit", CMDT_CANCEL},
    {CMD_DEBUG, "debug", CMDT_EXECUTE},
    {CMD_PRINTBOARD, "printboard", CMDT_EXECUTE},
    {CMD_PRINTEVAL, "printeval", CMDT_EXECUTE},
    {CMD_PRINTMAT, "printmat", CMDT_EXECUTE},
    {CMD_PRINTKEY, "printkey", CMDT_EXECUTE},
    {CMD_PRINTMOVES, "printmoves", CMDT_EXECUTE},
    {CMD_TESTSEE, "testsee", CMDT_EXECUTE},
    {CMD_PERFT, "perft", CMDT_CANCEL},
    {CMD_DIVIDE, "divide", CMDT_CANCEL},
    {CMD_READPGNLIST, "readpgnlist", CMDT_CANCEL},
    {CMD_READPGN, "readpgn", CMDT_CANCEL},
    {CMD_BENCH, "bench", CMDT_CANCEL},
    {CMD_TESTPOS, "testpos", CMDT_CANCEL},
    {CMD_TESTSUITE, "testsuite", CMDT_CANCEL},
    {CMD_HELP, "help", CMDT_EXECUTE},
};
const int num_console_commands = sizeof console_commands / sizeof console_commands[0];

static const char HELP_TEXT[] =
    "Accepted commands:\n"
    "\n"
    "bench - runs Tovrik's own benchmark\n"
    "debug - toggles debugging mode\n"
    "divide [depth] - perft with a node count for each root move\n"
    "help - shows this list\n"
    "perft [depth] - runs the perft test [depth] plies deep\n"
    "printboard - prints an ASCII chess board and the FEN string\n"
    "printeval - prints the static evaluation\n"
    "printkey - prints the hash key\n"
    "printmat - prints the material each player has on the board\n"
    "printmoves - prints a list of legal moves\n"
    "quit - quits the program\n"
    "readpgn [file] - imports a pgn file to the book\n"
    "readpgnlist [file] - imports a list of pgn files to the book\n"
    "testpos [time] [fen] - runs a test position (eg. WAC, WCSAC)\n"
    "testsee [fen] [move] - tests the Static Exchange Evaluator\n"
    "testsuite [time] [file] - runs a list of test positions\n"
    "xboard - switches to Xboard/Winboard mode\n"
    "\n";

// --- the standard-input buffer --------------------------------------------

static char in_buf[16 * TEXT_SIZE];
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
    if (in_end - in_pos >= TEXT_SIZE - 1) return true;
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

// --- the console ----------------------------------------------------------

static const ConsoleCommand* find_console_command(const char* word) {
    for (int i = 0; i < num_console_commands; i++) {
        if (std::strcmp(console_commands[i].name, word) == 0) return &console_commands[i];
    }
    return nullptr;
}

const ConsoleCommand* console_lookup(const char* line) {
    ASSERT(line != NULL);
    char work[TEXT_SIZE];
    copy_string(work, line, TEXT_SIZE);
    char* cursor = nullptr;
    char* word = next_token(work, " ", &cursor);
    return word != nullptr ? find_console_command(word) : nullptr;
}

// Carries out a console command with its argument text; -1 for "quit".
static int run_console_command(Chess* chess, int id, const char* args) {
    switch (id) {
    case CMD_XBOARD:
        chess->xboard_on = 1;
        std::printf("\n");
        break;
    case CMD_QUIT:
        return -1;
    case CMD_DEBUG:
        chess->debug_on = !chess->debug_on;
        std::printf(chess->debug_on ? "Debugging mode ON\n" : "Debugging mode OFF\n");
        break;
    case CMD_PRINTBOARD:
        print_board(&chess->board);
        break;
    case CMD_PRINTEVAL:
        print_eval(&chess->board);
        break;
    case CMD_PRINTMAT:
        print_material(&chess->board);
        break;
    case CMD_PRINTKEY:
        print_key(&chess->board);
        break;
    case CMD_PRINTMOVES:
        print_moves(&chess->board);
        break;
    case CMD_TESTSEE:
        test_see(args);
        break;
    case CMD_PERFT:
        perft_command(chess, args, false);
        break;
    case CMD_DIVIDE:
        perft_command(chess, args, true);
        break;
    case CMD_READPGNLIST:
        read_pgn_list(chess, args);
        break;
    case CMD_READPGN:
        read_pgn(chess, args);
        break;
    case CMD_BENCH:
        bench(chess);
        break;
    case CMD_TESTPOS:
        testpos(chess, args);
        break;
    case CMD_TESTSUITE:
        testsuite(chess, args);
        break;
    case CMD_HELP:
        std::fputs(HELP_TEXT, stdout);
        break;
    default:
        ASSERT(false);
    }
    return 0;
}

int handle_input(Chess* chess) {
    ASSERT(chess != NULL);
    if (pending_lines > 0 && input_line[0] != '\0') {
        // The line that arrived during the last search.
        pending_lines--;
    } else {
        pending_lines = 0;
        if (!chess->xboard_on) {
            std::printf("%s(%d): ", chess->board.side == WHITE ? "White" : "Black", chess->board.ply / 2 + 1);
        }
        int n = read_stdin_line(input_line, TEXT_SIZE);
        // The end of input ends the program as "quit" does.
        if (n < 0 && stdin_at_eof()) return -1;
        if (n <= 0) return 0;
    }
    // Commands cut up a copy, so input_line stays whole for the handlers.
    char work[TEXT_SIZE];
    copy_string(work, input_line, TEXT_SIZE);
    char* cursor = nullptr;
    char* word = next_token(work, " ", &cursor);
    if (word == nullptr) return 0;   // a line of blanks has no command
    if (chess->xboard_on || chess->analyzing) return xboard_command(chess);
    const ConsoleCommand* cmd = find_console_command(word);
    if (cmd == nullptr) return xboard_command(chess);
    // The argument text starts right after the single blank ending the word.
    return run_console_command(chess, cmd->id, cursor);
}

// The search action of the line in input_line by the xboard table: unknown
// words and commands of the other mode are answered at once.
static int xboard_action(const Chess* chess) {
    const XboardCommand* cmd = xboard_lookup();
    if (cmd == nullptr) return CMDT_EXECUTE;
    if (!chess->analyzing && cmd->mode == XBMODE_ANALYZE) return CMDT_EXECUTE;
    if (chess->analyzing && cmd->mode == XBMODE_NORMAL) return CMDT_EXECUTE;
    return cmd->search_action;
}

int handle_input_in_search(Chess* chess) {
    ASSERT(chess != NULL);
    int n = read_stdin_line(input_line, TEXT_SIZE);
    // At the end of input a search goes on to its limits and the program
    // ends after it; an analysis has no limits, so it is abandoned.
    if (n < 0 && stdin_at_eof()) return chess->analyzing ? CMDT_CANCEL : CMDT_NO_INPUT;
    if (n <= 0) return CMDT_NO_INPUT;
    pending_lines++;
    int action;
    const ConsoleCommand* cmd = nullptr;
    if (!chess->xboard_on && !chess->analyzing) cmd = console_lookup(input_line);
    action = cmd != nullptr ? cmd->search_action : xboard_action(chess);
    if (action == CMDT_EXECUTE) handle_input(chess);
    return action;
}
