// The global settings record: table size, book and bitbase settings, perft
// and search threads and the UCI options. Plain data, written through the
// option table (base/options.h), which also gives every setting its
// default at start-up, by start-up and by a few xboard commands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/util.h"

// Program identity: the banner, the log lines and the interface name.
constexpr char PROGRAM_NAME[] = "Tovrik";
constexpr char PROGRAM_VERSION[] = "0.2.3 XR";

// The name the engine gives a chess interface, xboard's myname and UCI's id
// name alike, so that the records of its games name it one way under either
// protocol: the program name, a hyphen and the version ("Tovrik-0.2.3 XR").
constexpr std::array<char, sizeof PROGRAM_NAME + sizeof PROGRAM_VERSION> make_interface_name() {
    std::array<char, sizeof PROGRAM_NAME + sizeof PROGRAM_VERSION> name{};
    size_t n = 0;
    for (size_t i = 0; PROGRAM_NAME[i] != '\0'; i++) name[n++] = PROGRAM_NAME[i];
    name[n++] = '-';
    for (size_t i = 0; PROGRAM_VERSION[i] != '\0'; i++) name[n++] = PROGRAM_VERSION[i];
    name[n] = '\0';
    return name;
}
inline constexpr std::array<char, sizeof PROGRAM_NAME + sizeof PROGRAM_VERSION> INTERFACE_NAME = make_interface_name();

// The transposition table's size in megabytes when nothing else is asked
// for; "bench" always runs with it, so that its node counts stay comparable.
constexpr int DEFAULT_HASH_MB = 128;
// The largest size accepted from the configuration and the protocols; what
// the machine can hold is decided when the table is allocated.
constexpr int MAX_HASH_MB = 1 << 20;

// The most perft worker threads a run starts.
constexpr int MAX_PERFT_THREADS = 256;
// perft_threads before start-up has counted the processors.
constexpr int PERFT_THREADS_DETECT = -1;
// The search threads when nothing else is asked for: the main thread alone.
constexpr int DEFAULT_SEARCH_THREADS = 1;
// The most search threads accepted from the configuration and the protocols.
constexpr int MAX_SEARCH_THREADS = 256;

// The most analysis lines (MultiPV) the protocols may ask for: more than
// any position has legal moves.
constexpr int MAX_MULTIPV = 256;

// Milliseconds kept back from a UCI clock for the pipes and the interface.
constexpr int DEFAULT_MOVE_OVERHEAD_MS = 30;
constexpr int MAX_MOVE_OVERHEAD_MS = 5000;

// Playing levels: the strength a weakened engine plays at, on a scale of
// rating points, its range and the level a user gets when nothing else is
// asked for.
constexpr int MIN_LEVEL_ELO = 1000;
constexpr int MAX_LEVEL_ELO = 2600;
constexpr int DEFAULT_LEVEL_ELO = 1500;

// The bitbase cache in megabytes; the loader takes its size as a signed
// 32-bit byte count.
constexpr int DEFAULT_EGBB_CACHE_MB = 4;
constexpr int MAX_EGBB_CACHE_MB = 2047;
constexpr int64_t BYTES_PER_MEGABYTE = int64_t{1} << 20;

// The opening book's file name when no other is given.
constexpr char DEFAULT_BOOK_FILE[] = "book.bin";

enum { EGBB_NONE = 0, EGBB_4MEN = 1, EGBB_SMART = 2, EGBB_5MEN = 3, EGBB_OFF = 4 };
// The most men the bitbases are probed for (egbb_max_men): four, or five
// with egbb_5men; every load type but 5-men probes four at most inside the
// quiescence search.
constexpr int FOUR_MEN = 4, FIVE_MEN = 5;
enum { BOOK_MEM = 0, BOOK_DISK = 1, BOOK_OFF = 2 };
// The format of the book file in use: the engine's own, or a Polyglot book
// (only read, always searched in the file).
enum { BOOK_OWN = 0, BOOK_POLYGLOT = 1 };

struct Settings {
    int hash_mb;   // table size asked for at start-up, megabytes
    int egbb_max_men;
    int egbb_load_type;
    int64_t egbb_cache_bytes;
    char book_file[TEXT_SIZE];   // the book file asked for (DEFAULT_BOOK_FILE; empty reads as that)
    char book_path[TEXT_SIZE];   // the book file in use: book_file where it was found
    int book_format;             // BOOK_OWN or BOOK_POLYGLOT, the format of book_path
    int book_shared;             // book_path lies beside the binary or in the data directory: never written
    char egbb_dir[TEXT_SIZE];
    int perft_threads;    // -1: detect at start-up
    int search_threads;   // the main search thread and its helpers
    int book_mode;
    int book_learning;
    int own_book;           // UCI: the book plays its moves
    int ponder;             // UCI: only tells the interface that the engine can ponder
    int move_overhead_ms;   // UCI: kept back from the clock
    int chess960;           // games are Chess960: UCI's UCI_Chess960, xboard's "variant fischerandom"
    int multipv;            // analysis lines: the best root moves each search ranks
    int limit_strength;     // the engine plays at the level of level_elo, not at full strength
    int level_elo;          // the level, MIN_LEVEL_ELO to MAX_LEVEL_ELO
    int show_wdl;           // UCI: the thinking lines give the win/draw/loss chances beside the score
};

extern Settings settings;
