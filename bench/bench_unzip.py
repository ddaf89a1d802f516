#!/usr/bin/python3
"""Zip extraction side by side: vrln-unzip against bsdtar, 7-Zip and Info-ZIP unzip.

Every tool extracts the same archive of the benchmark corpus into /dev/shm, in
interleaved rounds (each round runs every tool once, in turn), and the medians of
wall time, CPU time (user + system) and peak resident memory are
reported with the ratios of each peer's times to ours; on a machine shared with other
jobs the CPU time is the steadier of the two. Also times `vrln-unzip -t` against `7zz t`.

Usage: bench_unzip.py VRLN_UNZIP [ROUNDS] [CASE ...]
The corpus comes from /work/shared/bench/make_corpus.py (ZIPBENCH_ROOT, default
/tmp/zipbench). CASE is an archive name such as mixed-d6 (default: all of them).
BENCH_UNZIP_PEERS names the peers to run (default: "bsdtar 7zz unzip"); BENCH_UNZIP_BEFORE
names another vrln-unzip (an earlier build) to run as the peer "before".
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.environ.get("ZIPBENCH_ROOT", "/tmp/zipbench")
PASSWORD = "benchpass"
OUT = "/dev/shm/vrln-bench-out"
PEERS = ["before", "bsdtar", "7zz", "unzip"]
CASES = ["mixed-d6", "pictures-d6", "small-d6", "mixed-s0", "mixed-enc6", "test:mixed-d6"]


def commands(tool, case, ours):
    archive = os.path.join(ROOT, "zips", case.split(":")[-1] + ".zip")
    encrypted = "enc" in case
    if case.startswith("test:"):
        return {"vrln-unzip": [ours, "-q", "-t", archive],
                "7zz": ["7zz", "t", "-bso0", "-bsp0", archive]}.get(tool)
    pw_ours = ["-P", PASSWORD] if encrypted else []
    before = os.environ.get("BENCH_UNZIP_BEFORE")
    table = {
        "vrln-unzip": [ours, "-q", "-o"] + pw_ours + ["-d", OUT, archive],
        "before": [before, "-q", "-o"] + pw_ours + ["-d", OUT, archive] if before else None,
        "bsdtar": ["bsdtar", "-x", "-C", OUT, "-f", archive] + (["--passphrase", PASSWORD] if encrypted else []),
        "7zz": ["7zz", "x", "-y", "-bso0", "-bsp0", "-o" + OUT] + (["-p" + PASSWORD] if encrypted else []) + [archive],
        "unzip": ["unzip", "-q", "-o"] + (["-P", PASSWORD] if encrypted else []) + [archive, "-d", OUT],
    }
    return table.get(tool)


def run_once(cmd):
    """Runs one extraction under /usr/bin/time: wall seconds, CPU seconds (user + system)
    and peak RSS in KB. The CPU time is the one the kernel reports when the child is
    reaped (it counts the extractor, reaped by time, in microseconds where time prints
    hundredths); the peak RSS is time's figure, which a child forked from Python would
    start at Python's size."""
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    with tempfile.NamedTemporaryFile("r") as stats:
        start = time.perf_counter()
        child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", stats.name] + cmd,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, _, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        child.returncode = 0  # reaped here, not by Popen
        rss_kb = stats.read().split()[-1]
    return wall, usage.ru_utime + usage.ru_stime, int(rss_kb)


def output_bytes(case):
    corpus = os.path.join(ROOT, "corpus", case.split(":")[-1].rsplit("-", 1)[0])
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(corpus) for f in fs)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    ours = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    cases = sys.argv[3:] or CASES
    tools = ["vrln-unzip"] + [t for t in PEERS if t in os.environ.get("BENCH_UNZIP_PEERS", "before bsdtar 7zz unzip").split()]
    print("| case | tool | median s | MB/s of output | peak RSS MB | time / vrln-unzip | median CPU s |"
          " CPU time / vrln-unzip |")
    print("|---|---|---|---|---|---|---|---|")
    for case in cases:
        active = [t for t in tools if commands(t, case, ours)]
        times = {t: [] for t in active}
        cpu = {t: [] for t in active}
        rss = {t: [] for t in active}
        run_once(commands(active[0], case, ours))  # warm the page cache
        for _ in range(rounds):
            for t in active:
                w, c, m = run_once(commands(t, case, ours))
                times[t].append(w)
                cpu[t].append(c)
                rss[t].append(m)
        size_mb = output_bytes(case) / 1e6
        for t in active:
            med = statistics.median(times[t])
            ratio = statistics.median([a / b if b else 0 for a, b in zip(times[t], times["vrln-unzip"])])
            cpu_ratio = statistics.median([a / b if b else 0 for a, b in zip(cpu[t], cpu["vrln-unzip"])])
            print(f"| {case} | {t} | {med:.3f} | {size_mb / med if med else 0:.0f} | "
                  f"{statistics.median(rss[t]) / 1024:.1f} | {ratio:.2f} | {statistics.median(cpu[t]):.3f} | "
                  f"{cpu_ratio:.2f} |")
    shutil.rmtree(OUT, ignore_errors=True)


if __name__ == "__main__":
    main()
