// The command handler: arbitrary lines, at the console, in xboard mode or in
// UCI mode (the first byte modulo 3), fed through standard input to the real
// game loop, so that searches, analysis and their interruption by waiting
// lines run as under an interface. Searches start at depth 2; every search
// polls the waiting lines, and a final "exit" and "quit" end the run.
//
// A few lines are held back because they would only make a run slow or
// reach outside the scratch directory: "quit" before the end, "bench",
// perft and divide deeper than 3 plies, test positions and suites with a
// time to search (the lines waiting behind a tool do not cut it short),
// file names with a "/", options (UCI's and xboard's) that name a path or
// resize the table, and "memory" beyond a small table (the engine writes
// all of a table before its next search, up to most of the machine's
// memory).
//
// In the reproducible pass (fuzz/run.sh --check, which sets
// TOVRIK_FUZZ_CHECK) a run must depend on its input alone, as the clock of
// the fuzz build makes every time limit do (fuzz_host.cpp); so the lines
// whose effect depends on how threads are scheduled are held back there as
// well: those that would give the search helper threads ("cores" above 1,
// options naming the threads), whose nodes differ from run to run, and a
// perft or divide that counts, whose worker thread this one watches while
// it reads the input every few milliseconds (one that refuses its depth
// starts none). Discovery runs and the replay of the stored inputs keep
// them.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "book/tree.h"
#include "base/settings.h"
#include "base/util.h"
#include "fuzz_common.h"
#include "front/console.h"
#include "game/game.h"
#include "game/chess.h"
#include "search/hash.h"
#include "search/timeman.h"

static constexpr int MAX_PERFT_DEPTH = 3;
// The largest "memory" kept, in megabytes: a table the engine writes at
// once, with no thread beside the commands whose timing would change the
// run.
static constexpr long long MAX_MEMORY_MB = 16;
static constexpr int START_DEPTH = 2;
// The whole input must fit the pipe at once, so no write ever waits.
static constexpr size_t MAX_INPUT = 32 * 1024;

// The lines that put the engine in each mode, chosen by the first byte.
static const char* const MODE_START[] = {
    "",                       // the console
    "xboard\nprotover 2\n",   // xboard
    "uci\n",                  // UCI
};
static constexpr int NUM_MODES = sizeof MODE_START / sizeof MODE_START[0];

static Chess* chess;
static bool reproducible = false;   // the reproducible pass: see above
static int feed_fd = -1;            // write end of the pipe on standard input
static Settings defaults;
static int table_mb;   // the fuzz table's size as hash_size_mb reports it

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    reproducible = std::getenv("TOVRIK_FUZZ_CHECK") != nullptr;
    fuzz_init_engine();
    defaults = settings;
    table_mb = hash_size_mb();
    chess = new Chess();
    int fds[2];
    fuzz_require(pipe(fds) == 0, "set-up", "no pipe");
    dup2(fds[0], 0);
    close(fds[0]);
    feed_fd = fds[1];
    // The engine's normal output is not looked at; its errors stay visible.
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
        dup2(null_fd, 1);
        close(null_fd);
    }
    return 0;
}

// The first blank-delimited word of a line and the text after it, read as
// the command handlers read them (the line ends at a NUL).
static std::string first_word(const std::string& line, std::string* rest) {
    const char* s = line.c_str();
    while (*s == ' ') s++;
    const char* e = s;
    while (*e != '\0' && *e != ' ') e++;
    if (rest != nullptr) *rest = *e == ' ' ? std::string(e + 1) : std::string();
    return std::string(s, e - s);
}

static bool keep_line(const std::string& line) {
    std::string rest;
    const std::string word = first_word(line, &rest);
    if (word == "quit" || word == "bench") return false;
    if (word == "memory") {
        // Read as the command reads it: a number at the start, 0 without.
        long long mb = 0;
        scan_integer(rest.c_str(), &mb);
        return mb <= MAX_MEMORY_MB;
    }
    // The engine reads a number that the C library's conversion reads too.
    if (word == "perft" || word == "divide") {
        const long long depth = std::strtoll(rest.c_str(), nullptr, 10);
        if (reproducible) return depth < 1 || depth >= MAX_RECORDS;
        return depth <= MAX_PERFT_DEPTH;
    }
    if (word == "cores") return !reproducible || std::strtoll(rest.c_str(), nullptr, 10) <= 1;
    // Their argument errors are still read: no time, or none above 0.
    if (word == "testpos" || word == "testsuite") return std::strtoll(rest.c_str(), nullptr, 10) <= 0;
    if (word == "readpgn" || word == "readpgnlist" || word == "testsuite" || word == "egtpath") {
        return rest.find('/') == std::string::npos;
    }
    if (word == "setoption" || word == "option") {
        std::string lower = rest;
        for (char& c : lower) c = (char)std::tolower((unsigned char)c);
        return rest.find('/') == std::string::npos && lower.find("hash") == std::string::npos &&
               (!reproducible || lower.find("threads") == std::string::npos);
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > MAX_INPUT) return 0;
    std::string script = MODE_START[data[0] % NUM_MODES];
    for (const std::string& line : fuzz_split_lines(data + 1, size - 1)) {
        if (keep_line(line)) script += line + "\n";
    }
    // An analysis ends with "exit", and "quit" ends the game loop from
    // either mode; nothing is left in the pipe for the next run.
    script += "exit\nquit\n";
    fuzz_require(write(feed_fd, script.data(), script.size()) == (ssize_t)script.size(), "set-up", "short write");

    init_chess(chess);
    chess->input_hook = console_input_hook;
    set_own_time_per_move(&chess->tc, 2000);
    chess->depth_limit = START_DEPTH;
    new_game(chess, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", BLACK);
    game_loop(chess);
    fuzz_check_board(&chess->board, "after the game loop");

    tree_free(chess->book_root);
    chess->book_root = nullptr;
    // "memory" and "egtpath" change the settings; the next run starts anew.
    const bool resized = hash_size_mb() != table_mb || hash_table == nullptr;
    settings = defaults;
    if (resized) hash_init(FUZZ_HASH_MB);
    return 0;
}
