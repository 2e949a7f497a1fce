// Game flow: new games, the engine's move (book or search) and the reply
// to ponder on, the main loop, game moves with the end-of-game tests, the
// analyze loop; the game log and the PGN record. The game prints nothing of
// a protocol: its events go to the context's output hook (search/report.h).
#pragma once

#include "game/chess.h"
#include "search/limits.h"

// How a game ended (GAME_ON: it goes on); the front words each result.
enum {
    GAME_ON = 0,
    GAME_WHITE_MATES,
    GAME_BLACK_MATES,
    GAME_STALEMATE,
    GAME_REPETITION,
    GAME_MATERIAL,
    GAME_FIFTY_MOVES,
    GAME_TOO_LONG,
    GAME_WHITE_RESIGNS,
    GAME_BLACK_RESIGNS,
    GAME_RESULT_COUNT
};

// Sets up a new game from the FEN with the engine playing `side`: 0, or -1
// (nothing changed) when the FEN is not a position.
int new_game(Chess* chess, const char* fen, int side);
// The end-of-game test of a position, in the order mate or stalemate,
// repetition, material, fifty-move rule, the end of the record stack:
// GAME_ON or the result.
int game_result(const Board* board);

// The engine's move in the game position.
struct EngineMove {
    Move move;   // a legal move; NULLMOVE only when there is none
    int score;   // from White's view (0 for a book move)
    bool from_book;
    // How the search ended (SearchResult::stopped_by): CMDT_CANCEL when a
    // command abandoned it (its move is the best so far), 0 for a book move.
    int stopped_by;
    Move reply;   // the reply to ponder on (NULLMOVE when not asked for, or none)
};
// The limits every protocol gives the engine's searches on this context:
// the lines of MultiPV (settings.multipv) and the playing level
// (settings.limit_strength, settings.level_elo; none in analysis), on the
// opponent's time while pondering, the larger share of the clock for the
// first search after a book move. No clock and no depth: UCI adds those of
// its "go", game_search_limits those of the game.
SearchLimits engine_search_limits(const Chess* chess);
// The limits of the engine's own searches in a game (its moves, pondering,
// xboard's analysis): the above with the game's time control and "sd"
// depth; analysis has no clock and runs until a command stops it.
SearchLimits game_search_limits(const Chess* chess);
// Chooses the engine's move: a book move when `book_allowed` and the book
// is on (game play), else a search within `limits` (analysis and searches
// with limits of their own always search), whose result is kept in
// chess->result. With `reply_wanted`, the reply to ponder on as
// reply_to_expect gives it.
void choose_engine_move(Chess* chess, const SearchLimits* limits, bool book_allowed, bool reply_wanted,
                        EngineMove* out);
void game_loop(Chess* chess);
void make_game_move(Chess* chess, Move move);
void analyze_loop(Chess* chess);
// The opponent played the reply the ponder search expects (the move is
// already on the game board): the search goes on as the engine's own, with
// the time limits from now.
void ponder_hit(Chess* chess);
// A synchronisation point (xboard "ping", UCI "isready"): `answer` is
// given `word` once every command before it is done and the table is ready,
// at once while the engine ponders, analyses or waits for input, and, while
// it thinks on its own move in a game, right after that move is out (or the
// search has ended without one).
void sync_point(Chess* chess, SyncAnswer answer, const char* word);
// Asks the game's running search, if one runs, to stop as a command of
// search action `action` (CMDT_FINISH, CMDT_CANCEL) would: a command
// carried out during the search ("easy" while pondering, "quit" in
// analysis) calls it.
void stop_game_search(Chess* chess, int action);
// The reply the engine expects after its move `move` (`board` is the
// position before it), to ponder on: the second move of the line of the
// last search's move (`searched`: chess->result), else the opponent's likeliest book move, else the
// table's move, else a short search's move. NULLMOVE when the move leaves
// no reply.
Move reply_to_expect(Chess* chess, const Board* board, Move move, bool searched);

void log_engine_move(Chess* chess, const char* str_move, int score, int book);
// Appends a move made by the interface or the console user.
void log_user_move(Chess* chess, const char* str_move);
// Appends the game on the board, from its first position, to games.pgn.
void write_pgn(const Board* board, const char* result, const char* wname, const char* bname);
void pgn_date(char* date);
