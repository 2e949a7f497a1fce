#!/usr/bin/env python3
"""Writes tests/data/perft960.epd: Chess960 perft counts from Debian's stockfish.

Usage: scripts/make-perft960.py [OUTPUT] [--stockfish PATH] [--games N] [--seed S]

The file holds, one position a line as "FEN ;D1 n ;D2 n ...":
  - a few set-ups chosen by hand for the castling rules (depth 4),
  - the 960 start positions in the order of their numbers 0..959 (depth 4),
  - positions from random play out of random start positions (depth 3).
The FENs are the ones stockfish prints with UCI_Chess960 on: the castling
rights as file letters (Shredder-FEN). Lines starting with "#" are comments.
The random play favours keeping and using the castling rights, so that many
positions can castle somewhere in their tree. The same seed gives the same file.
"""
import argparse
import random
import subprocess
import sys

HAND_MADE = [
    # The rook on b1 leaves the king on c1 to the rook (or queen) on a1: no castling.
    "4k3/8/8/8/8/8/8/rRK5 w B - 0 1",
    "4k3/8/8/8/8/8/8/qRK4R w BH - 0 1",
    # Without the attacker the same castling is legal.
    "4k3/8/8/8/8/8/8/1RK5 w B - 0 1",
    # The king stays on g1, the rook goes to f1 (also through an attacked f-file).
    "4k3/5r2/8/8/8/8/8/6KR w H - 0 1",
    # King and rook swap squares (f1/g1 and c1/d1).
    "4k3/8/8/8/8/8/8/5KR1 w G - 0 1",
    "4k3/8/8/8/8/8/8/2RK4 w C - 0 1",
    # The king from b1 to c1, the rook from a1 to d1; and b1 to g1 on the other wing.
    "4k3/8/8/8/8/8/8/RK5R w AH - 0 1",
    # Two rooks on one side: the right names the inner one, then the outer one.
    "4k3/8/8/8/8/8/8/4K1RR w G - 0 1",
    "4k3/8/8/8/8/8/8/4K1RR w H - 0 1",
    "rr2k3/8/8/8/8/8/8/4K3 b b - 0 1",
    # Black castling with the king on b8 and g8, with checks by the castling rook.
    "rk4r1/8/8/8/8/8/8/3K4 b ag - 0 1",
    "1r4kr/8/8/8/8/8/8/5K2 b bh - 0 1",
    # Both sides, the king's path attacked by a bishop and a knight.
    "1rk3r1/8/8/8/8/8/8/1RK3R1 w BGbg - 0 1",
    "1rk3r1/8/8/b7/8/8/8/1RK3R1 w BGbg - 0 1",
    "1rk3r1/8/8/8/8/8/3n4/1RK3R1 w BGbg - 0 1",
    # In check: no castling.
    "1rk3r1/8/8/8/8/8/2r5/1RK3R1 w BG - 0 1",
]


class Stockfish:
    def __init__(self, path):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.send("uci")
        self.read_until("uciok")
        self.send("setoption name UCI_Chess960 value true")
        self.send("isready")
        self.read_until("readyok")

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def read_until(self, prefix):
        lines = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                sys.exit("stockfish ended")
            line = line.rstrip("\n")
            lines.append(line)
            if line.startswith(prefix):
                return lines

    def perft(self, fen, depth):
        """The moves with their counts, and the total."""
        self.send("position fen " + fen)
        self.send("go perft %d" % depth)
        moves = {}
        total = None
        for line in self.read_until("Nodes searched"):
            if line.startswith("Nodes searched"):
                total = int(line.split(":")[1])
            elif ":" in line and 4 <= line.index(":") <= 5:
                moves[line[: line.index(":")]] = int(line.split(":")[1])
        return moves, total

    def fen_after(self, fen, move):
        self.send("position fen %s moves %s" % (fen, move))
        self.send("d")
        for line in self.read_until("Checkers"):
            if line.startswith("Fen: "):
                return line[5:]
        sys.exit("no FEN from stockfish")

    def normalised(self, fen):
        self.send("position fen " + fen)
        self.send("d")
        for line in self.read_until("Checkers"):
            if line.startswith("Fen: "):
                return line[5:]
        sys.exit("no FEN from stockfish")

    def quit(self):
        self.send("quit")
        self.p.wait()


