/*
 * Builds seeded random model documents (JSON) for the differential tests, one per case.
 * DocumentMaker draws a training rate once, then Make dispatches by architecture to a builder.
 * Composite builders (Sequential, SlimmableContainer, and a WaveNet with a condition_dsp) recurse
 * through Child, passing down channel counts and a depth that bounds nesting. Every builder ends
 * in Finish, which adds the version, the optional sample rate and metadata, then draws weights
 * sized from the finished document. All choices come from one Random in a fixed order, so a seed
 * replays a document, and adding, removing or reordering any draw shifts every later choice of
 * that case.
 */
#include "tests/differential/RandomDocuments.h"

#include "tests/differential/ReferenceModel.h"
#include "tests/differential/WaveNetSpec.h"
#include "tests/engine/A2TestDocuments.h"

#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace differential
{
namespace
{
using nlohmann::json;

using reference::film_keys;
using reference::film_slot_count;

/** Builds the documents of one test case. Every node of a document tree shares one training
    rate (or none), so chains, containers and conditioning models always agree on it. */
class DocumentMaker
{
public:
    // The rate is drawn before any structure: 48000 for pick < 0.35 (35%), 44100 up to 0.5 (15%),
    // one of three others up to 0.6 (10%), and none otherwise (40%), in which case WriteRate is
    // false for every node.
    explicit DocumentMaker(Random& random_)
        : random(random_)
    {
        const double pick = random.Unit();
        if (pick < 0.35)
            rate = 48000.0;
        else if (pick < 0.5)
            rate = 44100.0;
        else if (pick < 0.6)
            rate = random.Pick({16000.0, 96000.0, 2000.0});
    }

    // Top-level models start at depth 0 with out 0, so their output count is free. For example, a
    // top-level WaveNet takes one input channel 80% of the time, else 2 or 3.
    json Make(Architecture architecture)
    {
        switch (architecture)
        {
        case Architecture::wavenet:
            return WaveNet(random.Chance(0.8) ? 1 : random.Int(2, 3), 0, 0, false);
        case Architecture::slimmable_wavenet:
            return WaveNet(random.Chance(0.8) ? 1 : 2, 0, 0, true);
        case Architecture::a2:
            return A2();
        case Architecture::lstm:
            return Lstm(random.Chance(0.75) ? 1 : 2, 0, std::nullopt);
        case Architecture::convnet:
            return ConvNet(random.Chance(0.75) ? 1 : 2, 0, std::nullopt);
        case Architecture::linear:
            return Linear(random.Pick({1, 1, 1, 2, 3}), 0, std::nullopt, false);
        case Architecture::sequential:
            return Sequential(random.Chance(0.8) ? 1 : 2, 0, 0);
        case Architecture::container:
            // Container falls through to the return after the switch, so every path returns a
            // document without a default case.
            break;
        }
        return Container(0);
    }

private:
    /** A divisor of both a and b: 1 most of the time, else any common one. */
    int CommonGroups(int a, int b)
    {
        // Example: a=6, b=4 gives gcd 2; 60% of the time 1, else 1 or 2 with equal chance. A gcd
        // of 1 always yields 1 without consuming the Chance draw.
        const int common = std::gcd(a, b);
        if (common <= 1 || random.Chance(0.6))
            return 1;
        std::vector<int> divisors;
        // Trial division up to the gcd; the channel counts here stay small, so the loop is short.
        for (int d = 1; d <= common; ++d)
            if (common % d == 0)
                divisors.push_back(d);
        return random.Pick(divisors);
    }

    /** Any activation, as a name or an object with parameters. A PReLU gets one slope, or one
        per channel when slopes_per_channel is allowed. */
    json Activation(int channels, bool slopes_per_channel)
    {
        // Both spellings of the leaky hardtanh are listed, so both are exercised; the static list
        // is built once and shared by all makers.
        static const std::vector<std::string> names = {"Tanh",
                                                       "Hardtanh",
                                                       "Fasttanh",
                                                       "ReLU",
                                                       "LeakyReLU",
                                                       "PReLU",
                                                       "Sigmoid",
                                                       "SiLU",
                                                       "Hardswish",
                                                       "LeakyHardtanh",
                                                       "LeakyHardTanh",
                                                       "Softsign"};
        const std::string name = random.Pick(names);
        // 40% of activations are written as a bare name, with no parameter keys at all.
        if (random.Chance(0.4))
            return name;
        json activation = {{"type", name}};
        if (name == "LeakyReLU" && random.Chance(0.8))
            activation["negative_slope"] = random.Uniform(-0.5, 0.5);
        if (name == "PReLU")
        {
            // A per-channel slope list has exactly channels entries; callers pass the bottleneck
            // or channel width the activation runs over.
            if (slopes_per_channel && random.Chance(0.5))
            {
                std::vector<double> slopes;
                for (int c = 0; c < channels; ++c)
                    slopes.push_back(random.Uniform(-0.5, 0.5));
                activation["negative_slopes"] = slopes;
            }
            else if (random.Chance(0.7))
                activation["negative_slope"] = random.Uniform(-0.5, 0.5);
        }
        if (name == "LeakyHardtanh" || name == "LeakyHardTanh")
        {
            if (random.Chance(0.7))
                activation["min_val"] = random.Uniform(-2.0, -0.2);
            if (random.Chance(0.7))
                activation["max_val"] = random.Uniform(0.2, 2.0);
            if (random.Chance(0.7))
                activation["min_slope"] = random.Uniform(0.0, 0.3);
            if (random.Chance(0.7))
                activation["max_slope"] = random.Uniform(0.0, 0.3);
        }
        return activation;
    }

    // Short-circuit: with no rate, no draw is consumed, so the draw count depends on the rate
    // chosen at construction.
    bool WriteRate() { return rate && random.Chance(0.7); }

    /** The document around a config, its weights drawn to fit. */
    json Finish(const char* architecture, json config, bool with_rate)
    {
        // Finish takes the config by value and moves it in; weights are drawn only after version,
        // architecture, config and sample rate are all set.
        json document = {{"version", random.Pick({"0.5.4", "0.6.1", "0.7.0"})},
                         {"architecture", architecture},
                         {"config", std::move(config)}};
        if (with_rate)
            document["sample_rate"] = *rate;
        if (random.Chance(0.2))
            document["metadata"] = {{"loudness", -18.0}, {"input_level_dbu", 12.0}};
        // draw_weights gets the complete document, so the weight count follows its config; the
        // last argument is a scale drawn from 0.6 to 1.6.
        document["weights"] = reference::draw_weights(document, random, random.Uniform(0.6, 1.6));
        return document;
    }

    json LayerArray(int input_size,
                    int condition_size,
                    int channels,
                    int head_size,
                    bool follows_array,
                    bool slimmable)
    {
        json array = {
            {"input_size", input_size}, {"condition_size", condition_size}, {"channels", channels}};
        // The layer 1x1 is on 80% of the time; slimmable arrays never get a head 1x1.
        const bool layer1x1 = !random.Chance(0.2);
        const bool head1x1 = !slimmable && random.Chance(0.3);
        // A later array's head sum starts from the previous head output (channels rows): its
        // layers add that many rows, through a head 1x1 or as the bottleneck. Without a 1x1
        // layer the bottleneck is the channel count.
        int bottleneck = layer1x1 ? random.Int(1, 6) : channels;
        if (follows_array && !head1x1)
            bottleneck = channels;
        // The bottleneck key is omitted only when it equals channels, and even then only half the
        // time, so both forms appear.
        if (bottleneck != channels || random.Chance(0.5))
            array["bottleneck"] = bottleneck;
        // An inactive layer 1x1 is always written out; an active one half the time. Slimmable
        // arrays keep a single group.
        if (!layer1x1 || random.Chance(0.5))
            array["layer1x1"] = {
                {"active", layer1x1},
                {"groups", layer1x1 && !slimmable ? CommonGroups(bottleneck, channels) : 1}};
        // A following array's head output is pinned to its channel count; the first array picks 1
        // to 4.
        const int head_channels_out = follows_array ? channels : random.Int(1, 4);
        if (head1x1)
            array["head1x1"] = {{"active", true},
                                {"out_channels", head_channels_out},
                                {"groups", CommonGroups(bottleneck, head_channels_out)}};
        else if (random.Chance(0.2))
            array["head1x1"] = {{"active", false}, {"out_channels", 1}, {"groups", 1}};

        // Input and mixin groups are only written for non-slimmable arrays, so slimmed documents
        // never carry groups here.
        if (!slimmable)
        {
            array["groups_input"] = CommonGroups(channels, bottleneck);
            array["groups_input_mixin"] = CommonGroups(condition_size, bottleneck);
        }

        // One to four layers; 15% of dilations are large (7 to 40), the rest 1 to 6. Per-layer
        // lists below use this same layer count.
        const int layers = random.Int(1, 4);
        std::vector<int> dilations;
        for (int k = 0; k < layers; ++k)
            dilations.push_back(random.Chance(0.15) ? random.Int(7, 40) : random.Int(1, 6));
        array["dilations"] = dilations;
        if (random.Chance(0.5))
            array["kernel_size"] = random.Int(1, 4);
        else
        {
            std::vector<int> kernel_sizes;
            for (int k = 0; k < layers; ++k)
                kernel_sizes.push_back(random.Int(1, 4));
            array["kernel_sizes"] = kernel_sizes;
        }

        if (random.Chance(0.5))
            array["activation"] = Activation(bottleneck, !slimmable);
        else
        {
            json activations = json::array();
            for (int k = 0; k < layers; ++k)
                activations.push_back(Activation(bottleneck, !slimmable));
            array["activation"] = activations;
        }

        // Gating split: below 0.15 the boolean gated key (15%), up to 0.45 one mode for all layers
        // (30%), up to 0.7 per-layer modes (25%), otherwise no gating key (30%).
        const double gating = random.Unit();
        if (gating < 0.15)
            array["gated"] = random.Chance(0.5);
        else if (gating < 0.45)
        {
            array["gating_mode"] = random.Pick({"none", "gated", "blended"});
            if (random.Chance(0.6))
                array["secondary_activation"] = Activation(bottleneck, !slimmable);
        }
        else if (gating < 0.7)
        {
            json modes = json::array();
            json secondary = json::array();
            for (int k = 0; k < layers; ++k)
            {
                modes.push_back(random.Pick({"none", "gated", "blended"}));
                secondary.push_back(Activation(bottleneck, !slimmable));
            }
            array["gating_mode"] = modes;
            if (random.Chance(0.6))
                array["secondary_activation"] = secondary;
        }

        // With heavy FiLM (40%) each slot is active half the time, else 10%; a slot left inactive
        // is still written 10% of the time, as false or as an inactive object.
        const bool heavy_film = random.Chance(0.4);
        for (int slot = 0; slot < film_slot_count; ++slot)
        {
            // Slots after a 1x1 that is absent are skipped entirely, with no draw consumed.
            if ((slot == reference::layer1x1_post && !layer1x1)
                || (slot == reference::head1x1_post && !head1x1))
                continue;
            if (!random.Chance(heavy_film ? 0.5 : 0.1))
            {
                if (random.Chance(0.1))
                    array[film_keys[slot]] =
                        random.Chance(0.5) ? json(false) : json({{"active", false}});
                continue;
            }
            json film = json::object();
            if (random.Chance(0.3))
                film["active"] = true;
            if (random.Chance(0.6))
                film["shift"] = random.Chance(0.5);
            // The groups divide the condition and the modulated signal (and, with a shift, its
            // doubled rows); slimmed models keep one group.
            int modulated = bottleneck;
            // The group count must divide the width the slot modulates: channels before the conv
            // and after the layer 1x1, the condition width at the mixin, the head output after the
            // head 1x1, and the bottleneck otherwise.
            if (slot == reference::conv_pre || slot == reference::layer1x1_post)
                modulated = channels;
            else if (slot == reference::input_mixin_pre)
                modulated = condition_size;
            else if (slot == reference::head1x1_post)
                modulated = head_channels_out;
            if (!slimmable && random.Chance(0.5))
                film["groups"] = CommonGroups(condition_size, modulated);
            array[film_keys[slot]] = film;
        }

        // Slimmable heads always use kernel 1; the flat head_size/head_bias form is only written
        // for kernel 1, 30% of the time.
        const int kernel = slimmable ? 1 : random.Int(1, 3);
        if (kernel == 1 && random.Chance(0.3))
        {
            array["head_size"] = head_size;
            array["head_bias"] = random.Chance(0.5);
        }
        else
        {
            array["head"] = {
                {"out_channels", head_size}, {"kernel_size", kernel}, {"bias", random.Chance(0.5)}};
            if (!slimmable && random.Chance(0.5))
                array["head"]["head_dilation"] = random.Int(1, 3);
        }

        // Allowed widths are a random subset of 1 to channels-1 in ascending order, always ending
        // with the full width; 25% of slimmable arrays carry no slimming key.
        if (slimmable && random.Chance(0.75))
        {
            json slimming = {{"method", "slice_channels_uniform"}};
            if (random.Chance(0.6))
            {
                std::vector<int> allowed;
                for (int width = 1; width < channels; ++width)
                    if (random.Chance(0.5))
                        allowed.push_back(width);
                allowed.push_back(channels);
                slimming["kwargs"] = {{"allowed_channels", allowed}};
            }
            array["slimmable"] = slimming;
        }
        return array;
    }

    /** A general (or slimmable) WaveNet taking in channels; out 0 leaves its output count free. */
    json WaveNet(int in, int out, int depth, bool slimmable, std::optional<bool> with_rate = {})
    {
        // value_or evaluates WriteRate eagerly, so the draw happens (when a rate exists) even when
        // a parent forces the choice through with_rate.
        const bool rate_written = with_rate.value_or(WriteRate());
        json config = {{"head_scale", random.Uniform(-1.0, 1.0)}};
        if (in != 1 || random.Chance(0.3))
            config["in_channels"] = in;
        int condition_size = in;
        // Conditioning models are only added at depth 0 or 1. The child is leaf-only, maps in
        // channels to condition_size, and follows this model's rate_written choice.
        if (depth < 2 && random.Chance(0.25))
        {
            condition_size = random.Int(1, 3);
            config["condition_dsp"] = Child(in, condition_size, depth + 1, rate_written, true);
        }

        // One to three layer arrays (one or two when slimmable); a post head is never used with
        // slimming.
        const int arrays = random.Int(1, slimmable ? 2 : 3);
        const bool post_head = !slimmable && random.Chance(0.25);
        // Without a post head and with a fixed out, the last array's head must produce out
        // channels itself; otherwise 1 to 3 is free.
        const int last_head = post_head || out == 0 ? random.Int(1, 3) : out;
        json layers = json::array();
        int input_size = in;
        // Trace with in 1, channels 4, two arrays, first head 3: array 0 runs input 1, channels 4,
        // head 3; array 1 then runs input 4, channels 3, head last_head.
        int channels = random.Int(1, slimmable ? 8 : 6);
        for (int j = 0; j < arrays; ++j)
        {
            const int head_size = j + 1 == arrays ? last_head : random.Int(1, 5);
            layers.push_back(
                LayerArray(input_size, condition_size, channels, head_size, j > 0, slimmable));
            input_size = channels;
            channels = head_size; // the next array's channels are this array's head size
        }
        if (slimmable)
        {
            // At least one array slims.
            bool any = false;
            // If no array drew a slimming key, the first array gets a bare one, so every slimmable
            // document slims somewhere.
            for (const json& array : layers)
                any = any || array.contains("slimmable");
            if (!any)
                layers[0]["slimmable"] = {{"method", "slice_channels_uniform"}};
        }
        config["layers"] = layers;

        if (post_head)
        {
            std::vector<int> kernel_sizes;
            for (int k = random.Int(1, 3); k > 0; --k)
                kernel_sizes.push_back(random.Int(1, 3));
            // The post head's output is out when fixed, else 1 or 2; its in_channels key, when
            // written, equals the last array's head size.
            config["head"] = {{"channels", random.Int(1, 4)},
                              {"out_channels", out == 0 ? random.Int(1, 2) : out},
                              {"kernel_sizes", kernel_sizes},
                              // Applied across a block at once: one slope per PReLU.
                              {"activation", Activation(1, false)}};
            if (random.Chance(0.5))
                config["head"]["in_channels"] = last_head;
        }
        else if (random.Chance(0.2))
            config["head"] = nullptr;
        return Finish("WaveNet", config, rate_written);
    }

    /** The shape the factory runs as its hand-written model, in the completed form the
        processor gives its documents, with the variations the shape test lets through. */
    json A2()
    {
        // Variations are applied to the first layer array of the completed config; each is
        // independent, at the chances shown.
        json config = a2_test::completed_config(random.Chance(0.5) ? 8 : 3);
        json& layer = config["layers"][0];
        const std::size_t layers = a2_test::dilations.size();
        if (random.Chance(0.5))
            layer.erase("gated");
        if (random.Chance(0.3))
            layer["gating_mode"] = std::vector<std::string>(layers, "none");
        if (random.Chance(0.3))
            layer["secondary_activation"] = std::vector<json>(layers, nullptr);
        if (random.Chance(0.3))
            layer["head1x1"] = {{"active", false}};
        if (random.Chance(0.3))
            layer["head"]["head_dilation"] = 1;
        if (random.Chance(0.3))
            layer["groups_input"] = 1;
        // Each FiLM key is written inactive 15% of the time, in one of three forms: false, null,
        // or an inactive object.
        for (const char* key : film_keys)
            if (random.Chance(0.15))
                layer[key] = random.Pick({json(false), json(nullptr), json({{"active", false}})});
        config["head_scale"] = random.Uniform(0.1, 1.0);
        if (random.Chance(0.5))
            config.erase("head");
        if (random.Chance(0.3))
            config["in_channels"] = 1;
        return Finish("WaveNet", config, WriteRate());
    }

    json Lstm(int in, int out, std::optional<bool> with_rate)
    {
        const bool rate_written = with_rate.value_or(WriteRate());
        // A known rate makes the prewarm half a second long: keep those models narrow.
        const int hidden = rate_written ? random.Int(1, 6) : random.Int(1, 12);
        // 10% of LSTMs have zero layers; otherwise up to 2 layers with a written rate, or up to 3
        // without.
        json config = {{"num_layers", random.Chance(0.1) ? 0 : random.Int(1, rate_written ? 2 : 3)},
                       {"input_size", in},
                       {"hidden_size", hidden}};
        if (in != 1 || random.Chance(0.3))
            config["in_channels"] = in;
        // With out 0 the LSTM picks 1 or 2 outputs; out_channels is written when it is not 1, and
        // 30% of the time when it is.
        const int outputs = out == 0 ? random.Int(1, 2) : out;
        if (outputs != 1 || random.Chance(0.3))
            config["out_channels"] = outputs;
        return Finish("LSTM", config, rate_written);
    }

    json ConvNet(int in, int out, std::optional<bool> with_rate)
    {
        const int channels = random.Int(1, 6);
        std::vector<int> dilations;
        // One to four dilations, 20% of them large (9 to 30), the rest 1 to 8.
        for (int k = random.Int(1, 4); k > 0; --k)
            dilations.push_back(random.Chance(0.2) ? random.Int(9, 30) : random.Int(1, 8));
        json config = {{"channels", channels},
                       {"dilations", dilations},
                       {"batchnorm", random.Chance(0.5)},
                       {"activation", Activation(channels, true)}};
        // ConvNet groups must divide both the channel count and the input count; the key is
        // written when not 1, or 30% of the time.
        const int groups = CommonGroups(channels, in);
        if (groups != 1 || random.Chance(0.3))
            config["groups"] = groups;
        if (in != 1 || random.Chance(0.3))
            config["in_channels"] = in;
        const int outputs = out == 0 ? random.Int(1, 2) : out;
        if (outputs != 1 || random.Chance(0.3))
            config["out_channels"] = outputs;
        // The rate decision is drawn last here, after every structure choice, unlike Lstm and
        // WaveNet, which draw it first.
        return Finish("ConvNet", config, with_rate.value_or(WriteRate()));
    }

    /** Valid channel counts are equal, or one of them 1. */
    static bool LinearFits(int in, int out) { return in == out || in == 1 || out == 1; }

    json Linear(int in, int out, std::optional<bool> with_rate, bool small)
    {
        // A free output count respects LinearFits: any of 1 to 3 for one input, else 1 or in (e.g.
        // in 2 gives 1 or 2).
        const int outputs = out != 0 ? out : (in == 1 ? random.Int(1, 3) : random.Pick({1, in}));
        // Tap counts: size up to 0.4 gives 1 to 64, up to 0.75 gives 65 to 1024, above that 1025
        // to 3000, except for nested (small) filters, which stay at 65 to 1024.
        const double size = random.Unit();
        int taps = random.Int(1, 64);
        if (size > 0.4)
            taps = random.Int(65, 1024);
        if (size > 0.75 && !small)
            taps = random.Int(1025, 3000);
        json config = {{"receptive_field", taps}, {"bias", random.Chance(0.6)}};
        if (in != 1 || random.Chance(0.3))
            config["in_channels"] = in;
        if (outputs != 1 || random.Chance(0.3))
            config["out_channels"] = outputs;
        // Implementation: 20% one of the first four spellings, 25% one of the next four, 10% auto,
        // and 45% no key.
        const double method = random.Unit();
        if (method < 0.2)
            config["implementation"] = random.Pick({"direct", "Direct", "legacy", "old"});
        else if (method < 0.45)
            config["implementation"] =
                random.Pick({"fft", "FFT", "partitioned_fft", "Partitioned-FFT"});
        else if (method < 0.55)
            config["implementation"] = "auto";
        return Finish("Linear", config, with_rate.value_or(WriteRate()));
    }

    /** Any model with these channel counts (out 0: any), small enough to nest. */
    json Child(int in, int out, int depth, std::optional<bool> with_rate, bool leaf_only = false)
    {
        // Retries until the drawn kind fits: Linear needs LinearFits (or a free output) and
        // Container only maps one channel to one. Kinds 0 to 2 always return, so the loop ends.
        // Below depth 2 all six kinds are open; leaf-only or deeper calls draw only 0 to 3, which
        // stops Sequential and Container nesting.
        for (;;)
        {
            switch (random.Int(0, leaf_only || depth >= 2 ? 3 : 5))
            {
            case 0:
                return WaveNet(in, out, depth + 1, false, with_rate);
            case 1:
                return Lstm(in, out, with_rate);
            case 2:
                return ConvNet(in, out, with_rate);
            case 3:
                if (out == 0 || LinearFits(in, out))
                    return Linear(in, out, with_rate, true);
                break;
            case 4:
                return Sequential(in, out, depth + 1);
            default:
                if (in == 1 && (out == 0 || out == 1))
                    return Container(depth + 1);
                break;
            }
        }
    }

    json Sequential(int in, int out, int depth)
    {
        json models = json::array();
        // One to three children; intermediate widths are 1 or 2, and the last child gets out (0
        // leaves it free). Each child decides on its own whether to write the shared rate.
        const int count = random.Int(1, 3);
        int channels = in;
        for (int k = 0; k < count; ++k)
        {
            const int next = k + 1 == count ? out : random.Int(1, 2);
            models.push_back(Child(channels, next, depth, std::nullopt));
            channels = next;
        }
        return Finish("Sequential", {{"models", models}}, WriteRate());
    }

    json Container(int depth)
    {
        json submodels = json::array();
        const int count = random.Int(1, 3);
        std::vector<double> bounds;
        // Bounds sit near k/count with ±0.1 jitter, so they stay ascending. Example count 3: about
        // 0.33, about 0.67, then 1.0 or 1.5. Count 1 gives just the final bound.
        for (int k = 1; k < count; ++k)
            bounds.push_back(static_cast<double>(k) / count + random.Uniform(-0.1, 0.1));
        bounds.push_back(random.Pick({1.0, 1.5}));
        for (int k = 0; k < count; ++k)
            submodels.push_back({{"max_value", bounds[static_cast<std::size_t>(k)]},
                                 {"model", Child(1, 1, depth, std::nullopt)}});
        return Finish("SlimmableContainer", {{"submodels", submodels}}, WriteRate());
    }

    Random& random;
    std::optional<double> rate;
};
} // namespace

// These names are used in test names, filters and the family field of kept documents;
// architecture_named maps them back.
const char* name(Architecture architecture)
{
    switch (architecture)
    {
    case Architecture::wavenet:
        return "WaveNet";
    case Architecture::slimmable_wavenet:
        return "SlimmableWaveNet";
    case Architecture::a2:
        return "A2";
    case Architecture::lstm:
        return "LSTM";
    case Architecture::convnet:
        return "ConvNet";
    case Architecture::linear:
        return "Linear";
    case Architecture::sequential:
        return "Sequential";
    case Architecture::container:
        break;
    }
    return "Container";
}

std::optional<Architecture> architecture_named(const std::string& text)
{
    // Walks the enumerators from 0 up to container, so it relies on them being contiguous from
    // zero; unmatched text yields nullopt.
    for (int family = 0; family <= static_cast<int>(Architecture::container); ++family)
        if (text == name(static_cast<Architecture>(family)))
            return static_cast<Architecture>(family);
    return std::nullopt;
}

json random_document(Architecture architecture, Random& random)
{
    // A fresh maker per call draws its rate from random first, so each document gets its own rate
    // and rate choice precedes every structure choice.
    return DocumentMaker(random).Make(architecture);
}
} // namespace differential
