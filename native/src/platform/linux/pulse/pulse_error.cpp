/*
 * Formats a libpulse error code as AudioError text, adding pa_strerror's message only when it is
 * non-empty and always ending with the decimal code.
 */
#include "platform/linux/pulse/pulse_error.h"

#include <pulse/error.h>

namespace wendrel::pulse {

std::string error_text(int code) {
  const char* message = pa_strerror(code);
  std::string text = "PulseAudio returned an error: ";
  if (message != nullptr && *message != '\0') {
    text += message;
    text += ' ';
  }
  text += '(' + std::to_string(code) + ')';
  return text;
}

platform::AudioError error(int code) {
  return platform::AudioError{error_text(code)};
}

}  // namespace wendrel::pulse
