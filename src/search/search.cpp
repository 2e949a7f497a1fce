// The node searches: a fail-hard alpha-beta main search with
// principal-variation scouting, and the quiescence search at its leaves.
//
// Everything a node needs (its move list, the ordering scores, the line of
// its child) lives in the node's own stack frame; nothing is allocated in
// the tree. Input and the clock are looked at every 1024 nodes, main and
// quiescence alike, so that no capture-rich tree can hold them off.
#include "search/search.h"

#include <algorithm>
#include <climits>

#include "board/attack.h"
#include "board/draw.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "egbb/egbb.h"
#include "eval/eval.h"
#include "base/settings.h"
#include "base/util.h"
#include "search/hash.h"
#include "search/movepick.h"
#include "search/timeman.h"

// --- tuning constants --------------------------------------------------------

static constexpr int NULL_MOVE_REDUCTION = 3;   // the null move is searched depth - 3
static constexpr int NULL_MOVE_MIN_DEPTH = 3;
static constexpr int NULL_MOVE_MIN_MATERIAL = 325;   // more than a lone knight
static constexpr int CANNOT_WIN_MATERIAL = 500;      // at most a king and one minor piece
static constexpr int IID_MIN_DEPTH = 3;
static constexpr int IID_REDUCTION = 2;
static constexpr int FUTILITY_MAX_DEPTH = 2;
static constexpr int FUTILITY_MARGIN = 100;   // per ply of remaining depth
static constexpr int LMR_MIN_MOVES = 3;       // moves taken before reductions start
static constexpr int LMR_MIN_DEPTH = 3;
// Helpers take the moves of nodes this deep in an order of their own.
static constexpr int HELPER_ORDER_MIN_DEPTH = 3;

// --- small helpers -----------------------------------------------------------

// Pieces of equal class for the recapture extension: minor pieces form one class.
static inline int capture_class(int type) {
    return type == BISHOP ? KNIGHT : type;
}

// The side to move can win nothing without pawns and with at most one minor
// piece: such a side's upper bound is a draw.
static inline bool cannot_win(const Board* b) {
    const int c = b->side;
    return b->pieces[c][PAWN] == 0 && b->material[c] < CANNOT_WIN_MATERIAL;
}

// Mate-distance bounds shared by both searches. Returns true with *result
// when the window closes. When the side to move is in check and the lower
// bound asks for it, the legal moves are generated into *list (and
// *generated set) so that the caller need not generate them again.
static inline bool mate_distance_bounds(Board* b, int ply, int* alpha, int* beta, MoveList* list, bool* generated,
                                        int* result) {
    int m = ply - (VAL_INF - 2);   // cannot be mated in fewer than two more plies
    if (m > *alpha) {
        if (b->posp->in_check) {
            gen_moves(b, list);
            *generated = true;
            if (list->nmoves == 0) m = ply - VAL_INF;   // mated now
        }
        if (m > *alpha) {
            *alpha = m;
            if (*alpha >= *beta) {
                *result = *alpha;
                return true;
            }
        }
    }
    const int u = VAL_INF - 1 - ply;   // cannot mate sooner than on the next ply
    if (u < *beta) {
        *beta = u;
        if (*alpha >= u) {
            *result = u;
            return true;
        }
    }
    return false;
}

// The bounds both searches put on the window before anything else: a side
// that cannot win scores at most a draw, and no score lies beyond the mate
// distances. Returns true with *result when the window closes; *list and
// *generated as for mate_distance_bounds.
static inline bool bound_window(Board* b, int ply, int* alpha, int* beta, MoveList* list, bool* generated,
                                int* result) {
    if (*beta > 0 && cannot_win(b)) {
        if (*alpha >= 0) {
            *result = VAL_DRAW;
            return true;
        }
        *beta = 0;
    }
    return mate_distance_bounds(b, ply, alpha, beta, list, generated, result);
}

