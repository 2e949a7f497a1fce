// The UCI command handler in-process, on a context of the test's own.
#include <gtest/gtest.h>

#include "front/uci.h"
#include "game/chess.h"
#include "support/test_tables.h"

// The command table in-process: the first known word of a line picks its
// row (words before it are skipped), which gives the line's action during
// a search and carries it out.
TEST(UciDispatch, TheFirstKnownWordPicksTheRow) {
    struct Case {
        const char* line;
        int search_action;
        int result;   // of carrying it out
        const char* printed;
    };
    const Case cases[] = {
        // clang-format off
        {"isready", CMDT_EXECUTE, 0, "readyok\n"},
        {"joho isready", CMDT_EXECUTE, 0, "readyok\n"},
        {"ponderhit", CMDT_EXECUTE, 0, ""},         // no ponder search to hit
        {"debug on", CMDT_EXECUTE, 0, ""},
        {"register later", CMDT_EXECUTE, 0, ""},
        {"stop", CMDT_FINISH, 0, ""},               // no search to stop
        {"quit", CMDT_FINISH, -1, ""},
        {"x y quit", CMDT_FINISH, -1, ""},
        {"isreadyx", CMDT_EXECUTE, 0, ""},          // no command word at all
        {"", CMDT_EXECUTE, 0, ""},
        {"   ", CMDT_EXECUTE, 0, ""},
        {"position startpos moves e2e4", CMDT_FINISH, 0, ""},
        {"setoption name Nothing", CMDT_FINISH, 0, "info string Unknown option: Nothing\n"},
        {"go depth 1", CMDT_FINISH, -2, ""},         // -2: only classified here
        {"ucinewgame", CMDT_FINISH, -2, ""},
        // clang-format on
    };
    init_test_tables();
    Chess* chess = new Chess();
    ASSERT_NE(chess, nullptr);
    init_chess(chess);
    for (const Case& c : cases) {
        EXPECT_EQ(uci_search_action(chess, c.line), c.search_action) << "'" << c.line << "'";
        if (c.result == -2) continue;
        testing::internal::CaptureStdout();
        const int result = uci_command(chess, c.line);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << "'" << c.line << "'";
        EXPECT_EQ(result, c.result) << "'" << c.line << "'";
    }
    delete chess;
}
