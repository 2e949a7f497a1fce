#!/usr/bin/env python3
"""Clock use over UCI: Tovrik plays whole games as an interface drives it,
with "position ... moves ..." and "go wtime .. btime .. winc .. binc ..",
each side's clock charged with the wall time from "go" to "bestmove" (the
pipes included). The opponent is a second Tovrik process (the same binary)
or any UCI engine (--opponent, for example /usr/games/stockfish). Before
each game both engines get "ucinewgame" and "isready", and the clocks start
only after their "readyok", as an interface starts them.

Prints each game's result and how it ended, then for each engine: wins,
draws, losses, games lost on time, the minimum and median time left on its
clock after a move. Exits with 1 when Tovrik lost a game on time or played
an illegal move.

Usage: bench/uci-clock.py [path/to/tovrik] [--base S] [--inc S] [--games N]
       [--hash MB] [--threads N] [--opponent CMD] [--openings FILE]
       [--max-plies N]
Games start from the openings (default tests/data/openings.fen), each
opening twice with the colours swapped; --openings startpos plays from the
start position. Legal moves, checks and the position after each move come
from Debian's stockfish (/usr/games/stockfish: "go perft 1" and "d"), the
independent move generator, which also decides mate, stalemate, threefold
repetition, the fifty-move rule and bare kings.
"""
import argparse
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time

ORACLE = "/usr/games/stockfish"
# A silent engine fails the run instead of hanging it.
REPLY_S = 60


class Engine:
    def __init__(self, cmd, cwd):
        self.p = subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def wait_for(self, prefix, seen=None):
        deadline = time.monotonic() + REPLY_S
        while time.monotonic() < deadline:
            line = self.p.stdout.readline()
            if not line:
                raise RuntimeError("engine ended")
            line = line.rstrip("\n")
            if seen is not None:
                seen.append(line)
            if line.startswith(prefix):
                return line
        raise RuntimeError("no %s within %d s" % (prefix, REPLY_S))

    def close(self):
        try:
            self.send("quit")
            self.p.wait(timeout=10)
        except Exception:
            self.p.kill()
            self.p.wait()


def open_uci(cmd, cwd, hash_mb, threads):
    eng = Engine(cmd, cwd)
    eng.send("uci")
    eng.wait_for("uciok")
    if hash_mb:
        eng.send("setoption name Hash value %d" % hash_mb)
    if threads:
        eng.send("setoption name Threads value %d" % threads)
    eng.send("isready")
    eng.wait_for("readyok")
    return eng


def examine(oracle, position):
    """The legal moves, the FEN and whether the side to move is in check."""
    oracle.send(position)
    oracle.send("d")
    seen = []
    oracle.wait_for("Checkers:", seen)
    fen = next(line[len("Fen: "):] for line in seen if line.startswith("Fen: "))
    in_check = seen[-1].strip() != "Checkers:"
    oracle.send("go perft 1")
    moves = set()
    while True:
        line = oracle.wait_for("").strip()
        if line.startswith("Nodes searched"):
            return moves, fen, in_check
        if ": " in line:
            moves.add(line.split(":")[0])


def bare_kings(board):
    """No mate can follow: kings alone, or one knight or bishop beside them."""
    pieces = [c for c in board if c.isalpha() and c not in "kK"]
    return len(pieces) == 0 or (len(pieces) == 1 and pieces[0] in "nNbB")


def play_game(engines, white, oracle, start_fen, args):
    """Plays one game; engines[white] has White. Returns (result for White
    as 1, 0.5 or 0, how it ended, the plies, per-engine clock readings)."""
    for eng in engines:
        eng.send("ucinewgame")
        eng.send("isready")
    for eng in engines:
        eng.wait_for("readyok")
    base = "position startpos" if start_fen is None else "position fen " + start_fen
    clock = [args.base * 1000, args.base * 1000]   # by colour: White, Black
    inc = int(args.inc * 1000)
    moves = []
    seen = {}
    left = ([], [])   # by engine
    for ply in range(args.max_plies):
        position = base + (" moves " + " ".join(moves) if moves else "")
        legal, fen, in_check = examine(oracle, position)
        fields = fen.split()
        side = 0 if fields[1] == "w" else 1
        if not legal:
            if in_check:
                return (0.0 if side == 0 else 1.0), "mate", ply, left
            return 0.5, "stalemate", ply, left
        key = " ".join(fields[:4])
        seen[key] = seen.get(key, 0) + 1
        if seen[key] >= 3:
            return 0.5, "repetition", ply, left
        if int(fields[4]) >= 100:
            return 0.5, "fifty moves", ply, left
        if bare_kings(fields[0]):
            return 0.5, "bare kings", ply, left
        mover = white if side == 0 else 1 - white
        eng = engines[mover]
        eng.send(position)
        t0 = time.monotonic()
        eng.send("go wtime %d btime %d winc %d binc %d" % (max(clock[0], 1), max(clock[1], 1), inc, inc))
        best = eng.wait_for("bestmove").split()
        clock[side] -= (time.monotonic() - t0) * 1000
        left[mover].append(clock[side])
        if clock[side] <= 0:
            return (0.0 if side == 0 else 1.0), "time forfeit by %s" % args.names[mover], ply, left
        clock[side] += inc
        if len(best) < 2 or best[1] not in legal:
            print("illegal move %s by %s after %s" % (best[1] if len(best) > 1 else "(none)", args.names[mover],
                                                      position), file=sys.stderr)
            return (0.0 if side == 0 else 1.0), "illegal move by %s" % args.names[mover], ply, left
        moves.append(best[1])
    return 0.5, "adjudicated at %d plies" % args.max_plies, args.max_plies, left


