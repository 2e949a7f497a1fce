// FEN, coordinate and SAN move text, and the console board dumps.
#pragma once

#include "board/board.h"

// The standard start position.
constexpr char START_FEN[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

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

// The move's squares alone (e2e4, e7e8q), castling as the king's move to its
// destination (e1g1, e1c1). A move of a board goes out through
// board_move_to_str, which knows the board's castling.
void move_to_str(Move move, char* str_move);
// The coordinate text of a move of the board's game (of either side), the
// one form every protocol and tool writes: on a Chess960 board castling is
// the king taking its own rook (e1h1, b1a1), which no other move can be,
// since the king's destination may be a plain king move's too (b1c1) or
// the king's own square (g1g1); on a standard board it is the king's move
// to its destination (e1g1).
void board_move_to_str(const Board* board, Move move, char* str_move);
// Reads what board_move_to_str writes, and castling on a Chess960 board as
// the king's move to its destination too where no king step has the same
// squares (b1g1, g1g1; b1c1 is always the king's step to c1).
Move str_to_move(Board* board, const char* str_move);
void move_to_san(char* san_move, Board* board, Move move);
Move san_to_move(Board* board, const char* san_move);
bool is_move_word(const char* word);
// The wing a castling word names, KINGSIDE or QUEENSIDE, or -1 when the
// word is none: "O-O" or "O-O-O", also with zeros or small letters ("0-0",
// "o-o-o"), and a check or mate mark ("O-O+", "0-0-0#"), which is not
// compared with what the move does.
int castling_word_wing(const char* word);
// The legal castling of the side to move on `wing`, or NULLMOVE.
Move castling_move(Board* board, int wing);

void print_board(const Board* board);
// The fields of a move of `board`.
void print_move_info(const Board* board, Move move);
