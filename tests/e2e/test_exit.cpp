// How the engine ends with search threads alive, and the logs on a full
// disk: "quit" and the end of input during a search on several threads end
// the engine cleanly. A log that cannot be written (a symbolic link to
// /dev/full) is reported once, in the protocol's own form too, and switched
// off, while the game, its record and the book's learning go on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/util.h"
#include "search/root.h"
#include "search/threads.h"
#include "support/book_files.h"
#include "support/engine_process.h"
#include "support/helpers.h"
#include "support/move_oracle.h"

namespace {

const int REPLY_MS = 20000;   // generous: the suite also runs under sanitizers

// The time an engine may take to end once told to (or once its input ends).
int end_ms() {
    return sanitized() ? 10000 : 3000;
}

}   // namespace

// --- the engine through pipes ----------------------------------------------------------

namespace {

const char FULL_DISK_NOTE[] = ": the disk is full; logging to it is switched off";

// The report of a log that cannot be written, as standard error has it.
std::string full_disk_report(const std::string& log) {
    return "Can't write to file " + log + FULL_DISK_NOTE;
}

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) n++;
    return n;
}

int lines_with(const std::vector<std::string>& lines, const std::string& part) {
    int n = 0;
    for (const std::string& l : lines) n += contains(l, part) ? 1 : 0;
    return n;
}

// One engine in a scratch directory with logging on.
struct Engine {
    TempDir dir{"exit"};
    EngineProcess p;
    int pings = 0;

    bool start() {
        write_file(dir.file("tovrik.conf"), "logfile = on\n");
        return p.start(dir.path);
    }
    // The log `name` becomes a link to a full disk.
    void fill_disk_under(const std::string& name) {
        std::filesystem::remove(dir.file(name));
        ASSERT_EQ(symlink("/dev/full", dir.file(name).c_str()), 0);
    }
    bool start_uci() {
        if (!start()) return false;
        p.send("uci");
        bool found = false;
        p.wait_for("uciok", REPLY_MS, &found);
        return found;
    }
    bool start_xboard() { return start() && p.start_xboard(REPLY_MS); }
    // The lines before "readyok".
    std::vector<std::string> uci_sync() {
        p.send("isready");
        std::vector<std::string> out;
        std::string line;
        while (p.read_line(&line, REPLY_MS)) {
            if (line == "readyok") return out;
            out.push_back(line);
        }
        out.push_back("<no readyok>");
        return out;
    }
    std::vector<std::string> xboard_sync() { return p.lines_before_pong(&pings, REPLY_MS); }
    // The move of the next "bestmove", "" without one.
    std::string bestmove() {
        bool found = false;
        const std::string line = p.wait_for("bestmove ", REPLY_MS, &found);
        const std::vector<std::string> w = words(line);
        return found && w.size() >= 2 ? w[1] : "";
    }
    // True once the search has shown its third iteration: the thinking line
    // of depth 3 ("info depth 3 ...", or xboard's "3 12 0 345 e4 ...").
    bool searching(bool uci) {
        std::string line;
        while (p.read_line(&line, REPLY_MS)) {
            const std::vector<std::string> w = words(line);
            if (uci ? w.size() > 2 && w[0] == "info" && w[1] == "depth" && w[2] == "3" : w.size() > 4 && w[0] == "3") {
                return true;
            }
        }
        return false;
    }
    // Ends the engine by "quit" or by the end of its input; its exit code
    // within the limit, -1 when it did not end.
    int end(bool by_quit) {
        if (by_quit) p.send("quit");
        else p.close_input();
        return p.wait_exit(end_ms());
    }
    // Everything the engine printed on both outputs so far.
    std::string everything() {
        p.drain_stderr();
        std::string all = p.err_text;
        for (const std::string& l : p.lines) all += l + "\n";
        return all;
    }
};

// "position startpos moves ..." for the moves so far.
std::string uci_position(const std::vector<std::string>& moves) {
    std::string pos = "position startpos";
    if (!moves.empty()) pos += " moves";
    for (const std::string& m : moves) pos += " " + m;
    return pos;
}

}   // namespace

