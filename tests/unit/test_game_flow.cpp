// Game flow in-process, where a fault lay in a function: "hint" at the end
// of the record stack, the result codes the output hook receives, and the
// limits the game and the settings give the engine's searches.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/util.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "front/thinking.h"
#include "front/xboard.h"
#include "game/chess.h"
#include "game/game.h"
#include "notation/notation.h"
#include "search/hash.h"
#include "search/report.h"
#include "search/timeman.h"
#include "support/helpers.h"
#include "support/test_tables.h"

// "hint" at the end of the record stack ("Game too long") must not try its
// move: that would write the record past the end of the stack (into the
// search board behind it) and announce a move of a finished game.
TEST(GameFlow, HintAtTheEndOfTheRecordStack) {
    init_test_tables();
    if (hash_table == nullptr) hash_init(DEFAULT_HASH_MB);
    const int saved_book_mode = settings.book_mode;
    settings.book_mode = BOOK_OFF;
    Chess* chess = new Chess();
    ASSERT_NE(chess, nullptr);
    init_chess(chess);
    chess->xboard_on = 1;
    chess->engine_side = 2;
    Board* b = &chess->board;
    // Black to move at ply 1019, with a checking rook move in the table: the
    // kings walk a triangle once and a square 253 times to get there.
    ASSERT_EQ(fen_to_board(b, "r6k/8/8/8/8/8/4K3/8 b - - 0 1"), 0);
    play(b, {"h8g8", "e2e1", "g8g7", "e1d1", "g7h8", "d1e2"});
    for (int i = 0; i < 253; i++) play(b, {"h8g8", "e2e1", "g8h8", "e1e2"});
    ASSERT_EQ(b->ply, MAX_RECORDS - 5);
    const Move check = str_to_move(b, "a8a2");
    ASSERT_TRUE(check & CHECK_FLAG);
    hash_store(b->posp->key, 5, 0, b->ply, 0, HASH_EXACT, check);

    auto hint = [&]() {
        testing::internal::CaptureStdout();
        EXPECT_EQ(xboard_command(chess, "hint"), 0);
        return testing::internal::GetCapturedStdout();
    };
    EXPECT_EQ(hint(), "Hint: Ra2+\n");

    // The same position again at ply 1023, the last record of the stack.
    play(b, {"h8g8", "e2e1", "g8h8", "e1e2"});
    ASSERT_EQ(b->ply, MAX_RECORDS - 1);
    ASSERT_EQ(hash_move(b->posp->key), check);
    auto behind = std::make_unique<Board>();
    std::memcpy(behind.get(), &chess->thread.board, sizeof(Board));
    EXPECT_EQ(hint(), "");
    EXPECT_EQ(std::memcmp(behind.get(), &chess->thread.board, sizeof(Board)), 0);
    EXPECT_EQ(b->ply, MAX_RECORDS - 1);

    delete chess;
    settings.book_mode = saved_book_mode;
}

namespace {

// The game events a hook of the test's own receives.
std::vector<SearchReport> game_events;
void record_game_event(Chess*, const SearchReport* r) {
    game_events.push_back(*r);
}

}   // namespace

