// What the search reports of its progress: the report it hands its
// caller's report hook (search/control.h) at each event, without knowing
// who shows it or how. The main thread alone reports; helpers have no
// caller. The game's events (game/game.h) travel in the same report.
#pragma once

#include <cstdint>

#include "board/board.h"
#include "search/result.h"

struct SearchThread;

// Events of a report.
enum {
    // An iteration finished, with its score and line (also the deeper
    // iteration of a helper, reported once the search has ended).
    REPORT_ITERATION = 0,
    // A root move beat the best score so far and is searched again with
    // the open window: the score is a lower bound, the line that move. In a
    // search of several lines only a move that takes the first line's place
    // is reported, as a whole ranked set: that move first, then the other
    // lines as they stand (see report_ranked_lines).
    REPORT_FAIL_HIGH = 1,
    // A root move is taken up: the move and its number.
    REPORT_CURRMOVE = 2,
    // Game events (game/game.h), with `root` the game position they concern:
    // the engine plays `move` (its score from White's view, `elapsed_ms` the
    // time it took), from the position before it;
    REPORT_ENGINE_MOVE = 3,
    // the game ended with `result` (GAME_*);
    REPORT_GAME_RESULT = 4,
    // a ponder search starts on the reply `move`;
    REPORT_PONDERING = 5,
    // the opponent played the reply `move` the ponder search expected;
    REPORT_PONDER_HIT = 6,
    // `move` was made on the game board, `root` the position after it;
    REPORT_GAME_BOARD = 7,
    // the book gives the engine's move `move` in `root`.
    REPORT_BOOK_MOVE = 8,
};

// What a reported score is.
enum { BOUND_EXACT = 0, BOUND_LOWER = 1, BOUND_UPPER = 2 };

// The first depth whose iteration the thinking lines of the console and of
// xboard show (depth 1 is the trivial one). A root without moves, whose
// every depth says the same, is searched to it and no further, so that its
// score shows once.
constexpr int FIRST_SHOWN_DEPTH = 2;

struct SearchReport {
    int kind;             // REPORT_*
    int depth;            // the iteration's depth
    int seldepth;         // the deepest ply the search has reached
    int score;            // from the side to move at the root
    int bound;            // BOUND_*
    uint64_t nodes;       // main and quiescence nodes of every search thread
    int64_t elapsed_ms;   // since the search began
    int hash_permille;    // the table's use
    bool bitbases;        // the bitbase library is loaded
    uint64_t tb_hits;     // bitbase probes that answered, of every search thread
    // The line: the iteration's variation extended from the table (only
    // moves legal where they stand, at most `depth` moves), or the move
    // that failed high.
    PvLine line;
    Move move;           // the root move taken up (REPORT_CURRMOVE)
    int move_number;     // its number among the root moves, from 1
    const Board* root;   // the root position of the search
    int result;          // REPORT_GAME_RESULT: GAME_* (game/game.h)
    // The line's rank from 1 in a search of several lines (REPORT_ITERATION
    // and REPORT_FAIL_HIGH); 0 in a search of one.
    int multipv;
};

// The reports of the main thread's search, through its caller's report
// hook (nothing without one). The elapsed time is taken now, the counts are
// those of the whole search so far, every search thread together.
void report_iteration(SearchThread* thread, const Board* root, int depth, int score);
// A ranked set of lines of a search of several: one report for each of
// lines[0..count-1], rank 1 to count, each at the line's own depth, score
// and bound (a line not yet searched at the new depth keeps its previous
// depth, score and line), all with one elapsed time and one node count.
// Their first moves are distinct. `kind`: REPORT_ITERATION for the lines of
// a finished or stopped iteration, REPORT_FAIL_HIGH for a set whose first
// line is a move failing high.
void report_ranked_lines(SearchThread* thread, const Board* root, int kind, const RootLine* lines, int count);
// A move failing high in a search of one line.
void report_fail_high(SearchThread* thread, const Board* root, int depth, int score, Move move);
void report_currmove(SearchThread* thread, const Board* root, int depth, Move move, int number);
