// A Polyglot book: arbitrary bytes as the book file. A file taken for a
// Polyglot book opens, the bisection finds every entry of it among the
// entries of its key, and the book moves of the start position and of the
// positions after each first move are legal moves whose choice and listing
// stay among them; a file not taken for one is refused when opened.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/makemove.h"
#include "board/movegen.h"
#include "book/book.h"
#include "book/polyglot.h"
#include "front/book_output.h"
#include "fuzz_common.h"
#include "notation/notation.h"

static const char BOOK[] = "fuzz-polyglot.bin";
constexpr int ENTRIES_PROBED = 64;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init_engine();
    return 0;
}

static uint64_t entry_key(const uint8_t* p) {
    uint64_t key = 0;
    for (int b = 0; b < 8; b++) key = key << 8 | p[b];
    return key;
}

// The book moves of the board: each a legal move, the choices among them.
static void check_moves(const PolyglotBook* book, Board* board) {
    PolyglotMoves moves;
    const int n = polyglot_moves(book, board, &moves);
    fuzz_require(n >= 0, "polyglot_moves", "a read error on a complete file");
    MoveList legal;
    gen_moves(board, &legal);
    fuzz_require(n <= legal.nmoves, "polyglot_moves", "more book moves than legal moves");
    for (int i = 0; i < n; i++) {
        fuzz_require(move_in_list(&legal, moves.move[i]), "polyglot_moves", "a move that is not legal");
        fuzz_require(moves.weight[i] >= 0, "polyglot_moves", "a negative weight");
    }
    const int total = polyglot_total_weight(&moves);
    if (total > 0) {
        for (int r : {0, total / 2, total - 1}) {
            fuzz_require(move_in_list(&legal, polyglot_pick(&moves, r)), "polyglot_pick", "no legal move");
        }
        fuzz_require(move_in_list(&legal, polyglot_most_likely(&moves)), "polyglot_most_likely", "no legal move");
    }
    polyglot_sort_by_weight(&moves);
    for (int i = 1; i < n; i++) {
        fuzz_require(moves.weight[i - 1] >= moves.weight[i], "polyglot_sort_by_weight", "out of order");
    }
    FILE* sink = std::fopen("/dev/null", "w");
    fuzz_require(sink != nullptr, "scratch", "cannot open /dev/null");
    const BookMoves offered = book_moves_of_polyglot(&moves);
    print_book_listing(sink, board, &offered);
    print_book_line(sink, board, &offered);
    std::fclose(sink);
    fuzz_check_board(board, "after polyglot_moves");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* fp = std::fopen(BOOK, "wb");
    fuzz_require(fp != nullptr, "scratch", "cannot write the book file");
    if (size > 0) std::fwrite(data, 1, size, fp);
    std::fclose(fp);

    const int format = polyglot_recognise(BOOK);
    fuzz_require(format != POLYGLOT_UNREADABLE, "polyglot_recognise", "a complete file is unreadable");
    PolyglotBook book;
    const int opened = polyglot_open(BOOK, &book);
    fuzz_require((opened == 0) == (format == POLYGLOT_FORMAT), "polyglot_open", "opens what is not recognised");
    if (opened != 0) return 0;
    fuzz_require(book.entries == (int64_t)(size / POLYGLOT_ENTRY_BYTES), "polyglot_open", "wrong entry count");

    // A file this short is checked whole: its keys are in order, so that
    // the bisection finds each entry among those of its key.
    PolyglotEntry found[POLYGLOT_MAX_MOVES];
    const bool checked_whole = book.entries <= 2 * POLYGLOT_CHECKED_ENTRIES;
    for (int64_t i = 0; checked_whole && i < book.entries && i < ENTRIES_PROBED; i++) {
        const uint8_t* p = data + i * POLYGLOT_ENTRY_BYTES;
        const uint64_t key = entry_key(p);
        const int n = polyglot_find(&book, key, found, POLYGLOT_MAX_MOVES);
        bool seen = false;
        for (int j = 0; j < n; j++) {
            fuzz_require(found[j].key == key, "polyglot_find", "an entry of another key");
            seen |= found[j].move == (uint16_t)(p[8] << 8 | p[9]) && found[j].weight == (uint16_t)(p[10] << 8 | p[11]);
        }
        fuzz_require(seen || n == POLYGLOT_MAX_MOVES, "polyglot_find", "an entry of the file not found");
    }

    Board board;
    fen_to_board(&board, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    check_moves(&book, &board);
    MoveList first;
    gen_moves(&board, &first);
    for (int i = 0; i < first.nmoves; i++) {
        make_move(&board, first.move[i]);
        check_moves(&book, &board);
        unmake_move(&board);
    }
    polyglot_close(&book);
    return 0;
}
