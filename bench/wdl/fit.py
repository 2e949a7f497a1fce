#!/usr/bin/env python3
"""Fits the win/draw/loss model to the self-play positions of
bench/wdl/positions.csv by maximum likelihood, with Python's standard
library alone.

The model: the side to move wins with W(s) = 1 / (1 + exp(-(s - a) / b)) and
loses with L(s) = W(-s), D = 1 - W - L, for a score s in the engine's units;
the midpoint a (a >= 0, so that D >= 0) and the scale b may depend on the
position's material (its game phase, its pawns) or its move number. Each
candidate is fitted by Newton's method (the gradient exact, the Hessian from
differences of it, steps halved until the likelihood rises) and judged by
its log-likelihood on games it was not fitted on: the openings are split
into FOLDS groups (both colours and every replay of an opening in one
group), and each group is predicted by the fit on the others. A model
whose fit leaves its domain (a < 0 or b <= 0) anywhere in the range of
its inputs is not usable: the engine meets every phase at every move
number (a position set up at move 1 may be any ending). Of the usable
models the one kept is the one with the fewest parameters whose held-out
log-likelihood is within one standard error (over the folds) of the best.

Usage: bench/wdl/fit.py [bench/wdl/positions.csv] [--folds 10] [--model NAME]
                        [--table FILE]
Prints the data's counts, each model's held-out log-likelihood, the kept
(or named) model's parameters fitted on all the data and its W/D/L in per
mille at a few scores. --table FILE writes W, D and L (per mille) against
the score for typical positions of moves 10, 40 and 80, with the shares
seen in bins of the score, for plotting (bench/wdl/plot.gp).
"""
import argparse
import math
import os
import sys

MAX_PHASE = 24
# The move number the move models hold at beyond: few games go longer.
MOVE_CAP = 120


def read_positions(path):
    rows = []
    with open(path) as f:
        header = f.readline().strip().split(",")
        col = {name: i for i, name in enumerate(header)}
        for line in f:
            v = line.strip().split(",")
            if len(v) != len(header):
                continue
            rows.append({
                "game": int(v[col["game"]]),
                "opening": int(v[col["opening"]]),
                "move": int(v[col["move"]]),
                "phase": int(v[col["phase"]]),
                "pawns": int(v[col["pawns"]]),
                "score": float(v[col["score"]]),
                "result": int(v[col["result"]]),
            })
    return rows


def material_t(r):
    """0 with every piece on the board, 1 with kings and pawns alone."""
    return min(max(r["phase"], 0), MAX_PHASE) / MAX_PHASE


def pawns_t(r):
    """The pawns of both sides, 1 with all sixteen."""
    return r["pawns"] / 16


def move_t(r):
    return min(max(r["move"], 1), MOVE_CAP) / MOVE_CAP


def const(r):
    return (1.0,)


def phase_1(r):
    return (1.0, material_t(r))


def phase_2(r):
    return (1.0, material_t(r), material_t(r) ** 2)


def move_1(r):
    return (1.0, move_t(r))


def move_2(r):
    return (1.0, move_t(r), move_t(r) ** 2)


# Each model: the features that a and that b are linear in (a = sum of
# alpha_k fa_k, b = sum of beta_k fb_k), with the starting parameters.
MODELS = {
    "score": {"a": const, "b": const, "what": "a and b constant"},
    "phase": {"a": phase_1, "b": phase_1,
              "what": "a and b linear in the phase t = phase / 24 (0 every piece, 1 kings and pawns)"},
    "phase2": {"a": phase_2, "b": phase_2, "what": "a and b quadratic in the phase t"},
    "material": {"a": lambda r: (1.0, material_t(r), pawns_t(r)), "b": lambda r: (1.0, material_t(r), pawns_t(r)),
                 "what": "a and b linear in the phase t and in the pawns left"},
    "move": {"a": move_1, "b": move_1, "what": f"a and b linear in the move number m / {MOVE_CAP} (held at {MOVE_CAP})"},
    "move2a": {"a": move_2, "b": move_1, "what": "a quadratic, b linear in the move number"},
    "move2": {"a": move_2, "b": move_2, "what": "a and b quadratic in the move number"},
    "phase+move": {"a": lambda r: (1.0, material_t(r), move_t(r)), "b": lambda r: (1.0, material_t(r), move_t(r)),
                   "what": "a and b linear in the phase t and in the move number"},
}
# Every fit starts from a constant midpoint and scale.
START_MIDPOINT, START_SCALE = 100.0, 80.0


def features(model, r):
    return model["a"](r), model["b"](r)


def start(model):
    probe = {"phase": 0, "move": 1, "pawns": 0}
    ka, kb = len(model["a"](probe)), len(model["b"](probe))
    return [START_MIDPOINT] + [0.0] * (ka - 1) + [START_SCALE] + [0.0] * (kb - 1)


