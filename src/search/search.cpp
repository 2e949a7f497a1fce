// The search: a fail-hard alpha-beta main search with principal-variation
// scouting, the quiescence search at its leaves, iterative deepening at the
// root with the thinking output, and the time management that stops it.
//
// Everything a node needs (its move list, the ordering scores, the line of
// its child) lives in the node's own stack frame; nothing is allocated in
// the tree. Input and the clock are looked at every 1024 nodes, main and
// quiescence alike, so that no capture-rich tree can hold them off.
#include "search/search.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

#include "board/attack.h"
#include "board/draw.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "egbb/egbb.h"
#include "eval/eval.h"
#include "base/settings.h"
#include "base/util.h"
#include "notation/notation.h"
#include "search/hash.h"
#include "search/helpers.h"
#include "search/movepick.h"
#include "search/threads.h"
#include "search/timeman.h"

static const char MODULE[] = "search";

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

static constexpr int FOUR_MEN = 4;   // the men of the bitbases every load type but 5-men probes

// --- small helpers -----------------------------------------------------------

// A pawn move to its seventh rank (neither colour's pawns can reach the
// other colour's seventh rank, so both rows can be tested together).
static inline bool is_seventh_rank_push(Move m) {
    if (move_piece(m) != PAWN) return false;
    return (bit(move_to(m)) & (promo_from_rows[WHITE] | promo_from_rows[BLACK])) != 0;
}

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
static inline bool mate_distance_bounds(Board* b, int ply, int* alpha, int* beta, MoveList* list,
                                        bool* generated, int* result) {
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
// mates.
static_assert(EGBB_SCORE_BAND == VAL_ADJUST && EGBB_MAX_SCORE < VAL_MATE_BAND);
static inline bool bitbase_probe(const Board* b, int ply, int depth, int alpha, int beta, int* result) {
    if (!egbb_loaded || alpha >= VAL_MATE_BAND || beta <= -VAL_MATE_BAND) return false;
    const int men = popcount(b->occupied);
    if (men > settings.egbb_max_men) return false;
    if (depth <= 0) {
        switch (settings.egbb_load_type) {
        case EGBB_NONE:
            return false;
        case EGBB_4MEN:
        case EGBB_SMART:
            if (men > FOUR_MEN) return false;
            break;
        case EGBB_5MEN:
            break;
        default:
            fatal_msg("Invalid egbb load type");
        }
    }
    // Probe near the end of the line, or right after a capture or pawn move
    // (when the material or pawn structure has just changed).
    const Move last = b->posp->move;
    if (!(ply >= 2 * (ply + depth) / 3 || move_capture(last) != 0 || move_piece(last) == PAWN)) return false;
    return probe_egbb(b, ply, result);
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
static inline int search_child(Chess* chess, int alpha, int beta, int depth, int pv_node, bool first,
                               int full_depth, PvLine* child_line) {
    if (pv_node) {
        if (first) return search(chess, alpha, beta, depth, 1, child_line);
        const int v = search(chess, beta - 1, beta, depth, 0, nullptr);
        if (v > alpha && v < beta) return search(chess, alpha, beta, depth, 1, child_line);
        return v;
    }
    const int v = search(chess, alpha, beta, depth, 0, nullptr);
    if (full_depth != depth && v <= alpha) return search(chess, alpha, beta, full_depth, 0, nullptr);
    return v;
}

// A quiet move that cut the node becomes the first killer of its ply.
static inline void remember_killer(SearchData* sd, int ply, Move m) {
    Move* k = sd->killers[ply];
    if (m == k[0]) return;
    k[1] = k[0];
    k[0] = m;
}

// The line of a node: its move followed by the child's line.
static inline void set_line(PvLine* line, Move m, const PvLine* child) {
    line->moves[0] = m;
    std::memcpy(line->moves + 1, child->moves, sizeof(Move) * child->count);
    line->count = child->count + 1;
}

// Counts a node of either search towards the clock and input check, which
// runs every NODES_PER_CHECK nodes; true when it stopped the search.
static inline bool periodic_check(Chess* chess) {
    SearchData* sd = &chess->sd;
    if (++sd->poll_nodes < NODES_PER_CHECK) return false;
    sd->poll_nodes = 0;
    return check_time_and_input(chess);
}

// Outcomes of the null-move search.
enum { NULL_MOVE_FAILED, NULL_MOVE_CUT, NULL_MOVE_MATED, NULL_MOVE_ABORTED };

// Passes the move and searches the reply with a window at beta, reduced by
// NULL_MOVE_REDUCTION: NULL_MOVE_CUT when passing still holds beta,
// NULL_MOVE_MATED when passing gets the side mated (a threat worth a
// deeper look), NULL_MOVE_FAILED otherwise.
static inline int null_move_search(Chess* chess, int beta, int depth) {
    Board* b = &chess->search_board;
    make_null_move(b);
    const int v = -search(chess, -beta, -beta + 1, depth - NULL_MOVE_REDUCTION, 0, nullptr);
    unmake_null_move(b);
    if (chess->sd.stop_search) return NULL_MOVE_ABORTED;
    if (v >= beta) return NULL_MOVE_CUT;
    return v < -VAL_MATE_BAND ? NULL_MOVE_MATED : NULL_MOVE_FAILED;
}

// --- main search -------------------------------------------------------------

int search(Chess* chess, int alpha, int beta, int depth, int pv_node, PvLine* pv) {
    SearchData* sd = &chess->sd;
    Board* b = &chess->search_board;

    // Step 1: a stopped search unwinds at once, without touching the table.
    if (sd->stop_search) return VAL_ABORTED;

    // Step 2: the node's line starts empty, so that a cut leaves no stale moves.
    if (pv) pv->count = 0;

    // Step 3: count the node and, every NODES_PER_CHECK nodes, look at the
    // clock and the input, which may stop the search.
    sd->nodes++;
    if (periodic_check(chess)) return VAL_ABORTED;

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
    if (bitbase_probe(b, ply, depth, alpha, beta, &result)) return result;

    // Step 9: at the horizon (or the deepest line allowed) the quiescence
    // search resolves the captures.
    if (depth <= 0 || ply >= sd->ply_cap) return qsearch(chess, alpha, beta, 0);

    // Step 10: null move: when passing still holds beta, a real move would
    // too; when passing gets the side mated, the node is searched a ply
    // deeper.
    const bool null_allowed = !avoid_null && !pv_node && r->move != NULLMOVE && !in_check &&
                              depth >= NULL_MOVE_MIN_DEPTH && beta >= -VAL_MATE_BAND && beta <= VAL_MATE_BAND &&
                              b->material[side] > NULL_MOVE_MIN_MATERIAL;
    if (null_allowed) {
        hash_prefetch(key_after_null_move(b));   // loads while the evaluation runs
        if (cached_evaluate(b) >= beta) {
            switch (null_move_search(chess, beta, depth)) {
            case NULL_MOVE_ABORTED:
                return VAL_ABORTED;
            case NULL_MOVE_CUT:
                hash_store(key, depth, ply, sd->root_age, beta, HASH_LOWER, NULLMOVE);
                return beta;
            case NULL_MOVE_MATED:
                depth += 1;
                break;
            default:
                break;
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
        const int v = search(chess, alpha, beta, depth - IID_REDUCTION, 1, nullptr);
        if (v <= alpha) search(chess, -VAL_INF, beta, depth - IID_REDUCTION, 1, nullptr);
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
            const bool skipped = futility != INT_MIN && futility <= alpha &&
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
        if (!loading_now) hash_prefetch(b->posp->key);   // the child probes the table first
        if (depth <= 1) eval_cache_prefetch(b->posp->key);   // a child at the horizon stands pat

        // Child depth, with late-move reductions of quiet moves.
        int cd = extended ? depth : depth - 1;
        bool reduced = false;
        if (!extended && i >= LMR_MIN_MOVES && depth >= LMR_MIN_DEPTH && !in_check && !pv_node && !tactical &&
            plain) {
            cd = depth - 2;
            reduced = true;
        }

        const bool first = best == -VAL_INF;
        const int v = -search_child(chess, -beta, -alpha, cd, pv_node, first, reduced ? depth - 1 : cd, child_line);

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

int qsearch(Chess* chess, int alpha, int beta, int qdepth) {
    SearchData* sd = &chess->sd;
    Board* b = &chess->search_board;
    const int ply = b->ply - sd->root_ply;
    const bool in_check = b->posp->in_check != 0;
    if (ply > sd->seldepth) sd->seldepth = ply;

    // Step 1: count the node towards the clock and input check as the main
    // search does, so that no capture-rich tree holds them off. A stop found
    // here unwinds to the main search, which tests the flag before it uses a
    // value.
    sd->qnodes++;
    if (periodic_check(chess)) return VAL_ABORTED;

    // Step 2: narrow the window by the cannot-win rule and the mate
    // distances; a window that closes decides the node.
    MoveList list;
    bool generated = false;
    int result;
    if (bound_window(b, ply, &alpha, &beta, &list, &generated, &result)) return result;

    // Step 3: the endgame bitbases know the exact result of small endings.
    if (bitbase_probe(b, ply, qdepth, alpha, beta, &result)) return result;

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
        const int v = -qsearch(chess, -beta, -alpha, qdepth - 1);
        unmake_move(b);
        if (sd->stop_search) return VAL_ABORTED;
        if (v > alpha) {
            if (v >= beta) return beta;
            alpha = v;
        }
    }
    return alpha;
}

// --- root search ---------------------------------------------------------------

// The score of an xboard thinking line: centipawns, or the protocol's
// 100000 + N for a mate in N moves and -100000 - N for mated in N.
static int xboard_score(int score) {
    static constexpr int XBOARD_MATE = 100000;
    if (score > VAL_MATE_BAND) return XBOARD_MATE + mate_in_moves(score);
    if (score < -VAL_MATE_BAND) return -XBOARD_MATE + mate_in_moves(score);
    return score;
}

// Appends the variation to the line from `len` on, each move after a
// blank, in SAN or in coordinate notation: the stored line, extended from
// the table, at most `depth` moves. Returns the new length.
static int append_variation(const Chess* chess, const Board* root, int depth, bool coordinate, char* line,
                            int len, int size) {
    const SearchData* sd = &chess->sd;
    // The variation is played out on a copy of the root (of which only the
    // records in use are copied).
    Board copy;
    copy_board(&copy, root);
    MoveList legal;
    char text[TEXT_SIZE];
    for (int j = 0; j < depth && copy.ply < MAX_RECORDS - 1; j++) {
        Move m;
        if (j < sd->pv.count) {
            m = sd->pv.moves[j];
        } else {
            // Moves from the table may come from another position with a
            // clashing index; only a legal one continues the line.
            m = hash_move(copy.posp->key);
            if (m == NULLMOVE) break;
            gen_moves(&copy, &legal);
            if (!move_in_list(&legal, m)) break;
        }
        if (m == NULLMOVE) break;
        if (coordinate) {
            move_to_str(m, text);
        } else {
            move_to_san(text, &copy, m);
        }
        if (len + 1 + static_cast<int>(std::strlen(text)) + 2 >= size) break;
        len += std::snprintf(line + len, size - len, " %s", text);
        make_move(&copy, m);
    }
    return len;
}

// Bounds of a UCI score.
enum { BOUND_EXACT = 0, BOUND_LOWER = 1, BOUND_UPPER = 2 };

// A UCI "info" line: depth, selective depth, score (centipawns or moves to
// mate), nodes, speed, time, table use and the variation. With `only`, the
// variation is that one move (a root move that has just failed high).
static void print_uci_info(const Chess* chess, const Board* root, int depth, int score, int bound,
                           uint64_t nodes_total, Move only) {
    const SearchData* sd = &chess->sd;
    const int64_t e = now_ms() - sd->start_time;
    const uint64_t nps = e > 0 ? nodes_total * 1000 / static_cast<uint64_t>(e) : nodes_total;
    char line[4096];
    const int mate = mate_in_moves(score);
    char score_text[64];
    if (mate != 0 || score < -VAL_MATE_BAND) {
        std::snprintf(score_text, sizeof score_text, "mate %d", mate);
    } else {
        std::snprintf(score_text, sizeof score_text, "cp %d", score);
    }
    int len = std::snprintf(line, sizeof line,
                            "info depth %d seldepth %d score %s%s nodes %" PRIu64 " nps %" PRIu64
                            " time %" PRId64 " hashfull %d",
                            depth, sd->seldepth > depth ? sd->seldepth : depth, score_text,
                            bound == BOUND_LOWER ? " lowerbound" : bound == BOUND_UPPER ? " upperbound" : "",
                            nodes_total, nps, e, hash_full_permille());
    // " pv" and its moves, left out when there is no move at all.
    const int head = len;
    len += std::snprintf(line + len, sizeof line - len, " pv");
    const int moves_at = len;
    if (only != NULLMOVE) {
        char text[TEXT_SIZE];
        move_to_str(only, text);
        len += std::snprintf(line + len, sizeof line - len, " %s", text);
    } else {
        len = append_variation(chess, root, depth, true, line, len, sizeof line);
    }
    if (len == moves_at) len = head;
    line[len++] = '\n';
    line[len] = '\0';
    std::fputs(line, stdout);
}

// Prints the thinking line of a finished iteration: depth, score, time,
// nodes and the variation, extended from the table past the stored line.
static void print_thinking(Chess* chess, const Board* root, int depth, int score, uint64_t nodes_total) {
    if (chess->uci_on) {
        print_uci_info(chess, root, depth, score, BOUND_EXACT, nodes_total, NULLMOVE);
        return;
    }
    const SearchData* sd = &chess->sd;
    const int64_t e = now_ms() - sd->start_time;
    char line[4096];
    int len;
    if (chess->xboard_on) {
        len = std::snprintf(line, sizeof(line), "%d %d %d %" PRIu64, depth, xboard_score(score), static_cast<int>(e / 10),
                            nodes_total);
    } else {
        len = std::snprintf(line, sizeof(line), "%2d  %s%.2f  %.2d:%.2d  %10" PRIu64 " ", depth,
                            score >= 0 ? "+" : "", score * 0.01, static_cast<int>(e / 60000),
                            static_cast<int>((e % 60000) / 1000), nodes_total);
    }
    len = append_variation(chess, root, depth, false, line, len, sizeof line);
    line[len++] = '\n';
    line[len] = '\0';
    std::fputs(line, stdout);
}

// UCI progress lines during an iteration: which root move is searched, at
// most a few a second and only once the search has taken a while.
static constexpr int64_t CURRMOVE_AFTER_MS = 1000;
static constexpr int64_t CURRMOVE_EVERY_MS = 250;

static void print_currmove(const Chess* chess, int depth, Move m, int number, int64_t* last_ms) {
    const int64_t now = now_ms();
    if (now - chess->sd.start_time < CURRMOVE_AFTER_MS || now - *last_ms < CURRMOVE_EVERY_MS) return;
    *last_ms = now;
    char text[TEXT_SIZE];
    move_to_str(m, text);
    std::printf("info depth %d currmove %s currmovenumber %d\n", depth, text, number);
}

// Keeps only the root moves the interface asked for; all of them when none
// of its moves is legal here.
static void restrict_root_moves(const Chess* chess, MoveList* list) {
    const MoveList* wanted = &chess->search_moves;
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
    int score;          // the best score, from the side to move
    Move best_move;     // the best move so far (the previous best when none beat it yet)
    int moves_done;     // root moves searched to the end
    bool stopped;       // the search was stopped during the iteration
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

// The root-move loop of one iteration at depth d: every root move, the
// first with an open window and the others with a scout window, re-searched
// when they beat the best so far. Checks and pushes to the seventh rank are
// searched a ply deeper. The best line goes to sd->pv.
static Iteration search_root_moves(Chess* chess, const Board* root, MoveList* list, int d, Move first,
                                   int64_t* last_currmove_ms) {
    SearchData* sd = &chess->sd;
    Board* b = &chess->search_board;

    // Step 1: order the moves (the root has no killers).
    int scores[256];
    score_moves<false>(b, list, scores, first, NULLMOVE, NULLMOVE);

    // Step 2: search them best first; a stop leaves the loop at once. A root
    // without legal moves is mated (ply 0) or stalemated, a draw.
    Iteration it = {-VAL_INF, first, 0, false};
    if (list->nmoves == 0) it.score = b->posp->in_check ? -VAL_INF : VAL_DRAW;
    PvLine root_line;
    for (int k = 0; k < list->nmoves; k++) {
        pick_move(list, scores, k);
        const Move m = list->move[k];
        sd->root_moves_left = sd->root_moves - k;
        move_to_san(sd->root_move_str, b, m);
        if (chess->uci_on) print_currmove(chess, d, m, k + 1, last_currmove_ms);
        make_move(b, m);
        hash_prefetch(b->posp->key);
        const int cd = ((m & CHECK_FLAG) || is_seventh_rank_push(m)) ? d : d - 1;
        int val;
        if (k == 0) {
            val = -search(chess, -VAL_INF, VAL_INF, cd, 1, &root_line);
        } else {
            val = -search(chess, -it.score - 1, -it.score, cd, 0, nullptr);
            if (val > it.score && val < VAL_INF) {
                // A new best move, verified with the open window next.
                if (chess->uci_on && !sd->stop_search && now_ms() - sd->start_time >= CURRMOVE_AFTER_MS) {
                    print_uci_info(chess, root, d, val, BOUND_LOWER,
                                   sd->nodes_done + sd->nodes + sd->qnodes + helper_nodes(), m);
                }
                val = -search(chess, -VAL_INF, -it.score, cd, 1, &root_line);
            }
        }
        unmake_move(b);
        if (sd->stop_search) {
            it.stopped = true;
            return it;
        }
        it.moves_done = k + 1;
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

// Adds the current iteration's counters (all but its main nodes, which the
// caller adds when they belong to the totals) to the totals.
static void add_iteration_counts(RootTotals* totals, const SearchData* sd) {
    totals->qnodes += sd->qnodes;
    totals->probes += sd->hash_probes;
    totals->hits += sd->hash_hits;
}

// Leaves the totals of the whole root search in sd, where the callers and
// the statistics read them, with the branching factor of the last iteration.
static void report_totals(SearchData* sd, const RootTotals* totals, bool interrupted) {
    sd->branching_factor = totals->nodes_before_last > 0
                               ? static_cast<double>(totals->nodes) / totals->nodes_before_last
                               : static_cast<double>(totals->nodes);
    // The main nodes of an interrupted iteration count in the total, not in
    // the branching factor.
    sd->nodes = interrupted ? totals->nodes + sd->nodes : totals->nodes;
    sd->qnodes = totals->qnodes;
    sd->hash_probes = totals->probes;
    sd->hash_hits = totals->hits;
}

// Iterative deepening up to depth_limit: each iteration searches the root
// moves, stores its result and prints its thinking line (a helper thread
// leaves out its skipped depths and publishes each finished iteration
// instead). Returns the score of the last finished iteration (0 when none
// finished), leaves the best move in sd->best_move and the depth of that
// iteration in *depth_done.
static int search_iterations(Chess* chess, const Board* root, Move target, int depth_limit, int* depth_done) {
    SearchData* sd = &chess->sd;
    Board* b = &chess->search_board;
    const uint64_t root_key = b->posp->key;
    Move search_best = NULLMOVE;
    int search_score = 0;
    RootTotals totals = {};
    bool interrupted = false;
    MoveList list;
    int64_t last_currmove_ms = 0;
    // A mate found within this many plies ends the search ("go mate N").
    const int mate_plies = chess->mate_limit > 0 ? 2 * chess->mate_limit - 1 : 0;

    const bool helper = sd->thread_id != 0;
    *depth_done = 0;

    for (sd->depth = 1;; sd->depth++) {
        const int d = sd->depth;
        if (helper && d < depth_limit && helper_skips_depth(sd->thread_id, d)) continue;

        // Step 1: the counters of this iteration start afresh.
        start_iteration_counters(sd);

        // Step 2: the legal moves and the one to search first.
        gen_moves(b, &list);
        restrict_root_moves(chess, &list);
        const Move first = first_root_move(sd, &list, root_key, search_best);
        sd->root_moves = list.nmoves;

        // Step 3: the root-move loop.
        const Iteration it = search_root_moves(chess, root, &list, d, first, &last_currmove_ms);

        // Step 4: a stopped iteration keeps what it has learnt. A move that
        // beat the previous choice replaces it (never the score) and is
        // stored as a lower bound; without a finished first iteration the
        // move being searched is played rather than none.
        if (it.stopped) {
            if (search_best != NULLMOVE && it.moves_done > 0) {
                search_best = it.best_move;
                hash_store(root_key, d, 0, sd->root_age, it.score, HASH_LOWER, it.best_move);
            } else if (search_best == NULLMOVE) {
                search_best = it.moves_done > 0 ? it.best_move : list.move[it.moves_done];
            }
            add_iteration_counts(&totals, sd);
            interrupted = true;
            break;
        }

        // Step 5: store the finished iteration's result for the next one.
        hash_store(root_key, d, 0, sd->root_age, it.score, HASH_EXACT, it.best_move);

        // Step 6: past the soft limit a new iteration is not worth its time,
        // yet the search does not end here: the hard limit is set to the soft
        // one, so the next iteration starts and stops at its first clock
        // check (after NODES_PER_CHECK nodes). An iteration cheap enough to
        // finish before that check (a shallow or forced one) still counts in
        // full; any other keeps this iteration's result, or the better move
        // it found, as every interrupted iteration does (step 4).
        if (sd->soft_limit < now_ms()) sd->hard_limit = sd->soft_limit;

        // Step 7: the iteration's counters join the totals.
        totals.nodes_before_last = totals.nodes;
        totals.nodes += sd->nodes;
        add_iteration_counts(&totals, sd);
        search_score = it.score;
        search_best = it.best_move;
        *depth_done = d;
        sd->nodes_done = totals.nodes + totals.qnodes;
        if (helper) helper_finished_iteration(sd, d, it.score, it.best_move);

        // Step 8: the thinking line (a UCI interface gets every iteration,
        // the first too), then the end tests: the test position's solution
        // found, a mate found within the moves asked for, or the depth limit
        // reached. Its node count is that of every search thread.
        if (!helper && ((chess->show_thinking && d >= 2) || chess->uci_on)) {
            print_thinking(chess, root, d, it.score, totals.nodes + totals.qnodes + helper_nodes());
        }
        if (it.best_move != NULLMOVE && it.best_move == target) break;
        if (mate_plies > 0 && it.score >= VAL_INF - mate_plies) break;
        if (d + 1 > depth_limit) break;
        // A helper that has already finished the last depth ends the search.
        if (!helper && helpers_deepest_iteration() >= depth_limit) break;
    }

    report_totals(sd, &totals, interrupted);
    sd->best_move = search_best;
    return search_score;
}

// Sets up a root search on a copy of `root`, with a fresh line and killers
// and the room the record stack leaves; returns the depth limit.
static int prepare_root(Chess* chess, const Board* root) {
    SearchData* sd = &chess->sd;
    Board* b = &chess->search_board;
    copy_board(b, root);
    sd->cmd_type = 0;
    sd->seldepth = 0;
    sd->nodes_done = 0;
    sd->best_move = NULLMOVE;
    sd->root_ply = b->ply;
    sd->root_age = game_ply(b);
    sd->pv.count = 0;
    std::memset(sd->killers, 0, sizeof(sd->killers));

    // Room left on the record stack above the root, kept one record short of
    // the end; a depth limit beyond what the 8-bit table depth holds is capped.
    sd->ply_cap = MAX_RECORDS - 2 - sd->root_ply;
    if (sd->ply_cap > MAX_SEARCH_PLY) sd->ply_cap = MAX_SEARCH_PLY;
    return chess->depth_limit < MAX_SEARCH_PLY ? chess->depth_limit : MAX_SEARCH_PLY;
}

// The job of the pool's threads in a search: helper `index`'s root search,
// unless the search is over before it starts.
static void search_helper_root(Chess* chess);
static void helper_job(int index, void*) {
    if (!helpers_stopped()) search_helper_root(helper_context(index));
}

// Makes the helpers and their threads number `wanted` (a context or thread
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

// Starts the helpers on `root` with the depth limit and root moves of
// `chess` (made or resized to settings.search_threads - 1 first); nothing
// with one search thread.
static void start_helpers(const Chess* chess, const Board* root) {
    resize_helpers(settings.search_threads - 1);
    helpers_prepare(chess, root);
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

int search_root(Chess* chess, Move target) {
    ASSERT(chess != NULL);
    return search_position(chess, &chess->board, target);
}

int search_position(Chess* chess, const Board* root, Move target) {
    ASSERT(chess != NULL);
    ASSERT(root != NULL);
    SearchData* sd = &chess->sd;
    Board* b = &chess->search_board;

    // The search runs on a copy of the game board, with fresh limits, line
    // and killers.
    sd->start_time = now_ms();
    sd->stop_search = 0;
    sd->poll_nodes = 0;
    set_time_limits(chess);
    const int depth_limit = prepare_root(chess, root);

    if (depth_limit < 1 || sd->ply_cap < 1) {
        sd->branching_factor = 0;
        sd->nodes = sd->qnodes = sd->hash_hits = sd->hash_probes = 0;
        // The game needs a move whenever there is one, searched or not.
        sd->best_move = first_legal_move(b);
        return 0;
    }

    // With more than one search thread the helpers search the same root
    // until this search ends; this thread's time management decides when,
    // and its thinking output shows its own iterations. The helpers make it
    // faster through the table they share, and their iterations run ahead
    // of this thread's at times: the move played then is that of the
    // deepest iteration a helper finished, whose line is shown last (a
    // deeper finished search is the better informed one).
    start_helpers(chess, root);
    int depth_done = 0;
    int score = search_iterations(chess, root, target, depth_limit, &depth_done);
    finish_helpers(sd);
    IterationResult deeper;
    if (deepest_helper_result(depth_done, &deeper)) {
        score = deeper.score;
        sd->depth = deeper.depth;
        sd->best_move = deeper.best_move;
        sd->pv = deeper.pv;
        if ((chess->show_thinking && deeper.depth >= 2) || chess->uci_on) {
            print_thinking(chess, root, deeper.depth, deeper.score, sd->nodes + sd->qnodes);
        }
    }
    return root->side == BLACK ? -score : score;
}

static void search_helper_root(Chess* chess) {
    ASSERT(chess != NULL && chess->sd.thread_id > 0);
    SearchData* sd = &chess->sd;
    // A helper has no clock and reads no input: the main thread stops it.
    sd->start_time = now_ms();
    sd->stop_search = 0;
    sd->poll_nodes = 0;
    sd->soft_limit = sd->hard_limit = INT64_MAX;
    const int depth_limit = prepare_root(chess, &chess->board);
    if (depth_limit < 1 || sd->ply_cap < 1) return;
    int depth_done;
    search_iterations(chess, &chess->board, NULLMOVE, depth_limit, &depth_done);
}
