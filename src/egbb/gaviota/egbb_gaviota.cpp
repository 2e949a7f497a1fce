// An endgame bitbase library answering from the Gaviota tablebases: built
// as its own shared object (egbbso64.so) and loaded by the engine at run
// time like any other bitbase library. It exports exactly the two functions
// of the library convention and checks every position before it asks the
// tablebases, so impossible input gets the unknown answer, never a guess.
#include <gtb-probe.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "egbb/egbb_library.h"

#define EGBB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Debian's three-piece tablebase files (package gaviotatb), in the
// compression scheme the downloadable four- and five-piece files use.
const char DEBIAN_TABLE_DIR[] = "/usr/share/gaviotatb/gtb4";
const int TABLE_COMPRESSION = tb_CP4;
const int QUIET = 0;   // the tablebase library prints nothing

// Share of the cache given to win/draw/loss data, in 128ths: the probes
// here ask for distances to mate, so almost all of it holds those.
const int WDL_CACHE_SHARE = 8;

// A win is worth this minus the plies to mate, a loss its negative: a
// nearer mate scores higher, and every win stays above 0.
const int MATE_VALUE = 1000;
const int LONGEST_MATE = MATE_VALUE - 1;
static_assert(MATE_VALUE <= EGBB_MAX_ANSWER);

const int NO_SQUARE = -1;
const int BOARD_SIZE = 64;
const int MEN = 2 + EGBB_SLOTS;

const char** table_paths = nullptr;

// The tablebase library answers wrongly now and then when several threads
// probe it at once, so it is asked by one thread at a time (the cache of
// answers below is read and written without the lock).
std::mutex tables_lock;

// Answers already given, by position. The tablebase library's own cache
// holds unpacked blocks, but a probe through it still costs most of a
// microsecond, and a search asks for the same positions again and again.
// Direct-mapped, half of the cache size given at load (a power of two of
// 8-byte entries), cleared on every load. An entry is the position's key
// above 16 bits of answer; 0 is empty. Every search thread reads and writes
// it at once: an entry is one word, read and written whole, so a thread
// finds either an answer with its own key or none.
const int ANSWER_SHIFT = 16;
const uint64_t ANSWER_MASK = (1u << ANSWER_SHIFT) - 1;
const uint64_t ANSWER_UNKNOWN = ANSWER_MASK;   // the code of EGBB_UNKNOWN
const int MIN_ANSWER_BITS = 12;
typedef std::atomic<uint64_t> AnswerSlot;
static_assert(AnswerSlot::is_always_lock_free && sizeof(AnswerSlot) == sizeof(uint64_t));
AnswerSlot* answers = nullptr;
int answer_bits = 0;

// Side, kings and slots packed into one key (4 bits a code, 6 a square);
// the lowest bit is set so that no position has the empty key.
uint64_t answer_key(int side, int wking, int bking, const int* codes, const int* squares) {
    uint64_t key = (uint64_t)side << 1 | (uint64_t)wking << 2 | (uint64_t)bking << 8;
    for (int i = 0; i < EGBB_SLOTS; i++) {
        if (codes[i] == EGBB_EMPTY) continue;
        key |= ((uint64_t)codes[i] << 6 | (uint64_t)squares[i]) << (14 + 10 * i);
    }
    return key | 1;
}

AnswerSlot* answer_slot(uint64_t key) {
    const uint64_t GOLDEN = 0x9E3779B97F4A7C15ULL;   // spreads nearby keys
    return &answers[(key * GOLDEN) >> (64 - answer_bits)];
}

uint64_t pack_answer(uint64_t key, int value) {
    uint64_t code = value == EGBB_UNKNOWN ? ANSWER_UNKNOWN : (uint64_t)(value + MATE_VALUE);
    return key << ANSWER_SHIFT | code;
}

int unpack_answer(uint64_t entry) {
    uint64_t code = entry & ANSWER_MASK;
    return code == ANSWER_UNKNOWN ? EGBB_UNKNOWN : (int)code - MATE_VALUE;
}

// A cleared table of the largest power of two of entries within `bytes`;
// false (and no table) when even the smallest cannot be had.
bool make_answers(size_t bytes) {
    int bits = MIN_ANSWER_BITS;
    while (bits < 40 && (sizeof(uint64_t) << (bits + 1)) <= bytes) bits++;
    if (answers == nullptr || bits != answer_bits) {
        std::free(answers);
        answers = (AnswerSlot*)std::calloc((size_t)1 << bits, sizeof(AnswerSlot));
        answer_bits = answers != nullptr ? bits : 0;
    } else {
        for (size_t i = 0; i < (size_t)1 << bits; i++) answers[i].store(0, std::memory_order_relaxed);
    }
    return answers != nullptr;
}

