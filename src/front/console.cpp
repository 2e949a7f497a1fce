// The console and xboard front end: the console commands and their table,
// from which the help is written, the interpreter that hands each command
// line to its console handler or to the xboard handler, and the input hook
// through which the game loops and the search reach standard input.
//
// A line read during a search is classified by its search action; one that
// stops the search (CMDT_FINISH, CMDT_CANCEL) is kept as the pending line
// and carried out by the next command event, after the search has returned.
// In UCI mode every line goes to the UCI handler, which also classifies the
// lines that arrive during its searches. The lines of both protocols may be
// of any length (a "position" command with the moves of a whole game, an
// option naming a long path); at the console a line holds at most
// TEXT_SIZE - 2 characters, and a longer one is dropped with a message.
//
// At the end of input the protocol of the running search says what becomes
// of it: one that nobody waits for on a clock goes on to its limits, any
// other answers at once (or stops without a move), and the program then ends
// as at "quit".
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
// stopped a search is carried out by the next command event. A console line
// fits the fixed room; a longer line of a protocol takes room of its own. A
// pending UCI line may be one too long to hold, of which only the beginning
// is known.
static char line_room[TEXT_SIZE];
static InputLine input_line = {line_room, sizeof line_room, line_room, sizeof line_room};
static int pending_lines = 0;
static bool pending_lost = false;
// The search action the pending line was classified by.
static int pending_action = CMDT_NO_INPUT;

// ------------------------------------------------------------------------
// The commands.

static int cmd_xboard(Chess* chess, char*) {
    chess->xboard_on = 1;
    std::printf("\n");
    return 0;
}

static int cmd_uci(Chess* chess, char*) {
    uci_start(chess);
    return 0;
}

static int cmd_quit(Chess*, char*) {
    return -1;
}

static int cmd_debug(Chess* chess, char*) {
    chess->debug_on = !chess->debug_on;
    std::printf(chess->debug_on ? "Debugging mode ON\n" : "Debugging mode OFF\n");
    return 0;
}

static int cmd_help(Chess*, char*) {
    std::printf("Accepted commands:\n\n");
    for (int i = 0; i < num_console_commands; i++) {
        const ConsoleCommand* cmd = &console_commands[i];
        if (cmd->help_text == nullptr) continue;
        std::printf("%s%s%s - %s\n", cmd->name, cmd->help_args[0] != '\0' ? " " : "", cmd->help_args, cmd->help_text);
    }
    std::printf("\n");
    return 0;
}

static int cmd_printboard(Chess* chess, char*) {
    print_board(&chess->board);
    return 0;
}

static int cmd_printeval(Chess* chess, char*) {
    print_eval(&chess->board);
    return 0;
}

static int cmd_printmat(Chess* chess, char*) {
    print_material(&chess->board);
    return 0;
}

static int cmd_printkey(Chess* chess, char*) {
    print_key(&chess->board);
    return 0;
}

static int cmd_printmoves(Chess* chess, char*) {
    print_moves(&chess->board);
    return 0;
}

static int cmd_testsee(Chess*, char* args) {
    test_see(args);
    return 0;
}

// The long tools.

static int cmd_perft(Chess* chess, char* args) {
    perft_command(chess, args, false);
    return 0;
}

static int cmd_divide(Chess* chess, char* args) {
    perft_command(chess, args, true);
    return 0;
}

static int cmd_readpgnlist(Chess* chess, char* args) {
    read_pgn_list(chess, args);
    return 0;
}

static int cmd_readpgn(Chess* chess, char* args) {
    read_pgn(chess, args);
    return 0;
}

static int cmd_bench(Chess* chess, char*) {
    bench(chess);
    return 0;
}

static int cmd_testpos(Chess* chess, char* args) {
    testpos(chess, args);
    return 0;
}

static int cmd_testsuite(Chess* chess, char* args) {
    testsuite(chess, args);
    return 0;
}

// ------------------------------------------------------------------------
// The command table, in the order of the help.

static const bool LONG_TOOL = true;
static const bool SHORT_COMMAND = false;

