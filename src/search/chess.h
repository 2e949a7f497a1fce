// The one game context of a run: the game board, the search's copy, the
// search data, the book root, the protocol and time-control settings, the
// input hook through which the game loops and the search reach input, and
// the output hook through which the search reports its progress.
//
// The context is declared at the search layer because the search is its
// lowest user; the game, the protocols and the tools above it fill in the
// rest of its fields.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/settings.h"
#include "base/util.h"
#include "board/board.h"
#include "search/control.h"
#include "search/limits.h"
#include "search/result.h"
#include "search/search.h"

struct BookNode;
struct Chess;

// Events of the input hook.
enum {
    // Read one command line (blocking) and carry it out. Returns -1 when the
    // program is to end ("quit" or the end of input), 0 otherwise.
    INPUT_COMMAND = 0,
    // During a search, without blocking: when a line waits, take it and
    // classify it by its search action, carrying out CMDT_EXECUTE lines at
    // once; a CMDT_FINISH or CMDT_CANCEL line is kept for the next
    // INPUT_COMMAND. Returns the CMDT_* action, CMDT_NO_INPUT when no line
    // waits.
    INPUT_SEARCH = 1,
    // Returns 1 once no more input will come, 0 otherwise.
    INPUT_ENDED = 2,
    // Returns 1 when a line read during the last search (CMDT_FINISH or
    // CMDT_CANCEL) still waits for the next INPUT_COMMAND, 0 otherwise.
    INPUT_PENDING = 3,
};

// The front end's answer to the events above, installed in the context at
// start-up (the console and xboard front end, or a test's own). A context
// without a hook reads no input: its command event ends the program, its
// searches are never interrupted and its input counts as ended.
typedef int (*InputHook)(Chess* chess, int event);

// The output hook, the input hook's twin: the search hands it a report of
// each iteration and of the root moves it takes up (search/report.h), and
// the front end shows what its protocol shows of them. Installed in the
// context at start-up; a context without one prints nothing.
struct SearchReport;
typedef void (*OutputHook)(Chess* chess, const SearchReport* report);

struct Chess {
    Board board;
    // The main search thread's state: its board (right behind the game's),
    // search data and ranked lines.
    SearchThread thread;
    BookNode* book_root;
    int xboard_on;
    int engine_side;   // WHITE, BLACK or NO_SIDE
    // The game's time control (xboard "level", "st" and "time", or the
    // engine's own time per move) and its depth ("sd"; none: no depth
    // limit), from which the engine's searches in a game take their limits.
    TimeControl tc;
    std::optional<int> depth_limit;
    char opponent_name[TEXT_SIZE];
    int last_move_from_book;
    int debug_on;
    int game_over;
    int show_thinking;
    int analyzing;
    InputHook input_hook;
    OutputHook output_hook;
    // The UCI protocol is active (console "uci"); no prompts, boards or
    // result lines, thinking output as UCI "info" lines.
    int uci_on;
    // Pondering: `ponder_on` is xboard "hard" / "easy". `pondering` is set
    // while a search runs on the opponent's time: no time limit, and its move
    // is not played unless the opponent plays `ponder_move`, the expected
    // reply (a ponder hit turns it into the normal search).
    int ponder_on;
    // Whether the game loop may ponder at all: an interface plays the game
    // (xboard mode), set by the front; a user at the console is not pondered on.
    int ponder_allowed;
    int pondering;
    Move ponder_move;
    // The caller's side of the game's search while one runs (its clock, which
    // a ponder hit plans again, and the stop a command asks for); null
    // between searches.
    SearchControl* search_control;
    // What the last search of the game found (search/result.h): its move,
    // line and counts, for the ponder reply and the debug statistics.
    SearchResult result;
};

// Starts a constructed context afresh: everything cleared (the boards are
// set up by the new-game routine and by each search), no side for the
// engine, no time control of its own and no depth limit.
void init_chess(Chess* chess);

// The three events, through the context's hook (the defaults above without one).
int input_command(Chess* chess);
int input_in_search(Chess* chess);
bool input_ended(Chess* chess);
bool input_pending(Chess* chess);

// The caller's side of a search run for `chess` (search/control.h): input
// through its input hook, and reports through its output hook when
// `reports`.
SearchControl search_control_for(Chess* chess, bool reports);

// The statistics of a search: time and speed (when `elapsed_ms` is above
// 0), main and quiescence nodes, the table's hit rate and the branching
// factor, a line each.
void print_search_stats(const SearchCounts* counts, int64_t elapsed_ms);
