"""The A2 network laid out as its circuit: filters, then the clipper as staged kinks.

Every reference circuit is a clipper between two linear networks (circuits.Circuit). The A2
network is laid out the same way:

- The first layers are linear. Their units come in mirrored pairs, channel 0 with 7, 1 with 4,
  2 with 5, 3 with 6: the second unit's input is the first's negated, and for LeakyReLU(0.01)
  leaky(z) - leaky(-z) = 1.01 z whatever the sign of z. The layer's 1x1 and the head read the
  pair with opposite weights (channel 7's head kernel is channel 0's negated; the kink channels'
  are so already), so a pair passes its input on linearly, with no bias: the model stays exactly
  linear there at any level, and float32 rounds it in proportion to the signal (a bias that held
  single units above zero would round quiet signals as coarsely as loud ones). Their weights are
  fitted by gradient descent (below) so that channel 0 of the residual carries the signal in
  front of the clipper, at CLIPPER_INPUT_SCALE of its voltage and CLIPPER_INPUT_DELAY samples
  late, and the output is the circuit's small-signal response, lagging as targets.py places it.
- The last layers hold the kinks (clipper_fit.py): each unit reads only channel 0 and crosses
  zero at one knot, the positive knots in channels 1 to 3, the negative ones in channels 4 to 6.
  Their head kernels are the low-pass behind the clipper and the rest of the lag, so the kinks'
  part of the output is the clipper's bend, filtered as in the circuit. (The circuit's output
  coupling capacitor, a high-pass at 16 Hz in "Primary", does not fit in the head's 16 taps: the
  slow offset an asymmetric bend leaves passes unfiltered; its part of the error is small.)

The filters are fitted on impulse responses: the network's against the targets', compared in
frequency and weighed by the spectrum of the training material, with and without the
pre-emphasis of the training loss, so the loss is the error-to-signal ratio the filters would
give on that material. Everything in it is linear, so no material needs to run through it."""

import numpy as np
import torch
import torch.nn.functional as F
from scipy import signal

from a2_network import (CHANNELS, DILATIONS, HEAD_KERNEL_SIZE, HISTORY_LENGTHS, KERNEL_SIZES,
                        NEGATIVE_SLOPE, RECEPTIVE_FIELD, A2Network)
from circuits import apply, lowpass_rc
from targets import fractional_delay

CLIPPER_INPUT_SCALE = 0.25
CLIPPER_INPUT_DELAY = 8  # the head's 16 taps hold the rest of the lag, about 7.3 samples
POSITIVE_KINK_CHANNELS = (1, 2, 3)
NEGATIVE_KINK_CHANNELS = (4, 5, 6)
# Mirrored pairs of the linear layers: (unit, its mirror). The first pair's head kernel is fitted.
PAIRS = ((0, 7), (1, 4), (2, 5), (3, 6))
PAIR_GAIN = 1.0 + NEGATIVE_SLOPE  # leaky(z) - leaky(-z)
LAYERS = len(KERNEL_SIZES)
SPECTRUM_SEGMENT = 4096
RESPONSE_LENGTH = 16384
PRE_EMPHASIS = 0.85  # of the error-to-signal ratio, here and in the validation
FIT_STEPS = 3000
PEAK_RATE = 6e-3
FINAL_RATE = 1e-5
WARMUP = 50