// The error log turns into a full disk in the middle of a game on 2 and 4
// threads, between two searches (the helper threads wait for the next),
// and an unrelated error is logged: the engine says once that the log is
// off (standard error, and "info string" or "telluser"), and the game goes
// on with legal moves. (It used to end there with exit code 1, or hang for
// ever with threads.)
TEST(ParallelExit, ErrorLogOnAFullDiskMidGame) {
    MoveOracle oracle;
    if (!oracle.start()) GTEST_SKIP() << "stockfish is not installed";
    for (bool uci : {true, false}) {
        for (int threads : {2, 4}) {
            const std::string what = std::string(uci ? "uci" : "xboard") + ", threads " + std::to_string(threads);
            SCOPED_TRACE(what);
            Engine e;
            std::vector<std::string> moves = {"e2e4"};
            const std::string bad_dir =
                uci ? "setoption name EgbbPath value /nonexistent" : "egtpath scorpio /nonexistent";
            const std::string shown = (uci ? "info string " : "telluser ") + full_disk_report("errlog.txt");
            // A move of the engine's in the game so far, checked legal.
            const auto engine_move = [&](int depth) {
                std::string move;
                if (uci) {
                    e.p.send(uci_position(moves));
                    e.p.send("go depth " + std::to_string(depth));
                    move = e.bestmove();
                } else {
                    e.p.send("sd " + std::to_string(depth));
                    e.p.send(moves.back());
                    move = e.p.await_move(REPLY_MS);
                }
                EXPECT_EQ(oracle.legal(uci_position(moves)).count(move), 1u)
                    << "'" << move << "' after " << uci_position(moves);
                moves.push_back(move);
            };
            if (uci) {
                ASSERT_TRUE(e.start_uci());
                e.p.send("setoption name Threads value " + std::to_string(threads));
            } else {
                ASSERT_TRUE(e.start_xboard());
                e.p.send("new");
                e.p.send("cores " + std::to_string(threads));
            }
            engine_move(6);
            e.fill_disk_under("errlog.txt");
            e.p.send(bad_dir);
            std::vector<std::string> said = uci ? e.uci_sync() : e.xboard_sync();
            EXPECT_EQ(lines_with(said, shown), 1) << e.everything();
            // Off now: the next error is not logged, and nothing more is said of the log.
            e.p.send(bad_dir);
            said = uci ? e.uci_sync() : e.xboard_sync();
            EXPECT_EQ(lines_with(said, FULL_DISK_NOTE), 0) << e.everything();
            moves.push_back("d2d4");
            engine_move(4);
            EXPECT_EQ(e.end(true), 0) << e.everything();
            const std::string all = e.everything();
            EXPECT_EQ(count_of(e.p.err_text, full_disk_report("errlog.txt") + "\n"), 1) << all;
            EXPECT_STREQ(game_ending_word(all), "") << all;
        }
    }
}

// A search on 2 and 4 threads ("go infinite", xboard's analysis) ended by
// "quit" or by the end of the input: the engine ends at once with exit code
// 0. Its error log is a full disk from the start, so that its start line and
// its exit line cannot be written: said once, on standard error and, once
// the interface has chosen its protocol, in the protocol's form.
TEST(ParallelExit, QuitAndEndOfInputDuringASearchOnSeveralThreads) {
    for (bool uci : {true, false}) {
        for (int threads : {2, 4}) {
            for (bool by_quit : {true, false}) {
                const std::string what = std::string(uci ? "uci" : "xboard") + ", threads " + std::to_string(threads) +
                                         (by_quit ? ", quit" : ", end of input");
                SCOPED_TRACE(what);
                Engine e;
                e.fill_disk_under("errlog.txt");
                if (uci) {
                    ASSERT_TRUE(e.start_uci());
                    e.p.send("setoption name Threads value " + std::to_string(threads));
                    e.p.send("position startpos moves d2d4");
                    e.p.send("go infinite");
                } else {
                    ASSERT_TRUE(e.start_xboard());
                    for (const char* line : {"new", "force", "post"}) e.p.send(line);
                    e.p.send("cores " + std::to_string(threads));
                    e.p.send("analyze");
                }
                ASSERT_TRUE(e.searching(uci)) << e.everything();
                EXPECT_EQ(e.end(by_quit), 0) << e.everything();
                const std::string all = e.everything();
                EXPECT_EQ(count_of(e.p.err_text, full_disk_report("errlog.txt") + "\n"), 1) << all;
                EXPECT_EQ(lines_with(e.p.lines, (uci ? "info string " : "telluser ") + full_disk_report("errlog.txt")),
                          1)
                    << all;
                EXPECT_STREQ(game_ending_word(all), "") << all;
            }
        }
    }
}