bool is_directory(const char* path) {
    struct stat st;
    return path != nullptr && path[0] != '\0' && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// --- the position, checked before it is probed --------------------------

struct Man {
    int white;   // 1 for White's men
    int type;    // tb_PAWN .. tb_KING
    int sq;      // a1 = 0 .. h8 = 63
};

struct Position {
    Man men[MEN];
    int count;
    int at[BOARD_SIZE];   // index into men, or NO_SQUARE
};

int file_of(int sq) {
    return sq % 8;
}
int rank_of(int sq) {
    return sq / 8;
}

// Types by piece code (white codes; black ones are shifted).
int type_of_code(int code) {
    switch (code) {
    case EGBB_WQUEEN: return tb_QUEEN;
    case EGBB_WROOK: return tb_ROOK;
    case EGBB_WBISHOP: return tb_BISHOP;
    case EGBB_WKNIGHT: return tb_KNIGHT;
    case EGBB_WPAWN: return tb_PAWN;
    default: return tb_NOPIECE;
    }
}

bool add_man(Position* p, int white, int type, int sq) {
    if (type == tb_NOPIECE || sq < 0 || sq >= BOARD_SIZE || p->at[sq] != NO_SQUARE) return false;
    // Pawns never stand on the first or last rank.
    if (type == tb_PAWN && (rank_of(sq) == 0 || rank_of(sq) == 7)) return false;
    p->at[sq] = p->count;
    p->men[p->count++] = {white, type, sq};
    return true;
}

// Whether man `m` attacks the square `to` on this board.
bool attacks(const Position* p, const Man& m, int to) {
    int df = file_of(to) - file_of(m.sq), dr = rank_of(to) - rank_of(m.sq);
    int af = std::abs(df), ar = std::abs(dr);
    if (af == 0 && ar == 0) return false;
    switch (m.type) {
    case tb_PAWN: return af == 1 && dr == (m.white ? 1 : -1);
    case tb_KNIGHT: return (af == 1 && ar == 2) || (af == 2 && ar == 1);
    case tb_KING: return af <= 1 && ar <= 1;
    case tb_BISHOP:
        if (af != ar) return false;
        break;
    case tb_ROOK:
        if (af != 0 && ar != 0) return false;
        break;
    case tb_QUEEN:
        if (af != ar && af != 0 && ar != 0) return false;
        break;
    default: return false;
    }
    // A slider: every square between must be empty.
    int step = (dr > 0 ? 8 : dr < 0 ? -8 : 0) + (df > 0 ? 1 : df < 0 ? -1 : 0);
    for (int sq = m.sq + step; sq != to; sq += step) {
        if (p->at[sq] != NO_SQUARE) return false;
    }
    return true;
}

bool king_attacked(const Position* p, int white) {
    int king = NO_SQUARE;
    for (int i = 0; i < p->count; i++) {
        if (p->men[i].type == tb_KING && p->men[i].white == white) king = p->men[i].sq;
    }
    for (int i = 0; i < p->count; i++) {
        if (p->men[i].white != white && attacks(p, p->men[i], king)) return true;
    }
    return false;
}

// Fills the position from the probe's arguments; false when they describe
// no position that can arise (bad codes or squares, two men on a square, a
// pawn on an end rank, kings side by side, the side not to move in check).
bool read_position(Position* p, int side, int wking, int bking, const int* codes, const int* squares) {
    p->count = 0;
    for (int& a : p->at) a = NO_SQUARE;
    if (side != tb_WHITE_TO_MOVE && side != tb_BLACK_TO_MOVE) return false;
    if (!add_man(p, 1, tb_KING, wking) || !add_man(p, 0, tb_KING, bking)) return false;
    for (int i = 0; i < EGBB_SLOTS; i++) {
        int code = codes[i];
        if (code == EGBB_EMPTY) continue;
        int white = code < EGBB_BKING;
        int type = type_of_code(white ? code : code - EGBB_BLACK_OFFSET);
        if (!add_man(p, white, type, squares[i])) return false;
    }
    int mover_white = side == tb_WHITE_TO_MOVE;
    return !king_attacked(p, !mover_white);
}

// 0 a draw; for the side to move MATE_VALUE minus the plies to mate when it
// wins, the negative when it loses; EGBB_UNKNOWN without a table.
int probe_tables(const Position* pos, int side) {
    if (pos->count == 2) return 0;   // bare kings: no table, always a draw
    std::lock_guard<std::mutex> guard(tables_lock);
    if (!tb_is_initialized()) return EGBB_UNKNOWN;

    // The tablebases take each side's men as square and type lists ending
    // in an empty entry.
    unsigned wsq[MEN + 1], bsq[MEN + 1];
    unsigned char wpc[MEN + 1], bpc[MEN + 1];
    int nw = 0, nb = 0;
    for (int i = 0; i < pos->count; i++) {
        const Man& m = pos->men[i];
        if (m.white) {
            wsq[nw] = (unsigned)m.sq;
            wpc[nw++] = (unsigned char)m.type;
        } else {
            bsq[nb] = (unsigned)m.sq;
            bpc[nb++] = (unsigned char)m.type;
        }
    }
    wsq[nw] = bsq[nb] = tb_NOSQUARE;
    wpc[nw] = bpc[nb] = tb_NOPIECE;

    unsigned info = tb_UNKNOWN, plies = 0;
    if (!tb_probe_hard((unsigned)side, tb_NOSQUARE, tb_NOCASTLE, wsq, bsq, wpc, bpc, &info, &plies)) {
        return EGBB_UNKNOWN;
    }
    if (info == tb_DRAW) return 0;
    if (info != tb_WMATE && info != tb_BMATE) return EGBB_UNKNOWN;
    int value = MATE_VALUE - (plies > (unsigned)LONGEST_MATE ? LONGEST_MATE : (int)plies);
    bool mover_wins = (info == tb_WMATE) == (side == tb_WHITE_TO_MOVE);
    return mover_wins ? value : -value;
}

}   // namespace

