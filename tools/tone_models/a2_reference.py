"""A plain NumPy re-implementation of the plug-in's A2 model as the engine runs it: weights
read one by one from the flat stream, power-of-two rings with a mirrored tail, block
processing and the silent prewarm. It shares no code with the PyTorch network, so agreement
between the two checks the weight order and the layer arithmetic."""

import numpy as np

from a2_network import CHANNELS, DILATIONS, HEAD_KERNEL_SIZE, KERNEL_SIZES, WEIGHT_COUNT

PREWARM_SAMPLES = sum((k - 1) * d for k, d in zip(KERNEL_SIZES, DILATIONS)) + HEAD_KERNEL_SIZE


class _Stream:
    def __init__(self, values):
        self.values = values
        self.pos = 0

    def next(self):
        value = self.values[self.pos]
        self.pos += 1
        return value


class _Layer:
    def __init__(self, kernel_size, dilation, stream, c, dtype):
        self.k, self.d = kernel_size, dilation
        self.history = (kernel_size - 1) * dilation
        self.conv = np.zeros((kernel_size, c, c), dtype)  # [tap][in][out]
        for o in range(c):
            for i in range(c):
                for t in range(kernel_size):
                    self.conv[t, i, o] = stream.next()
        self.bias = np.array([stream.next() for _ in range(c)], dtype)
        self.mixin = np.array([stream.next() for _ in range(c)], dtype)
        self.w1x1 = np.zeros((c, c), dtype)  # [in][out]
        for o in range(c):
            for i in range(c):
                self.w1x1[i, o] = stream.next()
        self.b1x1 = np.array([stream.next() for _ in range(c)], dtype)


def _ring_length(needed):
    length = 1
    while length < needed:
        length *= 2
    return length


class A2Reference:
    def __init__(self, weights, dtype=np.float64):
        weights = np.asarray(weights, dtype=np.float32)
        assert len(weights) == WEIGHT_COUNT
        c = CHANNELS
        self.dtype = dtype
        stream = _Stream(weights.astype(dtype))
        self.rechannel = np.array([stream.next() for _ in range(c)], dtype)
        self.layers = [_Layer(k, d, stream, c, dtype) for k, d in zip(KERNEL_SIZES, DILATIONS)]
        self.head = np.zeros((HEAD_KERNEL_SIZE, c), dtype)  # [tap][in]
        for i in range(c):
            for t in range(HEAD_KERNEL_SIZE):
                self.head[t, i] = stream.next()
        self.head_bias = stream.next()
        self.head_scale = stream.next()
        assert stream.pos == WEIGHT_COUNT
        self.max_buffer_size = 0
        self.snapshots = None

    def set_max_buffer_size(self, n):
        self.max_buffer_size = n
        for layer in self.layers:
            layer.ring_length = _ring_length(n + layer.history)
            layer.ring = np.zeros((layer.ring_length + n, CHANNELS), self.dtype)
            layer.write_pos = layer.history
        self.head_ring_length = _ring_length(n + HEAD_KERNEL_SIZE - 1)
        self.head_ring = np.zeros((self.head_ring_length + n, CHANNELS), self.dtype)
        self.head_write_pos = HEAD_KERNEL_SIZE - 1

    @staticmethod
    def _write(ring, length, pos, block, max_buffer_size):
        n = len(block)
        first = min(n, length - pos)
        ring[pos:pos + first] = block[:first]
        ring[:n - first] = block[first:]
        ring[length:length + max_buffer_size] = ring[:max_buffer_size]
        return (pos + n) & (length - 1)

    def process(self, x):
        n = len(x)
        if n > self.max_buffer_size:
            self.set_max_buffer_size(n)
        x = np.asarray(x, dtype=np.float32).astype(self.dtype)
        layer_input = x[:, None] * self.rechannel[None, :]
        head_sum = np.zeros((n, CHANNELS), self.dtype)
        for layer in self.layers:
            layer.write_pos = self._write(layer.ring, layer.ring_length, layer.write_pos,
                                          layer_input, self.max_buffer_size)
            work = np.zeros((n, CHANNELS), self.dtype)
            for t in range(layer.k):
                s = (layer.write_pos - n - (layer.k - 1 - t) * layer.d) & (layer.ring_length - 1)
                work += layer.ring[s:s + n] @ layer.conv[t]
            work += layer.bias
            work += x[:, None] * layer.mixin[None, :]
            work = np.where(work < 0, work * self.dtype(0.01), work)
            head_sum += work
            layer_input = layer_input + work @ layer.w1x1 + layer.b1x1
        self.head_write_pos = self._write(self.head_ring, self.head_ring_length,
                                          self.head_write_pos, head_sum, self.max_buffer_size)
        y = np.empty(n, self.dtype)
        mask = self.head_ring_length - 1
        for i in range(n):
            g = self.head_write_pos - n + i
            frames = [(g - (HEAD_KERNEL_SIZE - 1) + t) & mask for t in range(HEAD_KERNEL_SIZE)]
            y[i] = (self.head_bias + np.sum(self.head * self.head_ring[frames])) * self.head_scale
        return y

    def prewarm(self):
        if self.snapshots is not None:
            layer_snaps, head_snap = self.snapshots
            for layer, snap in zip(self.layers, layer_snaps):
                layer.ring[:] = snap
                layer.write_pos = layer.history
            self.head_ring[:] = head_snap
            self.head_write_pos = HEAD_KERNEL_SIZE - 1
            return
        if self.max_buffer_size == 0:
            self.set_max_buffer_size(4096)
        done = 0
        while done < PREWARM_SAMPLES:
            self.process(np.zeros(self.max_buffer_size))
            done += self.max_buffer_size
        layer_snaps = [layer.ring[(layer.write_pos - 1) & (layer.ring_length - 1)].copy()
                       for layer in self.layers]
        head_snap = self.head_ring[(self.head_write_pos - 1) & (self.head_ring_length - 1)].copy()
        self.snapshots = (layer_snaps, head_snap)

    def reset(self, max_buffer_size):
        """Reset(48000, max_buffer_size) with prewarm on reset (the model's default)."""
        self.set_max_buffer_size(max_buffer_size)
        self.prewarm()

    def run(self, x, block_sizes):
        out, pos, i = [], 0, 0
        while pos < len(x):
            n = min(block_sizes[i % len(block_sizes)], len(x) - pos)
            out.append(self.process(x[pos:pos + n]))
            pos += n
            i += 1
        return np.concatenate(out)
