"""What the trained models are held to besides their error: their delay on broadband noise, the
peak of their small-signal impulse response and the harmonics they add to a sine, each measured
the same way on a model and on its reference circuit. The C++ tests measure the shipped weights
through the plug-in the same way."""

import numpy as np
import torch

from a2_network import RECEPTIVE_FIELD, A2Network
from circuits import SAMPLE_RATE

# Broadband noise at a typical playing level: white, Gaussian, -26 dBFS RMS (peaks near -13 dBFS).
NOISE_SEED = 7
NOISE_RMS = 0.05
NOISE_SAMPLES = 2 * SAMPLE_RATE
NOISE_SETTLE = SAMPLE_RATE // 2
MAX_LAG = 40
# A one-sample pulse small enough that neither a circuit nor a model bends it.
IMPULSE_AMPLITUDE = 1e-3
IMPULSE_SAMPLES = 4096

# Sines at whole numbers of samples per cycle, so that each harmonic falls on one DFT bin, from
# below the quietest training material to full scale.
SINE_SAMPLES_PER_CYCLE = {"100 Hz": 480, "1 kHz": 48, "3 kHz": 16}
# Quiet ones 6 dB apart; from -24 dBFS up, where the models begin to bend, half a decibel apart:
# a sine that just reaches a unit's kink gets every harmonic at about one level, and a coarser grid
# steps over such levels.
SINE_PEAKS_DBFS = [-48.0, -42.0, -36.0, -30.0] + [-24.0 + 0.5 * k for k in range(47)]
SINE_SETTLE = 2 * SAMPLE_RATE  # the circuits' coupling capacitors settle well within this
SINE_ANALYSIS = 9600  # 0.2 s, whole cycles of every sine
HARMONICS = range(2, 8)
# A harmonic the circuit lacks must stay this far below the circuit's strongest one...
BELOW_CIRCUIT_DB = 30.0
# ... or below this where the circuit is clean.
CLEAN_FLOOR_DBC = -80.0
# A harmonic of the circuit's own this strong must come out near its level.
STRONG_OWN_DBC = -45.0


def decibels(ratio):
    return 20.0 * np.log10(np.maximum(ratio, 1e-300))


def model_runner(weights):
    """The exported float32 weights run in float64 from the prewarmed (silent) state: a function
    from a batch of input rows to output rows of the same length."""
    network = A2Network(0.0).double()
    network.load_flat_weights(weights)

    def run(rows):
        rows = np.atleast_2d(np.asarray(rows, dtype=np.float64))
        padded = np.concatenate([np.zeros((len(rows), RECEPTIVE_FIELD)), rows], axis=1)
        with torch.no_grad():
            return network(torch.from_numpy(padded)[:, None])[:, 0].numpy()

    return run


def broadband_noise():
    return NOISE_RMS * np.random.default_rng(NOISE_SEED).standard_normal(NOISE_SAMPLES)


def correlation_delay(output, reference):
    """Lag at which output best matches reference: the top of their cross-correlation, refined
    by a parabola through the highest lag and its neighbours."""
    start = NOISE_SETTLE
    correlation = np.array([np.dot(output[start:], reference[start - lag:len(reference) - lag])
                            for lag in range(MAX_LAG + 1)])
    best = 1 + int(np.argmax(correlation[1:-1]))
    before, peak, after = correlation[best - 1:best + 2]
    return best + 0.5 * (before - after) / (before - 2.0 * peak + after)


def noise_delay(run):
    """Delay of a system (a function of one signal) on the seeded broadband noise."""
    x = broadband_noise()
    return correlation_delay(np.asarray(run(x)).reshape(-1), x)


def impulse_response(run):
    """Small-signal impulse response: the response to a small pulse less the response to
    silence (a model's output at rest need not be zero)."""
    pulse = np.zeros(IMPULSE_SAMPLES)
    pulse[0] = IMPULSE_AMPLITUDE
    responses = np.asarray(run(np.stack([pulse, np.zeros(IMPULSE_SAMPLES)])))
    return (responses[0] - responses[1]) / IMPULSE_AMPLITUDE


def impulse_peak(run):
    return int(np.argmax(np.abs(impulse_response(run)[:MAX_LAG])))


def _sines():
    rows, keys = [], []
    n = np.arange(SINE_SETTLE + SINE_ANALYSIS)
    for frequency, period in SINE_SAMPLES_PER_CYCLE.items():
        for peak in SINE_PEAKS_DBFS:
            rows.append(10.0 ** (peak / 20.0) * np.sin(2.0 * np.pi * n / period))
            keys.append((frequency, peak, period))
    return np.stack(rows), keys


def _harmonic_dbc(output, period):
    """Levels of the harmonics below Nyquist relative to the fundamental, in dB."""
    tail = output[-SINE_ANALYSIS:]
    spectrum = np.abs(np.fft.rfft(tail)) / len(tail)
    fundamental_bin = SINE_ANALYSIS // period
    fundamental = spectrum[fundamental_bin]
    return {h: float(decibels(spectrum[h * fundamental_bin] / fundamental)) for h in HARMONICS
            if h * fundamental_bin < len(spectrum) - 1}


def harmonic_limit(circuit_dbc):
    """Highest level allowed for a harmonic the circuit lacks: 30 dB under the circuit's
    strongest harmonic, or the clean floor where that is lower."""
    return max(max(circuit_dbc.values()) - BELOW_CIRCUIT_DB, CLEAN_FLOOR_DBC)


def harmonic_table(model_run, circuit_run):
    """Per sine: the circuit's and the model's harmonics (dBc), the limit, and the margin by
    which the model's harmonics that the circuit lacks stay under it (negative: over)."""
    rows, keys = _sines()
    # The model's output is steady once its whole receptive field holds the sine.
    model_out = model_run(rows[:, -(RECEPTIVE_FIELD + SINE_ANALYSIS):])
    circuit_out = np.stack([circuit_run(row) for row in rows])
    table = []
    for (frequency, peak, period), model_row, circuit_row in zip(keys, model_out, circuit_out):
        circuit_dbc = _harmonic_dbc(circuit_row, period)
        model_dbc = _harmonic_dbc(model_row, period)
        limit = harmonic_limit(circuit_dbc)
        lacking = [h for h in circuit_dbc if circuit_dbc[h] < limit]
        margin = min((limit - model_dbc[h] for h in lacking), default=float("inf"))
        strong = [h for h in circuit_dbc if h not in lacking and circuit_dbc[h] > STRONG_OWN_DBC]
        own_error = max((abs(model_dbc[h] - circuit_dbc[h]) for h in strong), default=0.0)
        table.append(dict(frequency=frequency, peak_dbfs=peak, limit_dbc=round(limit, 1),
                          margin_db=round(margin, 1), own_error_db=round(own_error, 1),
                          circuit_dbc={h: round(v, 1) for h, v in circuit_dbc.items()},
                          model_dbc={h: round(v, 1) for h, v in model_dbc.items()}))
    return table


def format_harmonic_table(name, table):
    lines = [f"{name}: harmonics in dBc, circuit / model; limit for harmonics the circuit lacks"]
    for row in table:
        cells = "  ".join(f"H{h} {row['circuit_dbc'][h]:6.1f}/{row['model_dbc'][h]:6.1f}"
                          for h in row["model_dbc"])
        lines.append(f"  {row['frequency']:>6} {row['peak_dbfs']:6.1f} dBFS  limit "
                     f"{row['limit_dbc']:6.1f}  margin {row['margin_db']:6.1f}  own error "
                     f"{row['own_error_db']:4.1f}  {cells}")
    return "\n".join(lines)
