// The root of a search: iterative deepening on the main search thread, each
// iteration's loop over the root moves and its reports to the caller's
// report hook, the result written into the caller's result, and the helper
// threads of the parallel search beside it, which the thread pool runs with
// their own root search as the job of each round.
#include "search/root.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/settings.h"
#include "base/util.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "eval/eval.h"
#include "notation/notation.h"
#include "search/control.h"
#include "search/hash.h"
#include "search/helpers.h"
#include "search/level.h"
#include "search/movepick.h"
#include "search/report.h"
#include "search/score.h"
#include "search/search.h"
#include "search/threads.h"
#include "search/timeman.h"

static const char MODULE[] = "root";

// Keeps only the root moves the interface asked for; all of them when none
// of its moves is legal here.
static void restrict_root_moves(const SearchLimits* limits, MoveList* list) {
    if (!limits->root_moves) return;
    const MoveList* wanted = &*limits->root_moves;
    if (wanted->nmoves <= 0) return;
    MoveList kept;
    kept.nmoves = 0;
    for (int i = 0; i < list->nmoves; i++) {
        if (move_in_list(wanted, list->move[i])) kept.move[kept.nmoves++] = list->move[i];
    }
    if (kept.nmoves > 0) *list = kept;
}

// Plays the first legal move without searching (no room for a search).
static Move first_legal_move(Board* b) {
    MoveList list;
    gen_moves(b, &list);
    return list.nmoves > 0 ? list.move[0] : NULLMOVE;
}

// The counters of the finished iterations of one root search.
struct RootTotals {
    uint64_t nodes;
    uint64_t qnodes;
    uint64_t probes;
    uint64_t hits;
    uint64_t nodes_before_last;   // main nodes without the last finished iteration
};

// What one iteration leaves behind.
struct Iteration {
    int score;        // the best score, from the side to move
    Move best_move;   // the best move so far (the previous best when none beat it yet)
    int moves_done;   // root moves searched to the end
    bool stopped;     // the search was stopped during the iteration
    bool set_shown;   // a move failing high was reported with the lines (FAIL_HIGH_SET)
};

// The counters of one iteration, cleared at its start (the root itself is
// its first node).
static void start_iteration_counters(SearchData* sd) {
    sd->nodes = 1;
    sd->qnodes = 0;
    sd->hash_probes = 0;
    sd->hash_hits = 0;
    sd->root_moves = 0;
    sd->root_moves_left = 0;
}

// The first move of an iteration: the previous iteration's best, or the
// table's move for the root (counted as a probe), when it is legal here.
static Move first_root_move(SearchData* sd, const MoveList* list, uint64_t root_key, Move previous_best) {
    if (previous_best != NULLMOVE) return previous_best;
    Move first = hash_move(root_key);
    sd->hash_probes = 1;
    if (first != NULLMOVE) sd->hash_hits = 1;
    // A move from another position sharing the index is of no use.
    return move_in_list(list, first) ? first : NULLMOVE;
}

// What a root move failing high in one line's root-move loop reports.
//   FAIL_HIGH_ALONE   the move alone (a search that shows one line)
//   FAIL_HIGH_SET     the move first, then the other lines shown as they
//                     stand (the first line of a search that shows several)
//   FAIL_HIGH_SILENT  nothing: a line below the first shows once it is
//                     searched to the end, and a line not shown never does
enum { FAIL_HIGH_ALONE = 0, FAIL_HIGH_SET = 1, FAIL_HIGH_SILENT = 2 };

// The report of a move of the first line failing high at depth d in a
// search that shows `shown` lines: a ranked set of `shown` lines, the move
// first (its score a lower bound, its line the move), then the lines of the
// previous depth without it, in their order, with their depth, score and
// line. Without as many earlier lines (the first depth) nothing is
// reported: a set is always complete.
static void report_fail_high_set(SearchThread* thread, const Board* root, int d, int score, Move move, int shown) {
    std::vector<RootLine> set;
    set.reserve(shown);
    RootLine first;
    first.move = move;
    first.score = score;
    first.bound = BOUND_LOWER;
    first.depth = d;
    first.pv.count = 1;
    first.pv.moves[0] = move;
    set.push_back(first);
    for (const RootLine& line : thread->lines) {
        if (static_cast<int>(set.size()) == shown) break;
        if (line.move != move) set.push_back(line);
    }
    if (static_cast<int>(set.size()) < shown) return;
    report_ranked_lines(thread, root, REPORT_FAIL_HIGH, set.data(), shown);
}

