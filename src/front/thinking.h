// The thinking output: the search's reports (search/report.h) as the
// console, xboard and UCI show them, and the output hook that start-up
// installs in the game context.
#pragma once

#include "game/chess.h"
#include "search/report.h"

// How a report is written.
//   REPORT_STYLE_CONSOLE  "DD  +S.SS  MM:SS  NNNNNNNNNN  SAN line"
//   REPORT_STYLE_XBOARD   "D S T N SAN line", time in centiseconds, mates
//                         as 100000 + N and -100000 - N
//   REPORT_STYLE_UCI      "info depth ... pv ..." or "info depth D
//                         currmove M currmovenumber N"
enum { REPORT_STYLE_CONSOLE = 0, REPORT_STYLE_XBOARD = 1, REPORT_STYLE_UCI = 2 };

// Room for the longest line of a report.
constexpr int REPORT_LINE_SIZE = 4096;

// The line of a report in a style, ending in a newline, in `line` (`size`
// bytes, REPORT_LINE_SIZE at least); a variation too long for it ends with
// the last move that fits. Returns the line's length.
int format_report(const SearchReport* report, int style, char* line, int size);

// A move of `board` as the context's protocol sends it (text: TEXT_SIZE
// bytes), the one rule of "move", "bestmove", "ponder", the pv and the
// root move shown: the board's coordinate text (e2e4, e1g1; castling on a
// Chess960 board as the king taking its own rook, e1h1, in every protocol),
// but castling in xboard's Chess960 variant, which is "O-O" or "O-O-O", the
// form xboard reads for that variant.
void interface_move_to_str(const Chess* chess, const Board* board, Move move, char* text);

// The output hook of the console, xboard and UCI: prints what the context's
// protocol shows of a report. UCI shows every iteration, and a fail-high
// or the root move taken up once the search has run CURRMOVE_AFTER_MS (the
// root move at most every CURRMOVE_EVERY_MS); xboard and the console show
// the iterations from depth 2 on while the thinking output is on. The game's
// events (the engine's move, a result, pondering, the board after a move,
// the book line) are printed as the console and xboard show them; under UCI
// the protocol's own answers say what they say.
void report_output_hook(Chess* chess, const SearchReport* report);

constexpr int64_t CURRMOVE_AFTER_MS = 1000;
constexpr int64_t CURRMOVE_EVERY_MS = 250;