// Bitbase probe shared by both searches (depth is the quiescence depth there).
// Its scores are stored relative to the ply like mates, but never taken for
// mates. A probe the library answers counts as a hit of the thread's.
static_assert(EGBB_SCORE_BAND == VAL_ADJUST && EGBB_MAX_SCORE < VAL_MATE_BAND);
static inline bool bitbase_probe(SearchData* sd, const Board* b, int ply, int depth, int alpha, int beta, int* result) {
    if (!egbb_loaded || alpha >= VAL_MATE_BAND || beta <= -VAL_MATE_BAND) return false;
    const int men = popcount(b->occupied);
    if (men > settings.egbb_max_men) return false;
    if (depth <= 0) {
        switch (settings.egbb_load_type) {
        case EGBB_NONE: return false;
        case EGBB_4MEN:
        case EGBB_SMART:
            if (men > FOUR_MEN) return false;
            break;
        case EGBB_5MEN: break;
        default: fatal_msg("Invalid egbb load type");
        }
    }
    // Probe near the end of the line, or right after a capture or pawn move
    // (when the material or pawn structure has just changed).
    const Move last = b->posp->move;
    if (!(ply >= 2 * (ply + depth) / 3 || move_capture(last) != 0 || move_piece(last) == PAWN)) return false;
    if (!probe_egbb(b, ply, result)) return false;
    sd->tb_hits++;
    return true;
}

// How a move of the main search is treated: extended moves are searched a
// ply deeper; tactical ones are never pruned or reduced.
struct MoveKind {
    bool extended;
    bool tactical;
};

// Checks and pushes to the seventh rank are extended, and so is a
// recapture of a piece of the same class on the square of the last capture
// when its exchange score is positive; other captures and passed-pawn
// pushes are tactical.
static inline MoveKind classify_move(Move m, int score, int side, Move last, Bitboard enemy_pawns) {
    const int last_class = capture_class(move_capture(last));
    if ((m & CHECK_FLAG) || is_seventh_rank_push(m)) return {true, true};
    if (score > 0 && move_capture(m) != 0 && last_class != 0 && move_to(m) == move_to(last) &&
        capture_class(move_capture(m)) == last_class) {
        return {true, true};   // a recapture
    }
    if (move_capture(m) != 0) return {false, true};
    if (move_piece(m) == PAWN && (span_ahead[side][move_to(m)] & enemy_pawns) == 0) {
        return {false, true};   // a passed-pawn push
    }
    return {false, false};
}

// The search of one child, in the child's own window (alpha, beta): the
// negated window of the parent. At a principal-variation node the first
// move gets the whole window and every later one first a scout window at
// the child's beta, searched again in full when its score lands inside;
// elsewhere a reduced move that fails high for the parent (the child at or
// below its alpha) is searched again at full_depth.
static inline int search_child(SearchThread* thread, int alpha, int beta, int depth, int pv_node, bool first,
                               int full_depth, PvLine* child_line) {
    if (pv_node) {
        if (first) return search(thread, alpha, beta, depth, 1, child_line);
        const int v = search(thread, beta - 1, beta, depth, 0, nullptr);
        if (v > alpha && v < beta) return search(thread, alpha, beta, depth, 1, child_line);
        return v;
    }
    const int v = search(thread, alpha, beta, depth, 0, nullptr);
    if (full_depth != depth && v <= alpha) return search(thread, alpha, beta, full_depth, 0, nullptr);
    return v;
}

// A quiet move that cut the node becomes the first killer of its ply.
static inline void remember_killer(SearchData* sd, int ply, Move m) {
    Move* k = sd->killers[ply];
    if (m == k[0]) return;
    k[1] = k[0];
    k[0] = m;
}

// Counts a node of either search towards the clock and input check, which
// runs every NODES_PER_CHECK nodes; true when it stopped the search.
static inline bool periodic_check(SearchThread* thread) {
    SearchData* sd = &thread->sd;
    if (++sd->poll_nodes < NODES_PER_CHECK) return false;
    sd->poll_nodes = 0;
    return check_time_and_input(thread);
}

// Outcomes of the null-move search.
enum { NULL_MOVE_FAILED, NULL_MOVE_CUT, NULL_MOVE_MATED, NULL_MOVE_ABORTED };

// Passes the move and searches the reply with a window at beta, reduced by
// NULL_MOVE_REDUCTION: NULL_MOVE_CUT when passing still holds beta,
// NULL_MOVE_MATED when passing gets the side mated (a threat worth a
// deeper look), NULL_MOVE_FAILED otherwise.
static inline int null_move_search(SearchThread* thread, int beta, int depth) {
    Board* b = &thread->board;
    make_null_move(b);
    const int v = -search(thread, -beta, -beta + 1, depth - NULL_MOVE_REDUCTION, 0, nullptr);
    unmake_null_move(b);
    if (thread->sd.stop_search) return NULL_MOVE_ABORTED;
    if (v >= beta) return NULL_MOVE_CUT;
    return v < -VAL_MATE_BAND ? NULL_MOVE_MATED : NULL_MOVE_FAILED;
}

