// The printout of search statistics.
#include "tools/search_stats.h"

#include <cinttypes>
#include <cstdio>

#include "base/util.h"

static const char MODULE[] = "search_stats";

void print_search_stats(const SearchCounts* counts, int64_t elapsed_ms) {
    ASSERT(counts != NULL);
    if (elapsed_ms > 0) {
        double t = elapsed_ms * 0.001;
        std::printf("Time elapsed: %.2f seconds.\n", t);
        std::printf("Total nodes per second: %" PRId64 "\n", (int64_t)((double)(counts->nodes + counts->qnodes) / t));
    }
    std::printf("Main nodes searched: %" PRIu64 "\n", counts->nodes);
    std::printf("Quiescence nodes searched: %" PRIu64 "\n", counts->qnodes);
    // No probes at all is a hit rate of 0, not a division of 0 by 0.
    double rate = counts->hash_probes > 0 ? (double)counts->hash_hits / (double)counts->hash_probes * 100.0 : 0.0;
    std::printf("Hash table hit rate: %.2f%%\n", rate);
    std::printf("Branching factor: %.2f\n", counts->branching_factor);
}
