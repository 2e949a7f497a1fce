// The search's reports: each filled in from the main thread's search data
// and handed to its caller's report hook. An iteration's line is the stored variation,
// extended from the table past its end.
#include "search/report.h"

#include "base/util.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "egbb/egbb.h"
#include "search/control.h"
#include "search/hash.h"
#include "search/helpers.h"
#include "search/search_thread.h"

static const char MODULE[] = "report";

// The report's common part, with the time and the counts of the search so
// far; the line starts empty.
static void start_report(const SearchThread* thread, const Board* root, int kind, int depth, SearchReport* r) {
    const SearchData* sd = &thread->sd;
    const SearchProgress progress = search_progress(sd);
    r->kind = kind;
    r->depth = depth;
    r->seldepth = sd->seldepth;
    r->score = 0;
    r->bound = BOUND_EXACT;
    r->nodes = progress.nodes;
    r->elapsed_ms = now_ms() - sd->start_time;
    r->hash_permille = 0;
    r->bitbases = egbb_loaded != 0;
    r->tb_hits = progress.tb_hits;
    r->line.count = 0;
    r->move = NULLMOVE;
    r->move_number = 0;
    r->result = 0;
    r->root = root;
    r->multipv = 0;
}

// A variation of the search (`pv`) played out from `root` and extended
// from the table past its end: at most `depth` moves, and never past the
// record stack. Moves from the table may come from another position with a
// clashing index; only a legal one continues the line.
static void extend_line(const PvLine* pv, const Board* root, int depth, PvLine* line) {
    // Played out on a copy of the root (of which only the records in use
    // are copied).
    Board copy;
    copy_board(&copy, root);
    MoveList legal;
    line->count = 0;
    for (int j = 0; j < depth && j < MAX_PLY && copy.ply < MAX_RECORDS - 1; j++) {
        Move m;
        if (j < pv->count) {
            m = pv->moves[j];
        } else {
            m = hash_move(copy.posp->key);
            if (m == NULLMOVE) break;
            gen_moves(&copy, &legal);
            if (!move_in_list(&legal, m)) break;
        }
        if (m == NULLMOVE) break;
        line->moves[line->count++] = m;
        make_move(&copy, m);
    }
}

void report_iteration(SearchThread* thread, const Board* root, int depth, int score) {
    ASSERT(thread != NULL && root != NULL);
    const SearchControl* control = thread->control;
    if (control == nullptr || control->report == nullptr) return;
    SearchReport r;
    start_report(thread, root, REPORT_ITERATION, depth, &r);
    r.score = score;
    r.hash_permille = hash_full_permille();
    extend_line(&thread->sd.pv, root, depth, &r.line);
    control->report(control->owner, &r);
}

void report_ranked_lines(SearchThread* thread, const Board* root, int kind, const RootLine* lines, int count) {
    ASSERT(thread != NULL && root != NULL && lines != NULL && count > 0);
    const SearchControl* control = thread->control;
    if (control == nullptr || control->report == nullptr) return;
    // The set shares its time and counts, so that whoever shows reports
    // from some time on shows the whole set or none of it.
    SearchReport r;
    start_report(thread, root, kind, lines[0].depth, &r);
    r.hash_permille = hash_full_permille();
    for (int i = 0; i < count; i++) {
        const RootLine* line = &lines[i];
        r.depth = line->depth;
        r.score = line->score;
        r.bound = line->bound;
        r.multipv = i + 1;
        // A line not searched yet (depth 0) has its move alone.
        extend_line(&line->pv, root, line->depth > 0 ? line->depth : 1, &r.line);
        control->report(control->owner, &r);
    }
}

void report_fail_high(SearchThread* thread, const Board* root, int depth, int score, Move move) {
    ASSERT(thread != NULL && root != NULL);
    const SearchControl* control = thread->control;
    if (control == nullptr || control->report == nullptr) return;
    SearchReport r;
    start_report(thread, root, REPORT_FAIL_HIGH, depth, &r);
    r.score = score;
    r.bound = BOUND_LOWER;
    r.hash_permille = hash_full_permille();
    r.line.moves[0] = move;
    r.line.count = 1;
    control->report(control->owner, &r);
}

void report_currmove(SearchThread* thread, const Board* root, int depth, Move move, int number) {
    ASSERT(thread != NULL && root != NULL);
    const SearchControl* control = thread->control;
    if (control == nullptr || control->report == nullptr) return;
    SearchReport r;
    start_report(thread, root, REPORT_CURRMOVE, depth, &r);
    r.move = move;
    r.move_number = number;
    control->report(control->owner, &r);
}