// Rotates the moves from place `from` on by an offset drawn from the node's
// key and the helper's number (scores are given after it).
static inline void rotate_for_helper(MoveList* list, int from, uint64_t key, int thread_id) {
    constexpr uint64_t THREAD_MIX = 0x9E3779B97F4A7C15ull;
    const int count = list->nmoves - from;
    if (count < 2) return;
    const uint64_t mixed = (key ^ THREAD_MIX * static_cast<uint64_t>(thread_id)) * THREAD_MIX;
    const int offset = static_cast<int>((mixed >> 32) % static_cast<uint64_t>(count));
    std::rotate(list->move + from, list->move + from + offset, list->move + list->nmoves);
}

// --- main search -------------------------------------------------------------

int search(SearchThread* thread, int alpha, int beta, int depth, int pv_node, PvLine* pv) {
    SearchData* sd = &thread->sd;
    Board* b = &thread->board;

    // Step 1: a stopped search unwinds at once, without touching the table.
    if (sd->stop_search) return VAL_ABORTED;

    // Step 2: the node's line starts empty, so that a cut leaves no stale moves.
    if (pv) pv->count = 0;

    // Step 3: count the node and, every NODES_PER_CHECK nodes, look at the
    // clock and the input, which may stop the search.
    sd->nodes++;
    if (periodic_check(thread)) return VAL_ABORTED;

    const PositionRecord* r = b->posp;
    const uint64_t key = r->key;
    const int ply = b->ply - sd->root_ply;
    const int side = b->side;
    const bool in_check = r->in_check != 0;
    if (ply > sd->seldepth) sd->seldepth = ply;

    // Step 4: the fifty-move rule draws.
    if (r->fifty >= FIFTY_MOVE_PLIES) return VAL_DRAW;

    // Step 5: a repetition draws; inside the tree one earlier occurrence is
    // enough, since the side that repeats could do so again.
    if (count_repetitions(b, 1) > 0) return VAL_DRAW;

    // Step 6: narrow the window by the cannot-win rule and the mate
    // distances; a window that closes decides the node.
    MoveList list;
    bool generated = false;
    int result;
    if (bound_window(b, ply, &alpha, &beta, &list, &generated, &result)) return result;

    // Step 7: probe the table; a value cuts only outside the principal
    // variation, whose line must come from a real search.
    Move hmove;
    int hvalue = 0;
    const int probe = hash_probe(sd, key, depth, ply, alpha, beta, &hvalue, &hmove);
    if (probe == PROBE_VALUE && !pv_node) return hvalue;
    const bool avoid_null = probe == PROBE_AVOID_NULL;
    // The table move is searched first: its child's entry can load while
    // the moves are generated and scored.
    if (hmove != NULLMOVE && depth > 0) hash_prefetch(key_after_move(b, hmove));

    // Step 8: the endgame bitbases know the exact result of small endings.
    if (bitbase_probe(sd, b, ply, depth, alpha, beta, &result)) return result;

    // Step 9: at the horizon (or the deepest line allowed) the quiescence
    // search resolves the captures.
    if (depth <= 0 || ply >= sd->ply_cap) return qsearch(thread, alpha, beta, 0);

    // Step 10: null move: when passing still holds beta, a real move would
    // too; when passing gets the side mated, the node is searched a ply
    // deeper.
    const bool null_allowed = !avoid_null && !pv_node && r->move != NULLMOVE && !in_check &&
                              depth >= NULL_MOVE_MIN_DEPTH && beta >= -VAL_MATE_BAND && beta <= VAL_MATE_BAND &&
                              b->material[side] > NULL_MOVE_MIN_MATERIAL;
    if (null_allowed) {
        hash_prefetch(key_after_null_move(b));   // loads while the evaluation runs
        if (cached_evaluate(b) >= beta) {
            switch (null_move_search(thread, beta, depth)) {
            case NULL_MOVE_ABORTED: return VAL_ABORTED;
            case NULL_MOVE_CUT: hash_store(key, depth, ply, sd->root_age, beta, HASH_LOWER, NULLMOVE); return beta;
            case NULL_MOVE_MATED: depth += 1; break;
            default: break;
            }
        }
    }

    // Step 11: a search stopped inside the null-move search unwinds.
    if (sd->stop_search) return VAL_ABORTED;

    // Step 12: the legal moves decide mate and stalemate, and a single reply
    // is searched a ply deeper (the board is unchanged since the window
    // bounds, whose list is reused).
    if (!generated) gen_moves(b, &list);
    if (list.nmoves == 0) return in_check ? ply - VAL_INF : VAL_DRAW;
    if (list.nmoves == 1) {
        depth += 1;
        hmove = list.move[0];
    }

    // Step 13: internal iterative deepening finds a first move for a
    // principal-variation node the table knows nothing about.
    if (depth >= IID_MIN_DEPTH && pv_node && hmove == NULLMOVE) {
        const int v = search(thread, alpha, beta, depth - IID_REDUCTION, 1, nullptr);
        if (v <= alpha) search(thread, -VAL_INF, beta, depth - IID_REDUCTION, 1, nullptr);
        hmove = hash_move(key);
        if (sd->stop_search) return VAL_ABORTED;
    }

    // Step 14: score the moves so that the likeliest cut comes first. The
    // table move, the highest score, is put first at once (the swap the
    // selection would make) and the other moves are scored only when it
    // fails to cut: neither the board nor this ply's killers change while
    // it is searched.
    int scores[256];
    bool scored = true;
    for (int j = 0; hmove != NULLMOVE && j < list.nmoves; j++) {
        if (list.move[j] != hmove) continue;
        list.move[j] = list.move[0];
        list.move[0] = hmove;
        scores[0] = ORDER_HASH;
        scored = false;
        break;
    }
    // A helper starts the moves after the table move at a place of its own,
    // drawn from the node's key and its thread, so that the plain moves,
    // taken as they stand, come in an order no other thread uses: two
    // threads in one subtree then search its moves apart and meet each
    // other's results in the table, instead of one behind the other.
    if (sd->thread_id != 0 && depth >= HELPER_ORDER_MIN_DEPTH)
        rotate_for_helper(&list, scored ? 0 : 1, key, sd->thread_id);
    MovePicker picker;
    if (scored) score_moves<false>(b, &list, scores, hmove, sd->killers[ply][0], sd->killers[ply][1], 0, &picker);

    // Step 15: search the moves best first, each with its extension,
    // pruning or reduction; a move reaching beta cuts the node.
    PvLine child;
    PvLine* child_line = pv ? &child : nullptr;
    int best = -VAL_INF;
    Move best_move = hmove;
    const int start_alpha = alpha;
    int futility = INT_MIN;   // not computed yet
    const Bitboard enemy_pawns = b->pieces[side ^ 1][PAWN];

    // Futility pruning of quiet moves after the first near the horizon.
    const bool futile_node = depth <= FUTILITY_MAX_DEPTH && !in_check && !pv_node;
    const auto may_be_futile = [&](int i, bool tactical) {
        return futile_node && !tactical && i > 0 && alpha < VAL_MATE_BAND && scores[i] == ORDER_PLAIN;
    };

    int taken = scored ? 0 : 1;   // the moves before this place stand where they are searched
    bool loading = false;         // the table entry of move i is on its way
    for (int i = 0; i < list.nmoves; i++) {
        if (!scored && i == 1) {
            // The table move did not cut: now the others get their scores.
            score_moves<false>(b, &list, scores, hmove, sd->killers[ply][0], sd->killers[ply][1], 1, &picker);
            scored = true;
        }
        if (taken <= i) picker.pick(taken++);
        // The move after this one is picked now (nothing changes the list
        // in between), so that its child's entry loads during this search;
        // not when the futility test will skip it (alpha only rises).
        const bool loading_now = loading;
        loading = false;
        if (scored && i + 1 < list.nmoves) {
            picker.pick(taken++);
            const Move next = list.move[i + 1];
            const bool skipped =
                futility != INT_MIN && futility <= alpha &&
                may_be_futile(i + 1, classify_move(next, scores[i + 1], side, r->move, enemy_pawns).tactical);
            if (!skipped) hash_prefetch(key_after_move(b, next));
            loading = true;
        }
        const Move m = list.move[i];

        const MoveKind kind = classify_move(m, scores[i], side, r->move, enemy_pawns);
        const bool extended = kind.extended, tactical = kind.tactical;
        const bool plain = scores[i] == ORDER_PLAIN;

        if (may_be_futile(i, tactical)) {
            if (futility == INT_MIN) futility = cached_evaluate(b) + FUTILITY_MARGIN * depth;
            if (futility <= alpha) continue;
        }

        make_move(b, m);
        if (!loading_now) hash_prefetch(b->posp->key);       // the child probes the table first
        if (depth <= 1) eval_cache_prefetch(b->posp->key);   // a child at the horizon stands pat

        // Child depth, with late-move reductions of quiet moves.
        int cd = extended ? depth : depth - 1;
        bool reduced = false;
        if (!extended && i >= LMR_MIN_MOVES && depth >= LMR_MIN_DEPTH && !in_check && !pv_node && !tactical && plain) {
            cd = depth - 2;
            reduced = true;
        }

        const bool first = best == -VAL_INF;
        const int v = -search_child(thread, -beta, -alpha, cd, pv_node, first, reduced ? depth - 1 : cd, child_line);

        unmake_move(b);
        if (sd->stop_search) return VAL_ABORTED;

        if (v >= beta) {
            if (!in_check && !tactical) remember_killer(sd, ply, m);
            hash_store(key, depth, ply, sd->root_age, beta, HASH_LOWER, m);
            return beta;
        }
        if (v > best) {
            best = v;
            best_move = m;
            if (v > alpha) {
                alpha = v;
                if (pv) set_line(pv, m, &child);
            }
        }
    }

    // Step 16: store the result: exact when a move raised alpha, else an
    // upper bound.
    hash_store(key, depth, ply, sd->root_age, alpha, alpha > start_alpha ? HASH_EXACT : HASH_UPPER, best_move);
    return alpha;
}

