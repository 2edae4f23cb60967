#include "platform/linux/pipewire/default_sink_metadata.h"

#include <spa/utils/json.h>

#include <cstring>

namespace wendrel::pipewire {

std::optional<std::string> sink_name_of_default(const char* json) {
  spa_json document;
  spa_json object;
  spa_json_init(&document, json, std::strlen(json));
  if (spa_json_enter_object(&document, &object) <= 0) {
    return std::nullopt;
  }
  std::string buffer(std::strlen(json) + 1, '\0');
  const int room = static_cast<int>(buffer.size());
  while (spa_json_get_string(&object, buffer.data(), room) > 0) {
    const bool is_name = std::strcmp(buffer.c_str(), "name") == 0;
    const char* value = nullptr;
    const int length = spa_json_next(&object, &value);
    if (length <= 0) {
      return std::nullopt;
    }
    if (is_name) {
      if (!spa_json_is_string(value, length) ||
          spa_json_parse_stringn(value, length, buffer.data(), room) <= 0) {
        return std::nullopt;
      }
      return std::string(buffer.c_str());
    }
  }
  return std::nullopt;
}

}  // namespace wendrel::pipewire
