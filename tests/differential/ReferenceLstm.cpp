/*
 * Builds the reference LSTM in float or double from a config and a weight stream. For each layer
 * in turn the constructor reads a gate matrix, a gate bias, then the starting hidden and cell
 * states. After the layers it reads the head matrix and bias, so the stream must hold them in that
 * order. Step passes a frame through the cells, each cell reading the hidden state its predecessor
 * has just written. The head then maps the last hidden state to the outputs.
 */
#include "tests/differential/ReferenceActivation.h"
#include "tests/differential/ReferenceArchitectures.h"

#include <algorithm>
#include <cmath>

namespace differential::reference
{
namespace
{
/** A stack of LSTM cells stepped once per sample, then a linear head on the last hidden state.
    States start from the weight list and are never restored: a Reset changes them only through
    the prewarm's silence. */
template <typename T>
class Lstm : public Model<T>
{
public:
    Lstm(const nlohmann::json& config, WeightStream& weights, double sample_rate)
        : Model<T>(config.value("in_channels", 1), config.value("out_channels", 1), sample_rate)
    {
        const int layers = config.at("num_layers").get<int>();
        const int input_size = config.at("input_size").get<int>();
        hidden = config.at("hidden_size").get<int>();
        // The first layer reads input_size values per frame; each later layer reads the hidden
        // state of the layer below, so its inputs equal hidden.
        for (int k = 0; k < layers; ++k)
        {
            Cell cell;
            cell.inputs = k == 0 ? input_size : hidden;
            // Row r of the gate matrix holds cell.inputs weights for the frame followed by hidden
            // weights for the recurrent state; input_size 1 and hidden 2 give 8 rows of 3.
            const int columns = cell.inputs + hidden;
            cell.weights =
                widen(weights.Weights(static_cast<std::size_t>(4 * hidden) * columns, columns));
            cell.bias = widen(weights.Biases(static_cast<std::size_t>(4 * hidden)));
            cell.hidden_state = widen(weights.Values(static_cast<std::size_t>(hidden), -1, 1));
            cell.cell_state = widen(weights.Values(static_cast<std::size_t>(hidden), -2, 2));
            cells.push_back(std::move(cell));
        }
        head_weights =
            widen(weights.Weights(static_cast<std::size_t>(this->out_channels) * hidden, hidden));
        head_bias = widen(weights.Biases(static_cast<std::size_t>(this->out_channels)));
    }

    void Step(const T* input, T* output) override
    {
        if (cells.empty())
        {
            // No layers: the inputs pass through, further outputs are 0.
            for (int j = 0; j < this->out_channels; ++j)
                output[j] = j < this->in_channels ? input[j] : T(0);
            return;
        }
        // x now points into the cell just stepped, so the next cell sees this frame's updated
        // state.
        const T* x = input;
        for (Cell& cell : cells)
        {
            cell.Step(x, hidden);
            x = cell.hidden_state.data();
        }
        // Output j is head_bias[j] plus row j of the out_channels x hidden head matrix dotted with
        // the last hidden state.
        for (int j = 0; j < this->out_channels; ++j)
        {
            T sum = head_bias[static_cast<std::size_t>(j)];
            for (int i = 0; i < hidden; ++i)
                sum += head_weights[static_cast<std::size_t>(j * hidden + i)] * x[i];
            output[j] = sum;
            track(sum);
        }
    }

    /** Half a second at the training rate, at least 1. */
    int PrewarmSampleCount() const override
    {
        // Truncation, then a floor of 1: 48000 Hz gives 24000, a rate of 3 gives trunc(1.5) = 1,
        // and any rate below 4, -1 included, gives 1.
        const auto half = static_cast<long>(std::trunc(0.5 * this->expected_sample_rate));
        return static_cast<int>(half >= 2 ? half : 1);
    }

private:
    struct Cell
    {
        int inputs = 0;
        std::vector<T> weights; // 4H x (inputs + H), gates i, f, g, o
        std::vector<T> bias;
        std::vector<T> hidden_state;
        std::vector<T> cell_state;
        std::vector<T> gates;

        void Step(const T* x, int h)
        {
            const int columns = inputs + h;
            gates.assign(static_cast<std::size_t>(4 * h), T(0));
            // All 4h gate sums come from the previous frame's hidden state, before either state
            // changes.
            for (int r = 0; r < 4 * h; ++r)
            {
                const T* row = weights.data() + static_cast<std::size_t>(r) * columns;
                T sum = bias[static_cast<std::size_t>(r)];
                for (int i = 0; i < inputs; ++i)
                    sum += row[i] * x[i];
                for (int i = 0; i < h; ++i)
                    sum += row[inputs + i] * hidden_state[static_cast<std::size_t>(i)];
                gates[static_cast<std::size_t>(r)] = sum;
                track(sum);
            }
            // Every cell state first, then every hidden value.
            for (int j = 0; j < h; ++j)
            {
                const auto at = [&](int block) {
                    return gates[static_cast<std::size_t>(block * h + j)];
                };
                T& c = cell_state[static_cast<std::size_t>(j)];
                // Block 1 is the forget gate on the old cell state, block 0 the input gate on the
                // tanh of block 2, the candidate.
                c = sigmoid(at(1)) * c + sigmoid(at(0)) * std::tanh(at(2));
                track(c);
            }
            // Block 3 is the output gate, applied to the tanh of the new cell state.
            for (int j = 0; j < h; ++j)
                hidden_state[static_cast<std::size_t>(j)] =
                    sigmoid(gates[static_cast<std::size_t>(3 * h + j)])
                    * std::tanh(cell_state[static_cast<std::size_t>(j)]);
        }
    };

    // Converts the stream's float values to T, which is exact for double.
    static std::vector<T> widen(const std::vector<float>& values)
    {
        return std::vector<T>(values.begin(), values.end());
    }

    int hidden = 0;
    std::vector<Cell> cells;
    std::vector<T> head_weights;
    std::vector<T> head_bias;
};
} // namespace

template <typename T>
std::unique_ptr<Model<T>>
build_lstm(const nlohmann::json& config, WeightStream& weights, double sample_rate)
{
    return std::make_unique<Lstm<T>>(config, weights, sample_rate);
}

// Both precisions are instantiated here, since the template's body lives only in this file.
template std::unique_ptr<Model<float>>
build_lstm<float>(const nlohmann::json&, WeightStream&, double);
template std::unique_ptr<Model<double>>
build_lstm<double>(const nlohmann::json&, WeightStream&, double);
} // namespace differential::reference
