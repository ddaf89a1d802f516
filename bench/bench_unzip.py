#!/usr/bin/python3
"""Zip extraction side by side: vrln-unzip against bsdtar, 7-Zip and Info-ZIP unzip.

Every tool extracts the same archive of the benchmark corpus into /dev/shm, in
interleaved rounds (each round runs every tool once, in turn), and the medians of
wall time and CPU time (user + system) are reported with the ratios of each peer's
times to ours; on a machine shared with other jobs the CPU time is the steadier of the
two. The timed runs are spawned directly; peak resident memory comes from one more run
of each tool under /usr/bin/time, whose own start-up would otherwise count in the times. Also times `vrln-unzip -t` against `7zz t`.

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


def fresh_output():
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)


def run_once(cmd):
    """Runs one extraction spawned straight from here: wall seconds and CPU seconds (user +
    system, as the kernel reports them when the extractor is reaped, in microseconds).
    Nothing else is started, so the times are the extractor's and its start-up's alone."""
    fresh_output()
    path = cmd[0] if os.sep in cmd[0] else shutil.which(cmd[0])
    if not path:
        sys.exit(f"bench_unzip: {cmd[0]} not found")
    quiet = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0), (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    start = time.perf_counter()
    pid = os.posix_spawn(path, cmd, os.environ, file_actions=quiet)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    # A failed extraction is no time to report.
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"bench_unzip: {' '.join(cmd)} failed (status {os.waitstatus_to_exitcode(status)})")
    return wall, usage.ru_utime + usage.ru_stime


def peak_rss_kb(cmd):
    """Peak resident memory of one extraction, as /usr/bin/time reports it (a child spawned
    from Python would report Python's size), from a run of its own that is not timed."""
    fresh_output()
    with tempfile.NamedTemporaryFile("r") as stats:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", stats.name] + cmd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        return int(stats.read().split()[-1])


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
        rss = {}
        for t in active:  # also warms the page cache
            rss[t] = peak_rss_kb(commands(t, case, ours))
        for _ in range(rounds):
            for t in active:
                w, c = run_once(commands(t, case, ours))
                times[t].append(w)
                cpu[t].append(c)
        size_mb = output_bytes(case) / 1e6
        for t in active:
            med = statistics.median(times[t])
            ratio = statistics.median([a / b if b else 0 for a, b in zip(times[t], times["vrln-unzip"])])
            cpu_ratio = statistics.median([a / b if b else 0 for a, b in zip(cpu[t], cpu["vrln-unzip"])])
            print(f"| {case} | {t} | {med:.3f} | {size_mb / med if med else 0:.0f} | "
                  f"{rss[t] / 1024:.1f} | {ratio:.2f} | {statistics.median(cpu[t]):.3f} | "
                  f"{cpu_ratio:.2f} |")
    shutil.rmtree(OUT, ignore_errors=True)


if __name__ == "__main__":
    main()
