// The transposition table: one global array of 24-byte entries, one entry
// per index (key modulo the entry count, no buckets), read and written by every
// search thread at once without locks (see HashSlot). Entries compete through a
// replacement priority made of the search depth and the game ply of the root
// of the search that wrote them, so old entries lose their claim without the
// table being cleared between searches (a new game empties it).
#include "search/hash.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/host.h"
#include "base/platform.h"
#include "base/settings.h"
#include "base/util.h"
#include "search/search_thread.h"
#include "search/score.h"

static const char MODULE[] = "hash";

// Two data words and a check word, the key XOR both data words. The words
// are written one by one without a lock, so an entry torn by two threads
// storing at once yields another key and never verifies: it is a miss,
// never a mix of two positions' data.
struct HashSlot {
    std::atomic<uint64_t> data;   // move, score and priority
    std::atomic<uint64_t> info;   // depth and type
    std::atomic<uint64_t> check;
};

HashSlot* hash_table = nullptr;

static_assert(sizeof(HashSlot) == HASH_ENTRY_BYTES, "the default table must hold 5,592,405 entries");
static_assert(std::atomic<uint64_t>::is_always_lock_free, "entries are read and written without locks");

// Bonus that lets exact entries outlive bounds of the same depth.
static constexpr int EXACT_BONUS = 3;
// Largest depth the 8-bit field holds; deeper results are stored as this.
static constexpr int MAX_STORED_DEPTH = 127;
// Largest age (game ply of the root) whose priority the 16-bit field holds.
static constexpr int MAX_AGE = INT16_MAX - MAX_STORED_DEPTH - EXACT_BONUS;

static constexpr uint64_t BYTES_PER_MB = 1ULL << 20;
static constexpr uint64_t BYTES_PER_KB = 1ULL << 10;

// The smallest table: when even the fallback cannot be mapped, this one
// (never released) keeps the search working.
static constexpr uint64_t MIN_ENTRIES = 1024;
static HashSlot reserve_table[MIN_ENTRIES];

static inline HashEntry read_slot(const HashSlot* s);

// Empties `n` slots in place.
static void clear_slots(HashSlot* slots, uint64_t n) {
    for (uint64_t i = 0; i < n; i++) {
        slots[i].data.store(0, std::memory_order_relaxed);
        slots[i].info.store(0, std::memory_order_relaxed);
        slots[i].check.store(0, std::memory_order_relaxed);
    }
}

HashIndex hash_index_of = {MIN_ENTRIES, ~static_cast<unsigned __int128>(0) / MIN_ENTRIES + 1};

// The entries of the table allocated last; none before the first.
static uint64_t entry_count = 0;

uint64_t hash_entries() {
    return entry_count;
}

static void set_entry_count(uint64_t entries) {
    entry_count = entries;
    hash_index_of.entries = entries;
    hash_index_of.magic = ~static_cast<unsigned __int128>(0) / entries + 1;
}

// Size of the current table's mapping; 0 for none or the reserve table.
static unsigned long table_bytes = 0;

// --- making a table ready --------------------------------------------------
// A mapped table is written over with zeros by worker threads, slice by
// slice, while the engine goes on reading commands: the writing both
// commits every page and empties every entry (all zero is empty: HASH_NONE,
// NULLMOVE, key 0). Only the owner thread (the one that sizes the table and
// starts the searches) starts, waits for and cancels the writing; nothing
// reads or writes the table meanwhile, since every use waits for it first.

// Slices begin on a huge page, so that no page is shared by two workers.
static constexpr uint64_t SLICE_UNIT_BYTES = 2ULL << 20;
// How much a worker writes between looks at the cancel flag: enough for
// memset to stream past the caches (much faster than smaller steps).
static constexpr uint64_t CLEAR_STEP_BYTES = 64ULL << 20;
// Smaller slices are not worth a thread of their own.
static constexpr uint64_t MIN_CLEAR_SLICE_BYTES = 16ULL << 20;
// A worker's stack: it only calls memset.
static constexpr unsigned long CLEAR_STACK_BYTES = 1UL << 20;
// A table this small is written at once by the owner thread: it takes a few
// milliseconds, about what starting a thread for it would cost, and no
// other thread then runs beside the commands (as in the fuzz targets, whose
// runs must not depend on how threads are scheduled).
static constexpr uint64_t WRITTEN_AT_ONCE_BYTES = 16ULL << 20;

struct ClearSlice {
    unsigned char* start;
    uint64_t bytes;
};

