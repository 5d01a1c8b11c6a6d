/*
 * Hands out activation objects. Types without parameters come from one shared static instance
 * each, looked up by name, and parameterised types are made fresh from the config. The shared
 * instances are wrapped in shared_ptrs with a deleter that does nothing, so callers hold them like
 * owned objects while nothing deletes them. The registry is built during load through
 * registryOnLoad.
 */
#include "model_engine/activations/ActivationFactory.h"

#include "model_engine/activations/Activations.h"

namespace neural::activations
{
namespace
{
// Built at load time and never freed: layers share them without an allocation each.
constinit ActivationTanh tanhSingleton;
// constinit requires constant initialisation, so these exist before any dynamic initialiser, such
// as registryOnLoad, reads them.
constinit ActivationHardTanh hardTanhSingleton;
constinit ActivationFastTanh fastTanhSingleton;
constinit ActivationReLU reluSingleton;
constinit ActivationLeakyReLU leakyReluSingleton{0.01f};
constinit ActivationSigmoid sigmoidSingleton;
constinit ActivationSwish swishSingleton;
constinit ActivationHardSwish hardSwishSingleton;
constinit ActivationLeakyHardTanh leakyHardTanhSingleton{-1.0f, 1.0f, 0.01f, 0.01f};
constinit ActivationSoftsign softsignSingleton;

ActivationPReLU& preluSingleton()
{
    // Holds a vector, so it is made on first use rather than depending on initialisation order.
    static ActivationPReLU prelu{std::vector<float>{0.01f}};
    return prelu;
}

// Forces the registry map to be built during static initialisation rather than on a first call.
const std::unordered_map<std::string, std::shared_ptr<Activation>>& registryOnLoad =
    activation_registry();
} // namespace

std::shared_ptr<Activation> make_singleton_ptr(Activation& activation)
{
    // The deleter does nothing because the object has static storage; releasing the last
    // shared_ptr must not delete it.
    return std::shared_ptr<Activation>(&activation, [](Activation*) {});
}

const std::unordered_map<std::string, std::shared_ptr<Activation>>& activation_registry()
{
    // Keys are the canonical names only, with "LeakyHardTanh" absent, so make_activation maps a
    // type through activation_type_name first.
    static const std::unordered_map<std::string, std::shared_ptr<Activation>> registry{
        {"Tanh", make_singleton_ptr(tanhSingleton)},
        {"Hardtanh", make_singleton_ptr(hardTanhSingleton)},
        {"Fasttanh", make_singleton_ptr(fastTanhSingleton)},
        {"ReLU", make_singleton_ptr(reluSingleton)},
        {"LeakyReLU", make_singleton_ptr(leakyReluSingleton)},
        {"Sigmoid", make_singleton_ptr(sigmoidSingleton)},
        {"SiLU", make_singleton_ptr(swishSingleton)},
        {"Hardswish", make_singleton_ptr(hardSwishSingleton)},
        {"LeakyHardtanh", make_singleton_ptr(leakyHardTanhSingleton)},
        {"PReLU", make_singleton_ptr(preluSingleton())},
        {"Softsign", make_singleton_ptr(softsignSingleton)}};
    return registry;
}

std::shared_ptr<Activation> make_activation(const ActivationConfig& config)
{
    switch (config.type)
    {
    case ActivationType::LeakyReLU:
        // Without a slope, LeakyReLU falls through to the shared instance, whose slope is 0.01.
        if (config.negative_slope)
            return std::make_shared<ActivationLeakyReLU>(*config.negative_slope);
        break;
    case ActivationType::PReLU:
        // PReLU is always built fresh, from a list of slopes if given, else from one slope that
        // defaults to 0.01. The registry's PReLU is never returned here.
        if (config.negative_slopes)
            return std::make_shared<ActivationPReLU>(*config.negative_slopes);
        return std::make_shared<ActivationPReLU>(
            std::vector<float>{config.negative_slope.value_or(0.01f)});
    case ActivationType::LeakyHardtanh:
        // Always a fresh object, with each missing bound or slope given its default.
        return std::make_shared<ActivationLeakyHardTanh>(config.min_val.value_or(-1.0f),
                                                         config.max_val.value_or(1.0f),
                                                         config.min_slope.value_or(0.01f),
                                                         config.max_slope.value_or(0.01f));
    default:
        break;
    }
    // Without parameters of its own: the shared singleton of its name.
    const char* name = activation_type_name(config.type);
    // A type value outside the enumeration has no name and yields nullptr rather than throwing.
    return name != nullptr ? activation_registry().at(name) : nullptr;
}

std::shared_ptr<Activation> make_activation(const ActivationConfig& config, int channels)
{
    auto activation = make_activation(config);
    // Only a PReLU has CheckChannels called with the channel count; every other activation is
    // returned unchanged.
    if (auto* prelu = dynamic_cast<ActivationPReLU*>(activation.get()))
        prelu->CheckChannels(channels);
    return activation;
}
} // namespace neural::activations
