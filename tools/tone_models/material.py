"""Seeded training and validation material at model input level (1.0 = full scale)."""

import numpy as np
from scipy import signal

from circuits import SAMPLE_RATE

# Open-string and fretted pitches of a guitar in standard tuning, Hz (E2 .. E5).
_GUITAR_LOW_E = 82.40689
_CHORD_SHAPES = [  # semitones above low E for the strings that sound
    [0, 7, 12, 16, 19, 24],   # E major
    [5, 12, 17, 20, 24, 29],  # A major, 5th position
    [3, 10, 15, 19, 22],      # G major barre
    [8, 15, 20, 23, 27],      # C minor barre
    [0, 7, 12, 15, 19, 24],   # E minor
    [10, 17, 22, 26, 29],     # D major barre
]
# Peak levels (dB below full scale) across the calibrated range.
_LEVELS_DBFS = [-42.0, -30.0, -24.0, -18.0, -12.0, -9.0, -6.0, -3.0, -1.0]


def _pluck(rng, frequency, seconds):
    """Karplus-Strong string: a noise burst shaped by the pick position, recirculated through
    a delay line with a two-point averaging loss filter."""
    n = int(seconds * SAMPLE_RATE)
    period = SAMPLE_RATE / frequency - 0.5
    delay = max(2, int(round(period)))
    excitation = np.zeros(n)
    burst = rng.uniform(-1.0, 1.0, delay)
    brightness = rng.uniform(0.2, 0.9)
    burst = signal.lfilter([brightness], [1.0, brightness - 1.0], burst)
    pick = max(1, int(delay * rng.uniform(0.08, 0.3)))
    burst[pick:] -= burst[:-pick].copy()
    excitation[:delay] = burst
    decay = rng.uniform(0.992, 0.9995)
    a = np.zeros(delay + 2)
    a[0] = 1.0
    a[delay] = -0.5 * decay
    a[delay + 1] = -0.5 * decay
    string = signal.lfilter([1.0], a, excitation)
    # Fade out the end so a note never stops abruptly.
    fade = min(n, 2400)
    string[-fade:] *= np.linspace(1.0, 0.0, fade)
    return string


def _note_or_chord(rng):
    seconds = rng.uniform(0.5, 2.5)
    if rng.random() < 0.45:
        semitone = rng.integers(0, 30)
        tone = _pluck(rng, _GUITAR_LOW_E * 2.0 ** (semitone / 12.0), seconds)
    else:
        shape = _CHORD_SHAPES[rng.integers(0, len(_CHORD_SHAPES))]
        transpose = rng.integers(0, 5)
        strum = rng.uniform(0.004, 0.03) * SAMPLE_RATE
        downward = rng.random() < 0.6
        tone = np.zeros(int(seconds * SAMPLE_RATE) + int(strum * len(shape)))
        order = shape if downward else shape[::-1]
        for i, semitone in enumerate(order):
            frequency = _GUITAR_LOW_E * 2.0 ** ((semitone + transpose) / 12.0)
            note = _pluck(rng, frequency, seconds) * rng.uniform(0.6, 1.0)
            start = int(i * strum)
            tone[start:start + len(note)] += note
    # Pickup and cable: resonance-free band limit.
    b, a = signal.butter(1, [60.0, rng.uniform(3500.0, 9000.0)], btype="band", fs=SAMPLE_RATE)
    return signal.lfilter(b, a, tone)


def _sweep(rng):
    seconds = rng.uniform(1.0, 2.5)
    t = np.arange(int(seconds * SAMPLE_RATE)) / SAMPLE_RATE
    sweep = signal.chirp(t, f0=40.0, t1=seconds, f1=rng.uniform(8000.0, 20000.0),
                         method="logarithmic", phi=-90.0)
    ramp = min(len(sweep) // 4, 960)
    sweep[:ramp] *= np.linspace(0.0, 1.0, ramp)
    sweep[-ramp:] *= np.linspace(1.0, 0.0, ramp)
    return sweep


def _noise_burst(rng):
    n = int(rng.uniform(0.05, 0.4) * SAMPLE_RATE)
    noise = rng.standard_normal(n)
    if rng.random() < 0.5:  # pinkish
        noise = signal.lfilter([1.0], [1.0, -0.95], noise)
    envelope = np.minimum(1.0, np.minimum(np.arange(n), np.arange(n)[::-1]) / 240.0)
    return noise * envelope


def _at_level(x, level_dbfs):
    peak = np.max(np.abs(x))
    return x if peak == 0.0 else x * (10.0 ** (level_dbfs / 20.0) / peak)


def make_material(seed, seconds):
    """About `seconds` of material: plucked notes and chords (often overlapping like played
    music), sweeps, noise bursts and stretches of silence, each at a level drawn from the
    calibrated range. Returns float32 samples that are exact model inputs."""
    rng = np.random.default_rng(seed)
    total = int(seconds * SAMPLE_RATE)
    out = np.zeros(total + 4 * SAMPLE_RATE)
    pos = 0
    while pos < total:
        kind = rng.random()
        level = _LEVELS_DBFS[rng.integers(0, len(_LEVELS_DBFS))] + rng.uniform(-1.0, 1.0)
        level = min(level, -0.3)
        if kind < 0.68:
            event = _at_level(_note_or_chord(rng), level)
            advance = int(len(event) * rng.uniform(0.4, 1.0))
        elif kind < 0.80:
            event = _at_level(_sweep(rng), level)
            advance = len(event)
        elif kind < 0.92:
            event = _at_level(_noise_burst(rng), level)
            advance = len(event) + int(rng.uniform(0.0, 0.1) * SAMPLE_RATE)
        else:
            event = np.zeros(int(rng.uniform(0.3, 1.2) * SAMPLE_RATE))
            advance = len(event)
        end = min(len(out), pos + len(event))
        event = event[:end - pos]
        if len(event):
            # An event overlapping the previous one's tail is turned down to stay in range.
            peak = np.max(np.abs(out[pos:end] + event))
            if peak > 0.98:
                event = event * (0.98 / peak)
            out[pos:end] += event
        pos += advance
    return out[:total].astype(np.float32)