def midpoint_scale(theta, f):
    fa, fb = f
    ka = len(fa)
    a = sum(x * w for x, w in zip(theta[:ka], fa))
    b = sum(x * w for x, w in zip(theta[ka:], fb))
    return a, b


# Outcome probabilities below it count as it: a model that puts a result
# at zero probability is not fitted into a region where it is undefined.
TINY = 1e-12


def sigmoid(x):
    if x >= 0:
        return 1.0 / (1.0 + math.exp(-x))
    e = math.exp(x)
    return e / (1.0 + e)


def prepare(rows, model):
    return [(r["score"], r["result"], features(model, r)) for r in rows]


# Where a prediction's midpoint or scale falls outside the model's domain
# (a position unlike those of the fit), they are held as the engine holds
# them: the midpoint at 0, the scale at this.
MIN_SCALE = 1.0


def loglik(data, theta, want_grad=False, held=False):
    """The log-likelihood of the data (and its gradient). Fitting stays in
    the model's domain (b > 0, a >= 0 at every position): None outside it;
    `held` holds a and b in it instead, as a prediction must."""
    ka = len(data[0][2][0])
    total = 0.0
    grad = [0.0] * len(theta) if want_grad else None
    for s, y, f in data:
        a, b = midpoint_scale(theta, f)
        if held:
            a = max(a, 0.0)
            b = max(b, MIN_SCALE)
        elif b <= 0 or a < 0:
            return None
        u = (s - a) / b
        v = (-s - a) / b
        pw = sigmoid(u)
        pl = sigmoid(v)
        pd = 1.0 - pw - pl
        if y == 1:
            total += math.log(max(pw, TINY))
        elif y == -1:
            total += math.log(max(pl, TINY))
        else:
            total += math.log(max(pd, TINY))
        if not want_grad:
            continue
        # d/da and d/db of log p(y); du/da = dv/da = -1/b, du/db = -u/b,
        # dv/db = -v/b.
        if y == 1:
            gu, gv = 1.0 - pw, 0.0
        elif y == -1:
            gu, gv = 0.0, 1.0 - pl
        else:
            d = max(pd, TINY)
            gu, gv = -pw * (1.0 - pw) / d, -pl * (1.0 - pl) / d
        ga = (gu + gv) * (-1.0 / b)
        gb = (gu * -u + gv * -v) / b
        for i, w in enumerate(f[0]):
            grad[i] += ga * w
        for i, w in enumerate(f[1]):
            grad[ka + i] += gb * w
    return (total, grad) if want_grad else total


def solve(m, rhs):
    """Solves m x = rhs by Gaussian elimination with partial pivoting."""
    n = len(rhs)
    a = [row[:] + [rhs[i]] for i, row in enumerate(m)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(a[r][c]))
        if abs(a[p][c]) < 1e-300:
            raise ZeroDivisionError
        a[c], a[p] = a[p], a[c]
        for r in range(c + 1, n):
            f = a[r][c] / a[c][c]
            for j in range(c, n + 1):
                a[r][j] -= f * a[c][j]
    x = [0.0] * n
    for r in range(n - 1, -1, -1):
        x[r] = (a[r][n] - sum(a[r][j] * x[j] for j in range(r + 1, n))) / a[r][r]
    return x


def fit(data, first, max_steps=60):
    theta = list(first)
    ll, grad = loglik(data, theta, True)
    n = len(theta)
    for _ in range(max_steps):
        # The Hessian from central differences of the exact gradient.
        h = []
        for i in range(n):
            step = 1e-4 * max(1.0, abs(theta[i]))
            up = theta[:]
            dn = theta[:]
            up[i] += step
            dn[i] -= step
            gu = loglik(data, up, True)
            gd = loglik(data, dn, True)
            if gu is None or gd is None:
                h = None
                break
            h.append([(gu[1][j] - gd[1][j]) / (2 * step) for j in range(n)])
        direction = None
        if h is not None:
            h = [[(h[i][j] + h[j][i]) / 2 for j in range(n)] for i in range(n)]
            try:
                newton = solve(h, [-g for g in grad])
                if sum(g * d for g, d in zip(grad, newton)) > 0:
                    direction = newton
            except ZeroDivisionError:
                pass
        if direction is None:
            # Not an ascent direction: a small step along the gradient.
            norm = math.sqrt(sum(g * g for g in grad)) or 1.0
            direction = [g / norm for g in grad]
        t = 1.0
        improved = False
        while t > 1e-10:
            trial = [x + t * d for x, d in zip(theta, direction)]
            r = loglik(data, trial, True)
            if r is not None and r[0] > ll:
                gain = r[0] - ll
                theta, (ll, grad) = trial, r
                improved = True
                break
            t /= 2
        if not improved or gain < 1e-7:
            break
    return theta, ll


