// The bitbase library built over the Gaviota tablebases: on its own (loaded
// with dlopen and called as the engine calls it), against the tablebase
// library called directly, and through the engine's loader and probe.
#include <gtest/gtest.h>

#ifdef TOVRIK_EGBB_DIR

#include <dlfcn.h>
#include <gtb-probe.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "board/makemove.h"
#include "board/movegen.h"
#include "egbb/egbb.h"
#include "egbb/egbb_library.h"
#include "support/helpers.h"
#include "base/settings.h"
#include "base/util.h"
#include "notation/notation.h"
#include "support/test_tables.h"

namespace {

const int WIN = 1000;          // the library's value of a mate in 0 plies
const int SCORE_BAND = 5000;   // the engine moves bitbase wins beyond this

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

#endif   // TOVRIK_EGBB_DIR