// Each log in turn on a full disk, in xboard games the engine plays as
// Black: the first game is lost ("result 1-0"), the second goes on after
// it. The failing log is reported once (standard error and "telluser") and
// written no more; the engine's moves stay legal, the other logs are
// written as usual, and the book learns the lost game and is saved at the
// exit.
TEST(GameLogs, EachLogOnAFullDiskIsSwitchedOffAndTheGameGoesOn) {
    MoveOracle oracle;
    if (!oracle.start()) GTEST_SKIP() << "stockfish is not installed";
    for (const std::string log : {"errlog.txt", "gamelog.txt", "games.pgn"}) {
        SCOPED_TRACE(log);
        Engine e;
        // The game log is a new file at every new game: it turns into a full
        // disk after "new".
        if (log != "gamelog.txt") e.fill_disk_under(log);
        ASSERT_TRUE(e.start_xboard());
        std::vector<std::string> said;
        const auto play_game = [&](const std::vector<std::string>& whites, const std::string& result) {
            e.p.send("new");
            e.p.send("sd 1");
            said = e.xboard_sync();
            if (log == "gamelog.txt" && result == "1-0 {White mates}") e.fill_disk_under(log);
            std::vector<std::string> moves;
            for (const std::string& white : whites) {
                e.p.send(white);
                moves.push_back(white);
                const std::string reply = e.p.await_move(REPLY_MS);
                EXPECT_EQ(oracle.legal(uci_position(moves)).count(reply), 1u)
                    << "'" << reply << "' after " << uci_position(moves) << "\n"
                    << e.everything();
                moves.push_back(reply);
            }
            e.p.send("result " + result);
            said = e.xboard_sync();
            return moves;
        };
        const std::vector<std::string> lost = play_game({"e2e4", "d2d4"}, "1-0 {White mates}");
        EXPECT_EQ(lines_with(said, "Creating a new opening book..."), 1) << e.everything();
        play_game({"g1f3", "c2c4"}, "1/2-1/2 {Draw agreed}");
        EXPECT_EQ(e.end(true), 0) << e.everything();
        const std::string all = e.everything();
        EXPECT_EQ(count_of(e.p.err_text, full_disk_report(log) + "\n"), 1) << all;
        EXPECT_EQ(lines_with(e.p.lines, "telluser " + full_disk_report(log)), 1) << all;
        EXPECT_EQ(count_of(all, FULL_DISK_NOTE), 2) << all;   // those two, no other log
        EXPECT_STREQ(game_ending_word(all), "") << all;

        // The logs that are not on the full disk have what they always have.
        if (log != "errlog.txt") {
            const std::string errors = read_file(e.dir.file("errlog.txt"));
            EXPECT_TRUE(starts_with(errors, "Tovrik started at ")) << errors;
            EXPECT_TRUE(contains(errors, full_disk_report(log) + "\n")) << errors;
            EXPECT_TRUE(contains(errors, "\nTovrik exited at ")) << errors;
        }
        if (log != "gamelog.txt") {
            const std::string moves = read_file(e.dir.file("gamelog.txt"));
            EXPECT_TRUE(starts_with(moves, "\n1. Nf3 ")) << moves;
        } else {
            // Removed at the second game's start, and not written again.
            EXPECT_FALSE(std::filesystem::exists(e.dir.file(log)));
        }
        if (log != "games.pgn") {
            const std::string records = read_file(e.dir.file("games.pgn"));
            EXPECT_EQ(count_of(records, "[Event "), 2) << records;
            EXPECT_TRUE(contains(records, "[Result \"1-0\"]")) << records;
            EXPECT_TRUE(contains(records, "[Result \"1/2-1/2\"]")) << records;
        }

        // The lost game's positions (records 1 to ply - 1), White's moves
        // credited, are in the book saved at the exit.
        std::map<uint64_t, std::pair<int, int>> want;
        Replay r;
        for (size_t i = 0; i + 1 < lost.size(); i++) {
            ASSERT_TRUE(r.play(lost[i]));
            want[r.key()] = {1, i % 2 == 0 ? 1 : 0};
        }
        EXPECT_EQ(book_counts(read_file(e.dir.file("book.bin"))), want);
    }
}
