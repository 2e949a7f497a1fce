// Move text: the first byte picks a position of a small built-in corpus
// (castling, also in Chess960, en passant, promotions, pins, checks,
// ambiguous pieces), the rest is split into words, and every word is read
// as SAN, as coordinate text and as a castling word. A move that is found
// must be legal; it is written back in both notations and read again to the
// same move, then made and unmade with the board checked after each step.
#include <cstring>
#include <string>

#include "board/makemove.h"
#include "board/movegen.h"
#include "fuzz_common.h"
#include "notation/notation.h"

static const char* const positions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "4k3/1P6/8/8/8/8/6p1/4K3 w - - 0 1",
    "3k4/1P6/8/8/8/8/6p1/4K3 b - - 0 1",
    "4k3/8/8/8/1N3N2/8/8/1N2K3 w - - 0 1",
    "4k3/8/8/R7/8/8/8/R3K3 w - - 0 1",
    "1k6/8/8/8/Q3Q2Q/8/K7/7Q w - - 0 1",
    "4k3/8/8/8/8/8/3n4/R3K2R w KQ - 0 1",
    "r3k2r/8/8/8/8/8/8/4K3 b kq - 0 1",
    "4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1",
    "8/8/8/3k4/8/8/8/R3K2R w KQ - 99 60",
    // Chess960: castling with the king staying, king and rook changing
    // places, two rooks on one side, a plain king move beside castling.
    "1r4kr/8/8/8/8/8/8/R5KR w HAhb - 0 1",
    "r2k3r/8/8/8/8/8/8/2RK2R1 w GCha - 0 1",
    "rk4rr/8/8/8/8/8/8/RR3KR1 b GAga - 0 1",
    "4k3/8/8/8/8/8/8/RK5R w HA - 0 1",
};
static constexpr int NUM_POSITIONS = sizeof positions / sizeof positions[0];

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init_engine();
    return 0;
}

static Board board;

static bool is_legal(Board* b, Move m) {
    MoveList list;
    gen_moves(b, &list);
    for (int i = 0; i < list.nmoves; i++) {
        if (list.move[i] == m) return true;
    }
    return false;
}

// A move found by a reader: legal, written and read back to itself, made
// and unmade without a trace.
static void check_found_move(Move m, const std::string& word, const char* reader) {
    fuzz_require(is_legal(&board, m), reader, "illegal move returned for " + word);
    char fen[TEXT_SIZE], fen2[TEXT_SIZE], san[TEXT_SIZE], coord[TEXT_SIZE];
    board_to_fen(&board, fen);
    const uint64_t key = board.posp->key;

    move_to_san(san, &board, m);
    fuzz_require(san_to_move(&board, san) == m, reader, std::string("SAN does not read back: ") + san);
    board_move_to_str(&board, m, coord);
    fuzz_require(is_move_word(coord), reader, std::string("coordinate text not a move word: ") + coord);
    fuzz_require(std::strncmp(coord, coord + 2, 2) != 0, reader,
                 std::string("coordinate text leaves the piece where it is: ") + coord);
    fuzz_require(str_to_move(&board, coord) == m, reader, std::string("coordinate text does not read back: ") + coord);
    board_to_fen(&board, fen2);
    fuzz_require(std::strcmp(fen, fen2) == 0 && board.posp->key == key, reader, "the writers changed the board");

    make_move(&board, m);
    fuzz_check_board(&board, "after make_move");
    unmake_move(&board);
    fuzz_check_board(&board, "after unmake_move");
    board_to_fen(&board, fen2);
    fuzz_require(std::strcmp(fen, fen2) == 0 && board.posp->key == key, reader, "make and unmake changed the board");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzz_require(fen_to_board(&board, positions[data[0] % NUM_POSITIONS]) == 0, "corpus", "position rejected");
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.c_str();

    // Words at blanks and line ends, as the command and PGN readers give them.
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of(" \n\r", pos);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(pos, end - pos);
        pos = end + 1;
        if (word.empty()) continue;

        const Move san = san_to_move(&board, word.c_str());
        if (san != NULLMOVE) check_found_move(san, word, "san_to_move");

        const Move coord = str_to_move(&board, word.c_str());
        // The shape test of the command lookup and the reader agree.
        fuzz_require((coord == MOVE_ERROR) == !is_move_word(word.c_str()), "is_move_word",
                     "shape and reader disagree on " + word);
        if (coord != NULLMOVE && coord != MOVE_ERROR) check_found_move(coord, word, "str_to_move");

        // A castling word (xboard's O-O, 0-0-0+) names that wing's castling.
        const int wing = castling_word_wing(word.c_str());
        const Move castle = wing >= 0 ? castling_move(&board, wing) : NULLMOVE;
        if (castle != NULLMOVE) {
            fuzz_require(move_is_castling(castle) && castling_wing(castle) == wing, "castling_move",
                         "not the castling of the word's wing: " + word);
            check_found_move(castle, word, "castling_move");
        }

        // A legal move read by either reader is played, so that later words
        // meet the positions that follow.
        const Move played = san != NULLMOVE ? san : (coord != NULLMOVE && coord != MOVE_ERROR ? coord : NULLMOVE);
        if (played != NULLMOVE && board.ply < MAX_RECORDS - 2) {
            MoveList list;
            make_move(&board, played);
            gen_moves(&board, &list);
            if (list.nmoves == 0) unmake_move(&board);   // keep a position with moves to read
        }
    }
    return 0;
}
