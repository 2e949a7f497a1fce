#!/usr/bin/env python3
"""Whole games through python-chess's engine drivers: Tovrik under its
xboard driver (popen_xboard) and under its UCI driver (popen_uci) plays
Debian's stockfish (popen_uci), in standard chess and in Chess960
(python-chess's Chess960 boards; its xboard driver sends "variant
fischerandom"), with pondering on and a clock for each side (base time and
increment, each side charged with the wall time of its moves).

A game passes when no driver raised an exception, every move was legal on
python-chess's board and no side lost on time. Prints each game and a
summary; exits with 1 when a game failed.

python-chess is not part of the project: point to its source with
--python-chess DIR or the environment variable PYTHON_CHESS (the directory
that holds its "chess" package). Not run by make test.

Usage: bench/python-chess-games.py [--python-chess DIR] [--engine PATH]
       [--opponent CMD] [--games N] [--base S] [--inc S] [--max-plies N]
       [--protocols xboard,uci] [--variants standard,chess960]
Each protocol and variant plays N games (default 2), Tovrik's colour
alternating; Chess960 games start from the positions 0, 1, 2, ... of
python-chess's numbering, shifted by a fixed amount.

Note: python-chess's own xboard parser splits the names of options with
blanks in them ("Clear Hash", "Book File") at the blank; the engine writes
them as the protocol says, and the driver's option table is simply wrong
about those names.
"""
import argparse
import os
import shlex
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_ENGINE = os.path.join(HERE, "..", "build", "tovrik")
# A Chess960 game starts from position CHESS960_FIRST + its number (518 is
# the standard set-up, which is left out).
CHESS960_FIRST = 100


def parse_args():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--python-chess", default=os.environ.get("PYTHON_CHESS", ""))
    ap.add_argument("--engine", default=DEFAULT_ENGINE)
    ap.add_argument("--opponent", default="/usr/games/stockfish")
    ap.add_argument("--games", type=int, default=2)
    ap.add_argument("--base", type=float, default=10.0)
    ap.add_argument("--inc", type=float, default=0.1)
    ap.add_argument("--max-plies", type=int, default=300)
    ap.add_argument("--skill", type=int, default=5, help="stockfish's Skill Level, for games of some length")
    ap.add_argument("--protocols", default="xboard,uci")
    ap.add_argument("--variants", default="standard,chess960")
    return ap.parse_args()


def import_chess(path):
    if path:
        sys.path.insert(0, path)
    try:
        import chess
        import chess.engine
    except ImportError:
        sys.exit("python-chess not found: give --python-chess DIR or PYTHON_CHESS")
    return chess


def play_game(chess, args, protocol, chess960, number, workdir):
    """One game; returns (passed, text)."""
    import chess.engine

    if chess960:
        board = chess.Board.from_chess960_pos(CHESS960_FIRST + number)
        board.chess960 = True
    else:
        board = chess.Board()
    tovrik_white = number % 2 == 0
    cmd = [os.path.abspath(args.engine)]
    tovrik = None
    opponent = None
    clock = {chess.WHITE: args.base, chess.BLACK: args.base}
    ended = "max plies"
    try:
        if protocol == "xboard":
            tovrik = chess.engine.SimpleEngine.popen_xboard(cmd, cwd=workdir)
        else:
            tovrik = chess.engine.SimpleEngine.popen_uci(cmd, cwd=workdir)
        opponent = chess.engine.SimpleEngine.popen_uci(shlex.split(args.opponent))
        opponent.configure({"Threads": 1, "Hash": 16, "Skill Level": args.skill})
        while not board.is_game_over(claim_draw=True) and board.ply() < args.max_plies:
            engine_to_move = tovrik if (board.turn == chess.WHITE) == tovrik_white else opponent
            limit = chess.engine.Limit(white_clock=clock[chess.WHITE], black_clock=clock[chess.BLACK],
                                       white_inc=args.inc, black_inc=args.inc)
            t0 = time.monotonic()
            result = engine_to_move.play(board, limit, ponder=True)
            spent = time.monotonic() - t0
            side = board.turn
            clock[side] -= spent
            if clock[side] < 0:
                who = "Tovrik" if engine_to_move is tovrik else "stockfish"
                ended = f"{who} lost on time"
                return engine_to_move is not tovrik, game_text(board, ended)
            clock[side] += args.inc
            if result.resigned:
                ended = "resigned"
                break
            if result.move is None or result.move not in board.legal_moves:
                who = "Tovrik" if engine_to_move is tovrik else "stockfish"
                return False, game_text(board, f"{who} played an illegal move {result.move}")
            board.push(result.move)
        if board.is_game_over(claim_draw=True):
            ended = board.result(claim_draw=True)
        return True, game_text(board, ended)
    except Exception:
        return False, game_text(board, "exception:\n" + traceback.format_exc())
    finally:
        for e in (tovrik, opponent):
            if e is not None:
                try:
                    e.quit()
                except Exception:
                    pass


def game_text(board, ended):
    return f"{board.ply()} plies, {ended}; final FEN {board.fen()}"


def main():
    args = parse_args()
    chess = import_chess(args.python_chess)
    failed = 0
    total = 0
    with tempfile.TemporaryDirectory(prefix="tovrik-python-chess-") as workdir:
        for protocol in args.protocols.split(","):
            for variant in args.variants.split(","):
                for n in range(args.games):
                    total += 1
                    passed, text = play_game(chess, args, protocol, variant == "chess960", n, workdir)
                    colour = "White" if n % 2 == 0 else "Black"
                    print(f"{protocol} {variant} game {n + 1} (Tovrik {colour}): {'ok' if passed else 'FAILED'}: {text}",
                          flush=True)
                    failed += 0 if passed else 1
    print(f"{total - failed} of {total} games passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
