#!/usr/bin/python3
"""Interrupted updates heal: kill the updater (SIGKILL) at random moments of real
updates against a local server, many times, then let one run finish. Afterwards the
installation holds exactly what one clean update gives, the download record parses
and agrees with it, and no partial download or half-written member is left anywhere.

The kill moments follow the speed of the build and of the machine, measured here: a
few runs like the campaign's are timed to the end first, and each kill falls at a
random moment within the median of the complete runs seen so far. The campaign stops
at KILLS kills, at three attempts per kill wanted, or when BUDGET seconds have passed
(a sanitizer build on a busy machine), whichever comes first. It fails when the
installation did not heal, or when fewer than a third of its attempts were kills (the
moments no longer fall inside the runs): short of the time budget, that is the same as
fewer than KILLS kills.

usage: kill_campaign.py DRIVER FTPD_SCRIPT WORKDIR [KILLS] [SEED] [BUDGET]
DRIVER is the headless whole-update program (bench_update_run HOST PORT PACK).
"""

import hashlib
import os
import random
import re
import shutil
import signal
import statistics
import subprocess
import sys
import time
import zipfile

ARCHIVES = 30
FIRST_DATE = 983682367
CALIBRATION_RUNS = 3


def make_archives(folder):
    """Archives of picture-like members, stored and deflated. No member is in two
    archives: which copy wins would depend on which archives a run happened to fetch."""
    os.makedirs(folder)
    rng = random.Random(7)
    for i in range(ARCHIVES):
        name = os.path.join(folder, "pics%02d.zip" % i)
        with zipfile.ZipFile(name, "w") as z:
            for j in range(3):
                data = rng.randbytes(30000) if j == 0 else (b"%d-%d " % (i, j)) * 20000
                method = zipfile.ZIP_STORED if (i + j) % 2 else zipfile.ZIP_DEFLATED
                z.writestr("album/%02d/p%d.bmp" % (i, j), data, compress_type=method)
        os.utime(name, (FIRST_DATE, FIRST_DATE))


def republish(folder, rng, moment):
    """The server publishes some archives again (later date, same content), so that
    every run of the campaign has work to be interrupted in."""
    names = sorted(os.listdir(folder))
    for name in rng.sample(names, rng.randint(1, len(names))):
        os.utime(os.path.join(folder, name), (moment, moment))


def make_prefix(path):
    install = os.path.join(path, "drive_c", "Vorlena")
    os.makedirs(install)
    with open(os.path.join(path, "system.reg"), "w") as f:
        f.write("WINE REGISTRY Version 2\n\n"
                "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths\\\\Tesmir20.exe] 1\n"
                "@=\"C:\\\\Vorlena\\\\Tesmir20.exe\"\n")
    return install