def wdl(theta, f, s):
    a, b = midpoint_scale(theta, f)
    a = max(a, 0.0)
    b = max(b, MIN_SCALE)
    pw = sigmoid((s - a) / b)
    pl = sigmoid((-s - a) / b)
    return pw, 1.0 - pw - pl, pl


def cross_validate(rows, model, folds):
    """The held-out log-likelihood of each fold, per position of the fold."""
    per_fold = []
    for k in range(folds):
        train = [r for r in rows if r["opening"] % folds != k]
        test = [r for r in rows if r["opening"] % folds == k]
        if not train or not test:
            continue
        theta, _ = fit(prepare(train, model), start(model))
        per_fold.append(loglik(prepare(test, model), theta, held=True) / len(test))
    return per_fold


def domain_gaps(model, theta):
    """The inputs, over the whole range the engine meets (every phase, move
    number and pawn count together, also those no game of the fit had:
    a position set up at move 1 may be any ending), where the fitted
    midpoint falls below 0 or the scale to 0 or below: none for a model the
    engine can use as it stands."""
    gaps = []
    steps = [i / 8 for i in range(9)]
    for t in steps:
        for m in steps:
            for p in steps:
                r = {"phase": round(t * MAX_PHASE), "move": max(1, round(m * MOVE_CAP)), "pawns": round(p * 16)}
                a, b = midpoint_scale(theta, features(model, r))
                if a < 0 or b <= 0:
                    gaps.append((r, a, b))
    return gaps


def choose(results, usable):
    """The model kept: among the usable ones, the one with the fewest
    parameters whose held-out log-likelihood is within one standard error
    (over the folds, of its difference from the best usable model's) of the
    best; the better of those with as few. Returns it, the best usable one
    and each model's difference from that and its error."""
    mean = {k: sum(v[0]) / len(v[0]) for k, v in results.items()}
    best = max(usable, key=mean.get)
    spread = {}
    for k, v in results.items():
        d = [b - x for b, x in zip(results[best][0], v[0])]
        m = sum(d) / len(d)
        se = math.sqrt(sum((x - m) ** 2 for x in d) / (len(d) - 1) / len(d)) if len(d) > 1 else 0.0
        spread[k] = (m, se)
    close = [k for k in usable if spread[k][0] <= spread[k][1]]
    kept = min(close, key=lambda k: (len(results[k][1]), -mean[k]))
    return kept, best, spread


# The moves the report and the plot cut the model at.
CUT_MOVES = (10, 40, 80)