// The root-move loop of one iteration at depth d: every root move, the
// first with an open window and the others with a scout window, re-searched
// when they beat the best so far. Checks and pushes to the seventh rank are
// searched a ply deeper. The best line goes to sd->pv. `fail_high` says
// what a move failing high reports (FAIL_HIGH_*), `shown` how many lines a
// set holds.
static Iteration search_root_moves(SearchThread* thread, const Board* root, MoveList* list, int d, Move first,
                                   int fail_high, int shown) {
    SearchData* sd = &thread->sd;
    Board* b = &thread->board;

    // Step 1: order the moves (the root has no killers).
    int scores[256];
    score_moves<false>(b, list, scores, first, NULLMOVE, NULLMOVE);

    // Step 2: search them best first; a stop leaves the loop at once. A root
    // without legal moves is mated (ply 0) or stalemated, a draw. With
    // helpers, every thread marks the root move it is on; a helper leaves a
    // move another thread is on at this depth (all but the first) for the
    // end, so that two threads on one depth share out the root moves rather
    // than search them one behind the other. The main thread keeps its order.
    Iteration it = {-VAL_INF, first, 0, false, false};
    if (list->nmoves == 0) it.score = b->posp->in_check ? -VAL_INF : VAL_DRAW;
    PvLine root_line;
    const bool marking = helper_count() > 0;
    const bool defers = sd->thread_id != 0;
    int deferred[256];
    int deferred_count = 0;
    int deferred_taken = 0;
    int next = 0;
    for (int n = 0; n < list->nmoves; n++) {
        int k = -1;
        while (next < list->nmoves) {
            pick_move(list, scores, next);
            const int i = next++;
            if (defers && i > 0 && root_move_busy(list->move[i], d)) {
                deferred[deferred_count++] = i;
                continue;
            }
            k = i;
            break;
        }
        if (k < 0) k = deferred[deferred_taken++];
        const Move m = list->move[k];
        sd->root_moves_left = sd->root_moves - n;
        move_to_san(sd->root_move_str, b, m);
        report_currmove(thread, root, d, m, n + 1);
        if (marking) root_move_enter(m, d);
        make_move(b, m);
        hash_prefetch(b->posp->key);
        const int cd = ((m & CHECK_FLAG) || is_seventh_rank_push(m)) ? d : d - 1;
        int val;
        if (n == 0) {
            val = -search(thread, -VAL_INF, VAL_INF, cd, 1, &root_line);
        } else {
            val = -search(thread, -it.score - 1, -it.score, cd, 0, nullptr);
            if (val > it.score && val < VAL_INF) {
                // A new best move, verified with the open window next.
                if (!sd->stop_search && fail_high == FAIL_HIGH_ALONE) {
                    report_fail_high(thread, root, d, val, m);
                } else if (!sd->stop_search && fail_high == FAIL_HIGH_SET) {
                    report_fail_high_set(thread, root, d, val, m, shown);
                    it.set_shown = true;
                }
                val = -search(thread, -VAL_INF, -it.score, cd, 1, &root_line);
            }
        }
        unmake_move(b);
        if (marking) root_move_leave(m, d);
        if (sd->stop_search) {
            it.stopped = true;
            return it;
        }
        it.moves_done = n + 1;
        ASSERT(val < VAL_INF);

        // Step 3: a better move takes over the score and the line.
        if (val > it.score) {
            it.score = val;
            it.best_move = m;
            set_line(&sd->pv, m, &root_line);
        }
    }
    return it;
}

// --- the ranked lines ------------------------------------------------------------
//
// A search of K lines ranks the K best root moves. At each depth it searches
// the root once per line, each time without the moves of the lines already
// found at that depth, so that line i is the best move the lines above it
// left; each line's first move is searched with an open window. During an
// iteration thread->lines holds first the lines found at the new depth,
// sorted by score, then the previous depth's lines whose moves are not
// among them, in their previous order: a line not yet searched at the new
// depth keeps its previous score and depth.

