// What one search may spend: its time control, depth, nodes, mate, root
// moves, the lines it ranks and shows and the playing level it plays at,
// each known as given or not. The protocols and the tools build the limits
// and hand them to the search, which only reads them; `SearchLimits{}` is a
// search without any limit, which runs until it is stopped.
#pragma once

#include <cstdint>
#include <optional>

#include "board/board.h"

constexpr int MAX_PLY = 128;
// The deepest line a search may reach, as a distance from the root. The
// board's record stack and the 8-bit depth field bound it; the root lowers
// it when the game is so long that 127 more plies would not fit on the
// stack.
constexpr int MAX_SEARCH_PLY = MAX_PLY - 1;
// The deepest iteration of a search that is given no depth.
constexpr int DEFAULT_DEPTH_LIMIT = 64;

// The kinds of time control.
//   TC_NONE               no limit: the search runs until it is stopped
//                         (analysis, UCI "go infinite", a "go" without a
//                         clock)
//   TC_MOVES_PER_SESSION  so many moves in a session of base time, plus an
//                         increment a move (xboard "level N base inc", N > 0)
//   TC_FIXED_PER_MOVE     fixed_ms for every move (xboard "st", UCI
//                         "movetime", the tools); a clock beside it may
//                         shorten a move but never lengthens it
//   TC_CLOCK_INCREMENT    a clock and an increment a move, the moves left
//                         guessed or counted by the interface (xboard "level
//                         0 base inc", UCI wtime/winc [movestogo]); without a
//                         clock every move gets the increment
enum { TC_NONE = 0, TC_MOVES_PER_SESSION = 1, TC_FIXED_PER_MOVE = 2, TC_CLOCK_INCREMENT = 3 };

// A time control, written through time management's setters alone
// (search/timeman.h), which also reads it and keeps every safety margin.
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

struct SearchLimits {
    TimeControl clock{};                  // kind TC_NONE: no time limit
    std::optional<int> depth;             // the deepest iteration (DEFAULT_DEPTH_LIMIT when none)
    std::optional<uint64_t> nodes;        // main and quiescence nodes of all threads
    std::optional<int> mate;              // a mate found within so many moves ends the search
    std::optional<MoveList> root_moves;   // the root moves to consider (all when none of them is legal)
    int lines = 1;                        // the root moves ranked, each with a line of its own
    std::optional<int> lines_shown;       // how many of them are reported (all when none)
    std::optional<int> level;             // the playing level in rating points; none: full strength
    bool ponder = false;                  // on the opponent's time: no clock until the ponder hit
    bool after_book = false;              // the first search out of the book: a larger share of the clock
    Move target = NULLMOVE;               // an iteration ending with this move ends the search (test positions)
};
