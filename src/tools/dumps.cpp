// The console's dump and maintenance commands.
#include "tools/dumps.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "board/movegen.h"
#include "board/see.h"
#include "book/book_find.h"
#include "book/pgn.h"
#include "eval/eval.h"
#include "base/util.h"
#include "notation/notation.h"
#include "game/chess.h"

static const char MODULE[] = "dumps";

void print_eval(const Board* board) {
    ASSERT(board != NULL);
    std::printf("eval: %d\n", evaluate(board));
}

void print_material(const Board* board) {
    ASSERT(board != NULL);
    std::printf("eval: White %d, Black %d\n", board->material[WHITE], board->material[BLACK]);
    std::printf("Max phase: %d\n", max_phase);
    std::printf("Phase: %d\n", board->phase);
}

void print_key(const Board* board) {
    ASSERT(board != NULL);
    std::printf("Hash key: %" PRIu64 "\n", board->posp->key);
}

void print_moves(Board* board) {
    ASSERT(board != NULL);
    MoveList list;
    gen_moves(board, &list);
    std::printf("Legal moves in the current position:\n");
    char str[TEXT_SIZE];
    for (int i = 0; i < list.nmoves; i++) {
        board_move_to_str(board, list.move[i], str);
        std::printf("  %s\n", str);
    }
    std::printf("%d moves in total.\n", list.nmoves);
}

void test_see(const char* args) {
    ASSERT(args != NULL);
    // The move comes first, then the FEN after the single blank that ends it.
    char work[TEXT_SIZE];
    copy_string(work, args, TEXT_SIZE);
    char* cursor = nullptr;
    char* san = next_token(work, " ", &cursor);
    if (san == nullptr || *cursor == '\0') {
        std::printf("Usage: testsee <move> <fen>\n");
        return;
    }
    const char* fen = cursor;
    // A board of its own: the game board is not touched.
    static Board board;
    if (fen_to_board(&board, fen) != 0) {
        std::printf("Invalid FEN string: %s\n", fen);
        return;
    }
    Move move = san_to_move(&board, san);
    if (move == NULLMOVE || move == MOVE_ERROR) {
        std::printf("Illegal move: %s\n", san);
        return;
    }
    print_board(&board);
    print_move_info(&board, move);
    std::printf("\nSEE: %d\n", see(&board, move, board.side));
}

// Input typed during an import is handled as during a search: a command
// that is carried out at once lets the import go on, any other stops it and
// is handled next.
static bool import_interrupted(void* ctx) {
    const int action = input_in_search(static_cast<Chess*>(ctx));
    return action == CMDT_FINISH || action == CMDT_CANCEL;
}

// Imports one PGN file; the number of new positions, 0 when it failed.
static int import_pgn(Chess* chess, const char* filename, PgnStop* stop) {
    int n = pgn_to_book(filename, &chess->book_root, stop);
    return n > 0 ? n : 0;
}

void read_pgn(Chess* chess, const char* filename) {
    ASSERT(chess != NULL);
    ASSERT(filename != NULL);
    int64_t t0 = now_ms();
    PgnStop stop{import_interrupted, chess, 0};
    int n = import_pgn(chess, filename, &stop);
    std::printf("PGN file read in %.2f seconds.\n", (double)(now_ms() - t0) / 1000.0);
    std::printf("%d new positions were stored in the book.\n", n);
}

void read_pgn_list(Chess* chess, const char* filename) {
    ASSERT(chess != NULL);
    ASSERT(filename != NULL);
    FILE* fp = std::fopen(filename, "r");
    if (fp == nullptr) {
        error_msg("Can't open file %s: %s", filename, file_error_text(errno));
        return;
    }
    int64_t t0 = now_ms();
    int total = 0;
    char line[TEXT_SIZE];
    int len, line_no = 0;
    PgnStop stop{import_interrupted, chess, 0};
    // A book that cannot take the games refuses the whole list at once.
    const bool refused = book_import_check(&chess->book_root) != 0;
    while (!refused && !stop.stopped && (len = read_numbered_line(fp, line, TEXT_SIZE, filename, &line_no)) != -1) {
        // Shorter lines cannot name a file (blank lines, stray line ends).
        if (len > 2) total += import_pgn(chess, line, &stop);
    }
    close_file_or_exit(fp, filename);
    std::printf("PGN file(s) read in %.2f seconds.\n", (double)(now_ms() - t0) / 1000.0);
    std::printf("%d new positions were stored in the book.\n", total);
}