// The lines a search ranks: the lines of its limits within their bounds.
static int lines_wanted(const SearchLimits* limits) {
    if (limits->lines < 1) return 1;
    return limits->lines < MAX_ROOT_LINES ? limits->lines : MAX_ROOT_LINES;
}

// The root moves without those of lines[0..found-1].
static void moves_left_for_line(const MoveList* all, const RootLine* lines, int found, MoveList* left) {
    left->nmoves = 0;
    for (int k = 0; k < all->nmoves; k++) {
        const Move m = all->move[k];
        bool taken = false;
        for (int i = 0; i < found && !taken; i++) taken = lines[i].move == m;
        if (!taken) left->move[left->nmoves++] = m;
    }
}

// Puts `line` at place `at` of thread->lines, above the older lines from
// there on: the older line of the same move is dropped, or else the last
// one when all `room` places are taken.
static void insert_line(SearchThread* thread, int at, int room, const RootLine* line) {
    std::vector<RootLine>& lines = thread->lines;
    for (size_t j = at; j < lines.size(); j++) {
        if (lines[j].move == line->move) {
            lines.erase(lines.begin() + j);
            break;
        }
    }
    if (static_cast<int>(lines.size()) == room) lines.pop_back();
    lines.insert(lines.begin() + at, *line);
}

// The line just found at place `at` rises above the lines of its depth
// with lower scores (those with equal scores keep their places above it).
static void rank_line(SearchThread* thread, int at) {
    std::vector<RootLine>& lines = thread->lines;
    for (int j = at; j > 0 && lines[j - 1].score < lines[j].score; j--) std::swap(lines[j], lines[j - 1]);
}

// Keeps the move of a finished search of one line, with its score, bound,
// depth and line.
static void keep_line(SearchThread* thread, int at, int room, Move move, int score, int bound, int depth,
                      const PvLine* pv) {
    RootLine line;
    line.move = move;
    line.score = score;
    line.bound = bound;
    line.depth = depth;
    line.pv = *pv;
    insert_line(thread, at, room, &line);
}

// How many of the `wanted` lines the output hook is shown: a playing level
// ranks more lines than the interface asked for.
static int lines_on_show(const SearchLimits* limits, int wanted) {
    const std::optional<int>& asked = limits->lines_shown;
    return asked && *asked > 0 ? std::min(wanted, *asked) : wanted;
}

// Reports the lines shown, a ranked set (a search that shows one line
// reports its iteration as it always has).
static void report_lines(SearchThread* thread, const Board* root, int wanted) {
    ASSERT(!thread->lines.empty());
    const int shown = lines_on_show(thread->limits, wanted);
    if (shown == 1) {
        report_iteration(thread, root, thread->lines[0].depth, thread->lines[0].score);
        return;
    }
    const int count = std::min(static_cast<int>(thread->lines.size()), shown);
    report_ranked_lines(thread, root, REPORT_ITERATION, thread->lines.data(), count);
}

// Adds the current iteration's counters (all but its main nodes, which the
// caller adds when they belong to the totals) to the totals.
static void add_iteration_counts(RootTotals* totals, const SearchData* sd) {
    totals->qnodes += sd->qnodes;
    totals->probes += sd->hash_probes;
    totals->hits += sd->hash_hits;
}

// Leaves the totals of the whole root search in sd, where the result and
// the status read them; returns the branching factor of the last iteration.
static double report_totals(SearchData* sd, const RootTotals* totals, bool interrupted) {
    const double branching_factor = totals->nodes_before_last > 0
                                        ? static_cast<double>(totals->nodes) / totals->nodes_before_last
                                        : static_cast<double>(totals->nodes);
    // The main nodes of an interrupted iteration count in the total, not in
    // the branching factor.
    sd->nodes = interrupted ? totals->nodes + sd->nodes : totals->nodes;
    sd->qnodes = totals->qnodes;
    sd->nodes_done = 0;
    sd->hash_probes = totals->probes;
    sd->hash_hits = totals->hits;
    return branching_factor;
}

