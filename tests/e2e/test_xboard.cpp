// The xboard protocol end to end: the built engine driven through pipes as a
// chess interface drives it, every reply checked, every move replayed on a
// board of the test's own for legality.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/attack.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "egbb/egbb.h"
#include "eval/eval.h"
#include "base/options.h"
#include "support/castling_mates.h"
#include "support/egbb_stand_in.h"
#include "support/engine_process.h"
#include "support/helpers.h"
#include "support/move_oracle.h"
#include "base/settings.h"
#include "base/util.h"
#include "game/game.h"
#include "front/thinking.h"
#include "front/xboard.h"
#include "notation/notation.h"
#include "game/chess.h"
#include "search/hash.h"
#include "search/level.h"
#include "search/root.h"
#include "search/timeman.h"
#include "support/test_tables.h"

namespace {

const int REPLY_MS = engine_limit_ms(10000);   // generous for the sanitizers, scaled for memcheck

const char FEATURE_LINE[] =
    "feature myname=\"Tovrik-0.2.3 XR\" ping=1 setboard=1 playother=1 san=0 usermove=0 time=1 "
    "draw=0 variants=\"normal,fischerandom\" colors=0 sigint=0 sigterm=0 reuse=0 analyze=1 ics=0 name=1 "
    "pause=0 nps=0 debug=0 memory=1 smp=1 egt=\"scorpio\"";
const char FEATURES_DONE[] = "feature done=1";

bool is_thinking_line(const std::string& line) {
    static const std::regex thinking(R"(^\d+ -?\d+ \d+ \d+( .*)?$)");
    return std::regex_match(line, thinking);
}

// One engine process under the xboard protocol.
struct Xboard {
    EngineProcess p;
    std::string dir;
    int pings = 0;

    bool open(const std::string& tag, const std::string& config = "") {
        dir = engine_dir(tag, config);
        return p.start(dir) && p.start_xboard(REPLY_MS);
    }

    // Sends the command and a ping; returns what was printed before the
    // pong, thinking lines left out. A missing pong shows as "<no pong>".
    std::vector<std::string> exchange(const std::string& command) {
        p.send(command);
        return sync();
    }

    // Sends a ping; returns what was printed before the pong (see exchange).
    // While the engine thinks on its own move the pong follows the move.
    std::vector<std::string> sync() { return without_thinking(p.lines_before_pong(&pings, REPLY_MS)); }

    // What was printed before the error of a word that is no command, which
    // is answered at once, while the engine thinks on its own move too (see
    // lines_before_probe); thinking lines left out.
    std::vector<std::string> probe() { return without_thinking(p.lines_before_probe(&probes, REPLY_MS)); }
    int probes = 0;

    static std::vector<std::string> without_thinking(const std::vector<std::string>& lines) {
        std::vector<std::string> out;
        for (const std::string& line : lines) {
            if (!is_thinking_line(line)) out.push_back(line);
        }
        return out;
    }

    // The text of the next "move" line; other lines go to `others`.
    std::string await_move(int timeout_ms, std::vector<std::string>* others = nullptr) {
        return p.await_move(timeout_ms, others);
    }
};

struct Step {
    std::string command;
    std::vector<std::string> reply;
};

// Runs the steps in order, each answered exactly by its reply lines.
void run_script(Xboard* xb, const std::vector<Step>& steps) {
    for (const Step& s : steps) EXPECT_EQ(xb->exchange(s.command), s.reply) << "after: " << s.command;
}

// Plays `first` and then the first legal move after each reply, `moves`
// times, with 30 s on both clocks; every reply must come and be legal.
void play_replies(Xboard* xb, Replay* game, const std::string& first, int moves) {
    for (int i = 0; i < moves; i++) {
        std::string mine = i == 0 ? first : game->first_legal_move();
        ASSERT_TRUE(game->play(mine));
        xb->p.send("time 30000");
        xb->p.send("otim 30000");
        xb->p.send(mine);
        std::string reply = xb->await_move(REPLY_MS * 3);
        ASSERT_NE(reply, "") << "no answer to " << mine;
        EXPECT_TRUE(game->play(reply)) << "illegal reply " << reply;
    }
}

}   // namespace

// The feature lines "protover 2" gets: the features, an option feature for
// each option shown to xboard with its setting as it is now, and done=1.
std::vector<std::string> feature_lines(Xboard* xb) {
    xb->p.send("xboard");
    xb->p.send("protover 2");
    std::vector<std::string> features;
    std::string line;
    while (xb->p.read_line(&line, REPLY_MS)) {
        if (line.rfind("feature ", 0) != 0) continue;
        features.push_back(line);
        if (line == FEATURES_DONE) break;
    }
    return features;
}

TEST(Xboard, HandshakeSendsTheFeatureLines) {
    struct Case {
        const char* config;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"",
         {"feature option=\"Clear Hash -button\"", "feature option=\"MultiPV -spin 1 1 256\"",
          "feature option=\"Book File -file book.bin\"", "feature option=\"Book Learning -check 1\"",
          "feature option=\"EgbbPath -path \"", "feature option=\"UCI_LimitStrength -check 0\"",
          "feature option=\"UCI_Elo -spin 1500 1000 2600\""}},
        {"learn = off\negbb_path = /opt/egbb\nsearch_threads = 3\nhash = 16\nlimit_strength = on\nelo = 1800\n",
         {"feature option=\"Clear Hash -button\"", "feature option=\"MultiPV -spin 1 1 256\"",
          "feature option=\"Book File -file book.bin\"", "feature option=\"Book Learning -check 0\"",
          "feature option=\"EgbbPath -path /opt/egbb/\"", "feature option=\"UCI_LimitStrength -check 1\"",
          "feature option=\"UCI_Elo -spin 1800 1000 2600\""}},
    };
    for (const Case& c : cases) {
        Xboard xb;
        const std::string dir = make_temp_dir("xb-features");
        if (c.config[0] != '\0') write_file(dir + "/tovrik.conf", c.config);
        ASSERT_TRUE(xb.p.start(dir));
        std::vector<std::string> want = {FEATURE_LINE};
        want.insert(want.end(), c.options.begin(), c.options.end());
        want.push_back(FEATURES_DONE);
        EXPECT_EQ(feature_lines(&xb), want) << c.config;
        xb.p.send("quit");
        EXPECT_EQ(xb.p.wait_exit(REPLY_MS), 0);
        EXPECT_EQ(xb.p.err_text, "");
        remove_temp_dir(dir);
    }
}

TEST(Xboard, HandshakeProbesAndProtocolOne) {
    Xboard xb;
    ASSERT_TRUE(xb.p.start(make_temp_dir("xb-hello")));
    ASSERT_EQ(feature_lines(&xb).back(), FEATURES_DONE);
    // Interfaces probe these at start-up: each answered, none disturbs the game.
    run_script(&xb, {
                        {"accepted setboard", {}},
                        {"rejected usermove", {}},
                        {"accepted option", {}},
                        {"random", {}},
                        {"hard", {}},
                        {"easy", {}},
                        {"memory 64", {}},
                        {"cores 4", {}},
                        {"computer", {}},
                        {"name Some Opponent", {}},
                        {"otim 30000", {}},
                        {"new", {}},
                        {"force", {}},
                        {"e2e4", {}},
                    });
    xb.p.send("protover 1");
    EXPECT_EQ(xb.p.wait_for("Xboard", REPLY_MS), "Xboard protocol 2 or newer is needed.");
    xb.p.send("quit");
    EXPECT_EQ(xb.p.wait_exit(REPLY_MS), 0);
    EXPECT_EQ(xb.p.err_text, "");
}

TEST(Xboard, AnswersTheOpponentsMoveWithALegalMove) {
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-reply"));
    Replay game;
    run_script(&xb, {{"new", {}}, {"level 40 5 0", {}}, {"sd 4", {}}});
    play_replies(&xb, &game, "e2e4", 3);
}

// A level set by its options in the engine settings dialog plays a game
// with legal moves, thinking no deeper than the level allows.
TEST(Xboard, PlayingLevelAnswersWithLegalMoves) {
    MoveOracle oracle;
    ASSERT_TRUE(oracle.start());
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-level"));
    const int elo = 1300;
    const char fen[] = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N2N2/PP2BPPP/R1BQKB1R b KQ - 0 9";
    run_script(&xb, {{"option UCI_LimitStrength=1", {}},
                     {"option UCI_Elo=" + std::to_string(elo), {}},
                     {"new", {}},
                     {"level 0 1 0", {}},
                     {"post", {}},
                     {"setboard " + std::string(fen), {}}});
    const int depth_limit = level_plan(elo).depth_limit;
    // "go" gives the engine Black, the side to move; it answers each move.
    std::vector<std::string> moves;
    std::string mine = "go";
    for (int i = 0; i < 8; i++) {
        xb.p.send("time 6000");
        xb.p.send("otim 6000");
        xb.p.send(mine);
        std::vector<std::string> others;
        const std::string reply = xb.await_move(REPLY_MS, &others);
        ASSERT_NE(reply, "") << "no answer to " << mine;
        ASSERT_EQ(oracle.legal(fen, moves).count(reply), 1u) << "illegal reply " << reply;
        moves.push_back(reply);
        for (const std::string& line : others) {
            if (is_thinking_line(line)) {
                EXPECT_LE(std::stoi(line), depth_limit) << line;
            }
        }
        const std::set<std::string> legal = oracle.legal(fen, moves);
        if (legal.empty()) break;
        mine = *legal.begin();
        moves.push_back(mine);
        if (oracle.legal(fen, moves).empty()) break;
    }
}

TEST(Xboard, ForcedMovesThenGoAndPlayother) {
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-force"));
    // "go" gives the engine the side to move: Black here.
    run_script(&xb, {{"new", {}}, {"force", {}}, {"sd 3", {}}, {"e2e4", {}}, {"e7e5", {}}, {"g1f3", {}}});
    Replay game;
    for (const char* m : {"e2e4", "e7e5", "g1f3"}) ASSERT_TRUE(game.play(m));
    xb.p.send("go");
    std::string reply = xb.await_move(REPLY_MS * 3);
    ASSERT_TRUE(game.play(reply)) << "illegal reply '" << reply << "'";
    // It goes on playing Black.
    std::string mine = game.first_legal_move();
    ASSERT_TRUE(game.play(mine));
    xb.p.send(mine);
    reply = xb.await_move(REPLY_MS * 3);
    ASSERT_TRUE(game.play(reply)) << "illegal reply '" << reply << "'";

    // "playother" gives it the side not to move: it waits, then plays White.
    Replay other;
    run_script(&xb, {{"new", {}}, {"force", {}}, {"e2e4", {}}, {"playother", {}}});
    xb.p.send("e7e5");
    ASSERT_TRUE(other.play("e2e4"));
    ASSERT_TRUE(other.play("e7e5"));
    reply = xb.await_move(REPLY_MS * 3);
    EXPECT_TRUE(other.play(reply)) << "illegal reply '" << reply << "'";
}