// The end-of-game test gives a result code, and a game move that ends the
// game hands the board and the result to the output hook; the game itself
// prints nothing, and the front's hook words the result as before (xboard
// and the console alike, nothing under UCI, which has no result line).
TEST(GameResult, ResultCodesReachTheOutputHook) {
    init_test_tables();
    struct Case {
        const char* fen;
        std::vector<std::string> moves;   // the last one is made as the game's move
        int result;
        const char* line;   // as the front prints it
    };
    const Case cases[] = {
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", {"a1a8"}, GAME_WHITE_MATES, "1-0 {White mates}"},
        {"r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1", {"a8a1"}, GAME_BLACK_MATES, "0-1 {Black mates}"},
        {"7k/5Q2/8/6K1/8/8/8/8 w - - 0 1", {"g5g6"}, GAME_STALEMATE, "1/2-1/2 {Stalemate}"},
        {START_FEN,
         {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1", "f6g8"},
         GAME_REPETITION,
         "1/2-1/2 {Draw by repetition}"},
        {"8/8/8/4k3/8/8/5p2/4K3 w - - 0 1", {"e1f2"}, GAME_MATERIAL, "1/2-1/2 {Insufficient mating material}"},
        {"8/8/8/4k3/8/8/5r2/4K2R w - - 99 80", {"h1h2"}, GAME_FIFTY_MOVES, "1/2-1/2 {Draw by 50 move rule}"},
        {START_FEN, {"e2e4"}, GAME_ON, ""},
    };
    Chess* chess = new Chess();
    ASSERT_NE(chess, nullptr);
    init_chess(chess);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        for (const OutputHook hook : {record_game_event, static_cast<OutputHook>(nullptr), report_output_hook}) {
            ASSERT_EQ(new_game(chess, c.fen, NO_SIDE), 0);
            play(&chess->board, std::vector<std::string>(c.moves.begin(), c.moves.end() - 1));
            EXPECT_EQ(game_result(&chess->board), GAME_ON);
            const Move last = str_to_move(&chess->board, c.moves.back().c_str());
            ASSERT_GT(last, MOVE_ERROR);
            chess->output_hook = hook;
            game_events.clear();
            for (const bool uci : {false, true}) {
                if (uci && hook != report_output_hook) continue;
                if (uci) {
                    unmake_move(&chess->board);
                    chess->game_over = 0;
                }
                chess->uci_on = uci;
                chess->xboard_on = !uci;
                testing::internal::CaptureStdout();
                make_game_move(chess, last);
                const std::string out = testing::internal::GetCapturedStdout();
                EXPECT_EQ(game_result(&chess->board), c.result);
                EXPECT_EQ(chess->game_over, c.result != GAME_ON);
                const std::string expected =
                    hook == report_output_hook && !uci && c.line[0] != '\0' ? std::string(c.line) + "\n" : "";
                EXPECT_EQ(out, expected) << "uci " << uci;
            }
            if (hook != record_game_event) continue;
            ASSERT_EQ(game_events.size(), c.result == GAME_ON ? 1u : 2u);
            EXPECT_EQ(game_events[0].kind, REPORT_GAME_BOARD);
            EXPECT_EQ(game_events[0].move, last);
            EXPECT_EQ(game_events[0].root, &chess->board);
            if (c.result != GAME_ON) {
                EXPECT_EQ(game_events[1].kind, REPORT_GAME_RESULT);
                EXPECT_EQ(game_events[1].result, c.result);
            }
        }
    }
    delete chess;
}

// The engine's searches take their limits from the game and the settings in
// one place: in play and pondering the game's time control and "sd" depth,
// in analysis no clock (it runs until a command stops it) and no level;
// MultiPV's lines and the playing level from the settings; on the
// opponent's time while pondering, the larger share after a book move.
// What every protocol shares (UCI adds its own clock and depth) has neither
// the game's clock nor its depth.
TEST(GameLimits, TheGameAndTheSettingsGiveTheEnginesLimits) {
    const Settings saved = settings;
    Chess* chess = new Chess();
    ASSERT_NE(chess, nullptr);
    init_chess(chess);
    settings.multipv = 3;
    settings.limit_strength = 1;
    settings.level_elo = 1700;
    const int base_ms = 300000, increment_ms = 0;
    set_level(&chess->tc, 40, &base_ms, &increment_ms);
    chess->depth_limit = 9;
    chess->last_move_from_book = 1;
    struct Case {
        const char* what;
        int pondering, analyzing, limit_strength;
        bool clock, level;
    };
    const Case cases[] = {
        {"the engine's move", 0, 0, 1, true, true},
        {"pondering", 1, 0, 1, true, true},
        {"analysis", 0, 1, 1, false, false},
        {"full strength", 0, 0, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chess->pondering = c.pondering;
        chess->analyzing = c.analyzing;
        settings.limit_strength = c.limit_strength;
        const SearchLimits limits = game_search_limits(chess);
        EXPECT_EQ(limits.clock.kind, c.clock ? TC_MOVES_PER_SESSION : TC_NONE);
        EXPECT_EQ(limits.clock.moves_per_session, c.clock ? 40 : 0);
        EXPECT_EQ(limits.clock.given, c.clock);
        EXPECT_EQ(limits.depth, 9);
        EXPECT_EQ(limits.lines, 3);
        EXPECT_EQ(limits.level, c.level ? std::optional<int>(1700) : std::nullopt);
        EXPECT_EQ(limits.ponder, c.pondering != 0);
        EXPECT_TRUE(limits.after_book);
        EXPECT_FALSE(limits.nodes || limits.mate || limits.root_moves || limits.lines_shown);
        const SearchLimits shared = engine_search_limits(chess);
        EXPECT_EQ(shared.clock.kind, TC_NONE);
        EXPECT_FALSE(shared.depth.has_value());
        EXPECT_EQ(shared.lines, 3);
        EXPECT_EQ(shared.level, limits.level);
    }
    // Without "sd" the game gives no depth.
    chess->depth_limit.reset();
    EXPECT_FALSE(game_search_limits(chess).depth.has_value());
    delete chess;
    settings = saved;
}
