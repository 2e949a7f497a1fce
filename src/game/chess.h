// The game context of a run: the game (its board, the engine's side, the
// book, the opponent, whether it is over), the protocol mode, the game's
// time control and depth, the pondering state, the input hook through which
// the game loops and the searches they run reach input, the output hook
// through which the searches' reports and the game's events reach the
// front end, and the game's own search: its main thread's state, the last
// result and, while a search runs, its control.
//
// The search below knows none of it: it is handed limits, a thread's state
// and a control (search/limits.h, search/search.h, search/control.h), and
// writes a result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/util.h"
#include "board/board.h"
#include "search/control.h"
#include "search/limits.h"
#include "search/result.h"
#include "search/search_thread.h"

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

// The output hook, the input hook's twin: the searches run for the context
// hand it a report of each iteration and of the root moves they take up,
// and the game its events (search/report.h); the front end shows what its
// protocol shows of them. Installed in the context at start-up; a context
// without one prints nothing.
struct SearchReport;
typedef void (*OutputHook)(Chess* chess, const SearchReport* report);

// The answer of a synchronisation point (xboard's "ping", UCI's "isready"),
// printed by the protocol that asked for it with the word it was given
// ("pong N", "readyok").
typedef void (*SyncAnswer)(const char* word);

// A synchronisation point waiting for the engine's move: its answer and word.
struct SyncPoint {
    SyncAnswer answer;
    std::string word;
};

struct Chess {
    // The game.
    Board board;
    // The main search thread's state: its board (right behind the game's),
    // search data and ranked lines.
    SearchThread thread;
    int engine_side;   // WHITE, BLACK or NO_SIDE
    int game_over;
    int last_move_from_book;
    BookNode* book_root;
    char opponent_name[TEXT_SIZE];

    // The protocol mode. `xboard_on`: xboard (no prompts or boards);
    // `uci_on`: UCI (console "uci"; no prompts, boards or result lines,
    // thinking output as UCI "info" lines); `analyzing`: xboard's analyze
    // mode; `show_thinking`: thinking lines ("post"); `debug_on`: the
    // console's debugging mode.
    int xboard_on;
    int uci_on;
    int analyzing;
    int show_thinking;
    int debug_on;

    // The game's time control (xboard "level", "st" and "time", or the
    // engine's own time per move) and its depth ("sd"; none: no depth
    // limit), from which the engine's searches in a game take their limits.
    TimeControl tc;
    std::optional<int> depth_limit;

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
    // The reply the engine expects after its own move, and whether a ponder
    // search is due (set when the engine has moved, cleared when the ponder
    // search starts or a command is read).
    Move expected_reply;
    bool ponder_due;

    InputHook input_hook;
    OutputHook output_hook;
    // The search action (CMDT_*) of the line the last command event carried
    // out, CMDT_NO_INPUT when it carried out none: only a line that changes
    // what is analysed (not CMDT_EXECUTE) starts a finished analysis again.
    int last_command_action;

    // Set while the engine thinks on its own move in a game (its search, or
    // a ponder search after the hit, up to the move): synchronisation points
    // asked for meanwhile wait in `waiting_syncs`, in their order, until the
    // move is out or the search has ended without one.
    bool thinking_on_move;
    std::vector<SyncPoint> waiting_syncs;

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

// The four events, through the context's hook (the defaults above without one).
int input_command(Chess* chess);
int input_in_search(Chess* chess);
bool input_ended(Chess* chess);
bool input_pending(Chess* chess);

// The caller's side of a search run for `chess` (search/control.h): input
// through its input hook, and reports through its output hook when
// `reports`.
SearchControl search_control_for(Chess* chess, bool reports);
