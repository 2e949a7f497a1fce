// Protocol stress under UCI: thousands of random lines, valid and invalid
// positions, searches of every kind, "stop", "ponderhit", options and junk,
// sent while the engine searches, ponders and idles. Each line is followed by
// "isready"; the test knows the position of every search, so that stockfish,
// as an independent move generator, can judge each "bestmove" and its
// "ponder" move. Checked: every "isready" is answered with "readyok" in
// order; every search ends with one legal "bestmove"; a line that ends a
// search gets its "bestmove" first; "quit" ends the program at once. Also
// the search-thread pool resized thousands of times around searches.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/helpers.h"
#include "support/move_oracle.h"

namespace {

const char START[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const int REPLY_MS = engine_limit_ms(20000);

std::string word(const std::string& line, int n) {
    return blank_word(line, n);
}

struct Position {
    std::string fen = START;
    std::vector<std::string> moves;
};

const char* const FENS[] = {
    START,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "4k3/1P6/8/8/8/8/6p1/4K3 w - - 0 1",
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
    "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",   // stalemate: no move to play
    "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1",   // mate
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "8/8/8/3k4/8/8/8/R3K2R w KQ - 98 80",
    "4k3/8/8/8/8/8/4P3/R3K3 w - - 120 700",
};
const char* const EXECUTE_LINES[] = {"debug on", "debug off", "register later", "foo", "xyzzy 1 2", "  ", "ponderhit"};
// Lines that end a search (its bestmove goes out first) and change nothing.
const char* const OTHER_LINES[] = {
    // clang-format off
    "setoption name Ponder value true", "setoption name Ponder value false", "setoption name Clear Hash",
    "setoption name Move Overhead value 10", "setoption name Nonsense value 1", "setoption", "ucinewgame",
    "setoption name UCI_ShowWDL value true", "setoption name UCI_ShowWDL value false",
    "position", "position nowhere", "position fen garbage",
    // clang-format on
};

struct UciStress {
    EngineProcess engine;
    MoveOracle oracle;
    std::mt19937 rng;
    std::string dir;
    Position current;    // the last position the engine was given
    Position searched;   // the position of the running search
    bool searching = false;
    int readies = 0;
    int lines_sent = 0, searches = 0, bestmoves = 0, ended_by_a_line = 0, lines_while_searching = 0;
    int ponders = 0, no_move = 0;
    std::string all_output;
    std::string all_input;   // for the failure messages
    static std::string tail(const std::string& s) { return s.substr(s.size() > 1500 ? s.size() - 1500 : 0); }

    explicit UciStress(unsigned seed) : rng(seed) {}
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    std::string random_square() {
        std::string s;
        s += (char)('a' + pick(8));
        s += (char)('1' + pick(8));
        return s;
    }

    // A position line: a FEN and a walk of legal moves, sometimes with a
    // wrong move somewhere in it.
    std::string position_line() {
        Position p;
        p.fen = FENS[pick(sizeof FENS / sizeof *FENS)];
        std::string line = p.fen == START && pick(2) ? "position startpos" : "position fen " + p.fen;
        const int n = pick(12);
        if (n > 0) line += " moves";
        for (int i = 0; i < n; i++) {
            const auto& legal = oracle.legal(p.fen, p.moves);
            std::string m;
            if (legal.empty() || pick(15) == 0) {
                m = random_square() + random_square();
            } else {
                auto it = legal.begin();
                std::advance(it, pick((int)legal.size()));
                m = *it;
            }
            line += " " + m;
            p.moves.push_back(m);
        }
        return line;
    }

    std::string go_line() {
        switch (pick(10)) {
        case 9: return pick(2) ? "go depth 0" : "go nodes 0";
        case 0: return "go depth " + std::to_string(1 + pick(6));
        case 1: return "go movetime " + std::to_string(20 + pick(200));
        case 2: return "go nodes " + std::to_string(1000 + pick(40000));
        case 3:
            return "go wtime " + std::to_string(pick(3000)) + " btime " + std::to_string(pick(3000)) +
                   " winc 10 binc 10";
        case 4: return "go wtime 100 btime 100 movestogo 1";
        case 5: return "go infinite";
        case 6: return "go ponder wtime 2000 btime 2000";
        case 7: return "go";
        default: return "go depth 3 searchmoves " + random_square() + random_square();
        }
    }

    std::string next_line() {
        const int r = pick(100);
        if (searching && r < 45) return EXECUTE_LINES[pick(sizeof EXECUTE_LINES / sizeof *EXECUTE_LINES)];
        if (searching && r < 60) return "stop";
        if (r < 25) return position_line();
        if (r < 50) return go_line();
        if (r < 58) return "stop";
        if (r < 65) return "ponderhit";
        if (r < 80) return OTHER_LINES[pick(sizeof OTHER_LINES / sizeof *OTHER_LINES)];
        if (r < 85) return "isready";
        if (r < 95) return EXECUTE_LINES[pick(sizeof EXECUTE_LINES / sizeof *EXECUTE_LINES)];
        std::string junk;
        for (;;) {
            junk.clear();
            const int n = 1 + pick(40);
            for (int i = 0; i < n; i++) junk += (char)(' ' + pick(95));
            const std::string w = word(junk, 0);
            if (w != "quit" && w != "xboard") return junk;
        }
    }

    // Lines carried out at once while a search goes on; every other line
    // ends it first.
    static bool executes_at_once(const std::string& line) {
        static const std::set<std::string> known = {"uci",  "isready",   "setoption", "ucinewgame", "position", "go",
                                                    "stop", "ponderhit", "quit",      "register",   "debug"};
        const std::string w = word(line, 0);
        return w == "isready" || w == "ponderhit" || w == "debug" || w == "register" || w == "uci" || !known.count(w);
    }

    // The engine's rules for "position": a rejected FEN keeps the position,
    // the move list stops at its first illegal move.
    void apply_position(const std::string& line) {
        const std::string kind = word(line, 1);
        Position p;
        std::vector<std::string> words;
        for (int i = 2; !word(line, i).empty(); i++) words.push_back(word(line, i));
        size_t k = 0;
        if (kind == "startpos") {
            p.fen = START;
        } else if (kind == "fen") {
            std::string fen;
            for (; k < words.size() && words[k] != "moves"; k++) fen += (fen.empty() ? "" : " ") + words[k];
            bool known = false;
            for (const char* f : FENS) known |= fen == f;
            if (!known) return;   // only the FENs above are valid ones
            p.fen = fen;
        } else {
            return;
        }
        if (k < words.size() && words[k] == "moves") {
            for (k++; k < words.size(); k++) {
                if (!oracle.legal(p.fen, p.moves).count(words[k])) break;
                p.moves.push_back(words[k]);
            }
        }
        current = p;
    }

    void bestmove(const std::string& line) {
        ASSERT_TRUE(searching) << "bestmove without a search: " << line;
        const std::string mv = word(line, 1);
        const auto& legal = oracle.legal(searched.fen, searched.moves);
        if (legal.empty()) {
            EXPECT_EQ(mv, "0000") << line;
            no_move++;
        } else {
            ASSERT_TRUE(legal.count(mv)) << "illegal bestmove " << mv << " in " << searched.fen << " moves "
                                         << ::testing::PrintToString(searched.moves) << "\nthe last input:\n"
                                         << tail(all_input) << "the last output:\n"
                                         << tail(all_output);
            if (word(line, 2) == "ponder") {
                std::vector<std::string> after = searched.moves;
                after.push_back(mv);
                ASSERT_TRUE(oracle.legal(searched.fen, after).count(word(line, 3)))
                    << "illegal ponder move in " << line;
                ponders++;
            }
        }
        searching = false;
        bestmoves++;
    }

    void step(const std::string& line) {
        const bool was_searching = searching;
        if (searching) lines_while_searching++;
        engine.send(line);
        engine.send("isready");
        all_input += line + "\nisready\n";
        lines_sent += 2;
        readies++;
        // A line "isready" of its own gets its own readyok first.
        int wanted = word(line, 0) == "isready" ? 2 : 1;
        std::vector<std::string> out;
        std::string l;
        for (;;) {
            ASSERT_TRUE(engine.read_line(&l, REPLY_MS)) << "no readyok after " << line;
            all_output += l + "\n";
            if (l == "readyok" && --wanted == 0) break;
            if (l != "readyok") out.push_back(l);
        }
        size_t i = 0;
        if (was_searching && !executes_at_once(line)) {
            // The search ends before the line is carried out.
            while (i < out.size() && out[i].rfind("bestmove ", 0) != 0) i++;
            ASSERT_LT(i, out.size()) << "no bestmove before \"" << line << "\" was carried out";
            bestmove(out[i]);
            if (::testing::Test::HasFatalFailure()) return;
            ended_by_a_line++;
            i++;
        }
        const std::string w = word(line, 0);
        if (w == "position") {
            apply_position(line);
        } else if (w == "ucinewgame") {
            current = Position();   // a new game starts from the start position
        } else if (w == "go") {
            searching = true;
            searched = current;
            searches++;
        }
        for (; i < out.size(); i++) {
            if (out[i].rfind("bestmove ", 0) == 0) {
                bestmove(out[i]);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
};

TEST(UciStress, RandomLinesDuringSearchPonderAndIdle) {
    const unsigned seed = stress_seed();
    const int steps = sanitized() ? 2000 : 4000;

    UciStress st(seed);
    ASSERT_TRUE(st.oracle.start()) << "stockfish is needed as the independent move generator";
    st.dir = make_temp_dir("stress-uci");
    ASSERT_TRUE(st.engine.start(st.dir));
    st.engine.send("uci");
    bool ok = false;
    st.engine.wait_for("uciok", REPLY_MS, &ok);
    ASSERT_TRUE(ok);
    for (int n = 0; n < steps && !::testing::Test::HasFatalFailure(); n++) st.step(st.next_line());
    if (::testing::Test::HasFatalFailure()) return;
    // A search still running ends with its bestmove on "stop".
    if (st.searching) st.step("stop");
    EXPECT_FALSE(st.searching);

    const int64_t ms = expect_clean_quit(&st.engine, &st.all_output);
    std::printf(
        "uci stress: seed %u, %d lines sent (%d while searching), %d isready answered in order, "
        "%d searches, %d bestmoves (%d with a ponder move, %d without a move), %d searches ended "
        "by a line, quit in %lld ms\n",
        seed, st.lines_sent, st.lines_while_searching, st.readies, st.searches, st.bestmoves, st.ponders, st.no_move,
        st.ended_by_a_line, (long long)ms);
    std::error_code ec;
    std::filesystem::remove_all(st.dir, ec);
}

// The search-thread pool rebuilt thousands of times: "setoption name
// Threads" between searches of depth 1, and around "go infinite" (where the
// option ends the search first) with "isready" answered during the search
// and "stop" ending it; at last "quit" in the middle of a search on eight
// threads. Every search ends with one legal bestmove within the time limit
// (a helper counted in the wrong round once left the main thread waiting
// for ever), and the program ends at once.
struct PoolResizer {
    EngineProcess engine;
    std::mt19937 rng{20260119};
    std::set<std::string> legal;   // in the start position
    int bestmoves = 0;
    int threads = 1;

    // Another number of threads each time, from `least` to 8, so that every
    // next search rebuilds the pool (with 1 it has no helpers).
    std::string set_threads(int least) {
        int n;
        do n = std::uniform_int_distribution<int>(least, 8)(rng);
        while (n == threads);
        threads = n;
        return "setoption name Threads value " + std::to_string(threads);
    }

    // Reads up to the next line that begins with `what`: a bestmove among
    // the lines skipped fails the test unless `what` is a bestmove.
    void expect(const std::string& what, const std::string& after) {
        std::string l;
        for (;;) {
            if (!engine.read_line(&l, REPLY_MS)) {
                engine.drain_stderr();
                FAIL() << "no " << what << " after " << after << "\n" << engine.err_text;
            }
            const bool best = l.rfind("bestmove ", 0) == 0;
            if (best) {
                ASSERT_EQ(what, "bestmove") << "a bestmove before " << what << " after " << after;
                ASSERT_TRUE(legal.count(word(l, 1))) << l;
                bestmoves++;
            }
            if (l.rfind(what, 0) == 0) return;
        }
    }
};

TEST(ParallelUciStress, ThreadPoolResizedBetweenAndAroundSearches) {
    // Many helpers make the fault likelier: each starts its thread while
    // the others run.
    const int between = sanitized() ? 100 : 2000;
    const int many = 4;
    const int around = sanitized() ? 15 : 150;
    PoolResizer st;
    MoveOracle oracle;
    ASSERT_TRUE(oracle.start()) << "stockfish is needed as the independent move generator";
    st.legal = oracle.legal(START, {});
    const std::string dir = make_temp_dir("stress-pool");
    ASSERT_TRUE(st.engine.start(dir));
    st.engine.send("uci");
    ASSERT_NO_FATAL_FAILURE(st.expect("uciok", "uci"));
    st.engine.send("position startpos");
    for (int n = 0; n < between; n++) {
        const std::string option = st.set_threads(many);
        st.engine.send(option);
        st.engine.send("go depth 1");
        ASSERT_NO_FATAL_FAILURE(st.expect("bestmove", option + " and go depth 1, round " + std::to_string(n)));
    }
    for (int n = 0; n < around; n++) {
        const std::string round = ", round " + std::to_string(n);
        st.engine.send("go infinite");
        const std::string option = st.set_threads(1);
        st.engine.send(option);   // ends the search, then resizes
        ASSERT_NO_FATAL_FAILURE(st.expect("bestmove", "go infinite and " + option + round));
        st.engine.send("go infinite");
        st.engine.send("isready");
        ASSERT_NO_FATAL_FAILURE(st.expect("readyok", "isready during go infinite" + round));
        st.engine.send("stop");
        ASSERT_NO_FATAL_FAILURE(st.expect("bestmove", "stop" + round));
    }
    EXPECT_EQ(st.bestmoves, between + 2 * around);
    st.engine.send("setoption name Threads value 8");
    st.engine.send("go infinite");
    st.engine.send("isready");
    ASSERT_NO_FATAL_FAILURE(st.expect("readyok", "isready during go infinite on 8 threads"));
    st.engine.send("quit");
    EXPECT_EQ(st.engine.wait_exit(sanitized() ? 5000 : 1000), 0) << "no clean exit after quit";
    st.engine.drain_stderr();
    EXPECT_EQ(st.engine.err_text, "");
    remove_temp_dir(dir);
}

}   // namespace
