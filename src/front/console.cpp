// The console and xboard front end: the table of console commands with
// their help text, the interpreter that hands each command line to the
// console tools or to the xboard handler, and the input hook through which
// the game loops and the search reach standard input.
//
// A line read during a search is classified by its search action; one that
// stops the search (CMDT_FINISH, CMDT_CANCEL) is kept as the pending line
// and carried out by the next command event, after the search has returned.
// In UCI mode every line goes to the UCI handler, which also classifies the
// lines that arrive during its searches; its lines may be of any length (a
// "position" command with the moves of a whole game).
//
// The long console tools (perft, divide, bench, the test tools, the PGN
// imports) run with the lines that were already waiting set aside: a script
// that queues its next commands has them carried out after the tool, in
// their order, and only a line that arrives while the tool runs reaches it.
#include "front/console.h"

#include <cstdio>
#include <cstring>

#include "base/input.h"
#include "base/util.h"
#include "front/uci.h"
#include "front/xboard.h"
#include "notation/notation.h"
#include "tools/dumps.h"
#include "tools/perft.h"
#include "tools/tools.h"

static const char MODULE[] = "console";

// The last line read and whether it waits to be carried out: a line that
// stopped a search is carried out by the next command event. The console
// and xboard read at most TEXT_SIZE characters, in the fixed room; a longer
// UCI line takes room of its own. A pending UCI line may be one too long to
// hold, of which only the beginning is known.
static char line_room[TEXT_SIZE];
static InputLine input_line = {line_room, sizeof line_room, line_room, sizeof line_room};
static int pending_lines = 0;
static bool pending_lost = false;

enum {
    CMD_XBOARD, CMD_QUIT, CMD_DEBUG, CMD_PRINTBOARD, CMD_PRINTEVAL, CMD_PRINTMAT, CMD_PRINTKEY,
    CMD_PRINTMOVES, CMD_TESTSEE, CMD_PERFT, CMD_DIVIDE, CMD_READPGNLIST, CMD_READPGN, CMD_BENCH,
    CMD_TESTPOS, CMD_TESTSUITE, CMD_HELP, CMD_UCI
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
    {CMD_UCI, "uci", CMDT_CANCEL},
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

// Runs a long tool with the lines that were waiting when it started set
// aside: they are carried out after it, and only a line that arrives while
// it runs can stop it (that line is carried out first).
static void run_tool(Chess* chess, int id, const char* args) {
    hold_waiting_lines();
    switch (id) {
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
    default:
        ASSERT(false);
    }
    release_waiting_lines();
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
    case CMD_DIVIDE:
    case CMD_READPGNLIST:
    case CMD_READPGN:
    case CMD_BENCH:
    case CMD_TESTPOS:
    case CMD_TESTSUITE:
        run_tool(chess, id, args);
        break;
    case CMD_HELP:
        std::fputs(HELP_TEXT, stdout);
        break;
    case CMD_UCI:
        uci_start(chess);
        set_stdin_line_size(ANY_LINE_SIZE);
        break;
    default:
        ASSERT(false);
    }
    return 0;
}

// Whether a chess interface drives the engine: xboard or UCI mode.
static bool interface_mode(const Chess* chess) {
    return chess->xboard_on || chess->uci_on;
}

// Carries out one command line: console commands at the console, every
// other word (and every line in xboard or analyze mode) by the xboard
// handler. Returns -1 when the program is to end, 0 otherwise.
static int dispatch_line(Chess* chess, const char* line) {
    // Commands cut up a copy, so the line stays whole for the handlers.
    char work[TEXT_SIZE];
    copy_string(work, line, TEXT_SIZE);
    char* cursor = nullptr;
    char* word = next_token(work, " ", &cursor);
    // Errors are worded in the engine's own terms while an interface speaks
    // a protocol; the mode is taken up again after the line, which may have
    // switched it.
    use_own_error_terms(interface_mode(chess));
    int result = 0;
    if (chess->uci_on) {
        result = uci_command(chess, line);
    } else if (word != nullptr) {   // a line of blanks has no command
        const ConsoleCommand* cmd = nullptr;
        if (!chess->xboard_on && !chess->analyzing) cmd = find_console_command(word);
        if (cmd == nullptr) {
            result = xboard_command(chess, line);
        } else {
            // The argument text starts right after the single blank ending the word.
            result = run_console_command(chess, cmd->id, cursor);
        }
    }
    use_own_error_terms(interface_mode(chess));
    return result;
}

