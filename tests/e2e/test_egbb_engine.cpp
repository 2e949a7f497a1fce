// The bitbase library through the built binary under the xboard protocol:
// announced wins and draws, load failures, "egtpath", the configuration, and
// answers outside the range of a bitbase value.
#include <gtest/gtest.h>

#ifdef TOVRIK_EGBB_DIR

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/util.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "egbb/egbb.h"
#include "notation/notation.h"
#include "support/egbb_fake_dir.h"
#include "support/engine_process.h"
#include "support/helpers.h"
#include "support/test_tables.h"

namespace {

const int REPLY_MS = engine_limit_ms(20000);   // generous for the sanitizers, scaled for memcheck
const int WIN = 1000;                          // the library's value of a mate in 0 plies
const int SCORE_BAND = 5000;                   // the engine moves bitbase wins beyond this

}   // namespace

// ------------------------------------------------------------------------
// Through the built binary, as an interface drives it.

namespace {

bool is_thinking_line(const std::string& line, int* score) {
    static const std::regex thinking(R"(^\d+ (-?\d+) \d+ \d+( .*)?$)");
    std::smatch m;
    if (!std::regex_match(line, m, thinking)) return false;
    *score = std::stoi(m[1]);
    return true;
}

struct Engine {
    EngineProcess p;
    std::string dir;
    int pings = 0;