TEST(Xboard, PingAndMoveNowDuringASearch) {
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-ping"));
    run_script(&xb, {{"new", {}}, {"force", {}}, {"st 30", {}}, {"sd 40", {}}});
    xb.p.send("go");
    // The answer comes from the running search, which the game loop starts
    // before it reads another line.
    ASSERT_TRUE(xb.probe().empty());
    // What interfaces send at any time is answered at once and leaves the
    // search running; "cores" too: it sets the threads of the next search.
    for (const char* cmd : {"random", "hard", "computer", "name Someone", "otim 500", "cores 2"}) xb.p.send(cmd);
    EXPECT_EQ(xb.probe(), std::vector<std::string>{});
    // A ping waits for the engine's move: nothing answers it while the
    // search runs on.
    xb.p.send("ping 7");
    EXPECT_EQ(xb.probe(), std::vector<std::string>{});
    // "?" makes it play its best move so far at once, and the pong follows.
    int64_t t0 = now_ms();
    xb.p.send("?");
    std::vector<std::string> before;
    std::string reply = xb.await_move(3000, &before);
    EXPECT_LT(now_ms() - t0, 3000);
    EXPECT_EQ(before, std::vector<std::string>{});
    Replay game;
    EXPECT_TRUE(game.play(reply)) << "illegal reply '" << reply << "'";
    std::string line;
    ASSERT_TRUE(xb.p.read_line(&line, REPLY_MS));
    EXPECT_EQ(line, "pong 7");
}

// Moves that cannot be played, sent while the engine thinks on its own move
// (an interface out of step, a user typing), are answered with their error
// at once: the search goes on and the engine still plays its move. So are
// time, depth and table commands whose numbers do not read, which change
// nothing. The search lasts long enough for the engine to read them all
// (2 s, longer under memcheck, where reading them took more).
TEST(Xboard, UnplayableMovesDuringItsOwnSearchKeepTheEnginesMove) {
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-own-search"));
    run_script(&xb, {{"new", {}}, {"st " + std::to_string(engine_limit_ms(2000) / 1000), {}}});
    xb.p.send("go");                   // the engine plays White
    ASSERT_TRUE(xb.probe().empty());   // searching: the answer comes from the poll
    // Black's move, a White move that is not possible, a move from an empty
    // square, castling words that name no legal move; numbers that are none.
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"e7e5", "Illegal move: e7e5"},
        {"e2e5", "Illegal move: e2e5"},
        {"d4d5", "Illegal move: d4d5"},
        {"0-0", "Illegal move: 0-0"},
        {"O-O-O+", "Illegal move: O-O-O+"},
        {"sd 5x", "Error (invalid value): sd 5x"},
        {"st", "Error (invalid value): st"},
        {"level 40 5x 0", "Error (invalid value): level 40 5x 0"},
        {"memory lots", "Error (invalid value): memory lots"},
    };
    std::vector<std::string> errors;
    for (const auto& [line, error] : lines) {
        errors.push_back(error);
        xb.p.send(line);
    }
    std::vector<std::string> others;
    const std::string reply = xb.await_move(REPLY_MS, &others);
    others.erase(std::remove_if(others.begin(), others.end(), is_thinking_line), others.end());
    EXPECT_EQ(others, errors);
    Replay game;
    EXPECT_TRUE(game.play(reply)) << "illegal reply '" << reply << "'";
    // The game goes on with the engine as White.
    const std::string mine = game.first_legal_move();
    ASSERT_TRUE(game.play(mine));
    xb.p.send(mine);
    const std::string next = xb.await_move(REPLY_MS);
    EXPECT_TRUE(game.play(next)) << "illegal reply '" << next << "'";
    EXPECT_EQ(xb.p.err_text, "");
}

// A game with four search threads: the start-up report names them, every
// reply is legal, "?" is answered at once, and the engine ends cleanly with
// nothing on standard error (under the thread sanitizer too).
TEST(ParallelXboard, FourThreadsPlayLegalMovesAndStopAtOnce) {
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-parallel", "search_threads = 4\n"));
    EXPECT_NE(std::find(xb.p.lines.begin(), xb.p.lines.end(), "Search threads: 4"), xb.p.lines.end());
    Replay game;
    run_script(&xb, {{"new", {}}, {"level 40 5 0", {}}, {"sd 5", {}}, {"post", {}}});
    play_replies(&xb, &game, "d2d4", 4);
    run_script(&xb, {{"force", {}}, {"st 30", {}}, {"sd 40", {}}});
    xb.p.send("go");
    EXPECT_TRUE(xb.probe().empty());   // searching: the answer comes from the poll
    usleep(300 * 1000);
    const int64_t t0 = now_ms();
    xb.p.send("?");
    const std::string reply = xb.await_move(3000);
    EXPECT_LT(now_ms() - t0, 3000);
    EXPECT_TRUE(game.play(reply)) << "illegal reply '" << reply << "'";
    xb.p.send("quit");
    EXPECT_EQ(xb.p.wait_exit(REPLY_MS), 0);
    xb.p.drain_stderr();
    EXPECT_EQ(xb.p.err_text, "");
}

TEST(Xboard, SetboardUndoAndRemove) {
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-setboard"));
    run_script(&xb, {
                        // Take-backs in a game from the start position.
                        {"new", {}},
                        {"force", {}},
                        {"undo", {}},
                        {"remove", {}},
                        {"e7e5", {"Illegal move: e7e5"}},
                        {"e2e4", {}},
                        {"remove", {}},   // one half-move only: nothing
                        {"e7e5", {}},
                        {"remove", {}},   // back to the start
                        {"e7e5", {"Illegal move: e7e5"}},
                        {"e2e4", {}},
                        {"undo", {}},
                        {"e2e4", {}},
                        // A position set up from FEN has no history before it.
                        {"setboard 4k3/8/8/8/8/8/4P3/4K3 w - - 0 30", {}},
                        {"e1f1", {}},   // the engine plays no side after setboard
                        {"undo", {}},
                        {"undo", {}},
                        {"remove", {}},
                        {"e1f2", {}},
                        {"e8d8", {}},
                        {"remove", {}},
                        {"remove", {}},
                        {"e1d1", {}},
                        // A bad FEN leaves the game as it was.
                        {"setboard 4k3/8/8/8/8/8/4P3/4K4 w - - 0 30",
                         {"Invalid FEN string: 4k3/8/8/8/8/8/4P3/4K4 w - - 0 30"}},
                        {"setboard nonsense", {"Invalid FEN string: nonsense"}},
                        {"setboard", {"A valid FEN string is needed."}},
                        {"e8e7", {}},
                        {"d1c2", {}},
                        // The engine to move without legal moves announces the result.
                        {"setboard 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", {}},
                        {"go", {"1/2-1/2 {Stalemate}"}},
                        {"go", {}},
                        {"setboard R6k/6pp/8/8/8/8/8/6K1 b - - 0 1", {}},
                        {"go", {"1-0 {White mates}"}},
                        {"h8g8", {"Error (the game is over, move rejected)"}},
                        // Mated whatever it plays: it resigns instead of moving.
                        {"sd 4", {}},
                        {"setboard 6k1/8/8/8/8/1r6/r7/7K w - - 0 1", {}},
                        {"go", {"0-1 {White resigns}"}},
                    });
}

TEST(Xboard, AnalyzeMode) {
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-analyze"));
    run_script(&xb, {{"new", {}}, {"force", {}}, {"post", {}}, {"analyze", {}}});
    // The analysis runs: thinking lines come.
    std::string line;
    bool thinking = false;
    while (!thinking && xb.p.read_line(&line, REPLY_MS)) thinking = is_thinking_line(line);
    EXPECT_TRUE(thinking);

    std::vector<std::string> status = xb.exchange(".");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_TRUE(std::regex_match(status[0], std::regex(R"(stat01: \d+ \d+ \d+ \d+ 20 \S+)"))) << status[0];
    run_script(&xb, {
                        {"time 100", {"Error (unknown command): time"}},
                        {"remove", {"Error (unknown command): remove"}},
                        {"e2e5", {"Illegal move: e2e5"}},
                        {"e2e4", {}},
                        {"bk", {"The opening book is empty or it doesn't exist"}},
                    });
    // The analysis restarted on the position after the move: 20 replies.
    status = xb.exchange(".");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_TRUE(std::regex_match(status[0], std::regex(R"(stat01: \d+ \d+ \d+ \d+ 20 \S+)"))) << status[0];
    run_script(&xb, {
                        {"undo", {}},
                        {"setboard 7k/8/6K1/8/8/8/8/R7 w - - 0 1", {}},
                        {"a1a8", {"1-0 {White mates}"}},   // after a result the analysis waits
                        {"undo", {}},
                        {"exit", {}},
                        {".", {"Error (unknown command): ."}},
                        {"exit", {"Error (unknown command): exit"}},
                        {"nopost", {}},
                        {"e2e4", {"Illegal move: e2e4"}},
                        {"a1a7", {}},
                    });
}

