#!/usr/bin/env python3
"""The positions of the win/draw/loss fit, from xboard's record of Tovrik's
self-play (bench/wdl/selfplay.sh): one line for each engine move that came
from a search, with the score the engine gave it (from the side to move),
the game's result from that side and the position's move number and
material, as CSV on standard output.

Usage: bench/wdl/positions.py GAMES.pgn [--openings tests/data/openings.fen]
       >bench/wdl/positions.csv

xboard writes each engine move's score and depth in a comment after the move
("{+0.39/8 0.3}", pawns from the side that moved, mates as +1000.0N and
-1000.0N). The positions before the moves come from pgn-extract's FEN
comments (Debian's pgn-extract, which `make deps-test` installs). Left out:
moves without a score, book moves (depth 0), mate scores and bitbase scores
(beyond 50 pawns, the engine's band for them), and games that did not end
in a result.

Columns:
  game     the game's number in the record, from 1
  opening  its opening's line in the openings file, from 1
  move     the move number of the position, counted as the opening
           position's FEN counts it (the record's FEN restarts at 1)
  phase    the game phase: 24 - minor pieces - 2 x rooks - 4 x queens of
           both sides (0 with every piece on the board, 24 with kings and
           pawns alone; negative after promotions)
  pawns    pawns of both sides
  depth    the depth of the engine's last thinking line
  score    the score, in the engine's units (a pawn is 70 to 90), from the
           side to move
  result   the game's result from the side to move: 1 win, 0 draw, -1 loss
"""
import argparse
import os
import re
import subprocess
import sys

# Beyond it (in the engine's units) a score is a mate or a bitbase result.
DECISIVE_BAND = 5000
PHASE_WEIGHTS = {"n": 1, "b": 1, "r": 2, "q": 4}
MAX_PHASE = 24

TAG = re.compile(r'^\[(\w+)\s+"(.*)"\]\s*$')
# A move in SAN, with an optional check or mate mark.
SAN = re.compile(r"^(?:O-O(?:-O)?|[KQRBN]?[a-h]?[1-8]?x?[a-h][1-8](?:=[QRBN])?)[+#]?$")
SCORE = re.compile(r"^([+-]?\d+\.\d+)/(\d+)")
FEN_COMMENT = re.compile(r"^[1-8pnbrqkPNBRQK/]+ [wb] ")


def phase_of(placement):
    phase = MAX_PHASE
    for ch in placement.lower():
        phase -= PHASE_WEIGHTS.get(ch, 0)
    return phase


def tokens(text):
    """The move text's moves, comments and result as (kind, text) pairs."""
    i = 0
    n = len(text)
    while i < n:
        ch = text[i]
        if ch.isspace():
            i += 1
        elif ch == "{":
            j = text.find("}", i)
            j = n if j < 0 else j
            yield "comment", " ".join(text[i + 1:j].split())
            i = j + 1
        elif ch == ";":
            j = text.find("\n", i)
            i = n if j < 0 else j
        else:
            j = i
            while j < n and not text[j].isspace() and text[j] != "{":
                j += 1
            word = text[i:j]
            i = j
            word = re.sub(r"^\d+\.+", "", word)
            if not word:
                continue
            if word in ("1-0", "0-1", "1/2-1/2", "*"):
                yield "result", word
            elif SAN.match(word):
                yield "move", word


def games(stream):
    """The record's games: (tags, move text)."""
    tags, text, in_moves = {}, [], False
    for line in stream:
        m = TAG.match(line)
        if m and in_moves:
            yield tags, "".join(text)
            tags, text, in_moves = {}, [], False
        if m:
            tags[m.group(1)] = m.group(2)
        else:
            if line.strip():
                in_moves = True
            text.append(line)
    if tags:
        yield tags, "".join(text)


def board_key(fen):
    return " ".join(fen.split()[:4])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("pgn")
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--openings", default=os.path.join(here, "..", "..", "tests", "data", "openings.fen"))
    args = ap.parse_args()

    openings = {}
    with open(args.openings) as f:
        for k, line in enumerate((l for l in f if l.strip() and not l.startswith("#")), 1):
            fields = line.split()
            openings.setdefault(board_key(line), (k, int(fields[5]) if len(fields) > 5 else 1))

    pgn_extract = "/usr/games/pgn-extract"
    if not os.access(pgn_extract, os.X_OK):
        pgn_extract = "pgn-extract"
    annotated = subprocess.run([pgn_extract, "--fencomments", "-s", args.pgn], check=True, capture_output=True,
                               text=True).stdout

    out = sys.stdout
    out.write("game,opening,move,phase,pawns,depth,score,result\n")
    kept = skipped_games = 0
    for number, (tags, text) in enumerate(games(annotated.splitlines(keepends=True)), 1):
        result = tags.get("Result", "*")
        white_score = {"1-0": 1, "0-1": -1, "1/2-1/2": 0}.get(result)
        fen = tags.get("FEN")
        if white_score is None or fen is None or board_key(fen) not in openings:
            skipped_games += 1
            continue
        opening, first_move = openings[board_key(fen)]
        position = fen   # the position before the move being read
        before = None    # the position before the last move read
        scored = None    # (score, depth) of the last move read
        rows = []

        def flush():
            if before is None or not scored:
                return
            score, depth = scored
            fields = before.split()
            side = 1 if fields[1] == "w" else -1
            move = first_move + int(fields[5]) - 1
            pawns = sum(1 for ch in fields[0] if ch in "pP")
            rows.append((number, opening, move, phase_of(fields[0]), pawns, depth, score, side * white_score))

        for kind, word in tokens(text):
            if kind == "move":
                flush()
                before, scored = position, None
            elif kind == "comment":
                if FEN_COMMENT.match(word):
                    position = word
                elif before is not None and scored is None:
                    m = SCORE.match(word)
                    if m:
                        score = round(float(m.group(1)) * 100)
                        depth = int(m.group(2))
                        if depth > 0 and abs(score) <= DECISIVE_BAND:
                            scored = (score, depth)
                        else:
                            scored = False
        flush()
        for row in rows:
            out.write(",".join(str(v) for v in row) + "\n")
        kept += len(rows)
    print(f"{kept} positions; {skipped_games} games left out", file=sys.stderr)


if __name__ == "__main__":
    main()