def kink_layers(kinks):
    side = max(len(kinks.positive), len(kinks.negative))
    count = -(-side // len(POSITIVE_KINK_CHANNELS))
    return list(range(LAYERS - count, LAYERS))


def kink_units(kinks):
    """(layer, channel, weight on channel 0, bias) per kink: the unit crosses zero at its knot,
    and its rising part, through the head kernel of its channel, adds the knot's change of
    slope."""
    layers = kink_layers(kinks)
    per_layer = len(POSITIVE_KINK_CHANNELS)
    units = []
    for side, channels, pairs in ((1.0, POSITIVE_KINK_CHANNELS, kinks.positive),
                                  (-1.0, NEGATIVE_KINK_CHANNELS, kinks.negative)):
        for i, (knot, slope) in enumerate(pairs):
            gain = -float(slope) / (1.0 - NEGATIVE_SLOPE)
            units.append((layers[i // per_layer], channels[i % per_layer], side * gain,
                          -gain * CLIPPER_INPUT_SCALE * float(knot)))
    return units


def impulse(length):
    x = np.zeros(length)
    x[0] = 1.0
    return x


def impulse_input():
    """A pulse after a whole receptive field of silence: the network's output is then its
    impulse response, whole."""
    return torch.from_numpy(np.concatenate([np.zeros(RECEPTIVE_FIELD),
                                            impulse(RECEPTIVE_FIELD + 1)]))


class LaidOutNetwork(torch.nn.Module):
    """The fitted weights of the linear layers and of the free head kernels, with the kinks
    fixed. forward() runs the network's linear part: every linear unit as the identity, every
    kink unit below its knot (its LeakyReLU's slope of 0.01)."""

    def __init__(self, circuit, kinks, lag, head_scale, seed):
        super().__init__()
        torch.manual_seed(seed)

        def uniform(*shape, scale):
            return torch.nn.Parameter((torch.rand(*shape, dtype=torch.float64) * 2 - 1) * scale)

        self.head_scale = head_scale
        self.filter_layers = kink_layers(kinks)[0]
        self.rechannel = uniform(CHANNELS, scale=1.0)
        pairs = len(PAIRS)
        # Per linear layer: each pair's input weights, and what its output adds to the residual.
        self.convs = torch.nn.ParameterList(
            uniform(pairs, CHANNELS, k, scale=0.3 / np.sqrt(CHANNELS * k))
            for k in KERNEL_SIZES[:self.filter_layers])
        self.mixins = torch.nn.ParameterList(
            uniform(pairs, scale=0.3) for _ in range(self.filter_layers))
        self.layer1x1s = torch.nn.ParameterList(
            uniform(CHANNELS, pairs, scale=0.3 / np.sqrt(pairs))
            for _ in range(self.filter_layers))
        self.free_head = uniform(HEAD_KERNEL_SIZE, scale=0.1)

        # The kinks' head kernel: the low-pass behind the clipper and the rest of the lag, scaled
        # from the clipper's volts at channel 0 to the output; its sign per channel bends the
        # response towards compression.
        _, back_gain = circuit.back()
        lowpass = fractional_delay(apply(lowpass_rc(circuit.back_lowpass_hz), impulse(4096)),
                                   lag - CLIPPER_INPUT_DELAY)
        kink_head_gain = back_gain * circuit.output_scale() / (CLIPPER_INPUT_SCALE * head_scale)
        self.kink_head = torch.from_numpy(lowpass[:HEAD_KERNEL_SIZE] * kink_head_gain)
        self.kink_weights = {layer: torch.zeros(CHANNELS, dtype=torch.float64)
                             for layer in kink_layers(kinks)}
        self.kink_biases = {layer: torch.zeros(CHANNELS, dtype=torch.float64)
                            for layer in kink_layers(kinks)}
        for layer, channel, weight, bias in kink_units(kinks):
            self.kink_weights[layer][channel] = weight
            self.kink_biases[layer][channel] = bias

    def head_kernels(self):
        rows = []
        for channel in range(CHANNELS):
            if channel == PAIRS[0][0]:
                rows.append(self.free_head)
            elif channel == PAIRS[0][1]:
                rows.append(-self.free_head)
            elif channel in POSITIVE_KINK_CHANNELS:
                rows.append(-self.kink_head)
            else:
                rows.append(self.kink_head)
        return torch.stack(rows)

    def forward(self, x):
        """x: (T,) -> the output (T - RECEPTIVE_FIELD,) and channel 0 as the kinks read it (same
        length)."""
        x = x[None, None]
        residual = self.rechannel[None, :, None] * x
        condition, head_sum, clipper_input = x, None, None
        for layer in range(LAYERS):
            history = HISTORY_LENGTHS[layer]
            condition = condition[..., history:]
            if layer < self.filter_layers:
                z = (F.conv1d(residual, self.convs[layer], dilation=DILATIONS[layer])
                     + self.mixins[layer][None, :, None] * condition)
                channels = [None] * CHANNELS
                for p, (unit, mirror) in enumerate(PAIRS):
                    channels[unit] = F.leaky_relu(z[:, p], NEGATIVE_SLOPE)
                    channels[mirror] = F.leaky_relu(-z[:, p], NEGATIVE_SLOPE)
                activation = torch.stack(channels, 1)
                residual = residual[..., history:] + torch.einsum(
                    "op,bpt->bot", self.layer1x1s[layer], z)
            else:
                if clipper_input is None:
                    clipper_input = residual[:, :1]
                clipper_input = clipper_input[..., history:]
                below_knots = self.kink_weights[layer][None, :, None] * clipper_input
                activation = NEGATIVE_SLOPE * below_knots
                residual = residual[..., history:]
            head_sum = activation if head_sum is None else head_sum[..., history:] + activation
        y = F.conv1d(head_sum, self.head_kernels()[None]) * self.head_scale
        return y[0, 0], clipper_input[0, 0, HEAD_KERNEL_SIZE - 1:]

    def export(self):
        """The A2 weights: the linear layers' pairs, mirrored, and the kinks."""
        with torch.no_grad():
            network = A2Network(self.head_scale).double()
            head = self.head_kernels()
            head_sum_offset = torch.zeros(CHANNELS, dtype=torch.float64)
            network.rechannel.copy_(self.rechannel[:, None, None])
            for layer in range(LAYERS):
                conv, layer1x1 = network.convs[layer], network.layer1x1s[layer]
                if layer < self.filter_layers:
                    conv.bias.zero_()
                    layer1x1.bias.zero_()
                    for p, (unit, mirror) in enumerate(PAIRS):
                        for channel, sign in ((unit, 1.0), (mirror, -1.0)):
                            conv.weight[channel] = sign * self.convs[layer][p]
                            network.mixins[layer][channel] = sign * self.mixins[layer][p]
                            layer1x1.weight[:, channel, 0] = (
                                sign * self.layer1x1s[layer][:, p] / PAIR_GAIN)
                else:
                    weights = torch.zeros_like(conv.weight)
                    weights[:, 0, -1] = self.kink_weights[layer]
                    conv.weight.copy_(weights)
                    conv.bias.copy_(self.kink_biases[layer])
                    network.mixins[layer].zero_()
                    layer1x1.weight.zero_()
                    layer1x1.bias.zero_()
                    head_sum_offset += NEGATIVE_SLOPE * self.kink_biases[layer]
            network.head.weight.copy_(head[None])
            network.head.bias.copy_(-(head.sum(-1) * head_sum_offset).sum())
        return network.flat_weights()


def _weighted_error(response, target, weights):
    return torch.sum(weights * (response - target).abs() ** 2) / torch.sum(
        weights * target.abs() ** 2)


def fit(name, circuit, kinks, lag, material, head_scale, seed, steps=FIT_STEPS, log=print):
    """Fits the linear layers (see the module's text) and returns the exported weights."""
    network = LaidOutNetwork(circuit, kinks, lag, head_scale, seed)
    pulse = impulse(RESPONSE_LENGTH)
    target_output = torch.fft.rfft(torch.from_numpy(
        fractional_delay(circuit.small_signal(pulse), lag)))
    clipper_input = CLIPPER_INPUT_SCALE * circuit.before_clipper(pulse)
    target_clipper_input = torch.fft.rfft(torch.from_numpy(np.concatenate(
        [np.zeros(CLIPPER_INPUT_DELAY), clipper_input[:-CLIPPER_INPUT_DELAY]])))
    frequencies, density = signal.welch(material, nperseg=SPECTRUM_SEGMENT)
    bins = np.fft.rfftfreq(RESPONSE_LENGTH)
    plain = torch.from_numpy(np.interp(bins, frequencies, density))
    emphasised = plain * torch.from_numpy(
        np.abs(1.0 - PRE_EMPHASIS * np.exp(-2j * np.pi * bins)) ** 2)

    x = impulse_input()
    parameters = list(network.parameters())
    optimiser = torch.optim.Adam(parameters, lr=PEAK_RATE)
    for step in range(steps):
        if step < WARMUP:
            rate = PEAK_RATE * (step + 1) / WARMUP
        else:
            progress = (step - WARMUP) / max(1, steps - WARMUP)
            rate = FINAL_RATE + 0.5 * (PEAK_RATE - FINAL_RATE) * (1.0 + np.cos(np.pi * progress))
        for group in optimiser.param_groups:
            group["lr"] = rate
        output, channel0 = network(x)
        output = torch.fft.rfft(output, RESPONSE_LENGTH)
        channel0 = torch.fft.rfft(channel0, RESPONSE_LENGTH)
        output_error = (_weighted_error(output, target_output, plain)
                        + _weighted_error(output, target_output, emphasised))
        clipper_error = (_weighted_error(channel0, target_clipper_input, plain)
                         + _weighted_error(channel0, target_clipper_input, emphasised))
        loss = output_error + clipper_error
        optimiser.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(parameters, 1.0)
        optimiser.step()
        if step % 500 == 0 or step == steps - 1:
            log(f"{name} filters step {step:5d}  output error {output_error.item():.2e}  "
                f"clipper input error {clipper_error.item():.2e}")
    return network.export()
