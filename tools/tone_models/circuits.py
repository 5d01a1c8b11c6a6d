"""Reference circuits the two embedded tone models are trained to reproduce.

Everything runs in float64 at 48 kHz on voltages. At the input, digital samples map to volts
through the documents' calibration: a full-scale sine (peak 1.0) is a sine of "input_level_dbu"
dBu RMS. At the output, each target is scaled so that the plug-in's whole path around the model
(input gain, model, output gain with its fixed make-up) has unity gain for a small clean signal.
A circuit adds no delay beyond its own filters; targets.py places the training targets in time.
"""

import numpy as np
from scipy import signal

SAMPLE_RATE = 48000
INPUT_LEVEL_DBU = 5.0
DBU_REFERENCE_VOLTS_RMS = 0.7745966692414834  # sqrt(0.6): 1 mW into 600 ohm


def dbu_to_peak_volts(level_dbu):
    """Peak voltage of a sine whose RMS level is level_dbu."""
    return DBU_REFERENCE_VOLTS_RMS * np.sqrt(2.0) * 10.0 ** (level_dbu / 20.0)


def decibels_to_gain(decibels):
    return 10.0 ** (decibels / 20.0)


def processor_make_up_db(output_level_dbu, trim_db):
    """Level the processor adds around a model, whatever the calibration target T:
    (T - input level) + (output level - T) + trim."""
    return (output_level_dbu - INPUT_LEVEL_DBU) + trim_db


def _bilinear(b_analog, a_analog):
    return signal.bilinear(b_analog, a_analog, fs=SAMPLE_RATE)


def highpass_rc(corner_hz):
    """First-order RC high-pass (a coupling capacitor into its load)."""
    w = 2.0 * np.pi * corner_hz
    return _bilinear([1.0, 0.0], [1.0, w])


def lowpass_rc(corner_hz):
    """First-order RC low-pass (a filter capacitor across a resistor)."""
    w = 2.0 * np.pi * corner_hz
    return _bilinear([w], [1.0, w])


def shelf(low_gain, high_gain, corner_hz):
    """First-order shelf: low_gain at DC rising to high_gain above corner_hz (pole frequency)."""
    wp = 2.0 * np.pi * corner_hz
    wz = wp * low_gain / high_gain
    return _bilinear([high_gain, high_gain * wz], [1.0, wp])


def apply(filter_ba, x):
    b, a = filter_ba
    return signal.lfilter(b, a, x)


def asymmetric_tanh(v, positive_knee, negative_knee):
    """Soft clipper with a different headroom per polarity (a transistor stage biased off
    centre): unity slope at zero, compression growing smoothly with level."""
    return np.where(v >= 0.0, positive_knee * np.tanh(v / positive_knee),
                    negative_knee * np.tanh(v / negative_knee))


def rail_saturation(v, positive_limit, negative_limit, sharpness):
    """Op-amp output swing: linear for small signals, bending over only near the rails."""
    limit = np.where(v >= 0.0, positive_limit, negative_limit)
    return v / (1.0 + np.abs(v / limit) ** sharpness) ** (1.0 / sharpness)


class Circuit:
    """Every reference circuit is a clipper between two linear networks: filters in front of it
    (in volts, with a gain), the clipper itself, filters behind it. The tone models are laid out
    the same way (network.py)."""

    def front(self):
        """The filters in front of the clipper and their gain."""
        raise NotImplementedError

    def clip(self, v):
        raise NotImplementedError

    def back(self):
        """The filters behind the clipper and their gain."""
        raise NotImplementedError

    # Small-signal gain from input to output volts in the flat midband; a follower's is unity.
    midband_gain = 1.0

    def output_scale(self):
        """Digital gain from output volts: a small signal's midband leaves the whole path at
        unity, so the model itself attenuates by the processor's make-up."""
        make_up = processor_make_up_db(self.output_level_dbu, self.trim_db)
        return decibels_to_gain(-make_up) / (self.midband_gain * dbu_to_peak_volts(INPUT_LEVEL_DBU))

    def input_volts(self, x_digital):
        return np.asarray(x_digital, dtype=np.float64) * dbu_to_peak_volts(INPUT_LEVEL_DBU)

    def before_clipper(self, x_digital):
        """The signal the clipper sees, in volts."""
        return run_filters(self.front(), self.input_volts(x_digital))

    def __call__(self, x_digital):
        clipped = self.clip(self.before_clipper(x_digital))
        return run_filters(self.back(), clipped) * self.output_scale()

    def small_signal(self, x_digital):
        """The circuit with its clipper taken out: what it does to a signal too small to bend."""
        return run_filters(self.back(), self.before_clipper(x_digital)) * self.output_scale()


