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
#include "search/limits.h"
#include "search/result.h"

// The main thread's plan of one search, in wall-clock milliseconds (time
// management plans it from the limits): no new iteration after the soft
// limit, the search stops at the hard limit.
struct SearchClock {
    int64_t soft_limit;
    int64_t hard_limit;
};

// The search data of one search thread: the main thread's is the context's,
// each helper thread has its own.
struct SearchData {
    int32_t thread_id;   // 0 for the main thread, 1.. for the helpers
    int32_t stop_search;
    int32_t cmd_type;
    int32_t depth;
    int32_t root_moves;
    int32_t root_moves_left;
    int32_t root_ply;   // the root's record on the board's stack
    int32_t root_age;   // the root's game ply: the table's replacement age
    int32_t ply_cap;    // the deepest line this search may reach, from the root
    uint64_t nodes;
    uint64_t qnodes;
    uint32_t poll_nodes;   // main and quiescence nodes since the last clock and input check
    uint64_t hash_hits;
    uint64_t hash_probes;
    int64_t start_time;
    SearchClock clock;   // the main thread's; a helper's never ends its search
    char root_move_str[TEXT_SIZE];
    PvLine pv;             // the line of the best root move so far
    int32_t seldepth;      // the deepest ply reached in this search
    uint64_t nodes_done;   // main and quiescence nodes of the completed iterations
    Move killers[MAX_PLY][2];
};

struct BookNode;
struct Chess;

// Search actions of commands: what a line arriving during a search does.
//   CMDT_EXECUTE  carried out at once, the search goes on
//   CMDT_FINISH   the search stops and its move is played
//   CMDT_CANCEL   the search stops without a move; the line is carried out next
//   CMDT_NO_INPUT no line was waiting
enum { CMDT_EXECUTE = 1, CMDT_FINISH = 2, CMDT_CANCEL = 3, CMDT_NO_INPUT = 4 };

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
    Board search_board;
    SearchData sd;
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
    // The limits of the search running on this context (search/limits.h),
    // set by the root for the time of the search; null between searches.
    const SearchLimits* limits;
    // The ranked root moves while a search runs (search/root.h).
    std::vector<RootLine> lines;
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

void init_search_data(SearchData* sd);
// The statistics of a search: time and speed (when `elapsed_ms` is above
// 0), main and quiescence nodes, the table's hit rate and the branching
// factor, a line each.
void print_search_stats(const SearchCounts* counts, int64_t elapsed_ms);
