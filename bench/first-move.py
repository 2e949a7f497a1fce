#!/usr/bin/env python3
"""First-move latency by table size: for each Hash size, a fresh engine is
started and driven over UCI as an interface drives it before a game, and the
wall time of each step is taken:

  start    from starting the process to "uciok"
  ready    from "setoption name Hash value N" to the "readyok" of the
           "isready" sent right after it (the table sized and made ready)
  newgame  from "ucinewgame" to the "readyok" of the "isready" after it
  first    from the first "go wtime T btime T" (start position) to its
           "bestmove": the first move of a game of T ms a side
  moves    the wall time of the first P plies of that game (the engine
           playing both sides, each "go" with T ms on both clocks), summed
  slowest  the slowest of those P plies

A clock of 100 ms for the whole game leaves a move a few milliseconds, so
any time the search spends outside its own clock shows in "moves" and
"slowest". Tovrik plays without its book (OwnBook false), as the peer does.

Tovrik and Debian's stockfish are measured side by side in one run, rounds
interleaved size by size, both on one search thread; the table gives the
median of the rounds and the ratio of Tovrik's to stockfish's.

Usage: bench/first-move.py [build/tovrik] [--sizes "128 256 ..."]
       [--rounds N] [--clock MS] [--plies P] [--peer CMD]
"""
import argparse
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time

TIMEOUT_S = 120


class Engine:
    def __init__(self, cmd, cwd):
        self.p = subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def wait_for(self, prefix, seen=None):
        deadline = time.monotonic() + TIMEOUT_S
        while time.monotonic() < deadline:
            line = self.p.stdout.readline()
            if not line:
                raise RuntimeError("engine ended")
            if seen is not None:
                seen.append(line.rstrip("\n"))
            if line.startswith(prefix):
                return line.rstrip("\n")
        raise RuntimeError("no %s within %d s" % (prefix, TIMEOUT_S))

    def close(self):
        try:
            self.send("quit")
            self.p.wait(timeout=30)
        except Exception:
            self.p.kill()
            self.p.wait()


def ms_since(t0):
    return (time.monotonic() - t0) * 1000


def measure(cmd, work, mb, clock, plies):
    """One fresh engine through the steps; their times in milliseconds."""
    t0 = time.monotonic()
    eng = Engine(cmd, work)
    eng.send("uci")
    handshake = []
    eng.wait_for("uciok", handshake)
    start = ms_since(t0)
    eng.send("setoption name Threads value 1")
    if any(line.startswith("option name OwnBook ") for line in handshake):
        eng.send("setoption name OwnBook value false")
    eng.send("isready")
    eng.wait_for("readyok")
    t0 = time.monotonic()
    eng.send("setoption name Hash value %d" % mb)
    eng.send("isready")
    eng.wait_for("readyok")
    ready = ms_since(t0)
    t0 = time.monotonic()
    eng.send("ucinewgame")
    eng.send("isready")
    eng.wait_for("readyok")
    newgame = ms_since(t0)
    moves, times = [], []
    for _ in range(plies):
        eng.send("position startpos" + (" moves " + " ".join(moves) if moves else ""))
        t0 = time.monotonic()
        eng.send("go wtime %d btime %d" % (clock, clock))
        best = eng.wait_for("bestmove").split()
        times.append(ms_since(t0))
        if len(best) < 2 or best[1] == "0000":
            break
        moves.append(best[1])
    eng.close()
    return {"start": start, "ready": ready, "newgame": newgame, "first": times[0], "moves": sum(times),
            "slowest": max(times)}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("tovrik", nargs="?", default=os.path.join(here, "..", "build", "tovrik"))
    ap.add_argument("--sizes", default="128 256 512 1024 2048 4096")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--clock", type=int, default=100)
    ap.add_argument("--plies", type=int, default=10)
    ap.add_argument("--peer", default="/usr/games/stockfish")
    args = ap.parse_args()

    engines = [("tovrik", [os.path.abspath(args.tovrik)]), ("peer", shlex.split(args.peer))]
    sizes = [int(s) for s in args.sizes.split()]
    steps = ["start", "ready", "newgame", "first", "moves", "slowest"]
    results = {(name, mb): [] for name, _ in engines for mb in sizes}
    with tempfile.TemporaryDirectory(prefix="tovrik-first-move-") as work:
        for r in range(args.rounds):
            for mb in sizes:
                # Alternate which engine goes first, so that neither always
                # finds the memory just given back by the other.
                order = engines if r % 2 == 0 else engines[::-1]
                for name, cmd in order:
                    results[(name, mb)].append(measure(cmd, work, mb, args.clock, args.plies))
            print("round %d of %d done" % (r + 1, args.rounds), file=sys.stderr)

    print("First moves by table size: median of %d rounds, one thread, \"go wtime %d btime %d\", %d plies"
          % (args.rounds, args.clock, args.clock, args.plies))
    print("Each cell: Tovrik ms, %s ms, the ratio" % os.path.basename(shlex.split(args.peer)[0]))
    print("%7s %s" % ("Hash MB", " ".join("%20s" % s for s in steps)))
    for mb in sizes:
        cells = []
        for s in steps:
            t = statistics.median(m[s] for m in results[("tovrik", mb)])
            p = statistics.median(m[s] for m in results[("peer", mb)])
            ratio = "%.2f" % (t / p) if p >= 0.5 else "-"
            cells.append("%7.1f %6.1f %5s" % (t, p, ratio))
        print("%7d %s" % (mb, " ".join(cells)))
    try:
        print("load average: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    except OSError:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
