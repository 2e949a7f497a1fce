// The bitbase library built over the Gaviota tablebases: on its own (loaded
// with dlopen and called as the engine calls it), against the tablebase
// library called directly, through the engine's loader and probe, and
// through the built binary under the xboard protocol.
#include <gtest/gtest.h>

#ifdef TOVRIK_EGBB_DIR

#include <dlfcn.h>
#include <gtb-probe.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "board/makemove.h"
#include "board/movegen.h"
#include "egbb/egbb.h"
#include "egbb/egbb_library.h"
#include "support/engine_process.h"
#include "support/helpers.h"
#include "base/settings.h"
#include "base/util.h"
#include "notation/notation.h"
#include "search/hash.h"
#include "search/root.h"
#include "search/search_thread.h"
#include "support/test_tables.h"

namespace {

const int REPLY_MS = engine_limit_ms(20000);   // generous for the sanitizers, scaled for memcheck
const int WIN = 1000;                          // the library's value of a mate in 0 plies
const int SCORE_BAND = 5000;                   // the engine moves bitbase wins beyond this

const std::string LIBRARY = std::string(TOVRIK_EGBB_DIR) + EGBB_LIBRARY_FILE;

// The built library, loaded as the engine loads it.
struct Library {
    void* handle = nullptr;
    EgbbLoadFunction load = nullptr;
    EgbbProbeFunction probe = nullptr;

    Library() {
        handle = dlopen(LIBRARY.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return;
        load = (EgbbLoadFunction)dlsym(handle, EGBB_LOAD_NAME);
        probe = (EgbbProbeFunction)dlsym(handle, EGBB_PROBE_NAME);
    }
    ~Library() {
        if (handle != nullptr) dlclose(handle);
    }
};

// The probe's arguments read straight from a FEN: side, kings, three slots
// (White's men first, each side's in the order a1, b1 .. h8).
struct Args {
    int v[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
};

Args args_from_fen(const std::string& fen) {
    const std::string codes = " KQRBNPkqrbnp";   // index: the library's piece code
    int at[64];
    for (int& a : at) a = 0;
    int rank = 7, file = 0;
    size_t i = 0;
    for (; i < fen.size() && fen[i] != ' '; i++) {
        char c = fen[i];
        if (c == '/') {
            rank--;
            file = 0;
        } else if (c >= '1' && c <= '8') {
            file += c - '0';
        } else {
            at[8 * rank + file++] = (int)codes.find(c);
        }
    }
    Args a;
    a.v[0] = fen.substr(i + 1, 1) == "b" ? 1 : 0;
    int slot = 3;
    for (int white = 1; white >= 0; white--) {
        for (int sq = 0; sq < 64; sq++) {
            int code = at[sq];
            if (code == 0 || (code < EGBB_BKING) != (white == 1)) continue;
            if (code == EGBB_WKING) a.v[1] = sq;
            else if (code == EGBB_BKING) a.v[2] = sq;
            else {
                a.v[slot] = code;
                a.v[slot + 1] = sq;
                slot += 2;
            }
        }
    }
    return a;
}

int call(const Library& lib, const Args& a) {
    const int* v = a.v;
    return lib.probe(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
}

// The tablebase library's own answer, called directly: true with the
// result and the plies to mate when it knows the position.
bool gaviota(const Args& a, unsigned* info, unsigned* plies) {
    unsigned wsq[5], bsq[5];
    unsigned char wpc[5], bpc[5];
    int nw = 0, nb = 0;
    wsq[nw] = (unsigned)a.v[1];
    wpc[nw++] = tb_KING;
    bsq[nb] = (unsigned)a.v[2];
    bpc[nb++] = tb_KING;
    // The library's codes by type: queen 2 .. pawn 6; Gaviota's pawn 1 .. queen 5.
    for (int s = 3; s < 9; s += 2) {
        int code = a.v[s];
        if (code == 0) continue;
        bool white = code < EGBB_BKING;
        int type = (int)tb_QUEEN + EGBB_WQUEEN - (white ? code : code - EGBB_BLACK_OFFSET);
        if (white) {
            wsq[nw] = (unsigned)a.v[s + 1];
            wpc[nw++] = (unsigned char)type;
        } else {
            bsq[nb] = (unsigned)a.v[s + 1];
            bpc[nb++] = (unsigned char)type;
        }
    }
    wsq[nw] = bsq[nb] = tb_NOSQUARE;
    wpc[nw] = bpc[nb] = tb_NOPIECE;
    return tb_probe_hard((unsigned)a.v[0], tb_NOSQUARE, tb_NOCASTLE, wsq, bsq, wpc, bpc, info, plies) != 0;
}

// The value the library must give for the tablebase library's answer.
int expected_value(const Args& a) {
    unsigned info = tb_UNKNOWN, plies = 0;
    if (!gaviota(a, &info, &plies)) return EGBB_UNKNOWN;
    if (info == tb_DRAW) return 0;
    if (info != tb_WMATE && info != tb_BMATE) return EGBB_UNKNOWN;
    bool mover_wins = (info == tb_WMATE) == (a.v[0] == 0);
    return mover_wins ? WIN - (int)plies : (int)plies - WIN;
}

// Loads the library in a fresh temporary directory (so that only Debian's
// three-piece files are found) with a 4 MB cache.
void load_three_piece(const Library& lib, const std::string& dir) {
    lib.load((dir + "/").c_str(), 4 << 20, EGBB_4MEN);
}

}   // namespace

TEST(EgbbLibrary, ExportsTheTwoFunctionsAndAnswersSpotPositions) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << LIBRARY;
    ASSERT_NE(lib.load, nullptr);
    ASSERT_NE(lib.probe, nullptr);
    std::string dir = make_temp_dir("egbb-spot");
    load_three_piece(lib, dir);

