"""The 8-channel A2 WaveNet in PyTorch, computing what the plug-in's A2 model computes, and
its flat weight vector in the order the plug-in reads it."""

import numpy as np
import torch
import torch.nn.functional as F

CHANNELS = 8
KERNEL_SIZES = [6] * 14 + [15, 15] + [6] * 7
DILATIONS = [1, 3, 7, 17, 41, 101, 239] * 2 + [1, 13] + [1, 3, 7, 17, 41, 101, 239]
HEAD_KERNEL_SIZE = 16
NEGATIVE_SLOPE = 0.01
HISTORY_LENGTHS = [(k - 1) * d for k, d in zip(KERNEL_SIZES, DILATIONS)]
# Input samples a single output sample depends on, less one: 6331 + 15.
RECEPTIVE_FIELD = sum(HISTORY_LENGTHS) + HEAD_KERNEL_SIZE - 1
WEIGHT_COUNT = (CHANNELS + sum(KERNEL_SIZES) * CHANNELS * CHANNELS
                + len(KERNEL_SIZES) * (3 * CHANNELS + CHANNELS * CHANNELS)
                + HEAD_KERNEL_SIZE * CHANNELS + 2)
assert WEIGHT_COUNT == 12146


class A2Network(torch.nn.Module):
    """One layer array: rechannel 1 -> 8 (no bias); per layer a causal dilated conv 8 -> 8 with
    bias plus a mixin of the raw input (no bias), LeakyReLU(0.01), the activation summed into
    the head and a 1x1 8 -> 8 with bias added to the residual; head conv 8 -> 1 of kernel 16
    with bias, times head_scale.

    forward() is 'valid': an input of T samples gives T - RECEPTIVE_FIELD outputs, the last
    output lined up with the last input. Feeding RECEPTIVE_FIELD zeros first reproduces the
    plug-in's model after its prewarm (history = steady state of silence)."""

    def __init__(self, head_scale):
        super().__init__()
        c = CHANNELS
        self.rechannel = torch.nn.Parameter(torch.empty(c, 1, 1).uniform_(-1.0, 1.0))
        self.convs = torch.nn.ModuleList(
            torch.nn.Conv1d(c, c, k, dilation=d) for k, d in zip(KERNEL_SIZES, DILATIONS))
        self.mixins = torch.nn.ParameterList(
            torch.nn.Parameter(torch.empty(c, 1, 1).uniform_(-1.0, 1.0)) for _ in KERNEL_SIZES)
        self.layer1x1s = torch.nn.ModuleList(torch.nn.Conv1d(c, c, 1) for _ in KERNEL_SIZES)
        self.head = torch.nn.Conv1d(c, 1, HEAD_KERNEL_SIZE)
        self.register_buffer("head_scale", torch.tensor(float(head_scale)))

    def forward(self, x):
        """x: (batch, 1, T) -> (batch, 1, T - RECEPTIVE_FIELD)."""
        residual = F.conv1d(x, self.rechannel)
        condition = x
        head_sum = None
        for conv, mixin, layer1x1, history in zip(self.convs, self.mixins, self.layer1x1s,
                                                  HISTORY_LENGTHS):
            condition = condition[..., history:]
            z = conv(residual) + F.conv1d(condition, mixin)
            activation = F.leaky_relu(z, NEGATIVE_SLOPE)
            head_sum = activation if head_sum is None else head_sum[..., history:] + activation
            residual = residual[..., history:] + layer1x1(activation)
        return self.head(head_sum) * self.head_scale

    def flat_weights(self):
        """The 12146 weights in reading order: rechannel [out]; per layer the conv as
        [out][in][tap] then its bias, the mixin [out], the 1x1 as [out][in] then its bias; the
        head conv [in][tap] (one output), its bias; head_scale last."""
        parts = [self.rechannel.reshape(-1)]
        for conv, mixin, layer1x1 in zip(self.convs, self.mixins, self.layer1x1s):
            parts += [conv.weight.reshape(-1), conv.bias, mixin.reshape(-1),
                      layer1x1.weight.reshape(-1), layer1x1.bias]
        parts += [self.head.weight.reshape(-1), self.head.bias, self.head_scale.reshape(1)]
        flat = torch.cat([p.detach().reshape(-1) for p in parts]).cpu().numpy()
        assert flat.shape == (WEIGHT_COUNT,)
        return flat.astype(np.float32)

    def load_flat_weights(self, flat):
        """Inverse of flat_weights (used to run the exported float32 values)."""
        flat = torch.as_tensor(np.asarray(flat, dtype=np.float32))
        assert flat.numel() == WEIGHT_COUNT
        pos = 0

        def take(param):
            nonlocal pos
            n = param.numel()
            with torch.no_grad():
                param.copy_(flat[pos:pos + n].reshape(param.shape))
            pos += n

        take(self.rechannel)
        for conv, mixin, layer1x1 in zip(self.convs, self.mixins, self.layer1x1s):
            for p in (conv.weight, conv.bias, mixin, layer1x1.weight, layer1x1.bias):
                take(p)
        for p in (self.head.weight, self.head.bias, self.head_scale):
            take(p)
        assert pos == WEIGHT_COUNT
