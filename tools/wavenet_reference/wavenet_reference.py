#!/usr/bin/python3
"""Independent forward pass of WaveNet model documents in PyTorch (torch.nn.functional.conv1d, no
engine code), used to write the fixtures the engine's WaveNet tests compare against.

Each fixture holds a complete model document (config and flat weights), an input signal and the
output the document's network gives from silent history. The weights are read from the flat list
in the document order: per layer array the rechannel, then per layer the dilated convolution (and
bias), the input mixin, layer1x1 (and bias), head1x1 (and bias) and the present FiLM stages, then
the head convolution; then the post-stack head convolutions; head_scale last.

Run:  /usr/bin/python3 tools/wavenet_reference/wavenet_reference.py [output_dir]
(default output_dir: tests/data/wavenet). The engine tests only read the JSON files; they do not
need PyTorch."""

import json
import math
import os
import sys

import numpy as np
import torch
import torch.nn.functional as F

torch.set_default_dtype(torch.float64)

FILM_KEYS = ["conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film",
             "activation_pre_film", "activation_post_film", "layer1x1_post_film",
             "head1x1_post_film"]


class Stream:
    """Reads the flat weight list strictly forwards."""

    def __init__(self, weights):
        self.weights = weights
        self.pos = 0

    def take(self, count):
        if self.pos + count > len(self.weights):
            raise ValueError("weight list too short")
        values = torch.tensor(self.weights[self.pos:self.pos + count], dtype=torch.float64)
        self.pos += count
        return values