// What a stop during the search of line `at` at depth d leaves of the lines.
// When the best line was being searched, a move that beat the previous
// choice replaces it (never the score, kept as a lower bound), the previous
// choice searched again to the end keeps its score but takes the line of
// depth d, and without a finished first iteration the move being searched
// is played rather than none (`tried` is the list that search took its
// moves from). A stop after the best line keeps the lines found at depth d
// above the older ones. Returns the move to play.
static Move keep_stopped_lines(SearchThread* thread, const Iteration* it, const MoveList* tried, int at, int room,
                               Move previous_best, int d) {
    const SearchData* sd = &thread->sd;
    if (at > 0) return thread->lines[0].move;
    if (previous_best != NULLMOVE) {
        if (it->moves_done > 0 && it->best_move != previous_best) {
            keep_line(thread, 0, room, it->best_move, it->score, BOUND_LOWER, d, &sd->pv);
        } else if (it->moves_done > 0) {
            thread->lines[0].pv = sd->pv;
        }
        return !thread->lines.empty() ? thread->lines[0].move : previous_best;
    }
    const Move m = it->moves_done > 0 ? it->best_move : tried->move[it->moves_done];
    if (m != NULLMOVE) {
        PvLine pv;
        pv.count = 1;
        pv.moves[0] = m;
        if (it->moves_done > 0) {
            keep_line(thread, 0, room, m, it->score, BOUND_LOWER, d, &sd->pv);
        } else {
            keep_line(thread, 0, room, m, 0, BOUND_LOWER, 0, &pv);
        }
    }
    return m;
}

// What the iterations of a root search leave beside the lines (in
// thread->lines) and the totals (in sd): the move to play and its score from
// the side to move (that of the last finished iteration; 0 and the move
// searched when none finished), the depth of the last finished iteration
// and the branching factor.
struct Iterations {
    int score;
    Move best_move;
    int depth_done;
    double branching_factor;
};

