#pragma once

#include "model_engine/dsp/ResourceBudget.h"

#include <cstdint>
#include <initializer_list>

namespace neural
{
/** What a stack of convolution layers will need, added up before any of them exists, in 64-bit
    arithmetic that saturates instead of overflowing: the weights they read from a document, the
    floats they keep (as they store them, grouped taps dense) and their look-back. Models compare
    it with their weight list and the budget before they build a layer. */
struct LayerSizing
{
    /** Length of the weight list the layers read. */
    std::int64_t weights = 0;
    /** False when a layer will refuse its shape (a grouping, kernel or dilation its convolution
        rejects, or a rule of the model's own); the weight count is then not compared before
        building, so the layer's own message comes first. */
    bool shape_accepted = true;
    StateFootprint state;
    /** Sum of (kernel_size - 1) x dilation over the dilated convolutions. */
    std::int64_t look_back = 0;

    /** A Conv1D: taps (out x K x in, or K x in when depthwise, each tap a vector of its own),
        bias, its newest-frame snapshot, a history of 2 x look-back + max_buffer_size frames, its
        output rows and its own bookkeeping. Every tap counts a few pointers' worth even in a
        layer without channels, whose processing still visits every tap. */
    void AddConv1D(std::int64_t in,
                   std::int64_t out,
                   std::int64_t kernel_size,
                   bool bias,
                   std::int64_t dilation,
                   int groups);
    /** A Conv1x1: its map (out x in, or in when depthwise), bias and output rows. */
    void AddConv1x1(std::int64_t in, std::int64_t out, bool bias, int groups);
    /** Float rows of max_buffer_size columns. */
    void AddRows(std::int64_t rows);
    /** Floats of fixed size. */
    void AddFloats(std::int64_t count);
    /** Bytes of fixed size: the objects and allocations of a layer beyond its numbers. */
    void AddBytes(std::int64_t count);
    /** Weights read by something other than a convolution. */
    void AddWeights(std::int64_t count);

    /** The product of sizes, saturating. */
    static std::int64_t Product(std::initializer_list<std::int64_t> factors) noexcept;

private:
    void CountWeights(std::int64_t in,
                      std::int64_t out,
                      int groups,
                      std::int64_t kernel_size,
                      bool bias,
                      bool refused);
};
} // namespace neural