// The search action of a line read during a search, by the table of the
// mode the front end is in.
static int search_action_of(const Chess* chess, const char* line) {
    if (chess->uci_on) return uci_search_action(chess, line);
    const ConsoleCommand* cmd = nullptr;
    if (!chess->xboard_on && !chess->analyzing) cmd = console_lookup(line);
    return cmd != nullptr ? cmd->search_action : xboard_search_action(chess, line);
}

// Whether a line read during the last search waits to be carried out.
static bool line_pending() {
    return pending_lines > 0 && (pending_lost || input_line.text[0] != '\0');
}

// INPUT_COMMAND: takes the pending line, or prompts (at the console) and
// reads one, and carries it out.
static int handle_input(Chess* chess) {
    bool lost = false;
    if (line_pending()) {
        // The line that arrived during the last search.
        pending_lines--;
        lost = pending_lost;
        pending_lost = false;
    } else {
        pending_lines = 0;
        pending_lost = false;
        if (!chess->xboard_on && !chess->uci_on) {
            std::printf("%s(%d): ", chess->board.side == WHITE ? "White" : "Black", fullmove_number(&chess->board));
        }
        int n = read_stdin_line(&input_line);
        // The end of input ends the program as "quit" does.
        if (n < 0 && stdin_at_eof()) return -1;
        // Only UCI lines, of any length, can be too long to hold.
        lost = n == INPUT_LINE_LOST && chess->uci_on;
        if (n <= 0 && !lost) return 0;
    }
    if (lost) {
        uci_line_lost(chess, input_line.text);
        return 0;
    }
    return dispatch_line(chess, input_line.text);
}

// INPUT_SEARCH: reads the waiting line, classifies it and carries out
// CMDT_EXECUTE lines at once.
static int handle_input_in_search(Chess* chess) {
    if (!poll_input()) return CMDT_NO_INPUT;
    int n = read_stdin_line(&input_line);
    // At the end of input a search goes on to its limits and the program
    // ends after it; a search without limits (an analysis, pondering, a
    // UCI search to be stopped) is abandoned.
    if (n < 0 && stdin_at_eof()) {
        const bool unlimited = chess->analyzing || chess->pondering || chess->no_time_limit;
        return unlimited ? CMDT_CANCEL : CMDT_NO_INPUT;
    }
    // A line whose text is empty (it begins with a NUL byte) holds no command:
    // it would not be taken as the pending line, and the next line would be
    // read and carried out in the middle of the search, whatever it is. A UCI
    // line too long to hold acts as its beginning shows, and is reported when
    // it is carried out.
    const bool lost = n == INPUT_LINE_LOST && chess->uci_on;
    if (!lost && (n <= 0 || input_line.text[0] == '\0')) return CMDT_NO_INPUT;
    pending_lines++;
    pending_lost = lost;
    const int action = search_action_of(chess, input_line.text);
    if (action == CMDT_EXECUTE) handle_input(chess);
    return action;
}

int console_input_hook(Chess* chess, int event) {
    ASSERT(chess != NULL);
    switch (event) {
    case INPUT_COMMAND:
        return handle_input(chess);
    case INPUT_SEARCH:
        return handle_input_in_search(chess);
    case INPUT_ENDED:
        return stdin_at_eof() ? 1 : 0;
    case INPUT_PENDING:
        return line_pending() ? 1 : 0;
    default:
        ASSERT(false);
    }
    return 0;
}
