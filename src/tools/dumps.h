// The console's dump and maintenance commands: evaluation, material, hash
// key, legal moves, the exchange evaluator and PGN import into the book.
#pragma once

#include "board/board.h"

struct Chess;

void print_eval(const Board* board);       // "printeval"
void print_material(const Board* board);   // "printmat"
void print_key(const Board* board);        // "printkey"
void print_moves(Board* board);            // "printmoves"
// "testsee <move> <fen>": the exchange value of a SAN move on its own board.
void test_see(const char* args);
// "readpgn <file>" and "readpgnlist <list file>": import into the book tree.
void read_pgn(Chess* chess, const char* filename);
void read_pgn_list(Chess* chess, const char* filename);
