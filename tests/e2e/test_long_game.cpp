// Long games: the fifty-move rule, repetitions and the end of the record
// stack, played through the built engine as an interface plays them.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "board/makemove.h"
#include "board/movegen.h"
#include "support/drawless_game.h"
#include "support/engine_process.h"
#include "support/helpers.h"
#include "support/move_oracle.h"
#include "game/game.h"
#include "front/xboard.h"
#include "notation/notation.h"
#include "game/chess.h"
#include "search/hash.h"
#include "support/test_tables.h"

namespace {

const int REPLY_MS = engine_limit_ms(20000);

// The engine in xboard force mode, each command followed by a ping; the
// lines printed before the pong are the command's replies.
struct ForcedGame {
    EngineProcess p;
    std::string dir;
    int pings = 0;

    bool open() {
        dir = make_temp_dir("long-game");
        if (!p.start(dir)) return false;
        p.send("xboard");
        p.send("protover 2");
        bool ok = false;
        p.wait_for("done=1", REPLY_MS, &ok);
        return ok;
    }
    std::vector<std::string> cmd(const std::string& line) {
        std::vector<std::string> out;
        p.send(line);
        const std::string pong = "pong " + std::to_string(++pings);
        p.send("ping " + std::to_string(pings));
        std::string l;
        while (p.read_line(&l, REPLY_MS) && l != pong) out.push_back(l);
        return out;
    }
    // Plays the moves and returns every reply, in order.
    std::vector<std::string> play(const std::vector<std::string>& moves) {
        std::vector<std::string> all;
        for (const auto& m : moves) {
            for (const auto& r : cmd(m)) all.push_back(m + " -> " + r);
        }
        return all;
    }
    ~ForcedGame() {
        p.send("quit");
        p.wait_exit(5000);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& l : v) s += l + "\n";
    return s;
}

TEST(LongGame, FiftyMoveRuleEndsTheGameAtTheHundredthHalfMoveAndNotBefore) {
    ForcedGame g;
    ASSERT_TRUE(g.open());
    g.cmd("new");
    g.cmd("force");
    // 98 half-moves without a capture or a pawn move, then two more.
    EXPECT_TRUE(g.cmd("setboard 4k3/8/8/8/8/8/4P3/R3K3 w Q - 98 60").empty());
    EXPECT_TRUE(g.cmd("a1a2").empty()) << "no result after the 99th half-move";
    EXPECT_EQ(joined(g.cmd("e8d8")), "1/2-1/2 {Draw by 50 move rule}\n");
    // Moves past the end are refused and change nothing.
    EXPECT_EQ(joined(g.cmd("a2a3")), "Error (the game is over, move rejected)\n");
    // Taken back, the game goes on, and a pawn move starts the count again.
    EXPECT_TRUE(g.cmd("remove").empty());
    EXPECT_TRUE(g.play({"e2e4", "e8d8", "a1a2", "d8e8"}).empty());
    EXPECT_EQ(joined(g.cmd("a2a1")), "") << "the count began again at e2e4";
}

// A position set up with a halfmove clock of 100 or more is a draw the side
// to move may claim: the engine claims it when it is to move, a move that
// leaves the clock running ends the game so, a pawn move plays on, and a
// mate is still a mate.
TEST(LongGame, ASetUpClockOf100OrMoreIsADrawToClaim) {
    const char* const FEN = "setboard 4k3/8/8/8/8/8/4P3/R3K3 w - - 120 700";
    const struct {
        std::vector<std::string> lines;
        std::string replies;
    } cases[] = {
        {{FEN, "go"}, "1/2-1/2 {Draw by 50 move rule}\n"},
        {{FEN, "playother", "a1a2"}, "1/2-1/2 {Draw by 50 move rule}\n"},
        {{FEN, "a1a2", "e8d8"}, "1/2-1/2 {Draw by 50 move rule}\nError (the game is over, move rejected)\n"},
        {{"setboard 4k3/8/8/8/8/8/4P3/R3K3 b - - 100 1", "go"}, "1/2-1/2 {Draw by 50 move rule}\n"},
        // clocks at and past their largest value
        {{"setboard 4k3/8/8/8/8/8/4P3/R3K3 w - - 4000000000 4000000000", "go"}, "1/2-1/2 {Draw by 50 move rule}\n"},
        {{"setboard 4k3/8/8/8/8/8/4P3/R3K3 b - - 1000000000 1000000000", "e8d8"}, "1/2-1/2 {Draw by 50 move rule}\n"},
        {{FEN, "e2e4", "e8d8", "e4e5"}, ""},
        {{"setboard 7k/8/6K1/8/8/8/8/R7 w - - 150 80", "a1a8"}, "1-0 {White mates}\n"},
    };
    for (const auto& c : cases) {
        ForcedGame g;
        ASSERT_TRUE(g.open());
        g.cmd("force");
        std::string replies;
        for (const auto& line : c.lines) {
            for (const auto& r : g.cmd(line)) replies += r + "\n";
        }
        EXPECT_EQ(replies, c.replies) << c.lines.back();
    }
    // Once a pawn move has started the count again, the engine answers with
    // a move of that position.
    MoveOracle oracle;
    if (!oracle.start()) GTEST_SKIP() << "stockfish is not installed";
    ForcedGame g;
    ASSERT_TRUE(g.open());
    for (const char* line : {"force", FEN, "e2e4", "sd 4"}) EXPECT_TRUE(g.cmd(line).empty()) << line;
    g.p.send("go");
    const std::string reply = g.p.wait_for("move ", REPLY_MS);
    ASSERT_EQ(reply.rfind("move ", 0), 0u) << reply;
    EXPECT_EQ(oracle.legal("4k3/8/8/8/8/8/4P3/R3K3 w - - 120 700", {"e2e4"}).count(reply.substr(5)), 1u) << reply;
}

TEST(LongGame, MateOnTheHundredthHalfMoveIsMate) {
    ForcedGame g;
    ASSERT_TRUE(g.open());
    g.cmd("force");
    g.cmd("setboard 7k/8/6K1/8/8/8/8/R7 w - - 99 80");
    EXPECT_EQ(joined(g.cmd("a1a8")), "1-0 {White mates}\n");
}

TEST(LongGame, ThirdOccurrenceIsADrawAndTheSecondIsNot) {
    ForcedGame g;
    ASSERT_TRUE(g.open());
    g.cmd("new");
    g.cmd("force");
    const std::vector<std::string> cycle = {"g1f3", "g8f6", "f3g1", "f6g8"};
    EXPECT_TRUE(g.play(cycle).empty()) << "the second occurrence is no draw";
    std::vector<std::string> replies = g.play({"g1f3", "g8f6", "f3g1"});
    EXPECT_TRUE(replies.empty()) << joined(replies);
    EXPECT_EQ(joined(g.cmd("f6g8")), "1/2-1/2 {Draw by repetition}\n");
    EXPECT_EQ(joined(g.cmd("e2e4")), "Error (the game is over, move rejected)\n");
    // Taken back, the position has occurred twice: another way on is no draw.
    g.cmd("undo");
    EXPECT_TRUE(g.cmd("b8c6").empty());
    EXPECT_TRUE(g.cmd("e2e4").empty());
}

// The record stack holds 1024 positions: a game of 1022 plies, which no
// rule ends before, ends with a result of its own. The game ends before the
// stack is full, with a record to spare for the look-ahead of move text and
// book. A position set up with any move number has the whole stack ahead.
TEST(LongGame, TheRecordStackEndsTheGameWithItsOwnResult) {
    const std::vector<std::string> game = drawless_game(DRAWLESS_START, MAX_RECORDS);
    ASSERT_EQ(game.size(), static_cast<size_t>(MAX_RECORDS - 2));
    const std::vector<std::string> before_last(game.begin(), game.end() - 1);
    for (const char* move_number : {"1", "511", "700"}) {
        SCOPED_TRACE(move_number);
        ForcedGame g;
        ASSERT_TRUE(g.open());
        g.cmd("force");
        std::string fen = DRAWLESS_START;
        fen.replace(fen.rfind(' ') + 1, std::string::npos, move_number);
        EXPECT_TRUE(g.cmd("setboard " + fen).empty());
        std::vector<std::string> replies = g.play(before_last);
        EXPECT_TRUE(replies.empty()) << joined(replies);
        replies = g.play({game.back(), "a8b8", "a1b1"});
        ASSERT_FALSE(replies.empty());
        EXPECT_EQ(replies[0], game.back() + " -> 1/2-1/2 {Game too long}") << joined(replies);
        for (size_t i = 1; i < replies.size(); i++) {
            EXPECT_NE(replies[i].find("Error (the game is over, move rejected)"), std::string::npos) << replies[i];
        }
        // Commands that look ahead at the last position still work.
        g.cmd("hint");
        g.cmd("bk");
        // Taken back, the engine plays on from the last positions the stack holds.
        g.cmd("undo");
        g.cmd("sd 6");
        std::vector<std::string> go = g.cmd("go");
        bool moved = false;
        for (const auto& l : go) moved |= l.rfind("move ", 0) == 0;
        if (!moved) moved = !g.p.wait_for("move ", REPLY_MS).empty();
        EXPECT_TRUE(moved);
        g.p.send("quit");
        EXPECT_EQ(g.p.wait_exit(5000), 0);
    }
}

}   // namespace
