#!/usr/bin/python3
"""Two archives that the corpus lacks, for bench_inflate: literals.zip (300 members of
20,000 bytes drawn from a skewed byte distribution, nothing to match: long literal
codes, many through the tables' second level) and matches.zip (300 members of short
matches at assorted distances between runs of one to four literals).

Usage: make_skewed_zips.py [DIR]   (default /tmp/zipbench/skewed)
"""
import os
import random
import sys
import zipfile


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "/tmp/zipbench/skewed"
    os.makedirs(out, exist_ok=True)
    rng = random.Random(5)
    weights = [1.0 / (1 + i) ** 1.1 for i in range(256)]
    alphabet = list(range(256))
    rng.shuffle(alphabet)

    def literals(n):
        return bytes(rng.choices(alphabet, weights, k=n))

    def matches(n):
        data = bytearray(literals(64))
        while len(data) < n:
            if rng.random() < 0.5:
                distance = rng.choice([3, 6, 40, 288, 1000, rng.randint(1, 4000)])
                for _ in range(rng.randint(3, 20)):
                    data.append(data[-distance] if distance <= len(data) else 0)
            else:
                data += literals(rng.randint(1, 4))
        return bytes(data[:n])

    for name, make in (("literals", literals), ("matches", matches)):
        with zipfile.ZipFile(os.path.join(out, name + ".zip"), "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
            for i in range(300):
                z.writestr(f"{name[0]}{i:03d}.bin", make(20000))


if __name__ == "__main__":
    main()