const ConsoleCommand console_commands[] = {
    // clang-format off
    {"bench", cmd_bench, CMDT_CANCEL, LONG_TOOL, "", "runs Tovrik's own benchmark"},
    {"debug", cmd_debug, CMDT_EXECUTE, SHORT_COMMAND, "", "toggles debugging mode"},
    {"divide", cmd_divide, CMDT_CANCEL, LONG_TOOL, "[depth]", "perft with a node count for each root move"},
    {"help", cmd_help, CMDT_EXECUTE, SHORT_COMMAND, "", "shows this list"},
    {"perft", cmd_perft, CMDT_CANCEL, LONG_TOOL, "[depth]", "runs the perft test [depth] plies deep"},
    {"printboard", cmd_printboard, CMDT_EXECUTE, SHORT_COMMAND, "", "prints an ASCII chess board and the FEN string"},
    {"printeval", cmd_printeval, CMDT_EXECUTE, SHORT_COMMAND, "", "prints the static evaluation"},
    {"printkey", cmd_printkey, CMDT_EXECUTE, SHORT_COMMAND, "", "prints the hash key"},
    {"printmat", cmd_printmat, CMDT_EXECUTE, SHORT_COMMAND, "", "prints the material each player has on the board"},
    {"printmoves", cmd_printmoves, CMDT_EXECUTE, SHORT_COMMAND, "", "prints a list of legal moves"},
    {"quit", cmd_quit, CMDT_CANCEL, SHORT_COMMAND, "", "quits the program"},
    {"readpgn", cmd_readpgn, CMDT_CANCEL, LONG_TOOL, "[file]", "imports a pgn file to the book"},
    {"readpgnlist", cmd_readpgnlist, CMDT_CANCEL, LONG_TOOL, "[file]", "imports a list of pgn files to the book"},
    {"testpos", cmd_testpos, CMDT_CANCEL, LONG_TOOL, "[time] [fen]", "runs a test position (eg. WAC, WCSAC)"},
    {"testsee", cmd_testsee, CMDT_EXECUTE, SHORT_COMMAND, "[move] [fen]", "tests the Static Exchange Evaluator"},
    {"testsuite", cmd_testsuite, CMDT_CANCEL, LONG_TOOL, "[time] [file]", "runs a list of test positions"},
    {"uci", cmd_uci, CMDT_CANCEL, SHORT_COMMAND, "", "switches to UCI mode"},
    {"xboard", cmd_xboard, CMDT_EXECUTE, SHORT_COMMAND, "", "switches to Xboard/Winboard mode"},
    // clang-format on
};
const int num_console_commands = sizeof console_commands / sizeof console_commands[0];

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

// Carries out a console command with its argument text; -1 for "quit". A
// long tool runs with the lines that were waiting when it started set
// aside: they are carried out after it, and only a line that arrives while
// it runs can stop it (that line is carried out first).
static int run_console_command(Chess* chess, const ConsoleCommand* cmd, char* args) {
    if (!cmd->long_tool) return cmd->handler(chess, args);
    hold_waiting_lines();
    const int result = cmd->handler(chess, args);
    release_waiting_lines();
    return result;
}

// Whether a chess interface drives the engine: xboard or UCI mode.
static bool interface_mode(const Chess* chess) {
    return chess->xboard_on || chess->uci_on;
}

// Errors in the engine's own terms and warnings in the protocol's form
// while an interface drives the engine; at the console the system's texts
// and standard error alone.
static void report_for_mode(const Chess* chess) {
    use_own_error_terms(interface_mode(chess));
    set_warning_printer(chess->uci_on ? uci_warning : chess->xboard_on ? xboard_warning : nullptr);
}

