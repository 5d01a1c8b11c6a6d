/*
 * Decides whether a WaveNet JSON configuration has the one fixed shape that the A2 kernels
 * compute, and reports its channel count. matches_a2_shape checks the configuration from the top
 * down and returns false at the first member that differs. The anonymous helpers read single
 * members, filling in defaults for members that are absent. find_member lets optional members be
 * tested without throwing, even on values that are not objects. channels is written only after
 * every check passes, so a false result leaves the caller's value unchanged.
 */
#include "model_engine/wavenet/a2/A2Shape.h"

#include "model_engine/factory/JsonNumbers.h"
#include "model_engine/wavenet/FiLMSlots.h"
#include "model_engine/wavenet/WaveNetJsonReaders.h"

#include <cmath>
#include <string>
#include <string_view>

namespace neural::wavenet::a2_fast
{
namespace
{
using nlohmann::json;

// How the one layer array names an integer member that is out of range, as the general parser
// does.
std::string array_key(const char* key)
{
    // For example, array_key("channels") yields Layer array 0: "channels" with the key in double
    // quotes.
    return std::string("Layer array 0: \"") + key + "\"";
}

// Readers of one member with a default; value() raises the library's type errors for a value of
// the wrong type and for a container that is not an object.
int read_condition_size(const json& object)
{
    return json_member_to_int(object, "condition_size", 0, array_key("condition_size"));
}

int read_channels(const json& object)
{
    return json_member_to_int(object, "channels", 0, array_key("channels"));
}

std::string read_type(const json& object)
{
    return object.value("type", std::string());
}

float read_negative_slope(const json& object)
{
    return object.value("negative_slope", 0.0f);
}

int read_head_dilation(const json& object)
{
    return json_member_to_int(object, "head_dilation", 1, array_key("head.head_dilation"));
}

bool read_bias(const json& object)
{
    return object.value("bias", false);
}

// The member, or nullptr when the object lacks it (never throws).
const json* find_member(const json& object, const char* key)
{
    // Returning nullptr for a non-object lets every find_ helper be called on any layer element,
    // even an array or a number.
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const json* find_kernel_sizes(const json& layer)
{
    return find_member(layer, "kernel_sizes");
}
const json* find_activation(const json& layer)
{
    return find_member(layer, "activation");
}
const json* find_gating_mode(const json& layer)
{
    return find_member(layer, "gating_mode");
}
const json* find_gated(const json& layer)
{
    return find_member(layer, "gated");
}
const json* find_secondary_activation(const json& layer)
{
    return find_member(layer, "secondary_activation");
}
const json* find_head1x1(const json& layer)
{
    return find_member(layer, "head1x1");
}
const json* find_layer1x1(const json& layer)
{
    return find_member(layer, "layer1x1");
}
const json* find_head(const json& layer)
{
    return find_member(layer, "head");
}

bool absent_or_null(const json* member)
{
    return member == nullptr || member->is_null();
}

// An empty array counts as all "none". Any non-string element, or any other string, fails the
// check.
bool all_gating_modes_none(const json& value)
{
    if (!value.is_array())
        return false;
    for (const auto& element : value)
        if (!element.is_string() || element.get_ref<const std::string&>() != "none")
            return false;
    return true;
}

bool all_elements_null(const json& value)
{
    if (!value.is_array())
        return false;
    for (const auto& element : value)
        if (!element.is_null())
            return false;
    return true;
}

// An object without "active" counts as active, as the configuration parser reads it; only an
// absent, null or false entry, or one whose "active" is false, leaves the position inactive.
bool member_absent_or_inactive(const json& object, std::string_view key)
{
    // The key is copied into a std::string because a string_view need not be null-terminated, and
    // find_member takes a C string.
    const json* member = find_member(object, std::string(key).c_str());
    if (absent_or_null(member))
        return true;
    if (member->is_boolean())
        return !member->get<bool>();
    if (member->is_object())
        return !read_active(*member, true);
    // Any other type, such as a number or a string, counts as active, so the caller rejects the
    // layer.
    return false;
}

template <std::size_t N>
bool integers_equal(const json* value, const std::array<int, N>& expected)
{
    // Null, non-array and wrong-length values all fail the check.
    if (value == nullptr || !value->is_array() || value->size() != N)
        return false;
    for (std::size_t i = 0; i < N; ++i)
    {
        const json& element = (*value)[i];
        // The element must be stored as an integer, so 3.0 fails even when the expected value is
        // 3.
        if (!element.is_number_integer() || element.get<long long>() != expected[i])
            return false;
    }
    return true;
}

bool all_leaky_relu_001(const json* activation)
{
    // The list needs exactly one entry per layer.
    if (activation == nullptr || !activation->is_array()
        || activation->size() != static_cast<std::size_t>(A2_LAYER_COUNT))
        return false;
    for (const auto& element : *activation)
    {
        if (!element.is_object() || read_type(element) != "LeakyReLU")
            return false;
        // Single-precision comparison; a NaN slope fails it.
        if (!(std::fabs(read_negative_slope(element) - 0.01f) <= 1e-7f))
            return false;
    }
    return true;
}
} // namespace

bool matches_a2_shape(const json& config, int& channels)
{
    const json* layers = find_member(config, "layers");
    // Exactly one layer array is accepted.
    if (layers == nullptr || !layers->is_array() || layers->size() != 1)
        return false;
    if (!absent_or_null(find_member(config, "head")))
        return false;
    if (!absent_or_null(find_member(config, "condition_dsp")))
        return false;
    const json* head_scale = find_member(config, "head_scale");
    if (head_scale == nullptr || !head_scale->is_number())
        return false;
    // An absent in_channels defaults to 1 and passes.
    if (json_member_to_int(config, "in_channels", 1, "WaveNet config: \"in_channels\"") != 1)
        return false;

    const json& layer = (*layers)[0];
    if (json_member_to_int(layer, "input_size", 0, array_key("input_size")) != 1)
        return false;
    if (read_condition_size(layer) != 1)
        return false;
    const int layer_channels = read_channels(layer);
    // bottleneck defaults to 0, so a layer with 8 channels and no bottleneck member gives 0 != 8
    // and is rejected. Only 8 or 3 channels are accepted.
    if (json_member_to_int(layer, "bottleneck", 0, array_key("bottleneck")) != layer_channels
        || (layer_channels != 8 && layer_channels != 3))
        return false;
    if (!integers_equal(find_kernel_sizes(layer), A2_KERNEL_SIZES))
        return false;
    if (!integers_equal(find_member(layer, "dilations"), A2_DILATIONS))
        return false;
    if (!all_leaky_relu_001(find_activation(layer)))
        return false;

    const json* gating_mode = find_gating_mode(layer);
    // An absent or null gating_mode passes. Otherwise it must be an array of A2_LAYER_COUNT
    // strings that are all "none".
    if (!absent_or_null(gating_mode)
        && !(gating_mode->size() == static_cast<std::size_t>(A2_LAYER_COUNT)
             && all_gating_modes_none(*gating_mode)))
        return false;
    const json* gated = find_gated(layer);
    // Only a literal true rejects the layer. A gated value of any other type passes this check.
    if (gated != nullptr && gated->is_boolean() && gated->get<bool>())
        return false;
    const json* secondary = find_secondary_activation(layer);
    if (!absent_or_null(secondary)
        && !(secondary->is_array() && secondary->size() == static_cast<std::size_t>(A2_LAYER_COUNT)
             && all_elements_null(*secondary)))
        return false;

    const json* head1x1 = find_head1x1(layer);
    // The default passed here is false, so a head1x1 object without "active" is treated as
    // inactive. member_absent_or_inactive instead treats a missing "active" as active.
    if (head1x1 != nullptr && head1x1->is_object() && read_active(*head1x1, false))
        return false;
    const json* layer1x1 = find_layer1x1(layer);
    // Unlike head1x1, layer1x1 must be present, be an object, be explicitly active, and use a
    // single group.
    if (layer1x1 == nullptr || !layer1x1->is_object() || !read_active(*layer1x1, false)
        || read_groups(*layer1x1) != 1)
        return false;
    const json* head = find_head(layer);
    // An absent head_dilation defaults to 1 and passes. An absent bias reads as false, which
    // rejects the head.
    if (head == nullptr || !head->is_object()
        || json_member_to_int(*head, "out_channels", 0, array_key("head.out_channels")) != 1
        || json_member_to_int(*head, "kernel_size", 0, array_key("head.kernel_size"))
               != A2_HEAD_KERNEL_SIZE
        || read_head_dilation(*head) != 1 || !read_bias(*head))
        return false;

    // Every key listed in film_slots must be absent, null, false, or an object whose "active" is
    // false.
    for (const auto& slot : film_slots)
        if (!member_absent_or_inactive(layer, slot.key))
            return false;
    if (json_member_to_int(layer, "groups_input", 1, array_key("groups_input")) != 1
        || read_groups_input_mixin(layer) != 1)
        return false;
    if (!absent_or_null(find_member(layer, "slimmable")))
        return false;

    // This is the only write to channels.
    channels = layer_channels;
    return true;
}
} // namespace neural::wavenet::a2_fast