    enum Expect { DRAW, WINS, LOSES, UNKNOWN };
    struct Case {
        const char* fen;
        Expect expect;
        int value;   // exact value when not 0
    };
    const Case cases[] = {
        // King and rook, king and queen against king: won for the side with the piece.
        // clang-format off
        {"8/8/8/4k3/8/8/8/R3K3 w - - 0 1", WINS, 0},
        {"8/8/8/4k3/8/8/8/R3K3 b - - 0 1", LOSES, 0},
        {"8/8/8/3k4/8/8/8/3QK3 b - - 0 1", LOSES, 0},
        {"3qk3/8/8/8/8/8/8/4K3 b - - 0 1", WINS, 0},
        // clang-format on
        // Mate next move, and mated already: the nearest mates.
        // clang-format off
        {"7k/8/6K1/8/8/8/8/R7 w - - 0 1", WINS, WIN - 1},
        {"R6k/8/6K1/8/8/8/8/8 b - - 0 1", LOSES, -WIN},
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", DRAW, 0},   // stalemate
        // clang-format on
        // A rook's pawn with the defending king in front of it is a draw.
        // clang-format off
        {"k7/8/8/8/8/8/P7/K7 w - - 0 1", DRAW, 0},
        {"7k/8/8/8/8/8/7P/7K b - - 0 1", DRAW, 0},
        {"8/8/8/8/k7/8/p7/K7 w - - 0 1", DRAW, 0},
        // clang-format on
        // A pawn one step from promotion with its king beside it wins.
        // clang-format off
        {"8/4PK2/8/8/8/8/8/k7 w - - 0 1", WINS, 0},
        {"8/4PK2/8/8/8/8/8/k7 b - - 0 1", LOSES, 0},
        {"K7/8/8/8/8/8/3kp3/8 b - - 0 1", WINS, 0},
        // clang-format on
        // Minor pieces alone cannot mate; bare kings need no table.
        // clang-format off
        {"8/8/8/4k3/8/8/8/2B1K3 w - - 0 1", DRAW, 0},
        {"8/8/8/4k3/8/8/8/1N2K3 b - - 0 1", DRAW, 0},
        {"8/8/8/4k3/8/8/8/4K3 w - - 0 1", DRAW, 0},
        // clang-format on
        // Four and five men with only three-man files present.
        // clang-format off
        {"8/8/8/4k3/8/8/4p3/R3K3 w - - 0 1", UNKNOWN, 0},
        {"8/8/8/4k3/8/8/8/R2QK2r w - - 0 1", UNKNOWN, 0},
        // clang-format on
        // Positions that cannot arise: the side not to move in check, kings
        // side by side, a pawn on the last rank.
        // clang-format off
        {"R3k3/8/8/8/8/8/8/4K3 w - - 0 1", UNKNOWN, 0},
        {"8/8/8/3Kk3/8/8/8/R7 w - - 0 1", UNKNOWN, 0},
        {"P3k3/8/8/8/8/8/8/4K3 w - - 0 1", UNKNOWN, 0},
        {"4k3/8/8/8/8/8/8/p3K3 b - - 0 1", UNKNOWN, 0},
        // clang-format on
    };
    for (const Case& c : cases) {
        Args a = args_from_fen(c.fen);
        int r = call(lib, a);
        switch (c.expect) {
        case DRAW: EXPECT_EQ(r, 0) << c.fen; break;
        case WINS: EXPECT_TRUE(r > 0 && r <= WIN - 1) << c.fen << ": " << r; break;
        case LOSES: EXPECT_TRUE(r < 0 && r >= -WIN) << c.fen << ": " << r; break;
        case UNKNOWN: EXPECT_EQ(r, EGBB_UNKNOWN) << c.fen; break;
        }
        if (c.value != 0) {
            EXPECT_EQ(r, c.value) << c.fen;
        }
        // The plies to mate are the tablebase library's own.
        if (c.expect == WINS || c.expect == LOSES) {
            EXPECT_EQ(r, expected_value(a)) << c.fen;
        }
    }

