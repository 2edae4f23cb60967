#pragma once

// The default sink as PipeWire's default metadata gives it.

#include <optional>
#include <string>

namespace wendrel::pipewire {

// The sink name of a `default.audio.sink` value, a JSON object {"name": "<sink name>"}; none when
// it does not hold one.
std::optional<std::string> sink_name_of_default(const char* json);

}  // namespace wendrel::pipewire
