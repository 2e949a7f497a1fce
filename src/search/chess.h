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

#include "base/settings.h"
#include "base/util.h"
#include "board/board.h"

constexpr int MAX_PLY = 128;
// The deepest line a search may reach, as a distance from the root. The
// board's record stack and the 8-bit depth field bound it; the root lowers
// it (sd->ply_cap) when the game is so long that 127 more plies would not
// fit on the stack.
constexpr int MAX_SEARCH_PLY = MAX_PLY - 1;
// The depth limit of a new context ("sd" changes it).
constexpr int DEFAULT_DEPTH_LIMIT = 64;

struct PvLine {
    int32_t count;
    Move moves[MAX_PLY];
};

// The most root moves a search ranks, each with a line of its own.
constexpr int MAX_ROOT_LINES = MAX_MULTIPV;

// One ranked root move of a search: its move, its score from the side to
// move at the root with the score's bound (BOUND_* of search/report.h), the
// depth of the iteration that gave them (0: none finished) and its line,
// the move first.
struct RootLine {
    Move move;
    int32_t score;
    int32_t bound;
    int32_t depth;
    PvLine pv;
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
    int64_t soft_limit;
    int64_t hard_limit;
    double branching_factor;
    char root_move_str[TEXT_SIZE];
    PvLine pv;
    Move best_move;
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

// The kinds of time control.
//   TC_NONE               no limit: the search runs until it is stopped
//                         (UCI "go infinite", a "go" without a clock)
//   TC_MOVES_PER_SESSION  so many moves in a session of base time, plus an
//                         increment a move (xboard "level N base inc", N > 0)
//   TC_FIXED_PER_MOVE     fixed_ms for every move (xboard "st", UCI
//                         "movetime"); a clock beside it may shorten a move
//                         but never lengthens it
//   TC_CLOCK_INCREMENT    a clock and an increment a move, the moves left
//                         guessed or counted by the interface (xboard "level
//                         0 base inc", UCI wtime/winc [movestogo]); without a
//                         clock every move gets the increment
enum { TC_NONE = 0, TC_MOVES_PER_SESSION = 1, TC_FIXED_PER_MOVE = 2, TC_CLOCK_INCREMENT = 3 };

// The time control of the engine's moves, filled by the protocols and read
// by time management (search/timeman.h), which keeps every safety margin.
struct TimeControl {
    int kind;                    // TC_*
    int moves_per_session;       // TC_MOVES_PER_SESSION: the moves of a session
    int base_ms;                 // the time of a session
    int increment_ms;            // added for every move
    int fixed_ms;                // TC_FIXED_PER_MOVE: the time of each move
    int64_t clock_deadline_ms;   // when the engine's clock runs out (0: no clock)
    int moves_to_go;             // to the next time control, as the interface counts them (0: unknown)
    // The interface gave it (xboard "level", "st", "time"; UCI's clocks and
    // "movetime"), so that someone waits for the move on a clock; not the
    // engine's own default time per move, nor a tool's time per position.
    bool given;
};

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
    int depth_limit;
    TimeControl tc;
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
    // Limits of one search beyond the depth and the clock, set by UCI "go"
    // and cleared after it: a node limit (0: none), a mate to find within
    // so many moves (0: none) and the root moves to consider (none: all).
    uint64_t node_limit;
    int mate_limit;
    MoveList search_moves;
    // The root moves a search ranks, each searched with a line of its own
    // (UCI and xboard's MultiPV; 1, the default, searches the best move
    // alone), and what the last search left of them: line_count lines,
    // best first, where lines[0].move is the move the search chose
    // (search/root.h).
    int multipv;
    int line_count;
    RootLine lines[MAX_ROOT_LINES];
    // How many of the ranked lines the output hook is shown, 0 for all: a
    // playing level ranks more lines than the interface asked for and
    // shows only those (search/level.h).
    int lines_shown;
    // The tools that measure the engine (bench, test positions) search at
    // full strength whatever playing level is set (search/level.h).
    int full_strength;
};

void init_chess(Chess* chess);
// Clears the limits of one search (node_limit to search_moves).
void clear_search_limits(Chess* chess);

// The three events, through the context's hook (the defaults above without one).
int input_command(Chess* chess);
int input_in_search(Chess* chess);
bool input_ended(Chess* chess);
bool input_pending(Chess* chess);

void init_search_data(SearchData* sd);