# Knights on the five squares left after the bishops and the queen.
KNIGHTS = ["NN---", "N-N--", "N--N-", "N---N", "-NN--", "-N-N-", "-N--N", "--NN-", "--N-N", "---NN"]


def start_position(n):
    """The back rank of Chess960 start position n (0..959); 518 is RNBQKBNR."""
    rank = [None] * 8
    n, light = divmod(n, 4)
    rank[2 * light + 1] = "B"
    n, dark = divmod(n, 4)
    rank[2 * dark] = "B"
    n, queen = divmod(n, 6)
    empty = [f for f in range(8) if rank[f] is None]
    rank[empty[queen]] = "Q"
    empty = [f for f in range(8) if rank[f] is None]
    for f, k in zip(empty, KNIGHTS[n]):
        if k == "N":
            rank[f] = "N"
    empty = [f for f in range(8) if rank[f] is None]
    for f, piece in zip(empty, "RKR"):
        rank[f] = piece
    return "".join(rank)


def start_fen(n):
    rank = start_position(n)
    files = "abcdefgh"
    rooks = [files[f] for f in range(8) if rank[f] == "R"]
    rights = rooks[1].upper() + rooks[0].upper() + rooks[1] + rooks[0]
    return "%s/pppppppp/8/8/8/8/PPPPPPPP/%s w %s - 0 1" % (rank.lower(), rank, rights)


def piece_at(fen, square):
    """The FEN letter on a square ("e1"), "" when empty."""
    rows = fen.split()[0].split("/")
    row = rows[8 - int(square[1])]
    f = 0
    for ch in row:
        if ch.isdigit():
            f += int(ch)
        else:
            if f == ord(square[0]) - ord("a"):
                return ch
            f += 1
    return ""


def choose(rng, fen, moves):
    """A random move, castling favoured, other king and rook moves rarely."""
    weighted = []
    for m in moves:
        piece, target = piece_at(fen, m[:2]), piece_at(fen, m[2:4])
        castling = piece in "Kk" and target != "" and target in ("R" if piece == "K" else "r")
        if castling:
            weight = 20
        elif piece in "KkRr":
            weight = 1
        else:
            weight = 5
        weighted.append((m, weight))
    total = sum(w for _, w in weighted)
    r = rng.uniform(0, total)
    for m, w in weighted:
        r -= w
        if r <= 0:
            return m
    return weighted[-1][0]


def line(sf, fen, depth):
    counts = [sf.perft(fen, d)[1] for d in range(1, depth + 1)]
    return fen + "".join(" ;D%d %d" % (d + 1, n) for d, n in enumerate(counts))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("output", nargs="?", default="tests/data/perft960.epd")
    ap.add_argument("--stockfish", default="/usr/games/stockfish")
    ap.add_argument("--games", type=int, default=300)
    ap.add_argument("--seed", type=int, default=960)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    sf = Stockfish(args.stockfish)
    out = ["# Chess960 perft counts from Debian's stockfish (UCI_Chess960), written by scripts/make-perft960.py"]
    out.append("# Castling set-ups chosen by hand")
    for fen in HAND_MADE:
        out.append(line(sf, sf.normalised(fen), 4))
    out.append("# The 960 start positions, numbers 0 to 959")
    for n in range(960):
        out.append(line(sf, start_fen(n), 4))
    out.append("# Random play from random start positions")
    seen = set()
    while len(seen) < args.games:
        fen = start_fen(rng.randrange(960))
        plies = rng.randrange(6, 50)
        for _ in range(plies):
            moves, _ = sf.perft(fen, 1)
            if not moves:
                break
            fen = sf.fen_after(fen, choose(rng, fen, sorted(moves)))
        if fen in seen:
            continue
        seen.add(fen)
        out.append(line(sf, fen, 3))
    sf.quit()
    with open(args.output, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
