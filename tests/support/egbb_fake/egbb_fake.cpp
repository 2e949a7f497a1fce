// A bitbase library for the tests that answers whatever it is told: at
// load it reads the whole numbers in the file "answers" of the directory it
// is loaded from, and each probe returns the next of them (from the first
// again after the last; the unknown answer when there are none). Probes
// may come from every search thread at once.
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "egbb/egbb_library.h"

#define EGBB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char ANSWERS_FILE[] = "answers";
std::vector<int> answers;
std::atomic<unsigned> probes{0};

}   // namespace

EGBB_EXPORT void load_egbb_5men(const char* dir, int cache_size, int load_type) {
    (void)cache_size;
    (void)load_type;
    answers.clear();
    probes = 0;
    const std::string path = std::string(dir != nullptr ? dir : "") + ANSWERS_FILE;
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return;
    long long v;
    while (std::fscanf(f, "%lld", &v) == 1) answers.push_back((int)v);
    std::fclose(f);
}

EGBB_EXPORT int probe_egbb_5men(int side, int wking, int bking, int p1, int s1, int p2, int s2, int p3, int s3) {
    (void)side, (void)wking, (void)bking, (void)p1, (void)s1, (void)p2, (void)s2, (void)p3, (void)s3;
    if (answers.empty()) return EGBB_UNKNOWN;
    return answers[probes.fetch_add(1, std::memory_order_relaxed) % answers.size()];
}

// The probes since the last load, for the tests that count what the engine
// makes of them.
EGBB_EXPORT unsigned egbb_fake_probes() {
    return probes.load(std::memory_order_relaxed);
}
