#pragma once

// The audio layer's text for a PulseAudio error code:
// "PulseAudio returned an error: " + the server's message + " (" + code in decimal + ")".

#include <string>

#include "platform/audio_error.h"

namespace wendrel::pulse {

std::string error_text(int code);
platform::AudioError error(int code);
inline Unexpected<platform::AudioError> failure(int code) {
  return {error(code)};
}

}  // namespace wendrel::pulse