namespace {

// The numbers of a thinking line ("D S T N ...") or of a "stat01: T N D L M
// move" answer: its time in centiseconds and its nodes.
struct TimedCount {
    int64_t centis = -1;
    uint64_t nodes = 0;
};
bool read_timed_count(const std::string& line, TimedCount* out) {
    static const std::regex thinking(R"(^\d+ -?\d+ (\d+) (\d+)( .*)?$)");
    static const std::regex status(R"(^stat01: (\d+) (\d+) \d+ \d+ \d+ \S+$)");
    std::smatch m;
    if (!std::regex_match(line, m, thinking) && !std::regex_match(line, m, status)) return false;
    out->centis = std::stoll(m[1]);
    out->nodes = std::stoull(m[2]);
    return true;
}

// xboard's "." during an analysis on `threads` search threads, once the
// thinking lines reach each of a few depths: the status counts the nodes
// of the whole search, as the thinking lines do, so never fewer than the
// last thinking line before it and no more than the next one after it,
// and its time lies between theirs (it once counted only the current
// iteration's nodes, which made xboard's speed figure wrong).
void expect_status_counts_the_whole_search(int threads) {
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-status", "search_threads = " + std::to_string(threads) + "\n"));
    run_script(&xb, {{"new", {}},
                     {"force", {}},
                     {"post", {}},
                     {"setboard r2q1rk1/1b2bppp/p2ppn2/1p6/3NP3/1BN1B3/PPP2PPP/R2Q1RK1 w - - 0 12", {}}});
    xb.p.send("analyze");
    TimedCount last;
    int depth = 0, asked = 0;
    std::string line;
    for (const int at : {4, 6, 8}) {
        while (depth < at && xb.p.read_line(&line, REPLY_MS)) {
            if (read_timed_count(line, &last)) depth = std::stoi(line);
        }
        ASSERT_GE(depth, at) << "no thinking line of depth " << at;
        xb.p.send(".");
        asked++;
        TimedCount status;
        bool answered = false;
        while (!answered && xb.p.read_line(&line, REPLY_MS)) {
            TimedCount count;
            if (!read_timed_count(line, &count)) continue;
            if (line.rfind("stat01: ", 0) == 0) {
                status = count;
                answered = true;
            } else {
                last = count;
                depth = std::stoi(line);
            }
        }
        ASSERT_TRUE(answered) << "no stat01 answer";
        SCOPED_TRACE(line);
        EXPECT_GE(status.nodes, last.nodes);
        EXPECT_GE(status.centis, last.centis);
        // The next thinking line counts at least as many.
        TimedCount next;
        while (xb.p.read_line(&line, REPLY_MS) && !read_timed_count(line, &next)) {
        }
        ASSERT_GE(next.centis, 0) << "no thinking line after the status";
        depth = std::stoi(line);
        EXPECT_LE(status.nodes, next.nodes);
        EXPECT_LE(status.centis, next.centis);
        last = next;
    }
    EXPECT_EQ(asked, 3);
    xb.p.send("exit");
    EXPECT_EQ(xb.sync(), std::vector<std::string>{});
}

}   // namespace

TEST(Xboard, StatusCountsTheWholeSearch) {
    expect_status_counts_the_whole_search(1);
}

TEST(ParallelXboard, StatusCountsTheWholeSearchOnFourThreads) {
    expect_status_counts_the_whole_search(4);
}

namespace {

// A thinking line's depth, score and SAN line.
struct Thinking {
    int depth = 0, score = 0;
    std::vector<std::string> line;
};

Thinking parse_thinking(const std::string& text) {
    Thinking t;
    std::istringstream in(text);
    long long time = 0, nodes = 0;
    in >> t.depth >> t.score >> time >> nodes;
    for (std::string m; in >> m;) t.line.push_back(m);
    return t;
}

// The SAN of every legal move of `fen` after `moves`, by the oracle's
// coordinate moves.
std::set<std::string> legal_san(MoveOracle* oracle, const std::string& fen, const std::vector<std::string>& moves) {
    Replay board(fen.c_str());
    for (const std::string& m : moves) board.play(m);
    std::set<std::string> san;
    for (const std::string& m : oracle->legal(fen, moves)) san.insert(board.san(m));
    return san;
}

// Thinking lines of a search of several lines under xboard, from depth 2
// (the first it shows) to `depth`: `lines` a depth, scores falling,
// distinct first moves, each legal in the position; returns the last
// depth's lines.
std::vector<Thinking> expect_variations(const std::vector<std::string>& out, MoveOracle* oracle, const std::string& fen,
                                        int depth, size_t lines) {
    std::vector<std::vector<Thinking>> by_depth(depth + 1);
    for (const std::string& text : out) {
        if (!is_thinking_line(text)) continue;
        const Thinking t = parse_thinking(text);
        EXPECT_GE(t.depth, 2) << text;
        EXPECT_LE(t.depth, depth) << text;
        if (t.depth >= 2 && t.depth <= depth) by_depth[t.depth].push_back(t);
    }
    const std::set<std::string> legal = legal_san(oracle, fen, {});
    for (int d = 2; d <= depth; d++) {
        SCOPED_TRACE("depth " + std::to_string(d));
        const std::vector<Thinking>& at = by_depth[d];
        EXPECT_EQ(at.size(), lines);
        std::set<std::string> firsts;
        for (size_t k = 0; k < at.size(); k++) {
            if (k > 0) {
                EXPECT_LE(at[k].score, at[k - 1].score);
            }
            EXPECT_FALSE(at[k].line.empty());
            if (at[k].line.empty()) continue;
            EXPECT_EQ(legal.count(at[k].line[0]), 1u) << at[k].line[0];
            firsts.insert(at[k].line[0]);
        }
        EXPECT_EQ(firsts.size(), at.size());
    }
    return by_depth[depth];
}

}   // namespace

// Under xboard too every report of several lines is a complete set: the
// thinking lines come in sets of as many lines as asked for, each with
// distinct first moves, the lines below the first never a lone move, all
// of one time and node count; to a depth, and when "?" stops the search
// inside a depth (the lines not yet searched there keep their line, score
// and depth). The move played is the last set's first.
TEST(Xboard, SeveralLinesComeInCompleteSets) {
    MoveOracle oracle;
    if (!oracle.start()) GTEST_SKIP() << "stockfish is not installed";
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-multipv-sets"));
    const std::string fen = "r2q1rk1/1b2bppp/p2ppn2/1p6/3NP3/1BN1B3/PPP2PPP/R2Q1RK1 w - - 0 12";
    const std::set<std::string> legal = legal_san(&oracle, fen, {});
    struct Run {
        int lines;
        int depth;   // 0: stopped by "?" once depth 7 has shown
    };
    for (const Run& r : {Run{2, 7}, Run{3, 7}, Run{5, 6}, Run{3, 0}}) {
        SCOPED_TRACE(std::to_string(r.lines) + " lines, depth " + std::to_string(r.depth));
        run_script(&xb, {{"new", {}},
                         {"force", {}},
                         {"option MultiPV=" + std::to_string(r.lines), {}},
                         {"post", {}},
                         {"st 600", {}},
                         {"sd " + std::to_string(r.depth > 0 ? r.depth : 40), {}},
                         {"setboard " + fen, {}}});
        xb.p.send("go");
        std::vector<std::string> out;
        if (r.depth == 0) {
            std::string line;
            while (xb.p.read_line(&line, REPLY_MS)) {
                out.push_back(line);
                if (is_thinking_line(line) && parse_thinking(line).depth >= 7) break;
            }
            xb.p.send("?");
        }
        const std::string move = xb.await_move(REPLY_MS * 3, &out);
        ASSERT_FALSE(move.empty());
        std::vector<std::string> thinking;
        for (const std::string& line : out) {
            if (is_thinking_line(line)) thinking.push_back(line);
        }
        ASSERT_FALSE(thinking.empty());
        ASSERT_EQ(thinking.size() % r.lines, 0u);
        for (size_t at = 0; at < thinking.size(); at += r.lines) {
            SCOPED_TRACE(thinking[at]);
            const std::vector<std::string> head = words(thinking[at]);
            std::set<std::string> firsts;
            for (int k = 0; k < r.lines; k++) {
                const std::string& text = thinking[at + k];
                SCOPED_TRACE(text);
                const std::vector<std::string> w = words(text);
                EXPECT_EQ(w[2], head[2]);   // the time
                EXPECT_EQ(w[3], head[3]);   // the nodes
                const Thinking t = parse_thinking(text);
                ASSERT_FALSE(t.line.empty());
                EXPECT_EQ(legal.count(t.line[0]), 1u);
                firsts.insert(t.line[0]);
                if (k > 0) {
                    EXPECT_GE(t.line.size(), 2u);
                }
            }
            EXPECT_EQ(firsts.size(), static_cast<size_t>(r.lines));
        }
        EXPECT_EQ(Replay(fen.c_str()).san(move), parse_thinking(thinking[thinking.size() - r.lines]).line.at(0));
    }
    run_script(&xb, {{"force", {}}, {"option MultiPV=1", {}}});
}

// MultiPV under xboard: one thinking line per variation at each depth, best
// first; in a game the engine plays the first line's move; in analyze mode
// a root with fewer moves than lines shows one line per move.
TEST(Xboard, MultiPVThinkingLinesPerVariation) {
    MoveOracle oracle;
    if (!oracle.start()) GTEST_SKIP() << "stockfish is not installed";
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-multipv"));
    const std::string capture = "rnb1kbnr/pppppppp/8/8/3q4/4P3/PPPP1PPP/RNBQKBNR w KQkq - 0 1";
    run_script(&xb, {{"new", {}},
                     {"force", {}},
                     {"option MultiPV=3", {}},
                     {"post", {}},
                     {"st 600", {}},
                     {"sd 5", {}},
                     {"setboard " + capture, {}}});
    xb.p.send("go");
    std::vector<std::string> out;
    const std::string move = xb.await_move(REPLY_MS * 3, &out);
    const std::vector<Thinking> last = expect_variations(out, &oracle, capture, 5, 3);
    ASSERT_EQ(last.size(), 3u);
    EXPECT_EQ(last[0].line.at(0), "exd4");
    EXPECT_EQ(Replay(capture.c_str()).san(move), last[0].line.at(0)) << move;

    const std::string kings = "7k/8/8/8/8/8/8/K7 w - - 0 1";
    run_script(&xb, {{"force", {}}, {"sd 4", {}}, {"setboard " + kings, {}}});
    xb.p.send("analyze");
    // The analysis ends at depth 4 and waits: its three lines of depth 4
    // end the output.
    out.clear();
    std::string line;
    int deepest = 0;
    while (deepest < 3 && xb.p.read_line(&line, REPLY_MS)) {
        out.push_back(line);
        if (is_thinking_line(line) && parse_thinking(line).depth == 4) deepest++;
    }
    expect_variations(out, &oracle, kings, 4, 3);
    run_script(&xb, {{"exit", {}}, {"option MultiPV=1", {}}});
    xb.p.send("quit");
    EXPECT_EQ(xb.p.wait_exit(REPLY_MS), 0);
    EXPECT_EQ(xb.p.err_text, "");
}

