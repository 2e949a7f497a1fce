#!/usr/bin/env python3
"""More balanced openings for long matches, made like tests/data/openings.fen.

Takes the games of the PGN files in turn (pgn-extract writes each position of
a game as EPD), the position 8 to 12 plies in (the ply chosen by the game's
number), and keeps it when it is new (board, side, castling, en passant) and
Debian's stockfish, searching it to DEPTH, finds it within MARGIN centipawns
of equal. Prints the positions of EXISTING first, then the new ones, until
COUNT positions in all; one full FEN a line.

Usage: bench/smp/make-openings.py [--existing FILE] [--count N] [--depth D]
                                  [--margin CP] PGN ...
"""
import argparse
import subprocess
import sys


def positions_at_ply(pgn_files):
    """(game number, FEN) for each game, 8 to 12 plies in."""
    out = subprocess.run(["/usr/games/pgn-extract", "-s", "-Wepd"] + pgn_files,
                         capture_output=True, text=True, check=True).stdout
    start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"
    games, game = [], None
    for line in out.splitlines():
        fields = line.split()
        if len(fields) < 4:
            continue
        epd = " ".join(fields[:4])
        if epd == start:
            game = []
            games.append(game)
        if game is not None:
            game.append(epd)
    for number, game in enumerate(games):
        ply = 8 + number % 5
        if len(game) > ply:
            yield number, "%s 0 %d" % (game[ply], ply // 2 + 1)


class Stockfish:
    def __init__(self):
        self.p = subprocess.Popen(["/usr/games/stockfish"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True, bufsize=1)
        self.send("uci")
        self.read_until("uciok")
        self.send("setoption name Threads value 1")
        self.send("setoption name Hash value 16")

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def read_until(self, word):
        lines = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                sys.exit("stockfish ended")
            lines.append(line.strip())
            if line.startswith(word):
                return lines

    def score(self, fen, depth):
        """Centipawns for the side to move, or None for a mate score."""
        self.send("ucinewgame")
        self.send("position fen " + fen)
        self.send("go depth %d" % depth)
        cp = None
        for line in self.read_until("bestmove"):
            words = line.split()
            if "score" in words:
                i = words.index("score")
                cp = int(words[i + 2]) if words[i + 1] == "cp" else None
        return cp


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--existing")
    ap.add_argument("--count", type=int, default=200)
    ap.add_argument("--depth", type=int, default=14)
    ap.add_argument("--margin", type=int, default=35)
    ap.add_argument("pgn", nargs="+")
    a = ap.parse_args()
    kept = []
    seen = set()
    if a.existing:
        for line in open(a.existing):
            line = line.strip()
            if line and not line.startswith("#"):
                kept.append(line)
                seen.add(" ".join(line.split()[:4]))
    engine = Stockfish()
    for _, fen in positions_at_ply(a.pgn):
        if len(kept) >= a.count:
            break
        key = " ".join(fen.split()[:4])
        if key in seen:
            continue
        seen.add(key)
        cp = engine.score(fen, a.depth)
        if cp is not None and abs(cp) <= a.margin:
            kept.append(fen)
    engine.send("quit")
    if len(kept) < a.count:
        sys.exit("only %d positions found" % len(kept))
    print("\n".join(kept))


if __name__ == "__main__":
    main()
