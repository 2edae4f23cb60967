#pragma once

// The audio layer's text for a PipeWire error:
// "PipeWire returned an error: " + the message + " (" + the error number in decimal + ")".
// PipeWire reports errors as negative error numbers; the text carries the positive one.

#include <string>

#include "platform/audio_error.h"

namespace wendrel::pipewire {

// `message` may be empty: the system's text for the error number stands in for it.
std::string error_text(int error_number, const std::string& message = {});
inline platform::AudioError error(int error_number, const std::string& message = {}) {
  return platform::AudioError{error_text(error_number, message)};
}
inline Unexpected<platform::AudioError> failure(int error_number, const std::string& message = {}) {
  return {platform::AudioError{error_text(error_number, message)}};
}

}  // namespace wendrel::pipewire