    bool open(const std::string& tag, const std::string& config = "") {
        dir = engine_dir(tag, config);
        return p.start(dir) && p.start_xboard(REPLY_MS);
    }
    // Waits until every command sent so far has been handled.
    bool sync() {
        std::string pong = "pong " + std::to_string(++pings);
        p.send("ping " + std::to_string(pings));
        bool found = false;
        p.wait_for(pong, REPLY_MS, &found);
        return found;
    }
    // Searches the position to a fixed depth; the scores of the thinking
    // lines, from the side to move's view ("" move on time-out), and in
    // *lines the thinking lines without their times. The search has ten
    // minutes, so that only the depth ends it however slow the build (the
    // engine's own default of two seconds a move cut it short under
    // memcheck on a busy machine); `default_clock` keeps that default.
    std::vector<int> think(const std::string& fen, int depth, std::string* move,
                           std::vector<std::string>* lines = nullptr, bool default_clock = false) {
        static const std::regex untimed(R"(^(\d+ -?\d+) \d+ (.*)$)");
        p.send("force");
        p.send("setboard " + fen);
        p.send("post");
        if (!default_clock) p.send("st 600");
        p.send("sd " + std::to_string(depth));
        p.send("go");
        std::vector<int> scores;
        std::string line;
        move->clear();
        int64_t deadline = now_ms() + REPLY_MS;
        while (now_ms() < deadline && p.read_line(&line, (int)(deadline - now_ms()))) {
            int score = 0;
            if (is_thinking_line(line, &score)) {
                scores.push_back(score);
                if (lines != nullptr) lines->push_back(std::regex_replace(line, untimed, "$1 $2"));
            }
            if (line.rfind("move ", 0) == 0) {
                *move = line.substr(5);
                break;
            }
        }
        return scores;
    }
    // Ends the engine; its exit code.
    int quit() {
        p.send("quit");
        int code = p.wait_exit(REPLY_MS);
        std::filesystem::remove_all(dir);
        return code;
    }
};

// A library compiled for the test that lacks the function named `missing`
// (with "" it has both, and its probe calls every position a draw); false
// without a compiler.
bool build_partial_library(const std::string& dir, const char* missing) {
    std::string src = dir + "/partial.cpp";
    std::string text = "extern \"C\" {\n";
    if (std::string(missing) != EGBB_LOAD_NAME) text += "void load_egbb_5men(const char*, int, int) {}\n";
    if (std::string(missing) != EGBB_PROBE_NAME) {
        text += "int probe_egbb_5men(int, int, int, int, int, int, int, int, int) { return 0; }\n";
    }
    text += "}\n";
    write_file(src, text);
    std::string cmd = "c++ -shared -fPIC -o " + dir + "/" + EGBB_LIBRARY_FILE + " " + src + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

const char KRK[] = "8/8/8/4k3/8/8/8/R3K3 w - - 0 1";
const char KPK_WON[] = "8/8/1k6/8/8/4K3/4P3/8 w - - 0 1";
const char KPK_DRAWN[] = "k7/8/8/8/8/8/P7/K7 w - - 0 1";
const int DEPTH = 6;

}   // namespace

// With the library loaded a won ending shows a bitbase score in every
// thinking line and a drawn one scores 0; the moves played are legal.
TEST(EgbbEngine, AnnouncesBitbaseWinsAndDraws) {
    Engine e;
    ASSERT_TRUE(e.open("egbb-think"));
    e.p.send(std::string("egtpath scorpio ") + TOVRIK_EGBB_DIR);
    ASSERT_TRUE(e.sync());
    init_test_tables();
    struct Case {
        const char* fen;
        bool won;
    };
    for (const Case& c : {Case{KRK, true}, Case{KPK_WON, true}, Case{KPK_DRAWN, false}}) {
        std::string move;
        std::vector<int> scores = e.think(c.fen, DEPTH, &move);
        ASSERT_EQ(scores.size(), (size_t)(DEPTH - 1)) << c.fen;   // depths 2 .. DEPTH
        for (int s : scores) {
            if (c.won) {
                EXPECT_GT(s, SCORE_BAND) << c.fen;
                EXPECT_LT(s, SCORE_BAND + WIN) << c.fen;
            } else {
                EXPECT_EQ(s, 0) << c.fen;
            }
        }
        Board board;
        ASSERT_EQ(fen_to_board(&board, c.fen), 0);
        Move m = str_to_move(&board, move.c_str());
        EXPECT_TRUE(m != NULLMOVE && m != MOVE_ERROR) << c.fen << ": " << move;
    }
    EXPECT_EQ(e.quit(), 0);
    EXPECT_EQ(e.p.err_text, "");
}

// Every failed load is reported with its message and the path it tried,
// and the engine plays on without bitbases; loading the same directory
// again replaces the library silently.
TEST(EgbbEngine, LoadFailuresAreReportedAndTheEngineGoesOn) {
    std::string no_load = make_temp_dir("egbb-noload");
    std::string no_probe = make_temp_dir("egbb-noprobe");
    ASSERT_TRUE(build_partial_library(no_load, EGBB_LOAD_NAME)) << "no C++ compiler";
    ASSERT_TRUE(build_partial_library(no_probe, EGBB_PROBE_NAME)) << "no C++ compiler";
    std::string empty = make_temp_dir("egbb-empty");
    Engine e;
    ASSERT_TRUE(e.open("egbb-fail"));
    std::string expected;
    struct Failure {
        std::string dir, message;
    };
    const Failure failures[] = {
        {empty, "Can't load egbb library " + empty + "/" + EGBB_LIBRARY_FILE},
        {"/nonexistent/egbb/", "Can't load egbb library /nonexistent/egbb/egbbso64.so"},
        {no_load, "Can't find bitbase load function"},
        {no_probe, "Can't find bitbase probe function"},
    };
    for (const Failure& f : failures) {
        e.p.send("egtpath scorpio " + f.dir);
        std::string move;
        std::vector<int> scores = e.think(KRK, 4, &move);
        EXPECT_NE(move, "") << f.dir;
        ASSERT_FALSE(scores.empty());
        EXPECT_LT(scores.back(), SCORE_BAND) << "no bitbases after: " << f.message;
        expected += f.message + "\n";
        e.p.drain_stderr();
        EXPECT_EQ(e.p.err_text, expected);
    }
    // The real library loads after the failures, and again in its own place.
    e.p.send(std::string("egtpath scorpio ") + TOVRIK_EGBB_DIR);
    e.p.send(std::string("egtpath scorpio ") + TOVRIK_EGBB_DIR);
    std::string move;
    std::vector<int> scores = e.think(KRK, 4, &move);
    ASSERT_FALSE(scores.empty());
    EXPECT_GT(scores.back(), SCORE_BAND);
    EXPECT_EQ(e.quit(), 0);
    EXPECT_EQ(e.p.err_text, expected);
    EXPECT_STREQ(game_ending_word(e.p.err_text), "") << e.p.err_text;
    for (const std::string& d : {no_load, no_probe, empty}) std::filesystem::remove_all(d);
}

// A second "egtpath" with another directory replaces the library loaded
// from the first (as the UCI option EgbbPath does), whichever was first:
// the stand-in library there calls the won ending a draw, the real one
// finds the win again.
TEST(EgbbEngine, EgtpathSwitchesDirectories) {
    std::string draws = make_temp_dir("egbb-draws");
    ASSERT_TRUE(build_partial_library(draws, "")) << "no C++ compiler";
    Engine e;
    ASSERT_TRUE(e.open("egbb-switch"));
    struct Step {
        std::string dir;
        bool won;
    };
    const Step steps[] = {{TOVRIK_EGBB_DIR, true}, {draws, false}, {TOVRIK_EGBB_DIR, true}};
    for (const Step& s : steps) {
        e.p.send("egtpath scorpio " + s.dir);
        std::string move;
        std::vector<int> scores = e.think(KRK, 4, &move);
        EXPECT_NE(move, "") << s.dir;
        ASSERT_FALSE(scores.empty()) << s.dir;
        if (s.won) {
            EXPECT_GT(scores.back(), SCORE_BAND) << s.dir;
        } else {
            EXPECT_EQ(scores.back(), 0) << s.dir;
        }
    }
    EXPECT_EQ(e.quit(), 0);
    EXPECT_EQ(e.p.err_text, "");
    std::filesystem::remove_all(draws);
}

// The configuration file loads the library at start-up and the report
// names the load type; a wrong directory only disables the bitbases.
TEST(EgbbEngine, ConfigurationLoadsTheLibraryAtStartUp) {
    struct Case {
        std::string config;
        std::vector<std::string> report;   // in this order
        std::string errors;
    };
    const std::string lib = TOVRIK_EGBB_DIR;
    const Case cases[] = {
        {"egbb_path = " + lib + "\negbb_load_type = 4men\n", {"5-men egbbs disabled", "Egbb load type: 4-men"}, ""},
        {"egbb_path = " + lib + "\negbb_load_type = 5men\negbb_5men = on\negbb_cache = 1\n",
         {"5-men egbbs enabled (if available)", "Egbb load type: 5-men"},
         ""},
        {"egbb_path = /nonexistent\negbb_load_type = smart\n",
         {"Endgame bitbases disabled"},
         "Can't load egbb library /nonexistent/egbbso64.so\n"},
    };
    for (const Case& c : cases) {
        Engine e;
        std::string dir = make_temp_dir("egbb-conf");
        write_file(dir + "/tovrik.conf", c.config);
        ASSERT_TRUE(e.p.start(dir));
        e.dir = dir;
        for (const std::string& line : c.report) {
            bool found = false;
            e.p.wait_for(line, REPLY_MS, &found);
            EXPECT_TRUE(found) << line << " for\n" << c.config;
        }
        e.p.send("xboard");
        e.p.send("protover 2");
        std::string move;
        std::vector<int> scores = e.think(KRK, 4, &move);
        ASSERT_FALSE(scores.empty());
        EXPECT_EQ(scores.back() > SCORE_BAND, c.errors.empty()) << c.config;
        EXPECT_EQ(e.quit(), 0);
        EXPECT_EQ(e.p.err_text, c.errors) << c.config;
    }
}

// ------------------------------------------------------------------------
// A library whose answers lie outside the range: the test library answers
// the values listed in the file "answers" beside it, in turn.

// A library that answers only beyond its range leaves the search as it is
// without bitbases, node for node; with four threads too every thread takes
// the answers for unknown (they once ended the search on an assertion, or
// came back as mate scores).
TEST(EgbbEngine, AnswersOutsideTheRangeLeaveTheSearchAsWithoutBitbases) {
    init_test_tables();
    const std::string fake = fake_library_dir("egbb-fake", OUT_OF_RANGE);
    for (const char* fen : {KRK, KPK_WON, "8/8/8/3k4/8/8/2p5/R3K2Q w - - 0 1"}) {
        SCOPED_TRACE(fen);
        Engine plain, with_fake;
        ASSERT_TRUE(plain.open("egbb-plain"));
        ASSERT_TRUE(with_fake.open("egbb-with-fake"));
        with_fake.p.send("egtpath scorpio " + fake);
        ASSERT_TRUE(with_fake.sync());
        std::string plain_move, fake_move;
        std::vector<std::string> want, got;
        plain.think(fen, DEPTH, &plain_move, &want);
        with_fake.think(fen, DEPTH, &fake_move, &got);
        EXPECT_EQ(want.size(), (size_t)(DEPTH - 1));
        EXPECT_EQ(got, want);
        EXPECT_EQ(fake_move, plain_move);
        EXPECT_EQ(plain.quit(), 0);
        EXPECT_EQ(with_fake.quit(), 0);
        EXPECT_EQ(with_fake.p.err_text, "");
    }
    Engine threads;
    ASSERT_TRUE(threads.open("egbb-fake-threads", "search_threads = 4\n"));
    threads.p.send("egtpath scorpio " + fake);
    std::string move;
    const std::vector<int> scores = threads.think(KRK, DEPTH + 2, &move, nullptr, true);
    EXPECT_FALSE(scores.empty());
    for (int s : scores) EXPECT_LT(std::abs(s), SCORE_BAND);
    Board board;
    ASSERT_EQ(fen_to_board(&board, KRK), 0);
    const Move m = str_to_move(&board, move.c_str());
    EXPECT_TRUE(m != NULLMOVE && m != MOVE_ERROR) << move;
    EXPECT_EQ(threads.quit(), 0);
    EXPECT_EQ(threads.p.err_text, "");
    remove_temp_dir(fake);
}

namespace {

// The "info" lines with a score of a UCI search of `go` on `fen`.
std::vector<std::string> uci_scored_infos(EngineProcess* p, const std::string& fen, const std::string& go) {
    p->send("position fen " + fen);
    p->send(go);
    std::vector<std::string> infos;
    std::string line;
    while (p->read_line(&line, REPLY_MS)) {
        if (line.rfind("bestmove", 0) == 0) return infos;
        if (line.rfind("info ", 0) == 0 && line.find(" score ") != std::string::npos) infos.push_back(line);
    }
    ADD_FAILURE() << "no bestmove";
    return infos;
}

// The number after `key` in an info line, -1 when absent.
int64_t info_number(const std::string& info, const std::string& key) {
    const std::vector<std::string> w = words(info);
    for (size_t i = 0; i + 1 < w.size(); i++) {
        if (w[i] == key) return std::stoll(w[i + 1]);
    }
    return -1;
}

}   // namespace

// UCI's info lines give "tbhits N" while the bitbases are loaded, the
// probes that answered in the whole search so far: never more than the
// nodes, never fewer than before in the same search, some in a small
// ending with the real library (on four threads too), none with a library
// that answers every probe as unknown; without bitbases the field is
// absent.
TEST(EgbbEngine, UciInfoLinesGiveTheBitbaseHits) {
    const std::string fake = fake_library_dir("egbb-uci-fake", OUT_OF_RANGE);
    struct Case {
        const char* what;
        std::string egbb_path;   // "" no bitbases
        int threads;
        bool hits;   // some probes answered
    };
    const Case cases[] = {
        {"no bitbases", "", 1, false},
        {"the library", TOVRIK_EGBB_DIR, 1, true},
        {"the library on four threads", TOVRIK_EGBB_DIR, 4, true},
        {"a library that knows nothing", fake, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineProcess p;
        const std::string dir = engine_dir("egbb-uci", "search_threads = " + std::to_string(c.threads) + "\n");
        ASSERT_TRUE(p.start(dir));
        p.send("uci");
        bool found = false;
        p.wait_for("uciok", REPLY_MS, &found);
        ASSERT_TRUE(found);
        if (!c.egbb_path.empty()) {
            p.send("setoption name EgbbPath value " + c.egbb_path);
            p.wait_for("info string Bitbases loaded from", REPLY_MS, &found);
            ASSERT_TRUE(found);
        }
        for (const char* fen : {KRK, KPK_WON}) {
            const std::vector<std::string> infos = uci_scored_infos(&p, fen, "go depth 8");
            // One thread shows every depth; on several, a helper that
            // finishes the depth first ends the search, and the main thread
            // may not have shown every depth before it.
            ASSERT_GE(infos.size(), c.threads == 1 ? 8u : 1u) << fen;
            int64_t before = 0;
            for (const std::string& info : infos) {
                SCOPED_TRACE(info);
                const int64_t hits = info_number(info, "tbhits");
                if (c.egbb_path.empty()) {
                    EXPECT_EQ(hits, -1);
                    continue;
                }
                EXPECT_GE(hits, before);
                EXPECT_LE(hits, info_number(info, "nodes"));
                if (!c.hits) {
                    EXPECT_EQ(hits, 0);
                }
                before = hits;
            }
            if (c.hits) {
                EXPECT_GT(before, 0) << fen;
            }
        }
        p.send("quit");
        EXPECT_EQ(p.wait_exit(REPLY_MS), 0);
        EXPECT_EQ(p.err_text, "");
        remove_temp_dir(dir);
    }
    remove_temp_dir(fake);
}

#endif   // TOVRIK_EGBB_DIR