def typical_positions(rows, moves=CUT_MOVES):
    """For each move, a position of that move with the median phase and
    pawns of the data's positions within two moves of it (of the nearest
    move the data has, when it has none so near)."""
    cuts = []
    for m in moves:
        nearest = min(abs(r["move"] - m) for r in rows)
        near = [r for r in rows if abs(r["move"] - m) <= max(2, nearest)]
        phases = sorted(r["phase"] for r in near)
        pawns = sorted(r["pawns"] for r in near)
        cuts.append({"move": m, "phase": phases[len(phases) // 2], "pawns": pawns[len(pawns) // 2]})
    return cuts


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("positions", nargs="?", default=os.path.join(here, "positions.csv"))
    ap.add_argument("--folds", type=int, default=10)
    ap.add_argument("--model", choices=sorted(MODELS), help="the model to report (default: the best held out)")
    ap.add_argument("--table", help="write W/D/L against the score to this file, for plotting")
    args = ap.parse_args()

    rows = read_positions(args.positions)
    if not rows:
        sys.exit("No positions in " + args.positions)
    n = len(rows)
    wins = sum(1 for r in rows if r["result"] == 1)
    draws = sum(1 for r in rows if r["result"] == 0)
    game_results = {}
    for r in rows:
        game_results[r["game"]] = abs(r["result"])
    decisive = sum(game_results.values())
    print(f"{n} positions from {len(game_results)} games ({decisive} decisive, "
          f"{len(game_results) - decisive} drawn), {len({r['opening'] for r in rows})} openings")
    print(f"positions: {wins} won, {draws} drawn, {n - wins - draws} lost by the side to move")
    level = [r for r in rows if abs(r["score"]) <= 20]
    if level:
        print(f"level positions (|score| <= 20): {len(level)}, drawn {sum(1 for r in level if r['result'] == 0) / len(level):.3f}")

    # The baseline: the shares of the three results, whatever the score.
    base = 0.0
    for y, c in ((1, wins), (0, draws), (-1, n - wins - draws)):
        if c:
            base += c * math.log(c / n)
    print(f"\nlog-likelihood per position, held out ({args.folds} folds by opening); without the score: {base / n:.4f}")
    results = {}
    for name, model in MODELS.items():
        cv = cross_validate(rows, model, args.folds)
        theta, ll = fit(prepare(rows, model), start(model))
        results[name] = (cv, theta, ll)
    gaps = {name: domain_gaps(MODELS[name], results[name][1]) for name in results}
    usable = [name for name in results if not gaps[name]]
    if not usable:
        sys.exit("No model stays in its domain over the whole range of its inputs")
    kept, best, spread = choose(results, usable)
    print(f"  {'model':11s} {'parameters':>10s} {'held out':>9s} {'below ' + best:>18s} {'fitted on all':>14s}")
    for name, (cv, theta, ll) in results.items():
        m, se = spread[name]
        print(f"  {name:11s} {len(theta):10d} {sum(cv) / len(cv):9.5f} {m:9.5f} +- {se:.5f} {ll / n:14.5f}"
              f"  {MODELS[name]['what']}")
    for name in results:
        if gaps[name]:
            r, a, b = min(gaps[name], key=lambda g: min(g[1], g[2]))
            print(f"  not usable: {name}, whose fit gives a = {a:.1f}, b = {b:.1f} at phase {r['phase']}, "
                  f"move {r['move']}, {r['pawns']} pawns (and {len(gaps[name]) - 1} more points of the range)")
    print(f"kept: {kept} (of the usable models, the fewest parameters within one standard error of the best)")

    name = args.model or kept
    cv, theta, ll = results[name]
    model = MODELS[name]
    ka = len(model["a"]({"phase": 0, "move": 1, "pawns": 0}))
    print(f"\nmodel {name}: a = {' '.join(f'{x:.3f}' for x in theta[:ka])}; "
          f"b = {' '.join(f'{x:.3f}' for x in theta[ka:])}")
    print("midpoint a and scale b at a few moves (typical positions of each):")
    for m in (1, 10, 20, 30, 40, 60, 80, 100, MOVE_CAP):
        c = typical_positions(rows, (m,))[0]
        a, b = midpoint_scale(theta, features(model, c))
        print(f"  move {m:3d} (phase {c['phase']:2d}, {c['pawns']:2d} pawns): a {a:6.1f}  b {b:6.1f}")
    cuts = typical_positions(rows)
    print("W/D/L per mille at a few scores, for typical positions of three moves:")
    for c in cuts:
        f = features(model, c)
        cells = []
        for s in (0, 50, 100, 200, 300, 500, 975):
            # Rounded as the engine rounds them: the draw chance is what
            # the other two leave.
            pw, pd, pl = wdl(theta, f, s)
            w, l = round(pw * 1000), round(pl * 1000)
            cells.append(f"{s}: {w}/{1000 - w - l}/{l}")
        print(f"  move {c['move']:2d} (phase {c['phase']:2d}, {c['pawns']:2d} pawns)  " + "  ".join(cells))

    if args.table:
        write_table(args.table, rows, theta, model, cuts)


def write_table(path, rows, theta, model, cuts):
    """Columns: score, then W D L of the model for each cut, then in 40-unit
    bins of the score the shares of wins, draws and losses seen, their count
    and the model's W D L averaged over the bin's positions ("?" where a bin
    holds fewer than 30 positions)."""
    width = 40
    bins = {}
    for r in rows:
        b = int(math.floor(r["score"] / width + 0.5))
        cell = bins.setdefault(b, [0, 0, 0, 0.0, 0.0, 0.0])
        cell[1 - r["result"]] += 1
        for i, p in enumerate(wdl(theta, features(model, r), r["score"])):
            cell[3 + i] += p
    with open(path, "w") as out:
        out.write("# score " + " ".join(f"W{c['move']} D{c['move']} L{c['move']}" for c in cuts) +
                  " seenW seenD seenL count modelW modelD modelL\n")
        for s in range(-800, 801, 10):
            cells = []
            for c in cuts:
                pw, pd, pl = wdl(theta, features(model, c), s)
                cells += [f"{pw * 1000:.1f}", f"{pd * 1000:.1f}", f"{pl * 1000:.1f}"]
            b = s // width if s % width == 0 else None
            obs = ["?", "?", "?", "0", "?", "?", "?"]
            if b is not None and sum(bins.get(b, [0, 0, 0])[:3]) >= 30:
                w, d, l, mw, md, ml = bins[b]
                t = w + d + l
                obs = [f"{x * 1000 / t:.1f}" for x in (w, d, l)] + [str(t)] + [f"{x * 1000 / t:.1f}" for x in (mw, md, ml)]
            out.write(f"{s} " + " ".join(cells) + " " + " ".join(obs) + "\n")


if __name__ == "__main__":
    main()
