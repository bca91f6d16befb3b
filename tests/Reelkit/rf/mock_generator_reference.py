#!/usr/bin/env python3
"""Independent reference for the mock spectra's random source.

Prints, as JSON, for each seed: a stream of raw draws, bounded draws,
uniform doubles and a shuffle of 0..9, and the FNV-1a hash of every
scenario raw value. The C++ test compares its own generator with this.
"""
import json
import sys

MASK = (1 << 64) - 1


class SplitMix64:
    def __init__(self, seed):
        self.state = seed & MASK

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def bounded(self, n):
        m = self.next() * n
        if (m & MASK) < n:
            t = ((1 << 64) - n) % n
            while (m & MASK) < t:
                m = self.next() * n
        return m >> 64

    def uniform(self, a, b):
        k = self.bounded((1 << 53) + 1)
        if k == 1 << 53:
            return b
        return (b - a) * (k * 2.0 ** -53) + a

    def shuffle(self, values):
        remaining = len(values)
        i = 0
        while remaining > 1:
            d = self.bounded(remaining)
            values[i], values[i + d] = values[i + d], values[i]
            i += 1
            remaining -= 1


def fnv1a(data):
    h = 0xCBF29CE484222325
    for byte in data:
        h ^= byte
        h = (h * 0x100000001B3) & MASK
    return h


BOUNDS = [1, 2, 3, 4, 7, 1000003, (1 << 53) + 1, (1 << 63) + 12345]


def stream(seed):
    g = SplitMix64(seed)
    raw = [g.next() for _ in range(4)]
    bounded = [g.bounded(n) for n in BOUNDS]
    uniforms = [g.uniform(-2.5, 2.5), g.uniform(30.0, 55.0), g.uniform(2400.0, 2480.0)]
    values = list(range(10))
    g.shuffle(values)
    return {"seed": str(seed), "raw": [str(v) for v in raw], "bounded": [str(v) for v in bounded],
            "uniform": uniforms, "shuffle": values}


def main():
    scenarios = sys.argv[1:]
    seeds = [0, 0xDEADBEEFCAFE]
    hashes = {}
    for name in scenarios:
        h = fnv1a(name.encode("utf-8"))
        hashes[name] = str(h)
        seeds.append(h)
    print(json.dumps({"bounds": [str(n) for n in BOUNDS], "fnv": hashes,
                      "streams": [stream(s) for s in seeds]}))


if __name__ == "__main__":
    main()
