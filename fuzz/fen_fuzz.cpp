// FEN reading and writing: any text given to the reader, in standard and in
// Chess960 mode, either leaves the board exactly as it was, or sets up a
// consistent board whose FEN reads back to the same position, keys and
// counters in either mode. Every legal move of an accepted position is then
// made and unmade with the board checked after each step.
#include <cstring>
#include <string>

#include "board/makemove.h"
#include "board/movegen.h"
#include "fuzz_common.h"
#include "notation/notation.h"

static const char START[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init_engine();
    return 0;
}

static Board board, before, again;

static void check_text(const std::string& text, bool chess960) {
    fen_to_board(&board, START);
    std::memcpy(&before, &board, sizeof board);
    if (fen_to_board(&board, text.c_str(), chess960) != 0) {
        // A rejected FEN leaves the board untouched, byte for byte.
        fuzz_require(std::memcmp(&before, &board, sizeof board) == 0, "rejected FEN", "board changed: " + text);
        return;
    }
    fuzz_check_board(&board, "after fen_to_board");

    char fen[TEXT_SIZE], fen2[TEXT_SIZE];
    board_to_fen(&board, fen);
    // The longest FEN: 32 men spread over 64 characters and 7 slashes, then
    // " w KQkq e3" and two counters of 10 digits.
    const size_t longest_fen = 71 + 10 + 2 * 11;
    fuzz_require(std::strlen(fen) <= longest_fen, "board_to_fen", "output too long");
    for (bool mode : {false, true}) {
        fuzz_require(fen_to_board(&again, fen, mode) == 0, "round trip", std::string("own FEN rejected: ") + fen);
        board_to_fen(&again, fen2);
        fuzz_require(std::strcmp(fen, fen2) == 0, "round trip", std::string(fen) + " became " + fen2);
        fuzz_require(again.posp->key == board.posp->key && again.posp->pawn_key == board.posp->pawn_key, "round trip",
                     std::string("keys differ: ") + fen);
    }

    // Every legal move of the position, made and unmade.
    MoveList list;
    gen_moves(&board, &list);
    fuzz_require(list.nmoves >= 0 && list.nmoves <= 256, "gen_moves", "move count out of range");
    const uint64_t key = board.posp->key;
    for (int i = 0; i < list.nmoves; i++) {
        make_move(&board, list.move[i]);
        fuzz_check_board(&board, "after make_move");
        unmake_move(&board);
        fuzz_check_board(&board, "after unmake_move");
        fuzz_require(board.posp->key == key, "unmake_move", std::string("key not restored: ") + fen);
    }
    board_to_fen(&board, fen2);
    fuzz_require(std::strcmp(fen, fen2) == 0, "make and unmake", std::string(fen) + " became " + fen2);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader takes a C string: the text ends at the first NUL.
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();
    check_text(text, false);
    check_text(text, true);
    return 0;
}
