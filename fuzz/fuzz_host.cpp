// The fuzz targets' clock, seed, process number, processors and memory,
// linked in place of src/base/host.cpp. A run of a target must depend on its inputs alone, so
// that the same inputs give the same coverage, the same corpus and the same
// verdict on any machine at any load. So the clock starts at a fixed time
// and moves on one millisecond at each reading: a search with a time limit
// stops after as many readings of the clock (one every round of nodes) as
// its limit has milliseconds, wherever it runs. The random choices start
// from a fixed seed, the process number is fixed (every target works in a
// scratch directory of its own, where no other process saves), and the
// machine has a fixed size.
#include <atomic>

#include "base/host.h"

// 2024-01-01 00:00:00 UTC.
static constexpr int64_t FUZZ_CLOCK_START_MS = 1704067200000;
static constexpr uint64_t FUZZ_RANDOM_SEED = 0x9e3779b97f4a7c15ULL;
static constexpr int FUZZ_PROCESS_ID = 4242;
static constexpr int FUZZ_CPUS = 2;
static constexpr unsigned long long FUZZ_MEMORY_BYTES = 16ULL << 30;

static std::atomic<int64_t> clock_readings{0};

int64_t now_ms() {
    return FUZZ_CLOCK_START_MS + clock_readings.fetch_add(1, std::memory_order_relaxed);
}

uint64_t random_seed() {
    return FUZZ_RANDOM_SEED;
}

int process_id() {
    return FUZZ_PROCESS_ID;
}

int cpu_count() {
    return FUZZ_CPUS;
}

unsigned long long physical_memory_bytes() {
    return FUZZ_MEMORY_BYTES;
}

unsigned long long available_memory_bytes() {
    return FUZZ_MEMORY_BYTES;
}
