"""Where the training targets sit in time.

The processor aligns its dry path with each model at the latency it reports (16 samples for
"Primary", 15.9 for "BufferedBypass" at 48 kHz), so a model must be heard that late: its delay,
measured on broadband noise (measurements.noise_delay), must equal the reported figure. A circuit
delays the signal by itself, though: the filter capacitor of "Primary" (low-pass at 7.2 kHz) by
about 0.78 sample and the cable capacitance behind "BufferedBypass" (19 kHz) by about 0.38 sample
on that measure. A target that lags the circuit by the whole latency therefore ends up late by the
circuit's own delay, and a model that learns it faithfully carries that into every crossfade with
the dry path. So each target lags the circuit by the latency less the circuit's own delay: the
delay at which the target itself measures exactly the reported latency. The network is causal and
the targets still lag their inputs by more than 15 samples, so it can follow them.
"""

import numpy as np

import measurements

TOLERANCE = 1e-4  # samples


def fractional_delay(x, delay_samples):
    """Band-limited delay by any number of samples: a linear phase applied in the frequency
    domain on a zero-padded copy, so nothing wraps round. An integer delay is a plain shift."""
    if float(delay_samples).is_integer():
        d = int(delay_samples)
        return np.concatenate([np.zeros(d), x[:len(x) - d]])
    pad = 1 << int(np.ceil(np.log2(len(x) + 4096)))
    spectrum = np.fft.rfft(x, pad)
    omega = np.pi * np.arange(len(spectrum)) / (len(spectrum) - 1)
    phase = np.exp(-1j * omega * delay_samples)
    phase[-1] = np.cos(np.pi * delay_samples)  # Nyquist bin stays real
    return np.fft.irfft(spectrum * phase, pad)[:len(x)]


def target_delay(circuit):
    """The lag behind the circuit at which the target measures the circuit's reported latency
    on broadband noise (secant steps from the whole latency and the latency less one sample)."""
    goal = circuit.latency_samples
    noise = measurements.broadband_noise()
    response = circuit(noise)

    def miss(delay):
        return measurements.correlation_delay(fractional_delay(response, delay), noise) - goal

    previous, delay = goal, goal - 1.0
    previous_miss, current_miss = miss(previous), miss(delay)
    while abs(current_miss) > TOLERANCE:
        step = current_miss * (delay - previous) / (current_miss - previous_miss)
        previous, previous_miss = delay, current_miss
        delay -= step
        current_miss = miss(delay)
    return delay


def make_target(circuit, x, delay):
    """The circuit's response to x, lagging by delay samples."""
    return fractional_delay(circuit(x), delay)