// Starts (or restarts) the tablebases with the files in `dir` and Debian's
// three-piece files; `cache_size` bytes of cache. The load type is not
// needed: tables are opened when first probed.
EGBB_EXPORT void load_egbb_5men(const char* dir, int cache_size, int load_type) {
    (void)load_type;
    const char** paths = tbpaths_init();
    if (is_directory(dir)) paths = tbpaths_add(paths, dir);
    if (is_directory(DEBIAN_TABLE_DIR)) paths = tbpaths_add(paths, DEBIAN_TABLE_DIR);
    if (tb_is_initialized()) {
        tb_restart(QUIET, TABLE_COMPRESSION, paths);
    } else {
        tb_init(QUIET, TABLE_COMPRESSION, paths);
    }
    // The old list is freed only once the tablebases use the new one.
    if (table_paths != nullptr) tbpaths_done(table_paths);
    table_paths = paths;
    // Half the cache holds answers (cleared: the tables may have changed),
    // the rest unpacked blocks. The tablebases answer only with a cache of
    // their own; a size of 0 gives the smallest they allow.
    size_t cache_bytes = cache_size > 0 ? (size_t)cache_size : 0;
    make_answers(cache_bytes / 2);
    cache_bytes -= cache_bytes / 2;
    if (tbcache_is_on()) {
        tbcache_restart(cache_bytes, WDL_CACHE_SHARE);
    } else {
        tbcache_init(cache_bytes, WDL_CACHE_SHARE);
    }
}

// When the engine unloads the library, the tablebases, their cache and the
// path list are released.
__attribute__((destructor)) static void release_tables() {
    if (tbcache_is_on()) tbcache_done();
    if (tb_is_initialized()) tb_done();
    if (table_paths != nullptr) table_paths = tbpaths_done(table_paths);
    std::free(answers);
    answers = nullptr;
    answer_bits = 0;
}

// The answer of the tables (see probe_tables), or EGBB_UNKNOWN for an
// impossible position.
EGBB_EXPORT int probe_egbb_5men(int side, int wking, int bking, int p1, int s1, int p2, int s2, int p3, int s3) {
    const int codes[EGBB_SLOTS] = {p1, p2, p3};
    const int squares[EGBB_SLOTS] = {s1, s2, s3};
    Position pos;
    if (!read_position(&pos, side, wking, bking, codes, squares)) return EGBB_UNKNOWN;
    if (answers == nullptr) return probe_tables(&pos, side);
    uint64_t key = answer_key(side, wking, bking, codes, squares);
    AnswerSlot* slot = answer_slot(key);
    const uint64_t entry = slot->load(std::memory_order_relaxed);
    if (entry >> ANSWER_SHIFT == key) return unpack_answer(entry);
    int value = probe_tables(&pos, side);
    slot->store(pack_answer(key, value), std::memory_order_relaxed);
    return value;
}