class Conv:
    """Causal dilated grouped convolution; weights laid out as torch's (out, in / groups, kernel)."""

    def __init__(self, stream, cin, cout, kernel, dilation, groups, bias):
        self.kernel, self.dilation, self.groups = kernel, dilation, groups
        self.weight = stream.take(cout * (cin // groups) * kernel).reshape(cout, cin // groups, kernel)
        self.bias = stream.take(cout) if bias else None

    def __call__(self, x):  # x: (channels, frames)
        pad = (self.kernel - 1) * self.dilation
        return F.conv1d(F.pad(x[None], (pad, 0)), self.weight, self.bias, dilation=self.dilation,
                        groups=self.groups)[0]


def activation(config, channels=None):
    if isinstance(config, str):
        config = {"type": config}
    kind = config["type"]
    if kind == "Tanh":
        return torch.tanh
    if kind == "Sigmoid":
        return torch.sigmoid
    if kind == "ReLU":
        return torch.relu
    if kind == "Hardtanh":
        return lambda x: torch.clamp(x, -1.0, 1.0)
    if kind == "SiLU":
        return lambda x: x * torch.sigmoid(x)
    if kind == "Softsign":
        return lambda x: x / (x.abs() + 1.0)
    if kind == "Hardswish":
        return lambda x: x * torch.clamp(x + 3.0, 0.0, 6.0) / 6.0
    if kind == "LeakyReLU":
        slope = config.get("negative_slope", 0.01)
        return lambda x: F.leaky_relu(x, slope)
    if kind == "PReLU":
        slopes = torch.tensor(config["negative_slopes"])[:, None]
        return lambda x: torch.where(x > 0, x, x * slopes)
    raise ValueError("activation not covered by the reference: " + kind)


class FiLM:
    def __init__(self, stream, condition_size, channels, settings):
        self.shift = settings.get("shift", True)
        self.channels = channels
        outs = channels * (2 if self.shift else 1)
        self.conv = Conv(stream, condition_size, outs, 1, 1, settings.get("groups", 1), True)

    def __call__(self, x, condition):
        m = self.conv(condition)
        y = x * m[:self.channels]
        return y + m[self.channels:] if self.shift else y


def film_settings(array, key):
    value = array.get(key, False)
    if value is False or not value.get("active", True):
        return None
    return value


class Layer:
    def __init__(self, stream, array, kernel, dilation, act, mode, secondary):
        c, s = array["channels"], array["condition_size"]
        b = array.get("bottleneck", c)
        g = 1 if mode == "none" else 2
        self.mode, self.b = mode, b
        self.conv = Conv(stream, c, b * g, kernel, dilation, array.get("groups_input", 1), True)
        self.mixin = Conv(stream, s, b * g, 1, 1, array.get("groups_input_mixin", 1), False)
        l1 = array.get("layer1x1", {"active": True, "groups": 1})
        h1 = array.get("head1x1", {"active": False, "out_channels": c, "groups": 1})
        self.layer1x1 = Conv(stream, b, c, 1, 1, l1["groups"], True) if l1["active"] else None
        self.head1x1 = (Conv(stream, b, h1["out_channels"], 1, 1, h1["groups"], True)
                        if h1["active"] else None)
        self.act = activation(act, b)
        self.secondary = activation(secondary, b) if mode != "none" else None
        modulated = {"conv_pre_film": c, "conv_post_film": b * g, "input_mixin_pre_film": s,
                     "input_mixin_post_film": b * g, "activation_pre_film": b * g,
                     "activation_post_film": b, "layer1x1_post_film": c,
                     "head1x1_post_film": h1["out_channels"]}
        self.films = {}
        for key in FILM_KEYS:
            settings = film_settings(array, key)
            if settings is not None:
                self.films[key] = FiLM(stream, s, modulated[key], settings)

    def film(self, key, x, condition):
        return self.films[key](x, condition) if key in self.films else x

    def __call__(self, x, condition):
        z = self.conv(self.film("conv_pre_film", x, condition))
        z = self.film("conv_post_film", z, condition)
        m = self.mixin(self.film("input_mixin_pre_film", condition, condition))
        z = z + self.film("input_mixin_post_film", m, condition)
        z = self.film("activation_pre_film", z, condition)
        if self.mode == "none":
            a = self.act(z)
        elif self.mode == "gated":
            a = self.act(z[:self.b]) * self.secondary(z[self.b:])
        else:
            gate = self.secondary(z[self.b:])
            a = gate * self.act(z[:self.b]) + (1.0 - gate) * z[:self.b]
        a = self.film("activation_post_film", a, condition)
        if self.layer1x1 is not None:
            out = x + self.film("layer1x1_post_film", self.layer1x1(a), condition)
        else:
            out = x
        head = a
        if self.head1x1 is not None:
            head = self.film("head1x1_post_film", self.head1x1(a), condition)
        return out, head


def per_layer(value, count):
    return value if isinstance(value, list) else [value] * count


class LayerArray:
    def __init__(self, stream, array):
        dilations = array["dilations"]
        n = len(dilations)
        kernels = per_layer(array.get("kernel_sizes", array.get("kernel_size")), n)
        acts = per_layer(array["activation"], n)
        modes = per_layer(array.get("gating_mode", "none"), n)
        secondary = per_layer(array.get("secondary_activation", "Sigmoid"), n)
        self.rechannel = Conv(stream, array["input_size"], array["channels"], 1, 1, 1, False)
        self.layers = [Layer(stream, array, kernels[k], dilations[k], acts[k], modes[k],
                             secondary[k]) for k in range(n)]
        head = array["head"]
        h1 = array.get("head1x1", {"active": False})
        head_in = h1["out_channels"] if h1["active"] else array.get("bottleneck", array["channels"])
        self.head = Conv(stream, head_in, head["out_channels"], head["kernel_size"],
                         head.get("head_dilation", 1), 1, head["bias"])

    def __call__(self, x, condition, head_input):
        x = self.rechannel(x)
        total = head_input
        for layer in self.layers:
            x, h = layer(x, condition)
            total = h if total is None else total + h
        return x, self.head(total)


class WaveNet:
    def __init__(self, document):
        config = document["config"]
        stream = Stream(document["weights"])
        self.condition = WaveNet(config["condition_dsp"]) if config.get("condition_dsp") else None
        self.arrays = [LayerArray(stream, array) for array in config["layers"]]
        self.post = None
        if config.get("head") is not None:
            head = config["head"]
            cin = config["layers"][-1]["head"]["out_channels"]
            self.post_act = activation(head["activation"])
            self.post = []
            for k, kernel in enumerate(head["kernel_sizes"]):
                cout = head["out_channels"] if k == len(head["kernel_sizes"]) - 1 else head["channels"]
                self.post.append(Conv(stream, cin, cout, kernel, 1, 1, True))
                cin = cout
        self.head_scale = stream.take(1)[0]
        if stream.pos != len(document["weights"]):
            raise ValueError("weight list too long")

    def __call__(self, x):
        condition = self.condition(x) if self.condition is not None else x
        head = None
        for array in self.arrays:
            x, head = array(x, condition, head)
        y = self.head_scale * head
        if self.post is not None:
            for conv in self.post:
                y = conv(self.post_act(y))
        return y


def weight_count(document):
    """Counts the weights by building the network over an endless stream of zeros."""

    class Counter(Stream):
        def take(self, count):
            self.pos += count
            return torch.zeros(count)

    config = document["config"]
    counter = Counter([])
    for array in config["layers"]:
        LayerArray(counter, array)
    if config.get("head") is not None:
        head = config["head"]
        cin = config["layers"][-1]["head"]["out_channels"]
        for k, kernel in enumerate(head["kernel_sizes"]):
            cout = head["out_channels"] if k == len(head["kernel_sizes"]) - 1 else head["channels"]
            counter.take(cout * cin * kernel + cout)
            cin = cout
    return counter.pos + 1


def with_weights(config, rng, head_scale):
    document = {"version": "0.5.4", "architecture": "WaveNet", "config": config,
                "sample_rate": 48000}
    if "condition_dsp" in config:
        config["condition_dsp"] = with_weights(config["condition_dsp"], rng, 1.0)
    count = weight_count(document)
    weights = (rng.standard_normal(count - 1) * 0.4).astype(np.float32).tolist()
    document["weights"] = weights + [float(np.float32(head_scale))]
    return document


def array(input_size, condition_size, channels, dilations, head, **extra):
    result = {"input_size": input_size, "condition_size": condition_size, "channels": channels,
              "dilations": dilations, "head": head, "activation": "Tanh", "kernel_size": 3}
    if "kernel_sizes" in extra:
        del result["kernel_size"]
    result.update(extra)
    return result


def head(out_channels, kernel_size=1, bias=True, dilation=1):
    return {"out_channels": out_channels, "kernel_size": kernel_size, "bias": bias,
            "head_dilation": dilation}


def cases():
    full_films = {key: {"active": True, "shift": k % 2 == 0, "groups": 1}
                  for k, key in enumerate(FILM_KEYS)}
    full_films["input_mixin_pre_film"] = {"groups": 2}
    full_films["conv_post_film"] = {"shift": True, "groups": 2}
    return {
        "plain": {"layers": [array(1, 1, 3, [1, 2, 4], head(1))], "head_scale": 0.5},
        "gated": {"layers": [
            array(1, 1, 4, [1, 3], head(3, kernel_size=2, dilation=2), bottleneck=2,
                  gating_mode="gated", secondary_activation="Sigmoid"),
            array(4, 1, 3, [2, 1], head(1), activation="ReLU")], "head_scale": 1.0},
        "blended": {"layers": [
            array(1, 1, 4, [1, 2, 5], head(1, bias=False), bottleneck=3, gating_mode="blended",
                  secondary_activation="Hardtanh",
                  activation={"type": "LeakyReLU", "negative_slope": 0.2},
                  head1x1={"active": True, "out_channels": 2, "groups": 1})],
            "head_scale": 1.0},
        "grouped": {"layers": [
            array(1, 1, 4, [1, 2], head(1, kernel_size=3), kernel_sizes=[2, 3], groups_input=2,
                  layer1x1={"active": True, "groups": 2},
                  head1x1={"active": True, "out_channels": 2, "groups": 2},
                  activation={"type": "PReLU", "negative_slopes": [0.1, 0.2, 0.3, 0.4]}),
            array(4, 1, 1, [1], head(1), kernel_size=2, activation="SiLU")],
            "head_scale": 1.0},
        "depthwise": {"layers": [
            array(1, 1, 4, [1, 2, 4], head(2), groups_input=4, activation="Softsign",
                  layer1x1={"active": False, "groups": 1})], "head_scale": 0.7},
        "film": {"in_channels": 2, "layers": [
            dict(array(2, 2, 4, [1, 2], head(1), bottleneck=2, gating_mode="gated",
                       layer1x1={"active": True, "groups": 1},
                       head1x1={"active": True, "out_channels": 2, "groups": 1}),
                 **full_films)], "head_scale": 1.0},
        "condition_dsp": {"condition_dsp": {"layers": [array(1, 1, 2, [1, 2], head(2))],
                                            "head_scale": 1.0},
                          "layers": [array(1, 2, 3, [1, 4], head(1), activation="Hardswish")],
                          "head_scale": 1.0},
        "post_stack_head": {"layers": [array(1, 1, 3, [1, 2], head(2))],
                            "head": {"channels": 3, "out_channels": 1, "kernel_sizes": [3, 1],
                                     "activation": "Tanh"},
                            "head_scale": 0.9},
        # Wide enough that whole registers of either build carry the gate, and a gate of another
        # pair of activations.
        "gated_wide": {"layers": [
            array(1, 1, 24, [1, 2, 4], head(8), gating_mode="gated",
                  secondary_activation="Sigmoid"),
            array(24, 1, 8, [1, 2], head(1), gating_mode="gated", activation="ReLU",
                  secondary_activation="Hardtanh")], "head_scale": 0.4},
    }


def input_signal(channels, frames, rng):
    t = np.arange(frames)
    rows = [0.6 * np.sin(2 * math.pi * (c + 1) * t / 37.0) + 0.3 * rng.standard_normal(frames)
            for c in range(channels)]
    return np.array(rows, dtype=np.float32)


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests", "data", "wavenet")
    os.makedirs(out_dir, exist_ok=True)
    rng = np.random.default_rng(20261214)
    for name, config in cases().items():
        document = with_weights(config, rng, config["head_scale"] * 1.25)
        signal = input_signal(config.get("in_channels", 1), 300, rng)
        with torch.no_grad():
            output = WaveNet(document)(torch.tensor(signal, dtype=torch.float64))
        fixture = {"document": document, "input": signal.astype(np.float64).tolist(),
                   "output": output.numpy().tolist()}
        with open(os.path.join(out_dir, name + ".json"), "w") as f:
            json.dump(fixture, f)
        print(name, len(document["weights"]), "weights")


if __name__ == "__main__":
    main()
