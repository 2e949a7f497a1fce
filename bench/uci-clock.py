#!/usr/bin/env python3
"""Clock use over UCI: Tovrik plays itself with "position startpos moves ..."
and "go wtime .. btime .. winc .. binc ..", as an interface does, each side's
clock charged with the wall time from "go" to "bestmove" (the pipes
included). Prints how much time was left on the clock after each move: the
minimum, the median and the number of moves, and whether a clock ran out.

Usage: bench/uci-clock.py [path/to/tovrik] [--base S] [--inc S] [--games N]
Legal moves and the end of the game come from Debian's stockfish
(/usr/games/stockfish, "go perft 1"), the independent move generator.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


class Engine:
    def __init__(self, cmd, cwd):
        self.p = subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def wait_for(self, prefix):
        while True:
            line = self.p.stdout.readline()
            if not line:
                raise RuntimeError("engine ended")
            line = line.rstrip("\n")
            if line.startswith(prefix):
                return line

    def close(self):
        try:
            self.send("quit")
            self.p.wait(timeout=10)
        except Exception:
            self.p.kill()


def legal_moves(sf, position):
    sf.send(position)
    sf.send("go perft 1")
    moves = set()
    while True:
        line = sf.p.stdout.readline().strip()
        if line.startswith("Nodes searched"):
            return moves
        if ": " in line:
            moves.add(line.split(":")[0])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tovrik", nargs="?", default=os.path.join(os.path.dirname(__file__), "..", "build", "tovrik"))
    ap.add_argument("--base", type=float, default=10.0)
    ap.add_argument("--inc", type=float, default=0.1)
    ap.add_argument("--games", type=int, default=1)
    ap.add_argument("--max-plies", type=int, default=300)
    args = ap.parse_args()

    left = []
    ran_out = 0
    with tempfile.TemporaryDirectory(prefix="tovrik-uci-clock-") as work:
        sf = Engine(["/usr/games/stockfish"], work)
        sf.send("uci")
        sf.wait_for("uciok")
        for game in range(args.games):
            eng = Engine([os.path.abspath(args.tovrik)], work)
            eng.send("uci")
            eng.wait_for("uciok")
            eng.send("ucinewgame")
            eng.send("isready")
            eng.wait_for("readyok")
            clock = [args.base * 1000, args.base * 1000]
            inc = int(args.inc * 1000)
            moves = []
            for ply in range(args.max_plies):
                position = "position startpos" + (" moves " + " ".join(moves) if moves else "")
                legal = legal_moves(sf, position)
                if not legal:
                    break
                side = ply % 2
                eng.send(position)
                t0 = time.monotonic()
                eng.send("go wtime %d btime %d winc %d binc %d" % (clock[0], clock[1], inc, inc))
                best = eng.wait_for("bestmove").split()
                clock[side] -= (time.monotonic() - t0) * 1000
                left.append(clock[side])
                if clock[side] <= 0:
                    ran_out += 1
                clock[side] += inc
                if best[1] not in legal:
                    print("illegal move %s after %s" % (best[1], " ".join(moves)), file=sys.stderr)
                    return 1
                moves.append(best[1])
            eng.close()
            print("game %d: %d plies" % (game + 1, len(moves)))
        sf.close()
    print("moves: %d, clock left after a move: min %.0f ms, median %.0f ms, clocks run out: %d"
          % (len(left), min(left), statistics.median(left), ran_out))
    return 0 if ran_out == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