TEST(Xboard, ErrorReplies) {
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-errors"));
    run_script(&xb, {
                        {"new", {}},
                        {"force", {}},
                        {"foo", {"Error (unknown command): foo"}},
                        {"help", {"Error (unknown command): help"}},
                        {"e2e5", {"Illegal move: e2e5"}},
                        {"e7e8k", {"Error (unknown command): e7e8k"}},
                        {"e2e4x", {"Error (unknown command): e2e4x"}},
                        {"O-O", {"Illegal move: O-O"}},
                        {"variant crazyhouse", {"Error (unsupported variant): variant crazyhouse"}},
                        {"variant", {"Error (variant name needed): variant"}},
                        // A promotion letter ends a move: "e7e8qq" is no queen promotion.
                        {"setboard k7/4P3/8/8/8/8/8/4K3 w - - 0 1", {}},
                        {"e7e8qq", {"Error (unknown command): e7e8qq"}},
                        {"e7e8q?", {"Error (unknown command): e7e8q?"}},
                        {"e7e8q", {}},
                        {"level", {"MOVES_PER_TC parameter is needed."}},
                        {"level 40", {"TIME_PER_TC parameter is needed."}},
                        {"level 40 5", {"TIME_INCREMENT parameter is needed."}},
                        {"level 0 3: 1", {}},
                        {"level 0 :30 0.1", {}},
                        {"st 0.5", {}},
                        {"time 99999999999999999999", {}},
                        // Words that are no numbers: the command changes nothing.
                        {"sd 5x", {"Error (invalid value): sd 5x"}},
                        {"sd", {"Error (invalid value): sd"}},
                        {"sd 0", {"Error (invalid value): sd 0"}},
                        {"sd -1", {"Error (invalid value): sd -1"}},
                        {"sd 4 5", {"Error (invalid value): sd 4 5"}},
                        {"sd 999", {}},   // held at the deepest search
                        {"st 5x", {"Error (invalid value): st 5x"}},
                        {"st", {"Error (invalid value): st"}},
                        {"st 1e3", {"Error (invalid value): st 1e3"}},
                        {"level 40 5x 0", {"Error (invalid value): level 40 5x 0"}},
                        {"level 40 5 1e3", {"Error (invalid value): level 40 5 1e3"}},
                        {"level forty 5 0", {"Error (invalid value): level forty 5 0"}},
                        {"level 40 5:3x 0", {"Error (invalid value): level 40 5:3x 0"}},
                        {"level 40x", {"Error (invalid value): level 40x"}},
                        {"time 5x", {"Error (invalid value): time 5x"}},
                        {"time", {"Error (invalid value): time"}},
                        {"memory 64MB", {"Error (invalid value): memory 64MB"}},
                        {"memory", {"Error (invalid value): memory"}},
                        {"ping", {"A ping number is needed."}},
                        {"result", {"A result string is needed."}},
                        {"egtpath", {"Egt type and path are needed."}},
                        {"egtpath nalimov /tmp", {"Unknown egt type: nalimov"}},
                        {"egtpath scorpio", {"Egt path is needed."}},
                        {"egtpath scorpio /nonexistent/egbb", {}},
                        {"bk", {"The opening book is empty or it doesn't exist"}},
                        {"hint", {}},
                        {"memory 64", {}},
                        {"?", {}},
                        {"result 1-0 {White wins}", {}},
                        {"e2e4", {"Error (the game is over, move rejected)"}},
                        {"result 2-0", {"Invalid result string: 2-0"}},
                        {"new", {}},
                        {"force", {}},
                        {"e2e4", {}},
                    });
    xb.p.send("quit");
    EXPECT_EQ(xb.p.wait_exit(REPLY_MS), 0);
    EXPECT_NE(xb.p.err_text.find("Can't load egbb library /nonexistent/egbb/egbbso64.so"), std::string::npos)
        << xb.p.err_text;
    EXPECT_STREQ(game_ending_word(xb.p.err_text), "") << xb.p.err_text;
    // Logging is off by default: no game files.
    EXPECT_EQ(access((xb.dir + "/games.pgn").c_str(), F_OK), -1);
    EXPECT_EQ(access((xb.dir + "/gamelog.txt").c_str(), F_OK), -1);
}

// Lines of any length, as under UCI: each is carried out whole, during a
// search too, and nothing goes to standard error. A value longer than the
// setting it would go to (a path, a name, a FEN) is refused with its error
// on standard output rather than cut, so that no other file is used; the
// error repeats a long command cut, with "..." behind it.
TEST(Xboard, LinesOfAnyLength) {
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-long"));
    const std::string long_word(300, 'p');
    const std::string long_path = xb.dir + "/" + std::string(300, 'b') + ".bin";
    const std::string long_dir = xb.dir + "/" + std::string(300, 'e');
    const std::string long_name(300, 'n');
    auto cut = [](const std::string& command) { return command.substr(0, 255) + "..."; };
    std::string padded_fen = "8/8/8/8/8/8/8/K6k";
    padded_fen += std::string(250, ' ') + "w - - 0 1";                             // a FEN longer than any board needs
    const std::string good_book = xb.dir + "/" + std::string(150, 'g') + ".bin";   // long, but held whole
    run_script(
        &xb, {
                 {"ping " + long_word, {"pong " + long_word}},
                 {std::string(300, ' ') + "ping 5", {"pong 5"}},
                 {"option Book File=" + long_path, {"Error (value too long): " + cut("option Book File=" + long_path)}},
                 {"option Book File=" + good_book, {"# No opening book in " + good_book + ": the book is empty"}},
                 {"option EgbbPath=" + long_dir, {"Error (value too long): " + cut("option EgbbPath=" + long_dir)}},
                 {"egtpath scorpio " + long_dir, {"Error (value too long): " + cut("egtpath scorpio " + long_dir)}},
                 {"name " + long_name, {"Error (name too long): " + cut("name " + long_name)}},
                 {long_word, {"Error (unknown command): " + cut(long_word)}},
                 {"setboard " + padded_fen, {"Invalid FEN string: " + padded_fen}},
                 {"new", {}},
                 {"result 1-0 {" + std::string(400, 'c') + "}", {}},
             });
    // The refused values left the settings as they were: the book file is
    // the last one taken.
    const std::vector<std::string> features = xb.exchange("protover 2");
    EXPECT_NE(std::find(features.begin(), features.end(), "feature option=\"Book File -file " + good_book + "\""),
              features.end());
    EXPECT_NE(std::find(features.begin(), features.end(), "feature option=\"EgbbPath -path \""), features.end());
    // During a search: a long line is read at once, the search goes on (the
    // pong of a ping follows the engine's move).
    run_script(&xb, {{"new", {}}, {"st 30", {}}});
    xb.p.send("go");
    ASSERT_TRUE(xb.probe().empty());
    xb.p.send("ping " + long_word);
    EXPECT_EQ(xb.probe(), std::vector<std::string>{});
    xb.p.send("?");
    Replay game;
    const std::string reply = xb.await_move(REPLY_MS);
    EXPECT_TRUE(game.play(reply)) << "illegal reply '" << reply << "'";
    std::string pong;
    ASSERT_TRUE(xb.p.read_line(&pong, REPLY_MS));
    EXPECT_EQ(pong, "pong " + long_word);
    xb.p.send("quit");
    EXPECT_EQ(xb.p.wait_exit(REPLY_MS), 0);
    EXPECT_EQ(xb.p.err_text, "");
}

// "option NAME=VALUE" (or "option NAME" for a button) for the options
// shown to xboard, and "cores N": a change carried out says nothing or
// tells how it went ("#" for news, telluser when it does not work as
// asked), a value the engine cannot take is told to the user, and a name or
// a value it cannot read is the command's error.
TEST(XboardOptions, OptionCommandsAndTheirReplies) {
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-options"));
    const std::string none = xb.dir + "/none";
    run_script(&xb, {
                        {"option Book Learning=0", {}},
                        {"option book learning=1", {}},
                        {"option Book Learning=yes", {"Error (invalid value): option Book Learning=yes"}},
                        {"option Book Learning", {"Error (invalid value): option Book Learning"}},
                        {"option Clear Hash", {}},
                        {"option MultiPV=3", {}},
                        {"option multipv=0", {}},   // held at 1
                        {"option MultiPV=three", {"Error (invalid value): option MultiPV=three"}},
                        {"option Book File=", {"tellusererror A book file name is needed"}},
                        {"option Book File=other book.bin", {"# No opening book in other book.bin: the book is empty"}},
                        {"option EgbbPath=", {}},
                        {"option EgbbPath=" + none, {"telluser Bitbases could not be loaded from " + none + "/"}},
                        {"option UCI_LimitStrength=1", {}},
                        {"option UCI_LimitStrength=on", {"Error (invalid value): option UCI_LimitStrength=on"}},
                        {"option UCI_Elo=1200", {}},
                        {"option UCI_Elo=fast", {"Error (invalid value): option UCI_Elo=fast"}},
                        {"option UCI_LimitStrength=0", {}},
                        // "memory", "cores", "hard" and "easy" stand for these under xboard;
                        // the other two act on UCI's "go" alone.
                        {"option Hash=64", {"Error (unknown option): option Hash=64"}},
                        {"option Threads=2", {"Error (unknown option): option Threads=2"}},
                        {"option Ponder=1", {"Error (unknown option): option Ponder=1"}},
                        {"option OwnBook=0", {"Error (unknown option): option OwnBook=0"}},
                        {"option Move Overhead=100", {"Error (unknown option): option Move Overhead=100"}},
                        {"option Contempt=10", {"Error (unknown option): option Contempt=10"}},
                        {"option", {"Error (option name needed): option"}},
                        {"option =1", {"Error (option name needed): option =1"}},
                        {"cores 2", {}},
                        {"cores 0", {}},
                        {"cores x", {"Error (invalid value): cores x"}},
                        {"cores", {"Error (invalid value): cores"}},
                    });
    xb.p.send("quit");
    EXPECT_EQ(xb.p.wait_exit(REPLY_MS), 0);
    EXPECT_NE(xb.p.err_text.find("Can't load egbb library " + none + "/egbbso64.so"), std::string::npos)
        << xb.p.err_text;
    EXPECT_STREQ(game_ending_word(xb.p.err_text), "") << xb.p.err_text;
}

