#pragma once

#include <nlohmann/json.hpp>

namespace zorvek
{
/** Writes out the short forms of a WaveNet document's layer arrays so the factory can take the A2
    fast path: a missing "bottleneck" becomes a copy of "channels", a missing "layer1x1" becomes
    {"active": true, "groups": 1}, and an "activation" of "LeakyReLU" becomes one
    {"type": "LeakyReLU", "negative_slope": 0.01} per dilation. Only layer arrays with "channels"
   and "dilations" are completed; keys already present are never changed. [message thread] */
void completeLayerArrays(nlohmann::json& document);
} // namespace zorvek
