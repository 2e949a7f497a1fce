// The end of the record stack in-process: the last record of a long game
// checked on a board followed by an unmapped page, so that a single record
// written past the stack ends the test.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "board/makemove.h"
#include "board/movegen.h"
#include "front/xboard.h"
#include "game/chess.h"
#include "game/game.h"
#include "notation/notation.h"
#include "search/hash.h"
#include "support/drawless_game.h"
#include "support/test_tables.h"

namespace {

// A Chess context whose game board's record stack is followed by a page
// that may not be touched: the search's board, which the game commands
// below never use, lies there. The context is made and initialised before
// the page is closed.
struct GuardedChess {
    void* base = nullptr;
    size_t length = 0;
    char* guard = nullptr;
    size_t page = 0;
    Chess* chess = nullptr;

    GuardedChess() {
        page = (size_t)sysconf(_SC_PAGESIZE);
        const std::unique_ptr<Chess> layout(new Chess());
        const size_t board_end = (size_t)((const char*)(&layout->board + 1) - (const char*)layout.get());
        length = sizeof(Chess) + 3 * page;
        base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) return;
        // Place the context so that its game board ends on a page boundary.
        guard = (char*)(((uintptr_t)base + board_end + page - 1) / page * page);
        chess = new (guard - board_end) Chess();
        init_chess(chess);
        if (mprotect(guard, page, PROT_NONE) != 0) {
            chess->~Chess();
            chess = nullptr;
        }
    }
    ~GuardedChess() {
        if (chess != nullptr) {
            mprotect(guard, page, PROT_READ | PROT_WRITE);
            chess->~Chess();
        }
        if (base != MAP_FAILED && base != nullptr) munmap(base, length);
    }
};

TEST(LongGame, NothingIsWrittenPastTheLastRecord) {
    init_test_tables();
    ASSERT_TRUE(hash_init(4));
    static_assert(offsetof(Board, pos) + sizeof(PositionRecord) * MAX_RECORDS == sizeof(Board),
                  "the record stack ends the board");
    GuardedChess guarded;
    ASSERT_NE(guarded.chess, nullptr);
    Chess* chess = guarded.chess;
    chess->xboard_on = 1;
    // Both sides keep a rook, so the last position has a checking move.
    new_game(chess, DRAWLESS_START, 2);
    for (const std::string& text : drawless_game(DRAWLESS_START, MAX_RECORDS)) {
        ASSERT_FALSE(chess->game_over) << "ply " << chess->board.ply;
        const Move m = str_to_move(&chess->board, text.c_str());
        ASSERT_GT(m, MOVE_ERROR) << text;
        make_game_move(chess, m);
    }
    ASSERT_TRUE(chess->game_over);
    EXPECT_LT(chess->board.ply, MAX_RECORDS - 1) << "a record stays free for looking ahead";

    // A hint that gives check needs the record above the last one.
    MoveList list;
    gen_moves(&chess->board, &list);
    Move check = NULLMOVE;
    for (int i = 0; i < list.nmoves && check == NULLMOVE; i++) {
        if (list.move[i] & CHECK_FLAG) check = list.move[i];
    }
    ASSERT_NE(check, NULLMOVE) << "the final position has a checking move";
    hash_store(chess->board.posp->key, 4, 0, chess->board.ply, 0, HASH_EXACT, check);
    EXPECT_EQ(xboard_command(chess, "hint"), 0);
    EXPECT_EQ(xboard_command(chess, "bk"), 0);
    char san[TEXT_SIZE];
    move_to_san(san, &chess->board, check);
    EXPECT_EQ(san[std::strlen(san) - 1], '+');
    hash_free();
}

}   // namespace