namespace {

// A position out of every book, searched to a fixed depth.
const char SEARCHED_FEN[] = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";
const int SEARCHED_DEPTH = 7;

// The node count of the last thinking line of a search of SEARCHED_FEN to
// SEARCHED_DEPTH: the same from run to run with one thread and a cleared
// table, the nodes of every thread together with more. 0 when the search
// did not reach the depth.
uint64_t searched_nodes(Xboard* xb) {
    run_script(xb, {{"force", {}},
                    {std::string("setboard ") + SEARCHED_FEN, {}},
                    {"post", {}},
                    {"st 600", {}},
                    {"sd " + std::to_string(SEARCHED_DEPTH), {}}});
    xb->p.send("go");
    std::vector<std::string> lines;
    EXPECT_NE(xb->await_move(REPLY_MS * 6, &lines), "");
    uint64_t nodes = 0;
    for (const std::string& line : lines) {
        std::smatch m;
        if (std::regex_match(line, m, std::regex(R"((\d+) -?\d+ \d+ (\d+)( .*)?)")) &&
            std::stoi(m[1]) == SEARCHED_DEPTH) {
            nodes = std::stoull(m[2]);
        }
    }
    return nodes;
}

}   // namespace

// "Clear Hash" empties the table: the search that follows is the one a
// fresh engine makes, node for node, while the same search on a filled table
// takes fewer nodes.
TEST(XboardOptions, ClearHashEmptiesTheTable) {
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-clear-hash"));
    const uint64_t fresh = searched_nodes(&xb);
    ASSERT_GT(fresh, 0u);
    EXPECT_LT(searched_nodes(&xb), fresh);
    EXPECT_EQ(xb.exchange("option Clear Hash"), std::vector<std::string>{});
    EXPECT_EQ(searched_nodes(&xb), fresh);
}

// "memory" and "new" have taken effect when the engine answers the ping
// after them: the table of the size asked for is all in memory, so that no
// search pays for its first touches on the clock, and "new" starts the
// game with an empty table (the search that follows is a fresh engine's,
// node for node), its memory kept.
TEST(Xboard, TableIsReadyBeforeThePong) {
    const int64_t MB = 1 << 20;
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-table-ready"));
    EXPECT_EQ(xb.sync(), std::vector<std::string>{});
    EXPECT_GE(resident_bytes(xb.p.pid), 127 * MB);
    EXPECT_EQ(xb.exchange("memory 384"), std::vector<std::string>{});
    EXPECT_GE(resident_bytes(xb.p.pid), 383 * MB);

    const uint64_t fresh = searched_nodes(&xb);
    ASSERT_GT(fresh, 0u);
    EXPECT_LT(searched_nodes(&xb), fresh);
    EXPECT_EQ(xb.exchange("new"), std::vector<std::string>{});
    EXPECT_GE(resident_bytes(xb.p.pid), 383 * MB);
    EXPECT_EQ(searched_nodes(&xb), fresh);
}

// "cores N" sets the threads of the next search, in place of tovrik.conf's
// search_threads: one thread searches exactly what a fresh engine with one
// thread searches, more threads search more nodes and never repeat it.
TEST(ParallelXboard, CoresSetsTheSearchThreads) {
    struct Case {
        const char* config;
        std::vector<std::string> commands;
        bool parallel;
    };
    const Case cases[] = {
        {"", {}, false},   // the count of one thread, which the others are compared with
        {"", {"cores 4"}, true},
        {"search_threads = 4\n", {}, true},
        {"search_threads = 4\n", {"cores 1"}, false},
        {"", {"cores 4", "cores 1"}, false},
    };
    uint64_t one_thread = 0;
    for (const Case& c : cases) {
        Xboard xb;
        ASSERT_TRUE(xb.open("xb-cores", c.config));
        for (const std::string& command : c.commands) EXPECT_EQ(xb.exchange(command), std::vector<std::string>{});
        const uint64_t nodes = searched_nodes(&xb);
        ASSERT_GT(nodes, 0u) << c.config;
        if (one_thread == 0) one_thread = nodes;
        if (c.parallel) {
            EXPECT_NE(nodes, one_thread) << c.config << " " << c.commands.size();
        } else {
            EXPECT_EQ(nodes, one_thread) << c.config << " " << c.commands.size();
        }
        xb.p.send("quit");
        EXPECT_EQ(xb.p.wait_exit(REPLY_MS), 0);
        EXPECT_EQ(xb.p.err_text, "");
    }
}

// An option sent while the engine thinks on its own move ends the search
// with its move, then takes effect; in analyze mode it abandons the
// analysis, which starts again after it.
TEST(ParallelXboard, OptionsAndCoresDuringASearch) {
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-option-search"));
    Replay game;
    run_script(&xb, {{"new", {}}, {"force", {}}, {"st 60", {}}, {"sd 60", {}}});
    xb.p.send("go");
    EXPECT_TRUE(xb.probe().empty());   // searching: the answer comes from the poll
    const int64_t t0 = now_ms();
    xb.p.send("option Book Learning=0");
    const std::string reply = xb.await_move(REPLY_MS);
    EXPECT_LT(now_ms() - t0, REPLY_MS);
    EXPECT_TRUE(game.play(reply)) << "illegal reply '" << reply << "'";

    run_script(&xb, {{"force", {}}, {"post", {}}, {"analyze", {}}});
    std::string line;
    bool thinking = false;
    while (!thinking && xb.p.read_line(&line, REPLY_MS)) thinking = is_thinking_line(line);
    EXPECT_TRUE(thinking);
    // Replies to "cores" and "option" come, and the analysis goes on.
    run_script(&xb, {{"cores 2", {}},
                     {"option Clear Hash", {}},
                     {"option Book Learning=x", {"Error (invalid value): option Book Learning=x"}}});
    thinking = false;
    while (!thinking && xb.p.read_line(&line, REPLY_MS)) thinking = is_thinking_line(line);
    EXPECT_TRUE(thinking);
    std::vector<std::string> status = xb.exchange(".");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_TRUE(std::regex_match(status[0], std::regex(R"(stat01: \d+ \d+ \d+ \d+ 20 \S+)"))) << status[0];
    run_script(&xb, {{"exit", {}}});
    xb.p.send("quit");
    EXPECT_EQ(xb.p.wait_exit(REPLY_MS), 0);
    EXPECT_EQ(xb.p.err_text, "");
}

TEST(Xboard, ResultAppendsTheGameRecord) {
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-pgn", "logfile = on\nlearn = off\n"));
    run_script(&xb, {{"new", {}}, {"name Tester", {}}, {"sd 3", {}}});
    xb.p.send("e2e4");
    std::string reply = xb.await_move(REPLY_MS * 3);
    Replay game;
    ASSERT_TRUE(game.play("e2e4"));
    Move m = str_to_move(&game.board, reply.c_str());
    ASSERT_NE(m, NULLMOVE);
    ASSERT_NE(m, MOVE_ERROR);
    char san[TEXT_SIZE];
    move_to_san(san, &game.board, m);

    run_script(&xb, {
                        {"result 1-0 {Tester wins}", {}},
                        {"e2e4", {"Error (the game is over, move rejected)"}},
                        // A game without moves has an empty move text.
                        {"new", {}},
                        {"result 1/2-1/2 {agreed}", {}},
                    });
    EXPECT_EQ(access((xb.dir + "/gamelog.txt").c_str(), F_OK), -1) << "new game keeps the log";

    std::string pgn = read_file(xb.dir + "/games.pgn");
    std::string first = pgn.substr(0, pgn.find("\n\n\n") + 3);
    std::regex record(
        "\\[Event \"\\?\"\\]\n\\[Site \"\\?\"\\]\n\\[Date \"\\d{4}\\.\\d\\d\\.\\d\\d\"\\]\n"
        "\\[Round \"\\?\"\\]\n\\[White \"Tester\"\\]\n\\[Black \"Tovrik\"\\]\n\\[Result \"1-0\"\\]\n"
        "\n1\\. e4 " +
        std::regex_replace(std::string(san), std::regex("[+]"), "\\+") + " \\{[+-]?\\d+\\.\\d\\d\\} 1-0\n\n\n");
    EXPECT_TRUE(std::regex_match(first, record)) << pgn;
    std::string second = pgn.substr(first.size());
    EXPECT_NE(second.find("[Result \"1/2-1/2\"]\n\n 1/2-1/2\n\n\n"), std::string::npos) << pgn;
    xb.p.send("quit");
    EXPECT_EQ(xb.p.wait_exit(REPLY_MS), 0);
    EXPECT_EQ(xb.p.err_text, "");
}

// Chess960 after "variant fischerandom": the engine castles in xboard's
// form for the variant, O-O and O-O-O, on either wing and as either side
// (each position has castling as its only mate), and announces the mate.
// The setboard's KQkq name the outermost rooks.
TEST(Xboard, Chess960EngineCastlesAsOOAndOOO) {
    const struct {
        const char* fen;
        const char* move;
        const char* result;
    } cases[] = {
        {"2rkr3/2p1p3/8/8/8/8/PPP5/RK6 w Q - 0 1", "O-O-O", "1-0 {White mates}"},
        {"4rkr1/4p1p1/8/8/8/8/6PP/6KR w K - 0 1", "O-O", "1-0 {White mates}"},
        {"rk6/ppp5/8/8/8/8/2P1P3/2RKR3 b q - 0 1", "O-O-O", "0-1 {Black mates}"},
        {"6kr/6pp/8/8/8/8/4P1P1/4RKR1 b k - 0 1", "O-O", "0-1 {Black mates}"},
    };
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-960-moves", "learn = off\n"));
    for (const auto& c : cases) {
        run_script(&xb, {{"new", {}},
                         {"variant fischerandom", {}},
                         {"force", {}},
                         {std::string("setboard ") + c.fen, {}},
                         {"sd 3", {}}});
        xb.p.send("go");
        EXPECT_EQ(xb.await_move(REPLY_MS), c.move) << c.fen;
        EXPECT_EQ(xb.sync(), std::vector<std::string>{c.result}) << c.fen;
    }
    xb.p.send("quit");
    EXPECT_EQ(xb.p.wait_exit(REPLY_MS), 0);
    EXPECT_EQ(xb.p.err_text, "");
}