// Carries out one command line: console commands at the console, every
// other word (and every line in xboard or analyze mode) by the xboard
// handler. Returns -1 when the program is to end, 0 otherwise.
static int dispatch_line(Chess* chess, const char* line) {
    // Errors are reported for the mode the engine is in; the mode is taken
    // up again after the line, which may have switched it.
    report_for_mode(chess);
    int result = 0;
    const ConsoleCommand* cmd = nullptr;
    if (!chess->uci_on && !chess->xboard_on && !chess->analyzing) cmd = console_lookup(line);
    if (chess->uci_on) {
        result = uci_command(chess, line);
    } else if (cmd != nullptr) {
        // A console line fits the room: the command cuts up a copy, so the
        // line stays whole. The argument text starts right after the single
        // blank ending the word.
        char work[TEXT_SIZE];
        copy_string(work, line, TEXT_SIZE);
        char* cursor = nullptr;
        next_token(work, " ", &cursor);
        result = run_console_command(chess, cmd, cursor);
    } else {
        // A line of blanks has no command; the handler finds none in it.
        result = xboard_command(chess, line);
    }
    report_for_mode(chess);
    // The protocols read lines of any length, the console lines of the room.
    set_stdin_line_size(interface_mode(chess) ? ANY_LINE_SIZE : TEXT_SIZE);
    // The game loop ponders only for an interface that plays a game with the
    // engine (xboard mode), never at the console or under UCI, where "go
    // ponder" asks for it.
    chess->ponder_allowed = chess->xboard_on;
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
    chess->last_command_action = CMDT_NO_INPUT;
    if (line_pending()) {
        // The line that arrived during the last search.
        pending_lines--;
        lost = pending_lost;
        pending_lost = false;
        chess->last_command_action = pending_action;
    } else {
        pending_lines = 0;
        pending_lost = false;
        if (!chess->xboard_on && !chess->uci_on) {
            std::printf("%s(%d): ", chess->board.side == WHITE ? "White" : "Black", fullmove_number(&chess->board));
        }
        int n = read_stdin_line(&input_line);
        // The end of input ends the program as "quit" does.
        if (n < 0 && stdin_at_eof()) return -1;
        // Only the protocols' lines, of any length, can be too long to hold.
        lost = n == INPUT_LINE_LOST && interface_mode(chess);
        if (n <= 0 && !lost) return 0;
        // The line's action, as if it had come during a search (before it
        // is carried out, which may change what decides it).
        chess->last_command_action = lost ? CMDT_EXECUTE : search_action_of(chess, input_line.text);
    }
    if (lost) {
        if (chess->uci_on) {
            uci_line_lost(chess, input_line.text);
        } else {
            xboard_line_lost(input_line.text);
        }
        return 0;
    }
    return dispatch_line(chess, input_line.text);
}

// INPUT_SEARCH: reads the waiting line, classifies it and carries out
// CMDT_EXECUTE lines at once.
static int handle_input_in_search(Chess* chess) {
    if (!poll_input()) return CMDT_NO_INPUT;
    int n = read_stdin_line(&input_line);
    // At the end of input the protocol says whether the search goes on to
    // its limits or ends now; the program ends after it.
    if (n < 0 && stdin_at_eof()) {
        return chess->uci_on ? uci_end_of_input_action(chess) : xboard_end_of_input_action(chess);
    }
    // A line whose text is empty (it begins with a NUL byte) holds no command:
    // it would not be taken as the pending line, and the next line would be
    // read and carried out in the middle of the search, whatever it is. A UCI
    // line too long to hold acts as its beginning shows, and is reported when
    // it is carried out; an xboard one can only be reported, at once.
    const bool lost = n == INPUT_LINE_LOST && interface_mode(chess);
    if (!lost && (n <= 0 || input_line.text[0] == '\0')) return CMDT_NO_INPUT;
    pending_lines++;
    pending_lost = lost;
    const int action = lost && !chess->uci_on ? CMDT_EXECUTE : search_action_of(chess, input_line.text);
    pending_action = action;
    if (action == CMDT_EXECUTE) handle_input(chess);
    return action;
}

int console_input_hook(Chess* chess, int event) {
    ASSERT(chess != NULL);
    switch (event) {
    case INPUT_COMMAND: return handle_input(chess);
    case INPUT_SEARCH: return handle_input_in_search(chess);
    case INPUT_ENDED: return stdin_at_eof() ? 1 : 0;
    case INPUT_PENDING: return line_pending() ? 1 : 0;
    default: ASSERT(false);
    }
    return 0;
}
