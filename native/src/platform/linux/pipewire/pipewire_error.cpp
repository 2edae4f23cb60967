/*
 * Builds the text of a PipeWire error.
 */
#include "platform/linux/pipewire/pipewire_error.h"

#include <cstdlib>
#include <cstring>

namespace wendrel::pipewire {

std::string error_text(int error_number, const std::string& message) {
  // std::abs accepts negative and positive numbers alike: -5 and 5 both end in " (5)".
  const int number = std::abs(error_number);
  std::string text = "PipeWire returned an error: ";
  text += message.empty() ? std::string(std::strerror(number)) : message;
  text += " (" + std::to_string(number) + ')';
  return text;
}

}  // namespace wendrel::pipewire