// Iterative deepening up to depth_limit: each iteration searches the root
// moves once per line, keeps the lines, stores the best one's result and
// reports them (a helper thread leaves out its skipped depths and publishes
// each finished iteration instead). The line of the move to play ends in
// sd->pv.
static Iterations search_iterations(SearchThread* thread, const Board* root, int depth_limit) {
    const SearchLimits* limits = thread->limits;
    const Move target = limits->target;
    SearchData* sd = &thread->sd;
    Board* b = &thread->board;
    const uint64_t root_key = b->posp->key;
    Move search_best = NULLMOVE;
    int search_score = 0;
    RootTotals totals = {};
    bool interrupted = false;
    MoveList list;
    MoveList line_moves;
    // A mate found within this many plies ends the search ("go mate N").
    const int mate_plies = limits->mate && *limits->mate > 0 ? 2 * *limits->mate - 1 : 0;
    const int wanted = lines_wanted(limits);
    const int shown = lines_on_show(limits, wanted);

    const bool helper = sd->thread_id != 0;
    int depth_done = 0;
    thread->lines.clear();
    thread->lines.reserve(wanted);

    for (sd->depth = 1;; sd->depth++) {
        const int d = sd->depth;
        if (helper && d < depth_limit && helper_skips_depth(sd->thread_id, d)) continue;

        // Step 1: the counters of this iteration start afresh.
        start_iteration_counters(sd);

        // Step 2: the legal moves; as many lines as there are moves, one
        // at least (a root without moves has its score all the same).
        gen_moves(b, &list);
        restrict_root_moves(limits, &list);
        int ranked = wanted < list.nmoves ? wanted : list.nmoves;
        if (ranked < 1) ranked = 1;

        // Step 3: the root-move loop, once per line, each time without the
        // moves of the lines above. The best line starts with the previous
        // iteration's best move (or the table's); each other line with the
        // previous iteration's line at its place.
        Iteration it = {};
        int at = 0;
        for (; at < ranked; at++) {
            moves_left_for_line(&list, thread->lines.data(), at, &line_moves);
            const Move first = at == 0 ? first_root_move(sd, &line_moves, root_key, search_best)
                               : at < static_cast<int>(thread->lines.size()) ? thread->lines[at].move
                                                                             : NULLMOVE;
            sd->root_moves = line_moves.nmoves;
            // A move failing high is reported alone in a search that shows
            // one line, and as a whole ranked set when it takes the first
            // line's place in a search that shows several; a line below the
            // first, or one the hook is not shown, reports none.
            const int fail_high = shown == 1 ? (at == 0 ? FAIL_HIGH_ALONE : FAIL_HIGH_SILENT)
                                  : at == 0  ? FAIL_HIGH_SET
                                             : FAIL_HIGH_SILENT;
            it = search_root_moves(thread, root, &line_moves, d, first, fail_high, std::min(shown, ranked));
            if (it.stopped) break;
            keep_line(thread, at, ranked, it.best_move, it.score, BOUND_EXACT, d, &sd->pv);
            rank_line(thread, at);
        }

        // Step 4: a stopped iteration keeps what it has learnt (see
        // keep_stopped_lines); a move that beat the previous choice is
        // stored as a lower bound, a best line finished at this depth as
        // exact. In a search of several lines, lines that changed at this
        // depth are reported, so that the last lines shown start with the
        // move played; not when the search was abandoned (its position is
        // no longer the interface's).
        if (it.stopped) {
            const Move previous_best = search_best;
            search_best = keep_stopped_lines(thread, &it, &line_moves, at, ranked, previous_best, d);
            if (at > 0) {
                const RootLine* best = &thread->lines[0];
                search_score = best->score;
                sd->pv = best->pv;
                hash_store(root_key, d, 0, sd->root_age, best->score, HASH_EXACT, best->move);
            } else if (previous_best != NULLMOVE && it.moves_done > 0) {
                hash_store(root_key, d, 0, sd->root_age, it.score, HASH_LOWER, search_best);
            }
            // A move shown failing high whose search was cut short is not
            // played: the lines are shown again, so that the last ones
            // shown start with the move played.
            const bool changed = !thread->lines.empty() && (thread->lines[0].depth == d || it.set_shown);
            if (!helper && wanted > 1 && changed && sd->cmd_type != CMDT_CANCEL) {
                report_lines(thread, root, wanted);
            }
            add_iteration_counts(&totals, sd);
            interrupted = true;
            break;
        }

        // Step 5: store the finished iteration's best line for the next one.
        const RootLine* best = &thread->lines[0];
        sd->pv = best->pv;
        hash_store(root_key, d, 0, sd->root_age, best->score, HASH_EXACT, best->move);

        // Step 6: past the soft limit a new iteration is not worth its time,
        // yet the search does not end here: time management makes the hard
        // limit the soft one, so the next iteration starts and stops at its
        // first clock check (after NODES_PER_CHECK nodes). An iteration cheap
        // enough to finish before that check (a shallow or forced one) still
        // counts in full; any other keeps this iteration's result, or the
        // better move it found, as every interrupted iteration does (step 4).
        if (!helper) clock_after_iteration(&thread->control->clock, now_ms());

        // Step 7: the iteration's counters join the totals.
        totals.nodes_before_last = totals.nodes;
        totals.nodes += sd->nodes;
        add_iteration_counts(&totals, sd);
        search_score = best->score;
        search_best = best->move;
        depth_done = d;
        sd->nodes_done = totals.nodes + totals.qnodes;
        // They count there alone now, so that the search's progress counts
        // them once (see search_progress).
        sd->nodes = sd->qnodes = 0;
        if (helper) helper_finished_iteration(sd, d, search_score, search_best);

        // Step 8: the main thread reports the iteration's lines (its node
        // count is that of every search thread), then the end tests: a root
        // without moves (mated or stalemated: every depth says the same)
        // once its line has been shown, the test position's solution found,
        // a mate found within the moves asked for, or the depth limit
        // reached.
        if (!helper) report_lines(thread, root, wanted);
        if (list.nmoves == 0 && d >= FIRST_SHOWN_DEPTH) break;
        if (search_best != NULLMOVE && search_best == target) break;
        if (mate_plies > 0 && search_score >= VAL_INF - mate_plies) break;
        if (d + 1 > depth_limit) break;
        // A helper that has already finished the last depth ends the search
        // of one line (the lines of several are this thread's own).
        if (!helper && wanted == 1 && helpers_deepest_iteration() >= depth_limit) break;
    }

    const double branching_factor = report_totals(sd, &totals, interrupted);
    return {search_score, search_best, depth_done, branching_factor};
}

