// Game flow: new games, the main loop, game moves with the end-of-game
// tests, the analyze loop; the game log and the PGN record.
#pragma once

#include "search/chess.h"

extern const char START_FEN[];

void new_game(Chess* chess, const char* fen, int side);
void game_loop(Chess* chess);
void make_game_move(Chess* chess, Move move);
// A move of `board` as the interface reads it (text: TEXT_SIZE bytes). In a
// Chess960 game castling is "O-O" or "O-O-O" under xboard, the form it reads
// for that variant, and the king taking its own rook (e1h1) otherwise;
// every other move, and every move of standard chess, in coordinates
// (e2e4, e1g1).
void interface_move_to_str(const Chess* chess, const Board* board, Move move, char* text);
void analyze_loop(Chess* chess);
// The opponent played the reply the ponder search expects (the move is
// already on the game board): the search goes on as the engine's own, with
// the time limits from now.
void ponder_hit(Chess* chess);
// The reply the engine expects after its move `move` (`board` is the
// position before it), to ponder on: the second move of the search's
// variation (`searched`), else the opponent's likeliest book move, else the
// table's move, else a short search's move. NULLMOVE when the move leaves
// no reply.
Move reply_to_expect(Chess* chess, const Board* board, Move move, bool searched);

void log_engine_move(Chess* chess, const char* str_move, int score, int book);
// Appends a move made by the interface or the console user.
void log_user_move(Chess* chess, const char* str_move);
// Appends the game on the board, from its first position, to games.pgn.
void write_pgn(const Board* board, const char* result, const char* wname, const char* bname);
void pgn_date(char* date);
