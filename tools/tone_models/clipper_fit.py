"""Each circuit's clipper drawn as straight pieces, as a network of LeakyReLU units draws it.

A unit that reads the signal in front of the clipper bends the model's response where it crosses
zero: a kink. A sine that just reaches a kink gets every harmonic at about one level, so one
large kink where the circuit begins to bend puts the fourth to seventh harmonics far over what
the circuit has there (networks trained freely bent with one or two units and missed the limit
by 10 dB and more). Many small kinks staged from low levels up keep each onset faint. Their
places and slopes are fitted here on the harmonic table itself: the sines the table measures,
sampled as the model sees them (16, 48 or 480 samples a cycle, after the filters in front of the
clipper, so that the harmonics a kink folds back over Nyquist count), each harmonic weighed by
the filters behind the clipper. The loss is the square of the decibels by which a harmonic the
circuit lacks comes within MARGIN_DB of its limit, or one the circuit has over -45 dBc strays
further than OWN_TOLERANCE_DB from it, plus a light pull towards the clipper's own curve."""

import numpy as np
import torch
from scipy import signal

from circuits import SAMPLE_RATE
from measurements import (BELOW_CIRCUIT_DB, CLEAN_FLOOR_DBC, HARMONICS,
                          SINE_SAMPLES_PER_CYCLE, STRONG_OWN_DBC)

# Kinks a side, the lowest knot (V) and the highest (above the loudest sine at the clipper).
KINKS = {"Primary": (14, 0.25, 4.6), "BufferedBypass": (12, 0.4, 2.1)}
# Sine peaks of the fit: a quarter of a decibel apart, from well below the lowest knot.
PEAKS_DBFS = np.arange(-40.0, -0.74, 0.25)
MARGIN_DB = 4.0
OWN_TOLERANCE_DB = 1.0
CURVE_WEIGHT = 100.0
STEPS = 1500
RATE = 1e-3


def _response(filters_and_gain, hz):
    filters, gain = filters_and_gain
    h = complex(gain)
    for b, a in filters:
        h *= signal.freqz(b, a, worN=[hz], fs=SAMPLE_RATE)[1][0]
    return h


class _Sines:
    """One frequency of the harmonic table: one cycle of each sine at the clipper (volts), the
    circuit's harmonics (dBc) and which of them a model must keep under the limit."""

    def __init__(self, circuit, period):
        f0 = SAMPLE_RATE / period
        front = _response(circuit.front(), f0)
        n = np.arange(period)
        volts = circuit.input_volts(10.0 ** (PEAKS_DBFS / 20.0))
        self.x = torch.from_numpy(volts[:, None] * np.abs(front)
                                  * np.sin(2.0 * np.pi * n / period + np.angle(front))[None])
        self.harmonics = [h for h in HARMONICS if h < period / 2]
        self.back = torch.tensor([abs(_response(circuit.back(), h * f0)
                                      / _response(circuit.back(), f0)) for h in self.harmonics])
        self.clipped = torch.from_numpy(circuit.clip(self.x.numpy()))
        self.circuit_dbc = self.dbc(self.clipped)
        self.limit = torch.clamp(self.circuit_dbc.max(1).values - BELOW_CIRCUIT_DB,
                                 min=CLEAN_FLOOR_DBC)[:, None]
        self.lacking = self.circuit_dbc < self.limit
        self.own = ~self.lacking & (self.circuit_dbc > STRONG_OWN_DBC)

    def dbc(self, y):
        spectrum = torch.fft.rfft(y, dim=-1).abs()
        return 20.0 * torch.log10((spectrum[:, self.harmonics] * self.back).clamp_min(1e-30)
                                  / spectrum[:, 1:2])

    def margin(self, model_dbc):
        return torch.where(self.lacking, self.limit - model_dbc, torch.full_like(model_dbc, 99.0))

    def own_error(self, model_dbc):
        return torch.where(self.own, (model_dbc - self.circuit_dbc).abs(),
                           torch.zeros_like(model_dbc))


class Kinks:
    """The clipper as straight pieces: unity slope through zero, then at each knot a change of
    slope, upwards at the positive knots and downwards at the negative ones (both volts)."""

    def __init__(self, positive_knots, positive_slopes, negative_knots, negative_slopes):
        self.positive = list(zip(positive_knots, positive_slopes))
        self.negative = list(zip(negative_knots, negative_slopes))

    def __call__(self, v):
        out = v
        for knot, slope in self.positive:
            out = out + slope * torch.relu(v - knot)
        for knot, slope in self.negative:
            out = out - slope * torch.relu(-v - knot)
        return out

    def as_dict(self):
        return dict(positive=[[float(k), float(s)] for k, s in self.positive],
                    negative=[[float(k), float(s)] for k, s in self.negative])


def _chord_slopes(circuit, knots):
    """Slope changes that put every knot on the clipper's curve: the starting point."""
    points = np.concatenate([[0.0], knots])
    values = circuit.clip(points)
    slopes = np.diff(values) / np.diff(points)
    return np.concatenate([slopes[1:], slopes[-1:]]) - slopes


def fit_kinks(name, circuit, steps=STEPS):
    """Knots and slopes for the circuit's clipper, and the worst margin and own-harmonic error
    they reach on the fit's sines."""
    count, lowest, highest = KINKS[name]
    knots = np.geomspace(lowest, highest, count)
    log_positive = torch.tensor(np.log(knots), requires_grad=True)
    log_negative = torch.tensor(np.log(knots), requires_grad=True)
    positive_slopes = torch.tensor(_chord_slopes(circuit, knots), requires_grad=True)
    negative_slopes = torch.tensor(_chord_slopes(circuit, -knots), requires_grad=True)
    parameters = [log_positive, log_negative, positive_slopes, negative_slopes]
    sines = [_Sines(circuit, period) for period in SINE_SAMPLES_PER_CYCLE.values()]
    optimiser = torch.optim.Adam(parameters, lr=RATE)

    def kinks():
        return Kinks(torch.exp(log_positive), positive_slopes, torch.exp(log_negative),
                     negative_slopes)

    for _ in range(steps):
        shape = kinks()
        loss = 0.0
        for s in sines:
            y = shape(s.x)
            model_dbc = s.dbc(y)
            near_limit = torch.relu(MARGIN_DB - s.margin(model_dbc))
            astray = torch.relu(s.own_error(model_dbc) - OWN_TOLERANCE_DB)
            loss = loss + near_limit.pow(2).sum() + astray.pow(2).sum() \
                + CURVE_WEIGHT * (y - s.clipped).pow(2).mean()
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
    with torch.no_grad():
        shape = kinks()
        model_dbcs = [s.dbc(shape(s.x)) for s in sines]
        worst = min(s.margin(d).min().item() for s, d in zip(sines, model_dbcs))
        own = max(s.own_error(d).max().item() for s, d in zip(sines, model_dbcs))
        # A knot past the loudest sine never bends anything (its slope stays 0); leave it out.
        kept = [[(k.item(), s.item()) for k, s in zip(torch.exp(log_knots), slopes)
                 if s.item() != 0.0]
                for log_knots, slopes in ((log_positive, positive_slopes),
                                          (log_negative, negative_slopes))]
    found = Kinks(*zip(*kept[0]), *zip(*kept[1]))
    return found, worst, own