// Castling on a Chess960 board that file letters set up: in a standard
// game the engine writes it as the king taking its own rook, in the
// Chess960 variant as O-O and O-O-O, the one mating move for stockfish
// (playing Chess960) either way, and the mate it announces is one the
// interface sees too: each text, read back from the interface in either
// variant, makes the same mate. The king's move to its destination is the
// king's step where one has those squares (b1c1, no mate), and castling
// where none has (g1g1).
TEST(Xboard, CastlingOnAChess960BoardMeansTheMoveMade) {
    MoveOracle oracle;
    if (!oracle.start(true)) GTEST_SKIP() << "stockfish is not installed";
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-960-letters", "learn = off\n"));
    const std::vector<std::string> nothing;
    for (const bool fischerandom : {false, true}) {
        const std::string variant = fischerandom ? "variant fischerandom" : "variant normal";
        for (const CastlingMate& c : CASTLING_MATES) {
            const std::string what = std::string(c.fen) + " (" + variant + ")";
            const std::string position = std::string("position fen ") + c.fen;
            const std::vector<Step> set_up = {
                {"new", {}}, {variant, {}}, {"force", {}}, {std::string("setboard ") + c.fen, {}}};
            run_script(&xb, set_up);
            run_script(&xb, {{"sd 3", {}}});
            xb.p.send("go");
            const std::string move = xb.await_move(REPLY_MS);
            EXPECT_EQ(move, fischerandom ? c.san : c.castling) << what;
            EXPECT_EQ(xb.sync(), std::vector<std::string>{c.result}) << what;
            EXPECT_EQ(oracle.legal(position).count(c.castling), 1u) << what;
            EXPECT_TRUE(oracle.legal(position + " moves " + c.castling).empty()) << what;

            const struct {
                const char* text;
                bool castles;
            } readings[] = {{c.castling, true}, {c.san, true}, {c.king_to, c.king_to_castles}};
            for (const auto& r : readings) {
                run_script(&xb, set_up);
                EXPECT_EQ(xb.exchange(r.text), r.castles ? std::vector<std::string>{c.result} : nothing)
                    << what << ": " << r.text;
            }
        }
    }
    xb.p.send("quit");
    EXPECT_EQ(xb.p.wait_exit(REPLY_MS), 0);
    EXPECT_EQ(xb.p.err_text, "");
}

// The castling words an interface may send, O-O and O-O-O with letters O,
// zeros or small letters and a check or mate mark, are castling in both
// variants and for both sides (each position's castling mates, so the
// result shows the move made); castling that is not legal is an illegal
// move like any other, and a word of another shape an unknown command.
TEST(Xboard, CastlingWordsInBothVariants) {
    const struct {
        const char* variant;
        const char* fen;
        int wing;
        const char* result;
    } positions[] = {
        // clang-format off
        {"normal", "4rkr1/4p1p1/8/8/2B5/8/8/4K2R w K - 0 1", KINGSIDE, "1-0 {White mates}"},
        {"normal", "2rkr3/2p1p3/8/1B6/8/8/8/R3K3 w Q - 0 1", QUEENSIDE, "1-0 {White mates}"},
        {"normal", "4k2r/8/8/2b5/8/8/4P1P1/4RKR1 b k - 0 1", KINGSIDE, "0-1 {Black mates}"},
        {"normal", "r3k3/8/8/8/1b6/8/2P1P3/2RKR3 b q - 0 1", QUEENSIDE, "0-1 {Black mates}"},
        {"fischerandom", "4rkr1/4p1p1/8/8/2B5/8/8/6KR w K - 0 1", KINGSIDE, "1-0 {White mates}"},
        {"fischerandom", "2rkr3/2p1p3/8/1B6/8/8/8/RK6 w Q - 0 1", QUEENSIDE, "1-0 {White mates}"},
        {"fischerandom", "6kr/8/8/2b5/8/8/4P1P1/4RKR1 b k - 0 1", KINGSIDE, "0-1 {Black mates}"},
        {"fischerandom", "rk6/8/8/8/1b6/8/2P1P3/2RKR3 b q - 0 1", QUEENSIDE, "0-1 {Black mates}"},
        // clang-format on
    };
    const char* const kingside[] = {"O-O", "0-0", "o-o"};
    const char* const queenside[] = {"O-O-O", "0-0-0", "o-o-o"};
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-castling-words", "learn = off\n"));
    for (const auto& p : positions) {
        const std::vector<Step> set_up = {{"new", {}},
                                          {std::string("variant ") + p.variant, {}},
                                          {"force", {}},
                                          {std::string("setboard ") + p.fen, {}}};
        for (const char* word : p.wing == KINGSIDE ? kingside : queenside) {
            for (const char* mark : {"", "+", "#"}) {
                const std::string castling = std::string(word) + mark;
                run_script(&xb, set_up);
                EXPECT_EQ(xb.exchange(castling), std::vector<std::string>{p.result})
                    << p.variant << " " << p.fen << ": " << castling;
            }
        }
        // The other wing has no right, and the game over takes no move.
        run_script(&xb, set_up);
        for (const char* word : p.wing == KINGSIDE ? queenside : kingside) {
            const std::string castling = std::string(word) + "+";
            EXPECT_EQ(xb.exchange(castling), std::vector<std::string>{"Illegal move: " + castling})
                << p.variant << " " << p.fen;
        }
        EXPECT_EQ(xb.exchange(p.wing == KINGSIDE ? "0-0" : "0-0-0"), std::vector<std::string>{p.result});
        EXPECT_EQ(xb.exchange("o-o"), std::vector<std::string>{"Error (the game is over, move rejected)"});
    }
    for (const char* word : {"O-0", "0-O-0", "O-O-O-O", "O-O++", "O-O!", "OO", "o-O"}) {
        EXPECT_EQ(xb.exchange(word), std::vector<std::string>{std::string("Error (unknown command): ") + word});
    }
    xb.p.send("quit");
    EXPECT_EQ(xb.p.wait_exit(REPLY_MS), 0);
    EXPECT_EQ(xb.p.err_text, "");
}

// The game records of Chess960 games: the interface's castling O-O and
// O-O-O (or the king taking its own rook) is read for both sides, the move
// after it finds the rook on its castled square, and the record names the
// variant and the start position, also the standard array's. A game of
// standard chess after "new" has neither tag.
TEST(Xboard, Chess960GameRecordsNameTheVariant) {
    const std::string TAGS = "[Result \"1/2-1/2\"]\n[Variant \"Chess960\"]\n[SetUp \"1\"]\n";
    const struct {
        const char* fen;
        std::vector<std::string> moves;
        std::string record;   // from the Result tag to the end of the record
    } cases[] = {
        {"rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w KQkq - 0 1",
         {"O-O", "O-O-O", "f1e1", "d8e8"},
         TAGS + "[FEN \"rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1\"]\n\n1. O-O O-O-O\n2. Rfe1 Rde8 1/2-1/2"},
        {"rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1",
         {"b1a1", "b8h8", "d1e1", "f8e8"},
         TAGS + "[FEN \"rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1\"]\n\n1. O-O-O O-O\n2. Rde1 Rfe8 1/2-1/2"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         {"e2e4"},
         TAGS + "[FEN \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\"]\n\n1. e4 1/2-1/2"},
    };
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-960-pgn", "logfile = on\nlearn = off\n"));
    for (const auto& c : cases) {
        run_script(&xb,
                   {{"new", {}}, {"variant fischerandom", {}}, {"force", {}}, {std::string("setboard ") + c.fen, {}}});
        for (const std::string& m : c.moves) EXPECT_EQ(xb.exchange(m), std::vector<std::string>{}) << c.fen << " " << m;
        run_script(&xb, {{"result 1/2-1/2 {agreed}", {}}});
    }
    run_script(&xb, {{"new", {}}, {"force", {}}, {"e2e4", {}}, {"e7e5", {}}, {"result 1/2-1/2 {agreed}", {}}});
    xb.p.send("quit");
    EXPECT_EQ(xb.p.wait_exit(REPLY_MS), 0);
    EXPECT_EQ(xb.p.err_text, "");

    const std::string pgn = read_file(xb.dir + "/games.pgn");
    size_t at = 0;
    for (const auto& c : cases) {
        const size_t tags = pgn.find("[Result ", at);
        ASSERT_NE(tags, std::string::npos) << pgn;
        const size_t end = pgn.find("\n\n\n", tags);
        ASSERT_NE(end, std::string::npos) << pgn;
        EXPECT_EQ(pgn.substr(tags, end - tags), c.record) << c.fen;
        at = end;
    }
    EXPECT_EQ(pgn.substr(pgn.find("[Result ", at)), "[Result \"1/2-1/2\"]\n\n1. e4 e5 1/2-1/2\n\n\n") << pgn;
}

// "quit" and the end of input end the process at once, whatever it is doing.
TEST(Xboard, QuitAndEndOfInputEndTheProgram) {
    struct Case {
        const char* name;
        std::vector<const char*> setup;   // the last one starts the activity
        bool close_input;                 // end of input instead of "quit"
    };
    const Case cases[] = {
        {"quit while searching", {"new", "force", "st 30", "sd 40", "go"}, false},
        {"quit while analysing", {"new", "force", "analyze"}, false},
        {"end of input while idle", {"new", "force"}, true},
        {"end of input while searching (st 1 ends it)", {"new", "force", "st 1", "go"}, true},
        {"end of input while analysing", {"new", "force", "analyze"}, true},
    };
    for (const Case& c : cases) {
        Xboard xb;
        ASSERT_TRUE(xb.open("xb-quit"));
        for (const char* cmd : c.setup) xb.p.send(cmd);
        // An answer proves the activity runs (a search answers while polling).
        EXPECT_TRUE(xb.probe().empty()) << c.name;
        int64_t t0 = now_ms();
        if (c.close_input) {
            xb.p.close_input();
        } else {
            xb.p.send("quit");
        }
        const int limit_ms = engine_limit_ms(c.close_input ? 2000 : 1000);
        EXPECT_EQ(xb.p.wait_exit(limit_ms), 0) << c.name;
        EXPECT_LT(now_ms() - t0, limit_ms) << c.name;
    }
}

namespace {

// What an xboard session printed after its last line: the thinking lines,
// the engine's move ("" without one) and how long it took, the other lines,
// and, when its input was ended, the exit status and standard error.
struct XboardRun {
    std::vector<std::string> thinking;
    std::string move;
    int64_t move_ms = -1;
    std::vector<std::string> others;
    int exit_code = -1;
    int64_t exit_ms = -1;
    std::string err;
};

// Sends the lines, then ends the input and reads until the engine ends, or,
// with the input left open, reads up to the engine's move.
XboardRun run_xboard(const std::string& tag, const std::vector<std::string>& lines, bool close_input) {
    XboardRun out;
    Xboard xb;
    if (!xb.open(tag)) return out;
    for (const std::string& line : lines) xb.p.send(line);
    const int64_t sent = mono_ms();
    if (close_input) xb.p.close_input();
    std::string line;
    while (xb.p.read_line(&line, REPLY_MS)) {
        if (is_thinking_line(line)) {
            out.thinking.push_back(line);
        } else if (starts_with(line, "move ")) {
            out.move = line.substr(5);
            out.move_ms = mono_ms() - sent;
            if (!close_input) break;
        } else {
            out.others.push_back(line);
        }
    }
    if (close_input) {
        out.exit_code = xb.p.wait_exit(REPLY_MS);
        out.exit_ms = mono_ms() - sent;
    }
    xb.p.drain_stderr();
    out.err = xb.p.err_text;
    remove_temp_dir(xb.dir);
    return out;
}

// The thinking lines without their times: what a search to the same
// limits gives again on one thread, however long it takes.
std::vector<std::string> without_times(const std::vector<std::string>& thinking) {
    std::vector<std::string> out;
    for (const std::string& line : thinking) {
        std::vector<std::string> w = words(line);
        if (w.size() > 2) w.erase(w.begin() + 2);
        std::string kept;
        for (const std::string& word : w) kept += word + " ";
        out.push_back(kept);
    }
    return out;
}

}   // namespace

