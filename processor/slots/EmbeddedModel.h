#pragma once

#include <span>

namespace zorvek
{
/** One tone model compiled into the plug-in: a model document whose weights are stored apart. */
struct EmbeddedModel
{
    /** Slot name, "Primary" or "BufferedBypass". */
    const char* name;
    /** Model document (JSON text) without "weights". */
    const char* document;
    /** The weight vector, single precision, in the architecture's order. */
    const float* weights;
    /** Number of weights; 0 when the weight file was not embedded. */
    int weightCount;
};

/** The read-only table of the two embedded models: "Primary", then "BufferedBypass". [any thread]
 */
std::span<const EmbeddedModel> embeddedModels() noexcept;

/** The entry named exactly name, or null. [any thread] */
const EmbeddedModel* findEmbeddedModel(std::span<const EmbeddedModel> table,
                                       const char* name) noexcept;
} // namespace zorvek