struct TableClear {
    std::atomic<bool> pending{false};   // workers may still be writing
    std::atomic<bool> cancel{false};    // the table goes: stop writing
    int workers = 0;
    ThreadHandle threads[MAX_SEARCH_THREADS];
    ClearSlice slices[MAX_SEARCH_THREADS];
};

static TableClear table_clear;

static void clear_slice(void* arg) {
    const ClearSlice* slice = static_cast<const ClearSlice*>(arg);
    for (uint64_t done = 0; done < slice->bytes; done += CLEAR_STEP_BYTES) {
        if (table_clear.cancel.load(std::memory_order_relaxed)) return;
        const uint64_t left = slice->bytes - done;
        std::memset(slice->start + done, 0, static_cast<size_t>(left < CLEAR_STEP_BYTES ? left : CLEAR_STEP_BYTES));
    }
}

// Waits for the workers; with `cancel` they stop at their next step, for
// a table about to be released.
static void end_clear(bool cancel) {
    if (!table_clear.pending.load(std::memory_order_acquire)) return;
    if (cancel) table_clear.cancel.store(true, std::memory_order_relaxed);
    for (int i = 0; i < table_clear.workers; i++) thread_join(&table_clear.threads[i]);
    table_clear.workers = 0;
    table_clear.cancel.store(false, std::memory_order_relaxed);
    table_clear.pending.store(false, std::memory_order_release);
}

// Starts writing over the mapped table, one slice per search thread (fewer
// for a small table, and none of its own for the smallest), slices of
// whole units. A slice whose thread the
// system refuses is written at once by this thread.
static void begin_clear() {
    end_clear(false);
    const uint64_t bytes = table_bytes;
    if (bytes <= WRITTEN_AT_ONCE_BYTES) {
        ClearSlice whole = {reinterpret_cast<unsigned char*>(hash_table), bytes};
        clear_slice(&whole);
        return;
    }
    uint64_t count = static_cast<uint64_t>(std::clamp(settings.search_threads, 1, MAX_SEARCH_THREADS));
    const uint64_t most = bytes / MIN_CLEAR_SLICE_BYTES;
    if (count > most) count = most > 0 ? most : 1;
    const uint64_t units = (bytes + SLICE_UNIT_BYTES - 1) / SLICE_UNIT_BYTES;
    unsigned char* const base = reinterpret_cast<unsigned char*>(hash_table);
    uint64_t unit = 0;
    for (uint64_t i = 0; i < count; i++) {
        // The first (units % count) slices take one unit more.
        const uint64_t take = units / count + (i < units % count ? 1 : 0);
        const uint64_t from = unit * SLICE_UNIT_BYTES;
        uint64_t to = (unit + take) * SLICE_UNIT_BYTES;
        if (to > bytes) to = bytes;
        unit += take;
        ClearSlice* slice = &table_clear.slices[table_clear.workers];
        slice->start = base + from;
        slice->bytes = to - from;
        if (thread_start(&table_clear.threads[table_clear.workers], clear_slice, slice, CLEAR_STACK_BYTES)) {
            table_clear.workers++;
        } else {
            clear_slice(slice);
        }
    }
    table_clear.pending.store(table_clear.workers > 0, std::memory_order_release);
}

void hash_wait_ready() {
    end_clear(false);
}

// The most a table may take. A table's pages are all written before use,
// so the system must really hold it: within three quarters of the physical
// memory, and half of the memory available now, so that the interface, an
// opponent and the system keep room to grow (the system, which grants far
// more than it can hold, would end the largest program when they run out:
// the engine with its table).
static uint64_t largest_sensible_bytes() {
    const uint64_t physical = physical_memory_bytes();
    const uint64_t available = available_memory_bytes();
    uint64_t most = physical > 0 ? physical / 4 * 3 : UINT64_MAX;
    if (available > 0 && available / 2 < most) most = available / 2;
    return most;
}

// Maps a table of `entries` entries and begins writing it over; false when
// the system refuses the mapping.
static bool map_table(uint64_t entries) {
    const uint64_t bytes = entries * sizeof(HashSlot);
    if (bytes / sizeof(HashSlot) != entries || bytes > ULONG_MAX) return false;
    // Huge pages spare the search a TLB miss on most probes.
    HashSlot* t = static_cast<HashSlot*>(large_alloc(static_cast<unsigned long>(bytes)));
    if (t == nullptr) return false;
    hash_table = t;
    table_bytes = static_cast<unsigned long>(bytes);
    set_entry_count(entries);
    begin_clear();
    return true;
}

// The reserve table, when not even the smallest mapping is granted.
static void use_reserve_table() {
    clear_slots(reserve_table, MIN_ENTRIES);
    hash_table = reserve_table;
    table_bytes = 0;
    set_entry_count(MIN_ENTRIES);
}

