#!/usr/bin/env python3
"""Time to a fixed depth with several numbers of search threads.

For each thread count the engine runs in a scratch directory with its own
tovrik.conf (search_threads = N) and searches each bench position to the
same depth ("st" of an hour, "sd D", "go" at the console with "debug" on,
which prints the time each search took; without the "st" the console's own
time per move of 2 s would end the deeper searches before their depth). Prints, per thread count, the total time, the
speed-up over the first count, the nodes searched and their ratio to the
first count's, the nodes per second and their ratio, and the share of its
cores the engine had: its processor time (user and system, from /proc)
over the wall time of its run times the thread count, start-up included.
A share well under 1 says the machine was too busy for that count. With
several rounds the counts alternate round by round, and the slowest and
fastest round of each count are shown too. The load average is printed
before and after: the machine may be shared, so compare figures from one
run only.

With -p, the seconds of each position follow, one column a count.

Usage: bench/depth.py [-t "1 2 4 8"] [-d DEPTH] [-r ROUNDS] [-p] [TOVRIK_BINARY]
"""
import argparse
import os
import re
import select
import subprocess
import sys
import tempfile
import time

# The time a move may take ("st"): high enough that only the depth ends a
# search (the console's own time per move would cut the deeper ones short).
NO_TIME_LIMIT_S = 3600
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def bench_positions():
    text = open(os.path.join(ROOT, "src", "tools", "tools.cpp")).read()
    block = text[text.index("bench_positions[] = {"):]
    block = block[:block.index("};")]
    return re.findall(r'^\s*"(.*)",$', block, re.M)


class Engine:
    def __init__(self, binary, workdir):
        self.p = subprocess.Popen([binary], cwd=workdir, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.buf = ""

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def wait_for(self, pattern, timeout):
        """Lines up to the first matching `pattern`; fails after `timeout` s."""
        lines = []
        end = time.time() + timeout
        rx = re.compile(pattern)
        while True:
            while "\n" in self.buf:
                line, self.buf = self.buf.split("\n", 1)
                lines.append(line)
                if rx.search(line):
                    return lines
            left = end - time.time()
            if left <= 0:
                sys.exit("timed out waiting for " + pattern)
            ready, _, _ = select.select([self.p.stdout], [], [], left)
            if ready:
                chunk = os.read(self.p.stdout.fileno(), 65536).decode()
                if not chunk:
                    sys.exit("engine ended while waiting for " + pattern)
                self.buf += chunk

    def cpu_seconds(self):
        """User and system time of the engine so far, all threads."""
        fields = open("/proc/%d/stat" % self.p.pid).read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def quit(self):
        self.send("quit")
        self.p.wait(timeout=30)


def run(binary, threads, depth, fens):
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "tovrik.conf"), "w") as f:
            f.write("search_threads = %d\n" % threads)
        started = time.time()
        e = Engine(binary, work)
        e.send("debug")
        total_ms = 0.0
        nodes = 0
        each_ms = []
        for fen in fens:
            before_ms = total_ms
            for cmd in ("new", "force", "setboard " + fen, "st %d" % NO_TIME_LIMIT_S, "sd %d" % depth, "go"):
                e.send(cmd)
            lines = e.wait_for(r"^Branching factor", NO_TIME_LIMIT_S)
            for line in lines:
                m = re.match(r"Time elapsed: ([0-9.]+)", line)
                if m:
                    total_ms += float(m.group(1)) * 1000
                m = re.match(r"(Main|Quiescence) nodes searched: (\d+)", line)
                if m:
                    nodes += int(m.group(2))
            each_ms.append(total_ms - before_ms)
        cpu = e.cpu_seconds()
        wall = time.time() - started
        e.quit()
        return total_ms, nodes, cpu / (wall * threads), each_ms


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-t", default="1 2 4 8")
    ap.add_argument("-d", type=int, default=11)
    ap.add_argument("-r", type=int, default=1, help="rounds; the counts alternate round by round")
    ap.add_argument("-p", action="store_true", help="also the seconds of each position, summed over the rounds")
    ap.add_argument("binary", nargs="?", default=os.path.join(ROOT, "build", "tovrik"))
    a = ap.parse_args()
    a.binary = os.path.abspath(a.binary)
    fens = bench_positions()
    counts = [int(x) for x in a.t.split()]
    print("engine %s, %d positions to depth %d, load before: %s" %
          (a.binary, len(fens), a.d, open("/proc/loadavg").read().split()[:3]))
    results = {n: [] for n in counts}
    for _ in range(a.r):
        for n in counts:
            results[n].append(run(a.binary, n, a.d, fens))
    print("%7s %10s %8s %17s %14s %7s %11s %7s %9s" % ("threads", "seconds", "speedup", "rounds (s)", "nodes",
                                                      "ratio", "nps", "ratio", "cpu share"))
    base = None
    for n in counts:
        ms = sum(r[0] for r in results[n])
        nodes = sum(r[1] for r in results[n])
        nps = nodes * 1000 / ms if ms else 0
        share = sum(r[2] for r in results[n]) / len(results[n])
        rounds = "%.1f-%.1f" % (min(r[0] for r in results[n]) / 1000, max(r[0] for r in results[n]) / 1000)
        if base is None:
            base = (ms, nodes, nps)
        print("%7d %10.2f %8.2f %17s %14d %7.2f %11d %7.2f %9.2f" %
              (n, ms / 1000, base[0] / ms if ms else 0, rounds, nodes, nodes / base[1] if base[1] else 0, nps,
               nps / base[2] if base[2] else 0, share))
    if a.p:
        print("%8s" % "position" + "".join("%9s" % ("%dt s" % n) for n in counts))
        for i in range(len(fens)):
            print("%8d" % (i + 1) + "".join("%9.2f" % (sum(r[3][i] for r in results[n]) / 1000) for n in counts))
    print("load after: %s" % open("/proc/loadavg").read().split()[:3])


if __name__ == "__main__":
    main()