    // Arguments outside the encoding.
    const Args good = args_from_fen("8/8/8/4k3/8/8/8/R3K3 w - - 0 1");
    struct Bad {
        const char* what;
        int index, value;
    };
    const Bad bad[] = {
        // clang-format off
        {"side 2", 0, 2},           {"side -1", 0, -1},          {"king off the board", 1, 64},
        {"negative square", 2, -1}, {"kings on one square", 2, 4}, {"king code in a slot", 3, EGBB_WKING},
        {"code 13", 3, 13},         {"code -3", 3, -3},          {"piece off the board", 4, 99},
        {"piece on a king", 4, 60},
        // clang-format on
    };
    for (const Bad& b : bad) {
        Args a = good;
        a.v[b.index] = b.value;
        EXPECT_EQ(call(lib, a), EGBB_UNKNOWN) << b.what;
    }
    Args two = good;
    two.v[5] = EGBB_BROOK;
    two.v[6] = 0;   // a second man on the rook's square
    EXPECT_EQ(call(lib, two), EGBB_UNKNOWN) << "two men on one square";
    // Empty slots may come anywhere: the rook in the last slot.
    Args last = good;
    std::swap(last.v[3], last.v[7]);
    std::swap(last.v[4], last.v[8]);
    EXPECT_EQ(call(lib, last), call(lib, good));
    std::filesystem::remove_all(dir);
}

// Random three-man positions: impossible ones get the unknown answer, every
// other one exactly the tablebase library's answer, and the engine's own
// probe (its square and piece encoding, its score conversion) agrees.
TEST(EgbbLibrary, RandomThreeManPositionsMatchTheTablebases) {
    Library lib;
    ASSERT_NE(lib.probe, nullptr) << LIBRARY;
    std::string dir = make_temp_dir("egbb-random");
    load_three_piece(lib, dir);
    init_test_tables();
    Settings saved = settings;
    copy_string(settings.egbb_dir, TOVRIK_EGBB_DIR, TEXT_SIZE);
    settings.egbb_load_type = EGBB_4MEN;
    testing::internal::CaptureStderr();
    ASSERT_EQ(load_egbb(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    const char pieces[] = "QRBNPqrbnp";
    std::mt19937 rng(20261222);
    int legal = 0, wins = 0, losses = 0, draws = 0;
    for (int n = 0; n < 600; n++) {
        // Placement in FEN order, from a8 along each rank.
        std::string cells(64, '.');
        int wk = rng() % 64, bk, x;
        do bk = rng() % 64;
        while (bk == wk);
        do x = rng() % 64;
        while (x == wk || x == bk);
        cells[wk] = 'K';
        cells[bk] = 'k';
        cells[x] = pieces[rng() % 10];
        std::string fen;
        for (int r = 0; r < 8; r++) {
            int empty = 0;
            for (int f = 0; f < 8; f++) {
                char c = cells[8 * r + f];
                if (c == '.') {
                    empty++;
                    continue;
                }
                if (empty) fen += std::to_string(empty);
                empty = 0;
                fen += c;
            }
            if (empty) fen += std::to_string(empty);
            if (r < 7) fen += '/';
        }
        fen += rng() % 2 ? " b - - 0 1" : " w - - 0 1";

        // Whether the position can arise, by the engine's own rules.
        Board board;
        bool possible = fen_to_board(&board, fen.c_str()) == 0;
        int fr = wk / 8, ff = wk % 8, gr = bk / 8, gf = bk % 8;
        if (std::abs(fr - gr) <= 1 && std::abs(ff - gf) <= 1) possible = false;
        char p = cells[x];
        if ((p == 'P' || p == 'p') && (x < 8 || x >= 56)) possible = false;
        if (possible) {
            int other = board.side ^ 1;
            possible = (attack_map(&board, board.side) & bit(board.king_sq[other])) == 0;
        }

        Args a = args_from_fen(fen);
        int r = call(lib, a);
        EXPECT_EQ(call(lib, a), r) << "asked again: " << fen;
        if (!possible) {
            EXPECT_EQ(r, EGBB_UNKNOWN) << fen;
            continue;
        }
        legal++;
        int want = expected_value(a);
        ASSERT_NE(want, EGBB_UNKNOWN) << fen;
        EXPECT_EQ(r, want) << fen;
        wins += r > 0;
        losses += r < 0;
        draws += r == 0;
        int score = 0;
        const int ply = 3;
        ASSERT_TRUE(probe_egbb(&board, ply, &score)) << fen;
        int engine = r > 0 ? r - ply + SCORE_BAND : r < 0 ? r + ply - SCORE_BAND : 0;
        EXPECT_EQ(score, engine) << fen;
    }
    // The sample covers every kind of answer.
    EXPECT_GT(legal, 300);
    EXPECT_GT(wins, 20);
    EXPECT_GT(losses, 20);
    EXPECT_GT(draws, 20);
    unload_egbb();
    settings = saved;
    std::filesystem::remove_all(dir);
}

// Loading again (as a second "egtpath" does after an unload) and with a
// zero cache keeps the answers.
TEST(EgbbLibrary, ReloadingKeepsTheAnswers) {
    Library lib;
    ASSERT_NE(lib.probe, nullptr) << LIBRARY;
    std::string dir = make_temp_dir("egbb-reload");
    const Args krk = args_from_fen("8/8/8/4k3/8/8/8/R3K3 w - - 0 1");
    load_three_piece(lib, dir);
    int first = call(lib, krk);
    EXPECT_GT(first, 0);
    lib.load("/nonexistent/", 0, EGBB_5MEN);
    EXPECT_EQ(call(lib, krk), first);
    lib.load(nullptr, 1 << 20, EGBB_NONE);
    EXPECT_EQ(call(lib, krk), first);
    std::filesystem::remove_all(dir);
}

// Search threads probe at once, each from another place in one list of
// positions, from an empty cache on: every thread gets the answers of a
// single thread. (The tablebase library itself answered wrongly now and
// then under threads; the thread sanitizer checks that the cache of
// answers is shared without a race.)
TEST(ParallelEgbbLibrary, ThreadsGetTheAnswersOfOneThread) {
    Library lib;
    ASSERT_NE(lib.probe, nullptr) << LIBRARY;
    std::string dir = make_temp_dir("egbb-threads");
    // Kings and one man spread over the board, either side to move; some
    // cannot arise and are unknown.
    const int codes[] = {EGBB_WQUEEN, EGBB_WROOK, EGBB_WPAWN, EGBB_BQUEEN, EGBB_BROOK, EGBB_BPAWN};
    std::vector<Args> positions;
    for (int i = 0; i < 300; i++) {
        Args a;
        a.v[0] = i % 2;
        a.v[1] = (7 * i) % 64;
        a.v[2] = (13 * i + 27) % 64;
        a.v[3] = codes[i % 6];
        a.v[4] = (29 * i + 5) % 64;
        positions.push_back(a);
    }
    load_three_piece(lib, dir);
    std::vector<int> want;
    for (const Args& a : positions) want.push_back(call(lib, a));
    const int THREADS = 4, ROUNDS = sanitized() ? 4 : 20;
    std::atomic<int> wrong{0};
    for (int round = 0; round < ROUNDS; round++) {
        load_three_piece(lib, dir);   // empties the caches
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; t++) {
            threads.emplace_back([&, t] {
                for (size_t i = 0; i < positions.size(); i++) {
                    const size_t k = (i + 75 * t) % positions.size();
                    if (call(lib, positions[k]) != want[k]) wrong++;
                }
            });
        }
        for (std::thread& t : threads) t.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    std::filesystem::remove_all(dir);
}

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

namespace {

// Answers beyond the range, down to the ends of a 32-bit value (where the
// score band added would overflow), and the unknown answer itself.
const std::vector<int> OUT_OF_RANGE = {24744,  -24744,         25001,          -31000,  99998,  EGBB_UNKNOWN,
                                       -99999, INT_MAX - 4999, INT_MIN + 4999, INT_MAX, INT_MIN};

// A directory holding the test library and its answers.
std::string fake_library_dir(const std::string& tag, const std::vector<int>& answers) {
    const std::string dir = make_temp_dir(tag);
    std::filesystem::create_symlink(TOVRIK_FAKE_EGBB, dir + "/" + EGBB_LIBRARY_FILE);
    std::string text;
    for (int a : answers) text += std::to_string(a) + "\n";
    write_file(dir + "/answers", text);
    return dir;
}

}   // namespace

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

// The bitbase hits a search counts: each probe the library answers, on
// every search thread, and none that it answers as unknown. The test
// library counts the probes it was asked; answering all of them, every
// other one or none, the search counts exactly those hits, on one thread
// and on four.
TEST(ParallelEgbbSearch, HitsCountTheProbesThatAnswered) {
    init_test_tables();
    hash_init(DEFAULT_HASH_MB);
    struct Case {
        std::vector<int> answers;
        int threads;
    };
    const Case cases[] = {
        {{0}, 1}, {{0, EGBB_UNKNOWN}, 1}, {{EGBB_UNKNOWN}, 1}, {{0}, 4}, {{0, EGBB_UNKNOWN}, 4}, {OUT_OF_RANGE, 4},
    };
    const int saved_threads = settings.search_threads;
    const int saved_type = settings.egbb_load_type;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.answers.size()) + " answers, " + std::to_string(c.threads) + " threads");
        const std::string dir = fake_library_dir("egbb-hits", c.answers);
        copy_string(settings.egbb_dir, (dir + "/").c_str(), TEXT_SIZE);
        settings.egbb_load_type = EGBB_4MEN;
        settings.search_threads = c.threads;
        ASSERT_EQ(load_egbb(), 1);
        // The engine's handle to the library, whose probe count the test reads.
        void* handle = dlopen((dir + "/" + EGBB_LIBRARY_FILE).c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        const auto probes = reinterpret_cast<unsigned (*)()>(dlsym(handle, "egbb_fake_probes"));
        ASSERT_NE(probes, nullptr);

        auto thread = std::make_unique<SearchThread>();
        init_search_data(&thread->sd);
        Board root;
        ASSERT_EQ(fen_to_board(&root, KRK), 0);
        SearchLimits limits;
        limits.depth = DEPTH;
        SearchResult result;
        hash_clear();
        search_position(thread.get(), &root, &limits, nullptr, &result);
        const uint64_t asked = probes();
        EXPECT_GT(asked, 100u);
        const uint64_t known = c.answers == std::vector<int>{0}                 ? asked
                               : c.answers == std::vector<int>{0, EGBB_UNKNOWN} ? (asked + 1) / 2
                                                                                : 0;
        EXPECT_EQ(result.counts.tb_hits, known);

        stop_search_threads();
        dlclose(handle);
        unload_egbb();
        remove_temp_dir(dir);
    }
    settings.search_threads = saved_threads;
    settings.egbb_load_type = saved_type;
    settings.egbb_dir[0] = '\0';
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
            ASSERT_GE(infos.size(), 8u) << fen;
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
                if (!c.hits) EXPECT_EQ(hits, 0);
                before = hits;
            }
            if (c.hits) EXPECT_GT(before, 0) << fen;
        }
        p.send("quit");
        EXPECT_EQ(p.wait_exit(REPLY_MS), 0);
        EXPECT_EQ(p.err_text, "");
        remove_temp_dir(dir);
    }
    remove_temp_dir(fake);
}

#endif   // TOVRIK_EGBB_DIR