bool hash_alloc_begin(uint64_t bytes) {
    uint64_t wanted = bytes / sizeof(HashSlot);
    if (wanted < MIN_ENTRIES) wanted = MIN_ENTRIES;
    if (hash_table != nullptr && wanted == entry_count) {
        // The same size again: emptied in place, pages committed already.
        hash_clear_begin();
        return true;
    }
    hash_free();
    uint64_t entries = wanted;
    const uint64_t most = largest_sensible_bytes() / sizeof(HashSlot);
    if (entries > most) entries = most;
    if (entries < MIN_ENTRIES) {
        use_reserve_table();
        return false;
    }
    if (map_table(entries)) return entries == wanted;

    // The largest size that maps, to the megabyte: bisection between a
    // size known to fail and the smallest table.
    const uint64_t step = BYTES_PER_MB / sizeof(HashSlot);
    uint64_t fails = entries, works = 0;
    while (fails - works > step) {
        const uint64_t mid = works + (fails - works) / 2;
        void* probe = large_alloc(static_cast<unsigned long>(mid * sizeof(HashSlot)));
        if (probe != nullptr) {
            large_free(probe, static_cast<unsigned long>(mid * sizeof(HashSlot)));
            works = mid;
        } else {
            fails = mid;
        }
    }
    if (works >= MIN_ENTRIES && map_table(works)) return false;
    use_reserve_table();
    return false;
}

bool hash_alloc(uint64_t bytes) {
    const bool granted = hash_alloc_begin(bytes);
    hash_wait_ready();
    return granted;
}

bool hash_init_begin(int mb) {
    ASSERT(mb > 0);
    return hash_alloc_begin(static_cast<uint64_t>(mb) * BYTES_PER_MB);
}

bool hash_init(int mb) {
    const bool granted = hash_init_begin(mb);
    hash_wait_ready();
    return granted;
}

void hash_clear_begin() {
    if (hash_table == nullptr) return;
    if (table_bytes == 0) {
        clear_slots(hash_table, entry_count);
        return;
    }
    // Writing that is still going on leaves the table empty by itself:
    // nothing has written an entry since it began.
    if (table_clear.pending.load(std::memory_order_acquire)) return;
    begin_clear();
}

void hash_clear() {
    hash_clear_begin();
    hash_wait_ready();
}

void hash_free() {
    end_clear(true);
    if (hash_table != reserve_table) large_free(hash_table, table_bytes);
    hash_table = nullptr;
    table_bytes = 0;
}

int hash_full_permille() {
    hash_wait_ready();
    if (hash_table == nullptr) return 0;
    // A sample from the start of the table; entries are spread evenly.
    const uint64_t sample = entry_count < 1000 ? entry_count : 1000;
    uint64_t used = 0;
    for (uint64_t i = 0; i < sample; i++) used += read_slot(&hash_table[i]).type != HASH_NONE;
    return static_cast<int>(used * 1000 / sample);
}

static inline HashSlot* slot_of(uint64_t key) {
    return &hash_table[hash_index(key)];
}

// The data words: the move in bits 0-31, the score in 32-47 and the
// priority in 48-63; the depth in bits 0-7 and the type in 8-15 of the other.
static constexpr int SCORE_SHIFT = 32, PRIORITY_SHIFT = 48, TYPE_SHIFT = 8;
static constexpr uint64_t FIELD8 = 0xff, FIELD16 = 0xffff, FIELD32 = 0xffffffff;

// Reads a slot once, word by word, and unpacks it. The key is the one the
// words verify: a torn slot gives some other key.
static inline HashEntry read_slot(const HashSlot* s) {
    const uint64_t data = s->data.load(std::memory_order_relaxed);
    const uint64_t info = s->info.load(std::memory_order_relaxed);
    const uint64_t check = s->check.load(std::memory_order_relaxed);
    HashEntry e;
    e.move = static_cast<uint32_t>(data & FIELD32);
    e.score = static_cast<int16_t>((data >> SCORE_SHIFT) & FIELD16);
    e.priority = static_cast<int16_t>(data >> PRIORITY_SHIFT);
    e.depth = static_cast<int8_t>(info & FIELD8);
    e.type = static_cast<int8_t>((info >> TYPE_SHIFT) & FIELD8);
    e.key = check ^ data ^ info;
    return e;
}