def read_openings(path):
    if path == "startpos":
        return [None]
    with open(path) as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("tovrik", nargs="?", default=os.path.join(here, "..", "build", "tovrik"))
    ap.add_argument("--base", type=float, default=10.0, help="seconds a side for the whole game (default 10)")
    ap.add_argument("--inc", type=float, default=0.1, help="increment in seconds (default 0.1)")
    ap.add_argument("--games", type=int, default=2)
    ap.add_argument("--hash", type=int, default=0, help="Hash in MB for both engines (default: their own)")
    ap.add_argument("--threads", type=int, default=0, help="Threads for both engines (default: their own)")
    ap.add_argument("--opponent", default="", help="UCI engine command (default: Tovrik itself)")
    ap.add_argument("--openings", default=os.path.join(here, "..", "tests", "data", "openings.fen"))
    ap.add_argument("--max-plies", type=int, default=400)
    args = ap.parse_args()

    tovrik_cmd = [os.path.abspath(args.tovrik)]
    opponent_cmd = shlex.split(args.opponent) if args.opponent else tovrik_cmd
    args.names = ["tovrik", os.path.basename(opponent_cmd[0]) if args.opponent else "tovrik-2"]
    openings = read_openings(args.openings)

    score = [0.0, 0.0]
    wdl = [[0, 0, 0], [0, 0, 0]]
    forfeits = [0, 0]
    illegal = [0, 0]
    left = ([], [])
    with tempfile.TemporaryDirectory(prefix="tovrik-uci-clock-") as work:
        oracle = Engine([ORACLE], work)
        oracle.send("uci")
        oracle.wait_for("uciok")
        engines = [open_uci(tovrik_cmd, work, args.hash, args.threads),
                   open_uci(opponent_cmd, work, args.hash, args.threads)]
        for game in range(args.games):
            opening = openings[(game // 2) % len(openings)]
            white = game % 2
            result, how, plies, game_left = play_game(engines, white, oracle, opening, args)
            for e in range(2):
                left[e].extend(game_left[e])
                points = result if e == white else 1.0 - result
                score[e] += points
                wdl[e][0 if points == 1.0 else 1 if points == 0.5 else 2] += 1
                if how == "time forfeit by %s" % args.names[e]:
                    forfeits[e] += 1
                if how == "illegal move by %s" % args.names[e]:
                    illegal[e] += 1
            print("game %d: %s-%s %s (%s, %d plies)" % (game + 1, args.names[white], args.names[1 - white],
                                                        {1.0: "1-0", 0.5: "1/2-1/2", 0.0: "0-1"}[result], how,
                                                        plies), flush=True)
        for eng in engines:
            eng.close()
        oracle.close()

    print("%d games at %g s + %g s%s%s" % (args.games, args.base, args.inc,
                                          ", Hash %d MB" % args.hash if args.hash else "",
                                          ", %d threads" % args.threads if args.threads else ""))
    for e in range(2):
        readings = left[e] or [0]
        print("%-10s +%d =%d -%d  score %.1f  lost on time %d  illegal moves %d  clock left after a move: "
              "min %.0f ms, median %.0f ms over %d moves"
              % (args.names[e], wdl[e][0], wdl[e][1], wdl[e][2], score[e], forfeits[e], illegal[e], min(readings),
                 statistics.median(readings), len(left[e])))
    # Both engines are Tovrik in self-play.
    tovrik_forfeits = forfeits[0] + (0 if args.opponent else forfeits[1])
    return 0 if tovrik_forfeits == 0 and illegal == [0, 0] else 1


if __name__ == "__main__":
    sys.exit(main())