// --- quiescence search -------------------------------------------------------

int qsearch(SearchThread* thread, int alpha, int beta, int qdepth) {
    SearchData* sd = &thread->sd;
    Board* b = &thread->board;
    const int ply = b->ply - sd->root_ply;
    const bool in_check = b->posp->in_check != 0;
    if (ply > sd->seldepth) sd->seldepth = ply;

    // Step 1: count the node towards the clock and input check as the main
    // search does, so that no capture-rich tree holds them off. A stop found
    // here unwinds to the main search, which tests the flag before it uses a
    // value.
    sd->qnodes++;
    if (periodic_check(thread)) return VAL_ABORTED;

    // Step 2: narrow the window by the cannot-win rule and the mate
    // distances; a window that closes decides the node.
    MoveList list;
    bool generated = false;
    int result;
    if (bound_window(b, ply, &alpha, &beta, &list, &generated, &result)) return result;

    // Step 3: the endgame bitbases know the exact result of small endings.
    if (bitbase_probe(sd, b, ply, qdepth, alpha, beta, &result)) return result;

    // Step 4: a line as long as it may get ends with the static score.
    if (ply >= sd->ply_cap) return cached_evaluate(b);

    // Step 5: in check every move is tried (no move is mate); otherwise the
    // side may stand pat on the static score, and then tries every move on
    // the first quiescence ply (for the quiet checks) and captures deeper.
    if (in_check) {
        if (!generated) gen_moves(b, &list);
        if (list.nmoves == 0) return ply - VAL_INF;
    } else {
        const int e = cached_evaluate(b);
        if (e > alpha) {
            if (e >= beta) return beta;
            alpha = e;
        }
        if (qdepth >= 0) {
            gen_moves(b, &list);
            if (list.nmoves == 0) return VAL_DRAW;
        } else {
            gen_captures(b, &list);
            if (list.nmoves == 0) return alpha;
        }
    }

    // Step 6: score the moves: winning captures first, losing ones not at all.
    int scores[256];
    MovePicker picker;
    score_moves<true>(b, &list, scores, NULLMOVE, NULLMOVE, NULLMOVE, 0, &picker);

    // Step 7: search the moves best first; outside check the first move
    // scored as plain ends the loop, because every remaining one is plain
    // as well.
    for (int i = 0; i < list.nmoves; i++) {
        picker.pick(i);
        if (!in_check && scores[i] == ORDER_PLAIN) return alpha;
        make_move(b, list.move[i]);
        eval_cache_prefetch(b->posp->key);   // the child stands pat first
        const int v = -qsearch(thread, -beta, -alpha, qdepth - 1);
        unmake_move(b);
        if (sd->stop_search) return VAL_ABORTED;
        if (v > alpha) {
            if (v >= beta) return beta;
            alpha = v;
        }
    }
    return alpha;
}
