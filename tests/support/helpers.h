// What the tests share beyond the engine process: the build's pace, scratch
// directories and files, words of a line, boards set up from a FEN, and
// moves found by their text, played in lines and written in SAN.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/board.h"

// --- The build --------------------------------------------------------------

// True in the sanitizer and memcheck runs (TOVRIK_SANITIZED set), where the
// engine runs several times slower: a test allows more time there, or does
// less.
bool sanitized();

// True in the memcheck run (TOVRIK_VALGRIND_LOGDIR set, sanitized() too):
// every engine a test starts runs inside valgrind's memcheck, some thirty
// times slower than a release build and one thread at a time.
bool under_memcheck();

// A test's time limit for work the engine does (starting up, answering,
// searching to a depth, ending): `ms`, or MEMCHECK_LIMIT_SCALE times that
// under memcheck, where a start-up alone takes seconds on a busy machine.
// The sanitizer builds keep within the limits as they stand.
constexpr int MEMCHECK_LIMIT_SCALE = 3;
int engine_limit_ms(int ms);

// Milliseconds of a steady clock, for timing replies.
int64_t mono_ms();

// The memory a process holds resident (its pages the system has committed
// and keeps in memory), in bytes; -1 when it cannot be read.
int64_t resident_bytes(int pid);

// The seed of the random stress runs: TOVRIK_STRESS_SEED when set, else a
// fixed one, so that a run can be repeated.
unsigned stress_seed();

// --- Scratch directories and files ------------------------------------------

// A fresh scratch directory /tmp/tovrik-TAG-XXXXXX; whatever the test leaves
// in it goes when the test process ends.
std::string make_temp_dir(const std::string& tag);
// Removes a directory made by make_temp_dir with everything in it (nothing
// else is ever removed).
void remove_temp_dir(const std::string& dir);

// A scratch directory removed with its contents when the test is done.
struct TempDir {
    std::string path;

    explicit TempDir(const std::string& tag) : path(make_temp_dir(tag)) {}
    ~TempDir() { remove_temp_dir(path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
    // How many plain files it holds.
    int regular_files() const;
};

// A scratch directory for an engine process, with `config` as its
// tovrik.conf when given.
std::string engine_dir(const std::string& tag, const std::string& config = "");

void write_file(const std::string& path, const std::string& text);
// The whole file, "" when it cannot be read.
std::string read_file(const std::string& path);
// Runs a shell command, its standard error joined to its output (in *out);
// the exit status, or -1 when it did not end normally.
int run_shell(const std::string& command, std::string* out);

// A file's bytes with its inode and modification time: equal states mean
// the file was neither written, replaced nor touched.
struct FileState {
    std::string bytes;
    uint64_t inode = 0;
    int64_t mtime = 0;
    bool operator==(const FileState&) const = default;
};
FileState file_state(const std::string& path);

// --- Text -------------------------------------------------------------------

bool contains(const std::string& text, const std::string& part);
bool starts_with(const std::string& text, const std::string& prefix);
// The words of a line split at white space.
std::vector<std::string> words(const std::string& line);
// Word n (from 0) of a line split at blanks only, as the command handlers
// split it; "" when there is none.
std::string blank_word(const std::string& line, int n);

// --- Boards -----------------------------------------------------------------

// A board on the heap (its record stack makes it large), freed with the
// handle. It converts to the Board* that the engine's functions take; a
// temporary handle does not, as its board would be gone at once.
struct BoardPtr {
    std::unique_ptr<Board> board;

    Board* get() const { return board.get(); }
    Board* operator->() const { return board.get(); }
    operator Board*() const& { return board.get(); }
    operator Board*() && = delete;
};

// A board set up from `fen` (in Chess960 mode when asked), the tables built;
// the test fails when the FEN is refused.
BoardPtr new_board(const char* fen, bool chess960 = false);
std::string fen_of(const Board* board);

// --- Moves ------------------------------------------------------------------

// The coordinate text of a move ("e2e4", "a7a8q").
std::string move_text(Move move);
// The same as the board writes it: Chess960 castling as the king taking its
// rook.
std::string move_text(const Board* board, Move move);
// The legal moves of the position in coordinate text, in the generator's
// order.
std::vector<std::string> legal_moves(Board* board);
// The legal move with that coordinate text, NULLMOVE when there is none.
Move find_move(Board* board, const std::string& text);
// Plays the moves, given in coordinate text; the test fails at the first
// that is not legal.
void play(Board* board, const std::vector<std::string>& moves);
// The SAN of a legal move; "" for NULLMOVE.
std::string san_of(Board* board, Move move);

// The game as an interface sees it, to check the moves an engine process
// prints: a board from a FEN that takes coordinate moves.
struct Replay {
    Board board;

    Replay();   // from the start position
    explicit Replay(const char* fen);
    // The board points into itself: a copy gets its own pointer.
    Replay(const Replay& other) { copy_board(&board, &other.board); }
    Replay& operator=(const Replay& other) {
        if (this != &other) copy_board(&board, &other.board);
        return *this;
    }
    // Plays a move in coordinate text; false when it is not legal here.
    bool play(const std::string& text);
    uint64_t key() const { return board.posp->key; }
    // The first legal move, "" when there is none.
    std::string first_legal_move();
    // The SAN of a move in coordinate text, "" when it is not legal here.
    std::string san(const std::string& text);
};