// The end of input during a search under xboard. The engine's own time per
// move and a depth of "sd" are spent as usual, exactly as with the input
// open, and the move is played; a search on the interface's clock ("st",
// "level" and "time") plays its move at once; an analysis stops at once
// without a move. Then the engine ends as at "quit".
TEST(Xboard, EndOfInputDuringASearch) {
    MoveOracle oracle;
    if (!oracle.start()) GTEST_SKIP() << "stockfish is not installed";
    const std::string FEN = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";
    const std::set<std::string>& legal = oracle.legal("position fen " + FEN);
    const int ANSWER_MS = sanitized() ? 8000 : 2000;
    enum { TO_ITS_END, AT_ONCE };
    struct Case {
        std::vector<std::string> setup;
        const char* start;   // "go" or "analyze"
        int kind;
    };
    const Case cases[] = {
        {{"sd 4"}, "go", TO_ITS_END},
        {{"st 60"}, "go", AT_ONCE},
        {{"level 40 60 0", "time 360000", "otim 360000"}, "go", AT_ONCE},
        {{"time 360000"}, "go", AT_ONCE},
        {{"sd 30", "st 60"}, "go", AT_ONCE},   // the clock counts, not the depth
        {{}, "analyze", AT_ONCE},
        {{"sd 30"}, "analyze", AT_ONCE},
        {{"st 60"}, "analyze", AT_ONCE},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = {"post", "setboard " + FEN};
        lines.insert(lines.end(), c.setup.begin(), c.setup.end());
        lines.push_back(c.start);
        lines.push_back("ping 7");   // carried out before the end
        std::string what;
        for (const std::string& l : lines) what += l + "; ";
        SCOPED_TRACE(what);
        const XboardRun run = run_xboard("xb-eof", lines, true);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_NE(std::find(run.others.begin(), run.others.end(), "pong 7"), run.others.end());
        for (const std::string& l : run.others) EXPECT_FALSE(starts_with(l, "Error")) << l;
        const bool game = std::string(c.start) == "go";
        if (!game) {
            EXPECT_EQ(run.move, "");
            EXPECT_LT(run.exit_ms, ANSWER_MS);
            continue;
        }
        EXPECT_EQ(legal.count(run.move), 1u) << run.move;
        if (c.kind == AT_ONCE) {
            EXPECT_LT(run.move_ms, ANSWER_MS);
        } else {
            const XboardRun open = run_xboard("xb-eof-open", lines, false);
            EXPECT_EQ(without_times(run.thinking), without_times(open.thinking));
            EXPECT_EQ(run.move, open.move);
            ASSERT_FALSE(run.thinking.empty());
            EXPECT_EQ(words(run.thinking.back())[0], "4");
        }
    }
}

// The end of input while the engine ponders on the opponent's time: the
// ponder search stops without a move and the engine ends.
TEST(XboardPonder, EndOfInputEndsPondering) {
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-ponder-eof"));
    run_script(&xb, {{"new", {}}, {"hard", {}}, {"post", {}}, {"st 1", {}}});
    xb.p.send("e2e4");
    ASSERT_FALSE(xb.await_move(REPLY_MS).empty());
    bool found = false;
    xb.p.wait_for("# pondering on ", REPLY_MS, &found);
    ASSERT_TRUE(found);
    // Thinking lines of the ponder search, which has no limit, show that it runs.
    std::string line;
    bool thinking = false;
    while (!thinking && xb.p.read_line(&line, REPLY_MS)) thinking = is_thinking_line(line);
    ASSERT_TRUE(thinking);
    const int64_t closed = mono_ms();
    xb.p.close_input();
    std::string rest;
    EXPECT_TRUE(xb.p.read_until_exit(&rest, REPLY_MS));
    EXPECT_EQ(xb.p.wait_exit(REPLY_MS), 0);
    EXPECT_LT(mono_ms() - closed, sanitized() ? 8000 : 2000);
    EXPECT_FALSE(contains(rest, "move ")) << rest;
    EXPECT_EQ(xb.p.err_text, "");
}

// ------------------------------------------------------------------------
// The bitbase loader against a stand-in library built for the test: it
// records what it is given and answers what the test asks for.

TEST(Egbb, LoadFailuresAreReportedWithoutTheSystemsText) {
    std::string dir = make_temp_dir("egbb-xb");
    std::string no_probe = make_temp_dir("egbb-noprobe");
    bool have_compiler = build_fake_egbb(dir) && build_fake_egbb(no_probe, false);
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-egbb"));
    run_script(&xb, {{"egtpath scorpio /nonexistent", {}}});
    if (have_compiler) {
        run_script(&xb, {
                            {"egtpath scorpio " + no_probe, {}},
                            {"egtpath scorpio " + dir, {}},
                            {"egtpath scorpio " + dir, {}},
                        });
    }
    xb.p.send("quit");
    EXPECT_EQ(xb.p.wait_exit(REPLY_MS), 0);
    std::string expected = "Can't load egbb library /nonexistent/egbbso64.so\n";
    // Loading the same directory again replaces the library without a word.
    if (have_compiler) expected += "Can't find bitbase probe function\n";
    EXPECT_EQ(xb.p.err_text, expected);
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(no_probe);
}

// ------------------------------------------------------------------------
// Pondering: "hard" makes the engine search the reply it expects after its
// move, on the opponent's time; the expected reply turns that search into
// the engine's own, any other line abandons it.

namespace {

// Waits for the "# pondering on M" line and returns M ("" on time-out).
std::string await_pondering(Xboard* xb) {
    bool found = false;
    const size_t seen = xb->p.lines.size();
    const std::string line = xb->p.wait_for("# pondering on ", REPLY_MS, &found);
    if (!found) {
        std::string since;
        for (size_t i = seen; i < xb->p.lines.size(); i++) since += xb->p.lines[i] + "\n";
        ADD_FAILURE() << "no pondering; the engine printed:\n" << since;
    }
    return found ? line.substr(std::string("# pondering on ").size()) : "";
}

// A legal move other than `avoid`.
std::string other_move(Replay* game, const std::string& avoid) {
    for (const std::string& m : legal_moves(&game->board)) {
        if (m != avoid) return m;
    }
    return "";
}

}   // namespace

TEST(XboardPonder, HitMissAndCommandsWhilePondering) {
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-ponder"));
    Replay game;
    run_script(&xb, {{"new", {}}, {"hard", {}}, {"post", {}}, {"st 1", {}}});
    ASSERT_TRUE(game.play("e2e4"));
    xb.p.send("e2e4");
    std::string reply = xb.await_move(REPLY_MS);
    ASSERT_TRUE(game.play(reply)) << reply;

    // Pondering: no move of its own, pings and hints answered at once, the
    // thinking lines go on.
    std::string expected = await_pondering(&xb);
    ASSERT_FALSE(expected.empty());
    std::vector<std::string> seen;
    EXPECT_EQ(xb.await_move(700, &seen), "");
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), is_thinking_line));
    EXPECT_EQ(xb.exchange("hint"), std::vector<std::string>{"Hint: " + game.san(expected)});
    EXPECT_EQ(xb.exchange("otim 5000"), std::vector<std::string>{});
    // A move that cannot be played gets its error and the ponder search goes on.
    EXPECT_EQ(xb.exchange("e2e5"), std::vector<std::string>{"Illegal move: e2e5"});

    // The hit: the search goes on as the engine's own, with one second from
    // now ("st 1").
    ASSERT_TRUE(game.play(expected));
    xb.p.send(expected);
    const int64_t hit = now_ms();
    std::vector<std::string> others;
    reply = xb.await_move(REPLY_MS, &others);
    EXPECT_LT(now_ms() - hit, 1000 + (sanitized() ? 2000 : 400));
    EXPECT_NE(std::find(others.begin(), others.end(), "# ponder hit"), others.end());
    ASSERT_TRUE(game.play(reply)) << reply;

    // A miss: the ponder search is abandoned and the move answered afresh.
    expected = await_pondering(&xb);
    ASSERT_FALSE(expected.empty());
    const std::string miss = other_move(&game, expected);
    ASSERT_TRUE(game.play(miss));
    xb.p.send(miss);
    others.clear();
    reply = xb.await_move(REPLY_MS, &others);
    EXPECT_EQ(std::find(others.begin(), others.end(), "# ponder hit"), others.end());
    ASSERT_TRUE(game.play(reply)) << reply;

    // "force" abandons pondering without a move; the game goes on in force
    // mode and "go" brings the engine back.
    ASSERT_FALSE(await_pondering(&xb).empty());
    EXPECT_EQ(xb.exchange("force"), std::vector<std::string>{});
    EXPECT_EQ(xb.await_move(500), "");
}

TEST(XboardPonder, EasyNewAndQuitEndPondering) {
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-easy"));
    run_script(&xb, {{"new", {}}, {"hard", {}}, {"st 1", {}}});
    Replay game;
    ASSERT_TRUE(game.play("d2d4"));
    xb.p.send("d2d4");
    std::string reply = xb.await_move(REPLY_MS);
    ASSERT_TRUE(game.play(reply)) << reply;
    ASSERT_FALSE(await_pondering(&xb).empty());
    // "easy" stops the ponder search at once; the next move is searched as
    // usual and no pondering follows it.
    EXPECT_EQ(xb.exchange("easy"), std::vector<std::string>{});
    const std::string mine = game.first_legal_move();
    ASSERT_TRUE(game.play(mine));
    xb.p.send(mine);
    std::vector<std::string> others;
    reply = xb.await_move(REPLY_MS, &others);
    ASSERT_TRUE(game.play(reply)) << reply;
    EXPECT_EQ(xb.sync(), std::vector<std::string>{});
    for (const std::string& l : others) EXPECT_EQ(l.find("# pondering"), std::string::npos) << l;

    // "new" while pondering: a new game, no move.
    run_script(&xb, {{"hard", {}}});
    xb.p.send("e2e4");
    ASSERT_FALSE(xb.await_move(REPLY_MS).empty());
    ASSERT_FALSE(await_pondering(&xb).empty());
    EXPECT_EQ(xb.exchange("new"), std::vector<std::string>{});
    EXPECT_EQ(xb.await_move(300), "");
    // In the new game the engine plays Black again and ponders after its move.
    xb.p.send("e2e4");
    ASSERT_FALSE(xb.await_move(REPLY_MS).empty());
    ASSERT_FALSE(await_pondering(&xb).empty());
    xb.p.send("quit");
    EXPECT_EQ(xb.p.wait_exit(REPLY_MS), 0);
}