def start_server(ftpd, root):
    # A thread per session: the single-threaded server loses active-mode data
    # connections when the updater's sessions ask for several at once.
    server = subprocess.Popen(["/usr/bin/python3", ftpd, "--root", root, "--threaded"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    return server, int(server.stdout.readline())


def run_driver(driver, port, prefix, kill_after=None):
    env = dict(os.environ, WINEPREFIX=prefix, QT_QPA_PLATFORM="offscreen")
    started = time.monotonic()
    process = subprocess.Popen([driver, "127.0.0.1", str(port), "0"], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    if kill_after is None:
        out, _ = process.communicate(timeout=300)
        return process.returncode, out, time.monotonic() - started
    try:
        out, _ = process.communicate(timeout=kill_after)
    except subprocess.TimeoutExpired:
        process.send_signal(signal.SIGKILL)
        out, _ = process.communicate()
    return process.returncode, out, time.monotonic() - started


def snapshot(folder):
    """Every file below folder but the record, with its digest."""
    files = {}
    for top, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            rel = os.path.relpath(path, folder)
            if rel != "vrln.log":
                with open(path, "rb") as f:
                    files[rel] = hashlib.sha256(f.read()).hexdigest()
    return files


def parse_record(path):
    """Sections of the record with their keys; fails on any line that does not parse."""
    sections = {}
    current = None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if not line:
                continue
            header = re.fullmatch(r"\[(.+)\]", line)
            if header:
                current = sections.setdefault(header.group(1), {})
                continue
            key = re.fullmatch(r"(Date|Taille)=(.*)", line)
            if not key or current is None:
                raise ValueError("unexpected record line: %r" % line)
            current[key.group(1)] = key.group(2)
    return sections


def debris(folder):
    """Partial downloads and half-written members left anywhere below folder."""
    found = []
    for top, _, names in os.walk(folder):
        found += [os.path.join(top, n) for n in names
                  if re.fullmatch(r"vrln-part-.*\.part", n) or ".vrln-tmp-" in n]
    return found


def main():
    driver, ftpd, work = sys.argv[1:4]
    kills = int(sys.argv[4]) if len(sys.argv) > 4 else 200
    rng = random.Random(int(sys.argv[5]) if len(sys.argv) > 5 else 2026)
    budget = float(sys.argv[6]) if len(sys.argv) > 6 else 480.0
    shutil.rmtree(work, ignore_errors=True)
    root = os.path.join(work, "root")
    make_archives(os.path.join(root, "vrln"))
    server, port = start_server(ftpd, root)
    failures = []
    try:
        clean_prefix = os.path.join(work, "clean")
        clean_install = make_prefix(clean_prefix)
        code, out, full = run_driver(driver, port, clean_prefix)
        if code != 0 or "La mise à jour a été effectuée." not in out:
            sys.exit("the clean update did not complete: %d %s" % (code, out))

        prefix = os.path.join(work, "killed")
        install = make_prefix(prefix)
        moment = FIRST_DATE
        complete = []  # durations of runs like the campaign's that ran to their end
        for _ in range(CALIBRATION_RUNS):
            moment += 60
            republish(os.path.join(root, "vrln"), rng, moment)
            complete.append(run_driver(driver, port, prefix)[2])
        started = time.monotonic()
        killed = attempts = 0
        out_of_time = False
        while killed < kills and attempts < kills * 3:
            if time.monotonic() - started > budget:
                out_of_time = True
                break
            attempts += 1
            moment += 60
            republish(os.path.join(root, "vrln"), rng, moment)
            window = statistics.median(complete[-9:])
            code, _, took = run_driver(driver, port, prefix, kill_after=rng.uniform(0.0, window))
            if code == -signal.SIGKILL:
                killed += 1
            else:
                complete.append(took)
        code, out, _ = run_driver(driver, port, prefix)
        print("clean update %.2fs; runs to their end %.2fs (median of the first %d); %d runs killed in %d "
              "attempts, %.0fs%s; final run: %s" % (
                  full, statistics.median(complete[:CALIBRATION_RUNS]), CALIBRATION_RUNS, killed, attempts,
                  time.monotonic() - started, " (time budget reached)" if out_of_time else "", out.strip()))

        # What one clean update of the server as it now stands gives.
        reference_prefix = os.path.join(work, "reference")
        reference_install = make_prefix(reference_prefix)
        run_driver(driver, port, reference_prefix)
        expected_files = snapshot(reference_install)
        expected_record = parse_record(os.path.join(reference_install, "vrln.log"))

        if code != 0:
            failures.append("final run exited %d" % code)
        if snapshot(install) != expected_files:
            got = snapshot(install)
            failures.append("installation differs: missing %s, extra %s, changed %s" % (
                sorted(set(expected_files) - set(got)), sorted(set(got) - set(expected_files)),
                sorted(k for k in got if k in expected_files and got[k] != expected_files[k])))
        try:
            record = parse_record(os.path.join(install, "vrln.log"))
            if record != expected_record:
                failures.append("record differs from a clean update's: %s" % record)
        except (OSError, ValueError) as e:
            failures.append("record unreadable: %s" % e)
        left = debris(prefix)
        if left:
            failures.append("debris left: %s" % left[:5])
        # Below a third, the moments no longer fall inside the runs; the attempts' bound
        # is three per kill wanted, so short of the time budget this also asks for KILLS.
        if killed == 0 or killed * 3 < attempts:
            failures.append("only %d runs were killed in %d attempts" % (killed, attempts))
    finally:
        server.terminate()
        server.wait()
    for f in failures:
        print("FAIL: " + f)
    if not failures:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