def run_filters(filters_and_gain, v):
    filters, gain = filters_and_gain
    for filter_ba in filters:
        v = apply(filter_ba, v)
    return gain * v


class PrimaryCircuit(Circuit):
    """Signal path of the analog tremolo pedal with its modulation held at full level."""

    output_level_dbu = 4.8
    trim_db = 5.87
    latency_samples = 16.0  # what the processor reports for this model at 48 kHz

    # Input buffer: JFET source follower behind a 47 nF / 1 Mohm coupling network.
    input_coupling_hz = 3.4
    buffer_gain = 0.98
    # Gain stage: common-emitter transistor. Its partly bypassed emitter resistor gives more
    # gain above ~160 Hz (shelf from x1.1 to x2.2).
    stage_low_gain = 1.1
    stage_high_gain = 2.2
    stage_shelf_hz = 160.0
    # Collector swing is biased off centre: about 5 V of headroom upwards, 3.5 V downwards.
    positive_knee_volts = 5.0
    negative_knee_volts = 3.5
    # Filter capacitor across the collector load (10 kohm, 2.2 nF).
    collector_filter_hz = 7200.0
    # Output coupling capacitor (1 uF into 10 kohm) and the output divider.
    output_coupling_hz = 16.0
    output_divider = 0.5
    # Small-signal gain of the flat midband (above the shelf, below the filter capacitor).
    midband_gain = buffer_gain * stage_high_gain * output_divider
    # The low-pass behind the clipper: the part of the back filters a model's kinks go through.
    back_lowpass_hz = collector_filter_hz

    def front(self):
        return ([highpass_rc(self.input_coupling_hz),
                 shelf(self.stage_low_gain, self.stage_high_gain, self.stage_shelf_hz)],
                self.buffer_gain)

    def clip(self, v):
        return asymmetric_tanh(v, self.positive_knee_volts, self.negative_knee_volts)

    def back(self):
        return ([lowpass_rc(self.collector_filter_hz), highpass_rc(self.output_coupling_hz)],
                self.output_divider)


class BufferedBypassCircuit(Circuit):
    """The pedal's buffered bypass: a unity-gain op-amp follower."""

    output_level_dbu = 4.3
    trim_db = 6.59
    latency_samples = 15.9  # what the processor reports for this model at 48 kHz

    # Input coupling: 100 nF into the 1 Mohm bias resistor.
    input_coupling_hz = 1.6
    # Follower on a 9 V supply biased at 4.5 V: the swing bends over only in the last volt
    # before the rails (slightly less room downwards).
    positive_limit_volts = 3.8
    negative_limit_volts = 3.5
    rail_sharpness = 4.0
    # 1 kohm output resistor into cable capacitance: slight treble loss.
    output_lowpass_hz = 19000.0
    back_lowpass_hz = output_lowpass_hz

    def front(self):
        return [highpass_rc(self.input_coupling_hz)], 1.0

    def clip(self, v):
        return rail_saturation(v, self.positive_limit_volts, self.negative_limit_volts,
                               self.rail_sharpness)

    def back(self):
        return [lowpass_rc(self.output_lowpass_hz)], 1.0


CIRCUITS = {"Primary": PrimaryCircuit(), "BufferedBypass": BufferedBypassCircuit()}
