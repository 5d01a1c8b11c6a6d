#!/usr/bin/python3
"""Golden fixture for the host-rate <-> 48 kHz converter pair.

An independent model of the converter: each output sample is the windowed-sinc sum evaluated
directly in double precision at its exact read time (no polyphase bank, no filter table), with the
same timing rules (2 x h leading zeros, read position h, one output per step while
position + h < inputs), a pass-through model step, the down stage and the output queue with its
three leading zeros. The C++ pair must match it to within single-precision filter rounding.

Usage: /usr/bin/python3 tools/resampler_reference/resampler_reference.py [output.json]
"""
import json
import math
import os
import sys
from fractions import Fraction

import numpy as np

INTERNAL_RATE = 48000
BETA = 8.6
DOWN_HALF_LENGTH = 48
QUEUE_ZEROS = 3


def kernel(distance, half_length, cutoff_hz, in_rate):
    """Kaiser-windowed sinc at the given distances (input samples)."""
    x = np.abs(np.asarray(distance, dtype=np.float64))
    d = 2.0 * cutoff_hz / in_rate
    u = x / half_length
    window = np.where(u <= 1.0, np.i0(BETA * np.sqrt(np.clip(1.0 - u * u, 0.0, None))) / np.i0(BETA), 0.0)
    return window * d * np.sinc(d * x)


def is_whole(rate):
    return abs(rate - round(rate)) <= 1e-6 and round(rate) > 0


class Stage:
    def __init__(self, in_rate, out_rate, half_length, cutoff_hz):
        self.in_rate, self.out_rate = in_rate, out_rate
        self.h, self.cutoff = half_length, cutoff_hz
        self.samples = [0.0] * (2 * half_length)  # absolute input history with its leading zeros
        exact = is_whole(in_rate) and is_whole(out_rate)
        if exact:
            ratio = Fraction(round(in_rate), round(out_rate))
            exact = ratio.denominator <= 1024
        # Exact rational read times on the polyphase path, a double accumulator on the table path.
        self.time = Fraction(half_length) if exact else float(half_length)
        self.step = ratio if exact else in_rate / out_rate

    def process(self, block):
        self.samples.extend(float(v) for v in block)
        history = np.asarray(self.samples)
        out = []
        while True:
            base = math.floor(self.time)
            if base + self.h >= len(self.samples):
                return out
            taps = np.arange(base - self.h + 1, base + self.h + 1)
            weights = kernel(float(self.time) - taps, self.h, self.cutoff, self.in_rate)
            out.append(float(np.dot(history[taps], weights)))
            self.time += self.step


class Pair:
    def __init__(self, host_rate):
        half_length0 = max(2, int(math.floor(host_rate * 0.001 + 0.5)))
        cutoff = min(INTERNAL_RATE, host_rate) * 0.5 * 0.955
        self.up = Stage(host_rate, INTERNAL_RATE, half_length0, cutoff)
        self.down = Stage(INTERNAL_RATE, host_rate, DOWN_HALF_LENGTH, cutoff)
        self.queue = [0.0] * QUEUE_ZEROS
        self.delay = half_length0 + DOWN_HALF_LENGTH * host_rate / INTERNAL_RATE + QUEUE_ZEROS

    def process(self, block, model_gain):
        at48k = self.up.process(block)
        if at48k:
            self.queue.extend(self.down.process([model_gain * v for v in at48k]))
        out = self.queue[: len(block)]
        self.queue = self.queue[len(block):]
        return out + [0.0] * (len(block) - len(out))


def make_case(host_rate, blocks, model_gain, seed):
    rng = np.random.default_rng(seed)
    n = sum(blocks)
    t = np.arange(n) / host_rate
    signal = 0.4 * np.sin(2 * np.pi * 997.0 * t) + 0.2 * np.sin(2 * np.pi * 7919.0 * t + 0.3)
    signal += 0.05 * rng.standard_normal(n)
    signal[n // 3] += 0.5  # an impulse to show the delay
    signal = signal.astype(np.float32)
    pair = Pair(host_rate)
    output, start = [], 0
    for size in blocks:
        output.extend(pair.process(signal[start:start + size].astype(np.float64), model_gain))
        start += size
    return {
        "hostRate": host_rate,
        "maxBlockSize": max(512, max(blocks)),
        "modelGain": model_gain,
        "delaySamples": pair.delay,
        "blocks": blocks,
        "input": [float(f"{v:.9g}") for v in signal],
        "output": [round(v, 9) for v in output],
    }


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "..", "tests", "data", "resampler", "pair_golden.json")
    irregular = [1, 17, 512, 3, 0, 200, 64, 5, 130]
    cases = [
        make_case(44100.0, irregular, 1.0, 1),        # exact both ways, L/M 147/160
        make_case(96000.0, irregular, 0.5, 2),        # exact, 2:1 and 1:2
        make_case(44101.0, irregular, 1.0, 3),        # table path both ways
        make_case(44100.5, [7, 300, 2, 450, 173], 1.0, 4),  # fractional rate, table path
    ]
    with open(target, "w") as f:
        json.dump({"cases": cases}, f, separators=(",", ":"))
        f.write("\n")


if __name__ == "__main__":
    main()