static inline void write_slot(HashSlot* s, const HashEntry& e) {
    const uint64_t data = static_cast<uint64_t>(e.move) |
                          static_cast<uint64_t>(static_cast<uint16_t>(e.score)) << SCORE_SHIFT |
                          static_cast<uint64_t>(static_cast<uint16_t>(e.priority)) << PRIORITY_SHIFT;
    const uint64_t info = static_cast<uint64_t>(static_cast<uint8_t>(e.depth)) |
                          static_cast<uint64_t>(static_cast<uint8_t>(e.type)) << TYPE_SHIFT;
    s->data.store(data, std::memory_order_relaxed);
    s->info.store(info, std::memory_order_relaxed);
    s->check.store(e.key ^ data ^ info, std::memory_order_relaxed);
}

HashEntry hash_entry(uint64_t key) {
    hash_wait_ready();
    return read_slot(slot_of(key));
}

int hash_size_mb() {
    return (int)(entry_count * sizeof(HashSlot) / BYTES_PER_MB);
}

void hash_size_text(char* buf, int size) {
    ASSERT(buf != NULL && size > 0);
    // A table of whole megabytes never fills the last one (entries of 24
    // bytes do not divide it), so one asked for as 1 MB is under 1 MB.
    const uint64_t bytes = entry_count * sizeof(HashSlot);
    if (bytes >= BYTES_PER_MB) std::snprintf(buf, (size_t)size, "%d MB", hash_size_mb());
    else std::snprintf(buf, (size_t)size, "%d KB", (int)(bytes / BYTES_PER_KB));
}

Move hash_move(uint64_t key) {
    hash_wait_ready();
    const HashEntry e = read_slot(slot_of(key));
    return e.key == key ? e.move : NULLMOVE;
}

// Mate and bitbase scores are counted from the root; the table keeps them
// relative to the node so that they stay true when the node is met again at
// another distance from the root.
static inline int score_to_table(int score, int ply) {
    if (score < -VAL_ADJUST) return score - ply;
    if (score > VAL_ADJUST) return score + ply;
    return score;
}

static inline int score_from_table(int score, int ply) {
    if (score < -VAL_ADJUST) return score + ply;
    if (score > VAL_ADJUST) return score - ply;
    return score;
}

int hash_probe(SearchData* sd, uint64_t key, int depth, int ply, int alpha, int beta, int* value, Move* move) {
    const HashEntry entry = read_slot(slot_of(key));
    const HashEntry* e = &entry;
    sd->hash_probes++;
    if (e->key != key) {
        *move = NULLMOVE;
        return PROBE_NONE;
    }
    *move = e->move;
    int outcome = PROBE_NONE;
    if (e->depth >= depth) {
        const int s = score_from_table(e->score, ply);
        switch (e->type) {
        case HASH_EXACT:
            *value = s;
            outcome = PROBE_VALUE;
            break;
        case HASH_UPPER:
            if (s <= alpha) {
                *value = alpha;
                outcome = PROBE_VALUE;
            } else if (s < beta) {
                outcome = PROBE_AVOID_NULL;
            }
            break;
        case HASH_LOWER:
            if (s >= beta) {
                *value = beta;
                outcome = PROBE_VALUE;
            }
            break;
        default: break;
        }
    }
    if (outcome != PROBE_NONE || e->move != NULLMOVE) sd->hash_hits++;
    return outcome;
}

void hash_store(uint64_t key, int depth, int ply, int age, int score, int type, Move move) {
    HashSlot* slot = slot_of(key);
    HashEntry entry = read_slot(slot);
    HashEntry* e = &entry;
    if (depth > MAX_STORED_DEPTH) depth = MAX_STORED_DEPTH;
    // Games longer than the 16-bit priority can count all have its last age.
    if (age > MAX_AGE) age = MAX_AGE;

    // An entry whose search root lay later in the game (before a take-back
    // or a new game) gives up its claim.
    const bool stale = e->priority - e->depth > age + EXACT_BONUS;
    if (stale) e->priority = 0;

    const int priority = depth + age + (type == HASH_EXACT ? EXACT_BONUS : 0);
    if (priority < e->priority) {
        if (stale) write_slot(slot, entry);
        return;
    }

    // A fail-low result knows no better move than the one already stored for
    // this position; a null-move result carries no move at all.
    const bool other_position = e->key != key;
    if (type == HASH_UPPER) {
        if (other_position || e->move == NULLMOVE) e->move = move;
    } else if (other_position || e->move == NULLMOVE || move != NULLMOVE) {
        e->move = move;
    }
    e->key = key;
    e->score = static_cast<int16_t>(score_to_table(score, ply));
    e->type = static_cast<int8_t>(type);
    e->depth = static_cast<int8_t>(depth);
    e->priority = static_cast<int16_t>(priority);
    write_slot(slot, entry);
}
