// A search thread's state: its start and the status it shows.
#include "search/search_thread.h"

#include "search/helpers.h"

static const char MODULE[] = "search_thread";

void init_search_data(SearchData* sd) {
    ASSERT(sd != NULL);
    // Every counter, the line and the killers cleared (NULLMOVE is 0); the
    // search sets its root, limits and line length before reading them.
    *sd = SearchData{};
}

SearchStatus search_status(const SearchThread* thread, int64_t now) {
    ASSERT(thread != NULL);
    const SearchData* sd = &thread->sd;
    return {now - sd->start_time, search_progress(sd).nodes, sd->depth, sd->root_moves_left,
            sd->root_moves,       sd->root_move_str};
}
