// FEN, coordinate and SAN move text, and the console board dumps.
#pragma once

#include "board/board.h"

constexpr Move MOVE_ERROR = 1;   // text that is not a coordinate move at all

int fen_to_board(Board* board, const char* fen);      // 0 accepted, -1 rejected
void board_to_fen(const Board* board, char* fen);     // fen: 256 bytes
bool board_is_ok(const Board* board);

int str_to_sq(const char* sq_str);                    // -1 when invalid
char file_to_char(int file);
char rank_to_char(int row);
char piece_to_char(int type);                         // upper case, 0 if none
int char_to_piece(char c);                            // upper case only
char promotion_to_char(int type);
int char_to_promotion(char c);                        // lower case only

void move_to_str(Move move, char* str_move);
Move str_to_move(Board* board, const char* str_move);
void move_to_san(char* san_move, Board* board, Move move);
Move san_to_move(Board* board, const char* san_move);
bool is_move_word(const char* word);

void print_board(const Board* board);
void print_move_info(Move move);
