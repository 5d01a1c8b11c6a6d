#pragma once

#include "tests/differential/Random.h"

#include <cstddef>
#include <vector>

namespace differential
{
/** The flat weight list of a model document, taken block by block in the order the model reads
    it. A reading stream hands out the document's values; a drawing stream makes them up (block by
    block, at a scale that suits what the block is) and records them, which is how the document
    generator gets a weight list of the right length and order without counting. */
class WeightStream
{
public:
    /** Reads weights front to back. */
    explicit WeightStream(std::vector<float> weights);
    /** Draws weights; gain scales every weight matrix (1 keeps a layer's output about as large
        as its input). */
    WeightStream(Random& random, double gain);

    /** count weights of linear maps with fan_in inputs per output. */
    std::vector<float> Weights(std::size_t count, int fan_in);
    /** count biases. */
    std::vector<float> Biases(std::size_t count);
    /** count values that the model reads as states or statistics, drawn from [low, high). */
    std::vector<float> Values(std::size_t count, double low, double high);
    /** One output scale (drawn away from 0, either sign). */
    float Scale();

    /** Values not read yet (0 for a drawing stream). */
    std::size_t Remaining() const;
    /** The values drawn so far. */
    const std::vector<float>& Drawn() const { return values; }

private:
    /** The next count values of a reading stream; throws when the list is too short. */
    std::vector<float> Read(std::size_t count);

    std::vector<float> values;
    std::size_t position = 0;
    Random* random = nullptr;
    double gain = 1.0;
};
} // namespace differential
