#pragma once

#include <array>
#include <cstddef>

namespace zorvek
{
/** The audio chain's two model slots. */
enum class ModelSlot : unsigned
{
    /** The effect path's. */
    primary,
    /** The buffered bypass's. */
    bufferedBypass
};

/** What a slot is built from and how its output is trimmed. */
struct ModelSlotDefinition
{
    ModelSlot slot;
    /** Name of the embedded model the slot is built from. */
    const char* modelName;
    /** Fixed trim added to the slot's output gain, in dB. */
    float outputTrimDb;
};

/** Both slots, in the order of ModelSlot. */
inline constexpr std::array<ModelSlotDefinition, 2> modelSlotTable{{
    {ModelSlot::primary, "Primary", 5.87f},
    {ModelSlot::bufferedBypass, "BufferedBypass", 6.59f},
}};

/** The slot's place in modelSlotTable and in every per-slot array. */
constexpr std::size_t slotIndex(ModelSlot slot) noexcept
{
    return static_cast<std::size_t>(slot);
}

/** The slot's row of modelSlotTable. */
constexpr const ModelSlotDefinition& definitionOf(ModelSlot slot) noexcept
{
    return modelSlotTable[slotIndex(slot)];
}

static_assert(definitionOf(ModelSlot::primary).slot == ModelSlot::primary
              && definitionOf(ModelSlot::bufferedBypass).slot == ModelSlot::bufferedBypass);
} // namespace zorvek
