// FEN, coordinate and SAN move text, and the console board dumps.
#pragma once

#include "board/board.h"

constexpr Move MOVE_ERROR = 1;   // text that is not a coordinate move at all

// 0 accepted, -1 rejected (the board untouched). The castling field takes
// KQkq and file letters (X-FEN and Shredder-FEN): with chess960 set KQkq
// name the outermost rooks and the board is a Chess960 one; without it they
// name the corner rooks with the king on e1/e8, as in standard chess, and a
// file letter naming another rook makes the board a Chess960 one.
int fen_to_board(Board* board, const char* fen, bool chess960 = false);
// fen: 256 bytes. Castling KQkq for the standard rights, file letters for
// any other.
void board_to_fen(const Board* board, char* fen);
bool board_is_ok(const Board* board);

int str_to_sq(const char* sq_str);   // -1 when invalid
char file_to_char(int file);
char rank_to_char(int row);
char piece_to_char(int type);   // upper case, 0 if none
int char_to_piece(char c);      // upper case only
char promotion_to_char(int type);
int char_to_promotion(char c);   // lower case only

// Castling as the king's move to its destination (e1g1, e1c1).
void move_to_str(Move move, char* str_move);
// A move of the board's game (of either side); on a Chess960 board castling
// is written as the king taking its own rook (e1h1), otherwise as
// move_to_str.
void board_move_to_str(const Board* board, Move move, char* str_move);
// Reads castling as the king's move to its destination and, on a Chess960
// board, as the king taking its own rook; the destination names castling
// only where no plain king move has it.
Move str_to_move(Board* board, const char* str_move);
void move_to_san(char* san_move, Board* board, Move move);
Move san_to_move(Board* board, const char* san_move);
bool is_move_word(const char* word);

void print_board(const Board* board);
void print_move_info(Move move);
