/*
 * Gives tests their scratch directories, small file and text tools, and boards whose moves are
 * looked up by their text. Directories made here go on a process-wide list that is emptied from
 * disk at exit, though a test may remove its own earlier. Move lookup generates the legal moves
 * and compares each one's text with the wanted one; playing a line, replaying a game and writing
 * SAN build on that, so a move must be looked up on the position it is played from.
 */
#include "helpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/util.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "game/game.h"
#include "notation/notation.h"
#include "test_tables.h"

// Only the variable's presence counts: set to "0" or to nothing, it still gives true.
bool sanitized() {
    return std::getenv("TOVRIK_SANITIZED") != nullptr;
}

bool under_memcheck() {
    return std::getenv("TOVRIK_VALGRIND_LOGDIR") != nullptr;
}

int engine_limit_ms(int ms) {
    return under_memcheck() ? ms * MEMCHECK_LIMIT_SCALE : ms;
}

int64_t mono_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The second field of statm is the resident size in pages, hence the page size as factor: 2560
// pages of 4096 bytes give 10485760. A process that is gone has no statm to read and gives -1.
int64_t resident_bytes(int pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long long size = 0, resident = -1;
    if (!(statm >> size >> resident)) return -1;
    return resident * sysconf(_SC_PAGESIZE);
}

unsigned stress_seed() {
    const char* s = std::getenv("TOVRIK_STRESS_SEED");
    // A value that does not begin with a number gives seed 0, not the fixed seed.
    return s != nullptr ? (unsigned)std::strtoul(s, nullptr, 10) : 20261222;
}

namespace {

const char TEMP_PREFIX[] = "/tmp/tovrik-";

// The scratch directories this test process made; removed with everything
// in them when the process ends, whichever way the test went. A forked
// child (a death test) inherits the list but leaves the directories alone.
struct TempDirs {
    std::vector<std::string> made;
    // Taken when the static object is built, before a test can fork, so it holds the parent's pid.
    pid_t owner = getpid();
    ~TempDirs() {
        if (getpid() != owner) return;
        for (const std::string& d : made) remove_temp_dir(d);
    }
};
TempDirs temp_dirs;

}   // namespace

std::string make_temp_dir(const std::string& tag) {
    // mkdtemp needs the six X at the end and overwrites them in place, hence the writable,
    // null-terminated copy below.
    std::string tmpl = TEMP_PREFIX + tag + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    char* d = mkdtemp(buf.data());
    if (d == nullptr) {
        // A test must never work in a shared directory; it fails instead.
        ADD_FAILURE() << "mkdtemp failed for " << tmpl;
        // Still a path under the prefix, but not created here, so writing a file into it fails.
        return std::string(TEMP_PREFIX) + tag + "-missing";
    }
    // A directory already removed by its TempDir stays listed; removing it again at exit finds
    // nothing and does no harm.
    temp_dirs.made.push_back(d);
    return d;
}

void remove_temp_dir(const std::string& dir) {
    // Only what make_temp_dir made: nothing else is ever removed.
    if (dir.rfind(TEMP_PREFIX, 0) != 0) return;
    // With an error code remove_all reports failure there instead of throwing, which matters as
    // destructors call this.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

int TempDir::regular_files() const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(path)) n += e.is_regular_file();
    return n;
}

std::string engine_dir(const std::string& tag, const std::string& config) {
    const std::string dir = make_temp_dir(tag);
    if (!config.empty()) write_file(dir + "/tovrik.conf", config);
    return dir;
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

FileState file_state(const std::string& path) {
    struct stat st {};
    // A missing file gives the default state, so two looks at a file that never existed compare
    // equal.
    if (stat(path.c_str(), &st) != 0) return {};
    return {read_file(path), (uint64_t)st.st_ino, (int64_t)st.st_mtime};
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// For "ping  7" and n = 1, word 0 spans 0 to 4, the search from 4 skips both blanks to 6, and the
// end of the line closes the word "7". A tab stays part of its word.
std::string blank_word(const std::string& line, int n) {
    size_t pos = 0;
    for (int i = 0;; i++) {
        pos = line.find_first_not_of(' ', pos);
        if (pos == std::string::npos) return "";
        size_t end = line.find(' ', pos);
        if (end == std::string::npos) end = line.size();
        if (i == n) return line.substr(pos, end - pos);
        pos = end;
    }
}

BoardPtr new_board(const char* fen, bool chess960) {
    init_test_tables();
    BoardPtr b{std::make_unique<Board>()};
    EXPECT_EQ(fen_to_board(b.get(), fen, chess960), 0) << fen;
    return b;
}

std::string fen_of(const Board* board) {
    char fen[TEXT_SIZE];
    board_to_fen(board, fen);
    return fen;
}

std::string move_text(Move move) {
    char text[TEXT_SIZE];
    move_to_str(move, text);
    return text;
}

std::string move_text(const Board* board, Move move) {
    char text[TEXT_SIZE];
    board_move_to_str(board, move, text);
    return text;
}

std::vector<std::string> legal_moves(Board* board) {
    MoveList list;
    gen_moves(board, &list);
    std::vector<std::string> out;
    for (int i = 0; i < list.nmoves; i++) out.push_back(move_text(board, list.move[i]));
    return out;
}

// Compares the board's own text, so Chess960 castling must be given as the king taking its rook.
Move find_move(Board* board, const std::string& text) {
    MoveList list;
    gen_moves(board, &list);
    for (int i = 0; i < list.nmoves; i++) {
        if (move_text(board, list.move[i]) == text) return list.move[i];
    }
    return NULLMOVE;
}

void play(Board* board, const std::vector<std::string>& moves) {
    for (const std::string& m : moves) {
        const Move move = find_move(board, m);
        // ASSERT_NE leaves only this function: the caller runs on, with the moves before the
        // illegal one already made.
        ASSERT_NE(move, NULLMOVE) << m;
        make_move(board, move);
    }
}

std::string san_of(Board* board, Move move) {
    if (move == NULLMOVE) return "";
    char san[TEXT_SIZE];
    move_to_san(san, board, move);
    return san;
}

Replay::Replay() : Replay(START_FEN) {}

Replay::Replay(const char* fen) {
    init_test_tables();
    EXPECT_EQ(fen_to_board(&board, fen), 0) << fen;
}

// An illegal move leaves the board as it was.
bool Replay::play(const std::string& text) {
    const Move m = find_move(&board, text);
    if (m == NULLMOVE) return false;
    make_move(&board, m);
    return true;
}

std::string Replay::first_legal_move() {
    const std::vector<std::string> moves = legal_moves(&board);
    return moves.empty() ? "" : moves[0];
}

std::string Replay::san(const std::string& text) {
    return san_of(&board, find_move(&board, text));
}

int run_shell(const std::string& command, std::string* out) {
    out->clear();
    // The parentheses make the redirection cover the whole command: in "a; b" it would otherwise
    // apply to b alone.
    FILE* p = popen(("(" + command + ") 2>&1").c_str(), "r");
    if (p == nullptr) return -1;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
    // Reached only after the output has ended, since pclose closes the pipe and a command still
    // writing would be stopped by it.
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
