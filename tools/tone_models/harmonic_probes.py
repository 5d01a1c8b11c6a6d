"""Sine probes for the training loss: the harmonics a model adds to a sine, against the
circuit's own.

The error-to-signal ratio hardly sees a faint harmonic on a quiet sine: a model whose quiet
signals cross one of its units' kinks adds a second harmonic at -45 dBc and still scores
1e-3 on music. So each training step also feeds a few steady sines, drawn across the calibrated
levels and the guitar's range, and compares the model's spectrum with the circuit's bin by bin,
the fundamental aside. Each probe's error is measured against what the harmonics may deviate by:
30 dB under the circuit's strongest harmonic or -80 dBc where the circuit is clean, 6 dB of
margin below that, plus a tenth of the circuit's own harmonic where it has one. The probe's loss
is the logarithm of one plus that ratio summed over the bins, so a probe far over its allowance
pulls as hard at -50 dBc as at -30 dBc, and one within it hardly pulls at all.
"""

import numpy as np
import torch

from a2_network import RECEPTIVE_FIELD
from circuits import SAMPLE_RATE
from measurements import BELOW_CIRCUIT_DB, CLEAN_FLOOR_DBC

WINDOW = 960  # output samples per probe: fundamentals on the 50 Hz grid complete whole cycles
LOWEST_BIN, HIGHEST_BIN = 1, 120  # 50 Hz to 6 kHz
# Peaks of the main training's probes: the whole calibrated range. A phase gives one or more
# bands of peaks; the probes are drawn from them in turn, so a band named twice weighs double.
PEAKS_DBFS = ((-45.0, -0.3),)
CIRCUIT_SETTLE = 2 * SAMPLE_RATE  # the circuits' coupling capacitors settle long before
MARGIN_DB = 6.0
OWN_HARMONIC_SHARE = 0.1  # deviation allowed on a harmonic the circuit has, in power


def _power(decibels):
    return 10.0 ** (decibels / 10.0)


class Probes:
    """One batch of probes: the model's inputs (with their history), the circuit's spectra
    lagged by the target delay, and each bin's weight."""

    def __init__(self, rng, circuit, delay, count, peaks_dbfs=PEAKS_DBFS,
                 own_harmonic_share=OWN_HARMONIC_SHARE):
        bins = np.round(np.exp(rng.uniform(np.log(LOWEST_BIN), np.log(HIGHEST_BIN), count)))
        bands = np.array([peaks_dbfs[k % len(peaks_dbfs)] for k in range(count)])
        peaks = rng.uniform(bands[:, 0], bands[:, 1])
        phases = rng.uniform(0.0, 2.0 * np.pi, count)
        n = np.arange(-CIRCUIT_SETTLE, WINDOW)
        spectrum_bins = np.arange(WINDOW // 2 + 1)
        lag = np.exp(-2j * np.pi * spectrum_bins * delay / WINDOW)
        inputs, targets, weights = [], [], []
        for fundamental, peak, phase in zip(bins.astype(int), peaks, phases):
            x = 10.0 ** (peak / 20.0) * np.sin(2.0 * np.pi * fundamental * n / WINDOW + phase)
            target = np.fft.rfft(circuit(x)[-WINDOW:]) / WINDOW * lag
            relative = np.abs(target) ** 2 / np.abs(target[fundamental]) ** 2
            harmonics = relative[2 * fundamental::fundamental]
            strongest = 10.0 * np.log10(max(harmonics.max(initial=0.0), 1e-30))
            limit = _power(max(strongest - BELOW_CIRCUIT_DB, CLEAN_FLOOR_DBC) - MARGIN_DB)
            weight = 1.0 / ((limit + own_harmonic_share * relative)
                            * np.abs(target[fundamental]) ** 2)
            weight[[0, fundamental]] = 0.0  # the offset at rest and the linear response aside
            inputs.append(x[-(RECEPTIVE_FIELD + WINDOW):])
            targets.append(target)
            weights.append(weight)
        self.inputs = torch.from_numpy(np.stack(inputs).astype(np.float32))[:, None]
        self.targets = torch.from_numpy(np.stack(targets).astype(np.complex64))
        self.weights = torch.from_numpy(np.stack(weights).astype(np.float32))

    def loss(self, network):
        spectra = torch.fft.rfft(network(self.inputs)[:, 0], dim=-1) / WINDOW
        excess = torch.sum(torch.abs(spectra - self.targets) ** 2 * self.weights, dim=-1)
        return torch.mean(torch.log1p(excess))