// Sets up a root search on a copy of `root`, with a fresh line and killers
// and the room the record stack leaves; returns the depth limit.
static int prepare_root(SearchThread* thread, const Board* root) {
    SearchData* sd = &thread->sd;
    Board* b = &thread->board;
    copy_board(b, root);
    sd->cmd_type = 0;
    sd->seldepth = 0;
    sd->nodes_done = 0;
    sd->tb_hits = 0;
    sd->root_ply = b->ply;
    sd->root_age = game_ply(b);
    sd->pv.count = 0;
    std::memset(sd->killers, 0, sizeof(sd->killers));

    // Room left on the record stack above the root, kept one record short of
    // the end; a depth limit beyond what the 8-bit table depth holds is capped.
    sd->ply_cap = MAX_RECORDS - 2 - sd->root_ply;
    if (sd->ply_cap > MAX_SEARCH_PLY) sd->ply_cap = MAX_SEARCH_PLY;
    const int depth_limit = thread->limits->depth.value_or(DEFAULT_DEPTH_LIMIT);
    return depth_limit < MAX_SEARCH_PLY ? depth_limit : MAX_SEARCH_PLY;
}

// --- the helpers ---------------------------------------------------------------

// The root search of a helper: iterative deepening on the round's root,
// without a clock or input of its own (the main thread stops it) and
// without reports.
static void search_helper_root(SearchThread* thread) {
    ASSERT(thread != NULL && thread->sd.thread_id > 0 && thread->control == nullptr);
    SearchData* sd = &thread->sd;
    const Board* root = helpers_root();
    sd->start_time = now_ms();
    sd->stop_search = 0;
    sd->poll_nodes = 0;
    const int depth_limit = prepare_root(thread, root);
    if (depth_limit < 1 || sd->ply_cap < 1) return;
    search_iterations(thread, root, depth_limit);
}

// The job of the pool's threads in a search: helper `index`'s root search,
// unless the search is over before it starts.
static void helper_job(int index, void*) {
    if (!helpers_stopped()) search_helper_root(helper_thread(index));
}

// Makes the helpers and their threads number `wanted` (a helper or thread
// the system refuses leaves fewer); a changed number starts them afresh.
static void resize_helpers(int wanted) {
    if (wanted > MAX_HELPERS) wanted = MAX_HELPERS;
    if (pool_size() == wanted && helper_count() == wanted) return;
    stop_search_threads();
    const int made = helpers_resize(wanted);
    const int started = pool_resize(made, pawn_cache_alloc, pawn_cache_free);
    if (started < made) {
        error_msg("Can't start search thread %d", started + 1);
        helpers_resize(started);
    }
}

// Starts the helpers on `root` within `limits` (made or resized to
// settings.search_threads - 1 first); nothing with one search thread.
static void start_helpers(const Board* root, const SearchLimits* limits) {
    resize_helpers(settings.search_threads - 1);
    helpers_prepare(root, limits);
    pool_start_round(helper_job, nullptr);
}

// Stops the helpers, waits for them, and adds their node, probe and hit
// counts to sd.
static void finish_helpers(SearchData* sd) {
    if (helper_count() == 0) return;
    helpers_stop();
    pool_wait_round();
    helpers_add_counts(sd);
}

void stop_search_threads() {
    pool_resize(0, nullptr, nullptr);
    helpers_resize(0);
}

// --- the root search -------------------------------------------------------------

// The result of the search that has just ended on the main thread: its
// move, score, lines, depth and counts, and how it ended.
static void keep_result(const SearchThread* thread, const Iterations* done, SearchResult* result) {
    const SearchData* sd = &thread->sd;
    result->move = done->best_move;
    result->score = done->score;
    result->lines = thread->lines;
    result->depth = sd->depth;
    result->seldepth = sd->seldepth;
    result->counts = {sd->nodes, sd->qnodes, sd->hash_probes, sd->hash_hits, done->branching_factor, sd->tb_hits};
    result->stopped_by = sd->cmd_type;
}

