// The clock, the random seed, the process number, the processors and the
// memory, from the system.
#include "base/host.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

uint64_t random_seed() {
    std::random_device device;
    return static_cast<uint64_t>(device()) << 32 | device();
}

int process_id() {
    return static_cast<int>(getpid());
}

int cpu_count() {
    return (int)std::thread::hardware_concurrency();
}

unsigned long long physical_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page_size);
}

unsigned long long available_memory_bytes() {
    // Linux gives its own estimate, which counts the caches it can drop.
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (f == nullptr) return 0;
    char line[256];
    unsigned long long kb = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f) != nullptr) {
        found = std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1;
    }
    std::fclose(f);
    return found ? kb * 1024 : 0;
}