namespace {

// What the engine is doing when the lines of a ping case arrive.
enum PingState { PING_IDLE, PING_FORCE, PING_THINKING, PING_PONDERING, PING_ANALYSING };

// A middlegame out of any book: the engine's own move is a search.
const char PING_FEN[] = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N2N2/PP2BPPP/R2QKB1R w KQ - 0 9";

// Brings the engine into `state`; the game the test follows in `game`, the
// reply a ponder search expects in `pondered`. False (with a failure) when
// it does not get there.
bool enter_ping_state(Xboard* xb, PingState state, Replay* game, std::string* pondered) {
    const std::string st = "st " + std::to_string(engine_limit_ms(2000) / 1000);
    switch (state) {
    case PING_IDLE: run_script(xb, {{"new", {}}}); return true;
    case PING_FORCE: run_script(xb, {{"new", {}}, {"force", {}}, {"e2e4", {}}}); return true;
    case PING_THINKING:
        run_script(xb, {{"new", {}}, {"force", {}}, {st, {}}, {std::string("setboard ") + PING_FEN, {}}});
        *game = Replay(PING_FEN);
        xb->p.send("go");
        // Answered by the running search, which the game loop starts first.
        return xb->probe().empty();
    case PING_PONDERING: {
        run_script(xb, {{"new", {}}, {"hard", {}}, {"st 1", {}}});
        *game = Replay();
        game->play("e2e4");
        xb->p.send("e2e4");
        const std::string reply = xb->await_move(REPLY_MS);
        if (!game->play(reply)) return false;
        *pondered = await_pondering(xb);
        return !pondered->empty();
    }
    case PING_ANALYSING: {
        run_script(xb, {{"new", {}}, {"force", {}}, {"post", {}}});
        xb->p.send("analyze");
        // Deep enough that an analysis started again would show it.
        std::string line;
        while (xb->p.read_line(&line, REPLY_MS)) {
            if (is_thinking_line(line) && parse_thinking(line).depth >= 5) return true;
        }
        ADD_FAILURE() << "no analysis";
        return false;
    }
    }
    return false;
}

}   // namespace

// "ping N" is answered once every command before it is done: at once while
// the engine waits, ponders or analyses (which goes on), after its move
// while it thinks on its own; several in their order. The lines printed
// after the case's lines, thinking left out, up to the last pong: "move"
// stands for the engine's move, which must be legal.
TEST(XboardPing, AnsweredOnceTheCommandsBeforeAreDone) {
    struct Case {
        const char* name;
        PingState state;
        std::vector<std::string> lines;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"idle", PING_IDLE, {"ping 1"}, {"pong 1"}},
        {"force mode, in a row", PING_FORCE, {"ping 1", "ping 2", "ping 3"}, {"pong 1", "pong 2", "pong 3"}},
        {"thinking: ? then ping", PING_THINKING, {"?", "ping 1"}, {"move", "pong 1"}},
        {"thinking: ping alone waits for the move", PING_THINKING, {"ping 1"}, {"move", "pong 1"}},
        {"thinking: pings in a row, then ?",
         PING_THINKING,
         {"ping 1", "ping 2", "ping 3", "?"},
         {"move", "pong 1", "pong 2", "pong 3"}},
        {"thinking: a ping, then a command carried out at once",
         PING_THINKING,
         {"ping 1", "e2e5", "?"},
         {"Illegal move: e2e5", "move", "pong 1"}},
        {"thinking: force, new, ping", PING_THINKING, {"force", "new", "ping 1"}, {"pong 1"}},
        {"pondering", PING_PONDERING, {"ping 1", "ping 2"}, {"pong 1", "pong 2"}},
        {"analysing", PING_ANALYSING, {"ping 1", "ping 2"}, {"pong 1", "pong 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Xboard xb;
        ASSERT_TRUE(xb.open("xb-ping-order"));
        Replay game;
        std::string pondered;
        ASSERT_TRUE(enter_ping_state(&xb, c.state, &game, &pondered));
        for (const std::string& line : c.lines) xb.p.send(line);
        std::vector<std::string> seen;
        int deepest_after = 0;
        std::string line;
        while (seen.size() < c.expected.size() && xb.p.read_line(&line, REPLY_MS * 2)) {
            if (is_thinking_line(line)) continue;
            if (line.rfind("move ", 0) == 0) {
                EXPECT_TRUE(game.play(line.substr(5))) << "illegal: " << line;
                line = "move";
            }
            seen.push_back(line);
        }
        EXPECT_EQ(seen, c.expected);
        // Nothing else follows: no move of a search that should have gone,
        // or a second pong.
        EXPECT_EQ(xb.probe(), std::vector<std::string>{});

        if (c.state == PING_THINKING && c.lines.back() == "ping 1" && c.lines.front() == "force") {
            // The new game is set up: the engine plays Black in it.
            Replay fresh;
            ASSERT_TRUE(fresh.play("e2e4"));
            xb.p.send("e2e4");
            EXPECT_TRUE(fresh.play(xb.await_move(REPLY_MS)));
        }
        if (c.state == PING_PONDERING) {
            // The ponder search went on: the hit is taken up and the engine moves.
            ASSERT_TRUE(game.play(pondered));
            xb.p.send(pondered);
            std::vector<std::string> others;
            EXPECT_TRUE(game.play(xb.await_move(REPLY_MS, &others)));
            EXPECT_NE(std::find(others.begin(), others.end(), "# ponder hit"), others.end());
        }
        if (c.state == PING_ANALYSING) {
            // The analysis went on where it was, not from the start.
            while (xb.p.read_line(&line, REPLY_MS)) {
                if (!is_thinking_line(line)) continue;
                deepest_after = parse_thinking(line).depth;
                break;
            }
            EXPECT_GE(deepest_after, 5);
            run_script(&xb, {{"exit", {}}});
        }
        xb.p.send("quit");
        EXPECT_EQ(xb.p.wait_exit(REPLY_MS), 0);
        EXPECT_EQ(xb.p.err_text, "");
    }
}

// An analysis that has ended on its own (at its "sd" depth) waits on after a
// command that changes nothing it shows, and starts again after one that
// changes its position.
TEST(XboardPing, FinishedAnalysisWaitsOnAfterAPing) {
    Xboard xb;
    ASSERT_TRUE(xb.open("xb-ping-analysis"));
    run_script(&xb, {{"new", {}}, {"force", {}}, {"post", {}}, {"sd 3", {}}});
    xb.p.send("analyze");
    // Waits for the last depth's line; the thinking lines before it.
    auto await_depth = [&](int depth) {
        std::string line;
        while (xb.p.read_line(&line, REPLY_MS)) {
            if (is_thinking_line(line) && parse_thinking(line).depth == depth) return true;
        }
        return false;
    };
    ASSERT_TRUE(await_depth(3));
    for (const char* command : {"ping 100", ".", "hint", "bk", "e2e5", "random", "hard", "easy"}) {
        xb.p.send(command);
        for (const std::string& line : xb.p.lines_before_pong(&xb.pings, REPLY_MS)) {
            EXPECT_FALSE(is_thinking_line(line)) << "analysis started again after " << command << ": " << line;
        }
    }
    // A move changes the position: the analysis starts again on it.
    xb.p.send("e2e4");
    EXPECT_TRUE(await_depth(3));
    run_script(&xb, {{"exit", {}}});
    xb.p.send("quit");
    EXPECT_EQ(xb.p.wait_exit(REPLY_MS), 0);
}

// "st" fixes the time of every move: a clock sent beside it ("time", which
// xboard sends before each move) may cut a move short but never lengthens
// it, on the engine's own move and after a ponder hit alike.
TEST(XboardClock, StKeepsItsTimeWhateverTheClockSays) {
    // "st 1" plans 800 ms; 30 s on the clock alone would plan 7.5 s.
    const int64_t bound_ms = sanitized() ? 6000 : 3000;
    struct Case {
        const char* name;
        const char* st;
        const char* time;
        bool ponder;   // timed from the ponder hit instead of from "go"
    };
    const Case cases[] = {
        // clang-format off
        {"own move", "st 1", "time 30000", false},
        {"ponder hit", "st 1", "time 30000", true},
        {"a clock shorter than st", "st 30", "time 150", false},
        // clang-format on
    };
    for (const Case& c : cases) {
        Xboard xb;
        ASSERT_TRUE(xb.open("xb-st-clock"));
        Replay game;
        int64_t t0 = 0;
        if (c.ponder) {
            run_script(&xb, {{"new", {}}, {"hard", {}}, {c.st, {}}});
            ASSERT_TRUE(game.play("e2e4"));
            xb.p.send("e2e4");
            const std::string reply = xb.await_move(REPLY_MS);
            ASSERT_TRUE(game.play(reply)) << c.name << ": " << reply;
            const std::string expected = await_pondering(&xb);
            ASSERT_FALSE(expected.empty()) << c.name;
            // What xboard sends before the opponent's move, answered while pondering.
            run_script(&xb, {{c.time, {}}, {"otim 30000", {}}});
            ASSERT_TRUE(game.play(expected));
            t0 = now_ms();
            xb.p.send(expected);
        } else {
            run_script(&xb, {{"new", {}}, {"force", {}}, {c.st, {}}, {c.time, {}}, {"otim 30000", {}}});
            t0 = now_ms();
            xb.p.send("go");
        }
        const std::string move = xb.await_move(REPLY_MS);
        EXPECT_LT(now_ms() - t0, bound_ms) << c.name;
        EXPECT_TRUE(game.play(move)) << c.name << ": '" << move << "'";
        xb.p.send("quit");
        EXPECT_EQ(xb.p.wait_exit(REPLY_MS), 0) << c.name;
    }
}