// The search of search_position within `limits`, which the thread holds
// for the time of the search (the helpers read them through their own).
static void search_within_limits(SearchThread* thread, const Board* root, const SearchLimits* limits,
                                 SearchResult* result) {
    SearchData* sd = &thread->sd;
    Board* b = &thread->board;
    thread->limits = limits;

    // The table is written over after it was sized or emptied: the clock
    // starts once it is ready, and no first touch of a page costs the search.
    hash_wait_ready();
    // The search runs on a copy of the game board, with fresh limits, line
    // and killers.
    sd->start_time = now_ms();
    sd->stop_search = 0;
    sd->poll_nodes = 0;
    plan_search_clock(&thread->control->clock, limits, game_ply(root) / 2, sd->start_time);
    schedule_first_check(thread);
    const int depth_limit = prepare_root(thread, root);

    if (depth_limit < 1 || sd->ply_cap < 1) {
        sd->depth = 0;
        sd->nodes = sd->qnodes = sd->hash_hits = sd->hash_probes = 0;
        // The game needs a move whenever there is one, searched or not.
        const Move move = first_legal_move(b);
        thread->lines.clear();
        if (move != NULLMOVE) {
            PvLine pv;
            pv.count = 1;
            pv.moves[0] = move;
            keep_line(thread, 0, 1, move, 0, BOUND_EXACT, 0, &pv);
        }
        const Iterations none = {0, move, 0, 0.0};
        keep_result(thread, &none, result);
        thread->limits = nullptr;
        return;
    }

    // With more than one search thread the helpers search the same root
    // until this search ends; this thread's time management decides when,
    // and it alone reports its own iterations. The helpers make it faster
    // through the table they share, and their iterations run ahead of this
    // thread's at times: in a search of one line the move played then is
    // that of the deepest iteration a helper finished, which is reported
    // last (a deeper finished search is the better informed one). A search
    // of several lines keeps this thread's lines, the ones it reported,
    // and plays the best of them.
    start_helpers(root, limits);
    Iterations done = search_iterations(thread, root, depth_limit);
    finish_helpers(sd);
    IterationResult deeper;
    if (lines_wanted(limits) == 1 && deepest_helper_result(done.depth_done, &deeper)) {
        done.score = deeper.score;
        done.best_move = deeper.best_move;
        sd->depth = deeper.depth;
        sd->pv = deeper.pv;
        thread->lines.clear();
        keep_line(thread, 0, 1, deeper.best_move, deeper.score, BOUND_EXACT, deeper.depth, &deeper.pv);
        report_iteration(thread, root, deeper.depth, deeper.score);
    }
    keep_result(thread, &done, result);
    thread->limits = nullptr;
}

// The move a level plays: drawn among the lines a search left within the
// level's margin of the best (lines without a finished iteration are no
// candidates). The line drawn moves to the front of the result's lines and
// becomes its move, with its score.
static void play_level_choice(const LevelPlan* plan, SearchResult* result) {
    std::vector<RootLine>& lines = result->lines;
    if (lines.size() < 2) return;
    LevelCandidate candidates[MAX_ROOT_LINES];
    int count = 0;
    for (const RootLine& line : lines) {
        if (line.depth > 0) candidates[count++] = {line.move, line.score};
    }
    const Move chosen = level_choice(candidates, count, plan->margin, level_random());
    size_t at = 0;
    while (at < lines.size() && lines[at].move != chosen) at++;
    if (at == 0 || at == lines.size()) return;
    std::rotate(lines.begin(), lines.begin() + at, lines.begin() + at + 1);
    result->move = lines[0].move;
    result->score = lines[0].score;
}

// A search at a playing level searches with the level's limits (see
// level_limits: the tighter depth and node limits, more lines), and the
// move played is the level's draw among the lines; the clock keeps its
// limits.
void search_position(SearchThread* thread, const Board* root, const SearchLimits* limits, SearchControl* control,
                     SearchResult* result) {
    ASSERT(thread != NULL && thread->sd.thread_id == 0);
    ASSERT(root != NULL);
    ASSERT(limits != NULL);
    ASSERT(result != NULL);
    // A search without a caller's side reads no input and reports nothing;
    // its clock is its own.
    SearchControl alone;
    if (control == nullptr) control = &alone;
    control->stop = 0;
    thread->control = control;
    if (!level_in_force(limits)) {
        search_within_limits(thread, root, limits, result);
    } else {
        const LevelPlan plan = level_plan(*limits->level);
        const SearchLimits level = level_limits(plan, *limits);
        search_within_limits(thread, root, &level, result);
        play_level_choice(&plan, result);
    }
    thread->control = nullptr;
}
