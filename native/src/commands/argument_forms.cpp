#include "commands/argument_forms.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string_view>

#include "commands/json_reader.h"
#include "commands/json_text.h"

namespace wendrel::commands {

namespace {

using nlohmann::json;

constexpr std::size_t kSelectionsReservedAtMost = 32768;

Unexpected<std::string> invalid_type(const json& value, std::string_view expected) {
  return fail("invalid type: " + describe_json_value(value) + ", expected " +
              std::string(expected));
}

// A string as a reason quotes it: in double quotation marks, with quotation marks, backslashes
// and the control characters (U+0000 to U+001F, U+007F to U+009F) escaped.
std::string reason_quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    unsigned code = static_cast<unsigned char>(c);
    // U+0080 to U+009F are two bytes in UTF-8: 0xC2 and 0x80 to 0x9F.
    bool upper_control = false;
    if (code == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        code = next;
        upper_control = true;
        ++i;
      }
    }
    switch (code) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\0':
        out.append("\\0");
        break;
      default:
        if (code < 0x20 || code == 0x7F || upper_control) {
          out.append("\\u{");
          if (code >= 0x10) {
            out.push_back(kHex[code >> 4]);
          }
          out.push_back(kHex[code & 0xF]);
          out.push_back('}');
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

// A finite double as the nearest float, rounding to nearest even; beyond the float range it
// becomes an infinity of its sign, as IEEE rounding does (a plain cast would be undefined).
float nearest_float(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // Halfway between the largest float and the next power of two: from here on, infinity.
  constexpr double kOverflowFrom = kMax + 0x1p103;
  if (std::isfinite(value) && std::fabs(value) > kMax) {
    if (std::fabs(value) < kOverflowFrom) {
      return value > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
    }
    return value > 0 ? std::numeric_limits<float>::infinity()
                     : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(value);
}

Result<OutputSelection> read_selection_object(const json& object) {
  OutputSelection selection;
  bool has_id = false;
  for (const auto& [key, member] : object.items()) {
    if (key == "id") {
      Result<std::string> id = read_string(member);
      if (!id) {
        return fail(id.error());
      }
      selection.id = std::move(*id);
      has_id = true;
    } else if (key == "volume") {
      Result<float> volume = read_f32(member);
      if (!volume) {
        return fail(volume.error());
      }
      selection.volume = *volume;
    } else if (key == "delayMs") {
      Result<std::uint32_t> delay = read_u32(member);
      if (!delay) {
        return fail(delay.error());
      }
      selection.delay_ms = *delay;
    }
  }
  if (!has_id) {
    return fail("missing field `id`");
  }
  return selection;
}

Result<OutputSelection> read_selection_array(const json& array) {
  if (array.empty()) {
    return fail("invalid length 0, expected struct OutputSelection with 3 elements");
  }
  OutputSelection selection;
  Result<std::string> id = read_string(array[0]);
  if (!id) {
    return fail(id.error());
  }
  selection.id = std::move(*id);
  if (array.size() > 1) {
    Result<float> volume = read_f32(array[1]);
    if (!volume) {
      return fail(volume.error());
    }
    selection.volume = *volume;
  }
  if (array.size() > 2) {
    Result<std::uint32_t> delay = read_u32(array[2]);
    if (!delay) {
      return fail(delay.error());
    }
    selection.delay_ms = *delay;
  }
  if (array.size() > 3) {
    return fail("invalid length " + std::to_string(array.size()) +
                ", expected fewer elements in array");
  }
  return selection;
}

}  // namespace

std::string describe_json_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + plain_decimal(value.get<double>()) + "`";
    case json::value_t::string:
      return "string " + reason_quoted(value.get_ref<const std::string&>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      if (const auto number = written_number(value)) {
        return is_written_integer(*number)
                   ? "integer `" + std::string(*number) + "`"
                   : "floating point `" + plain_decimal(written_number_as_double(*number)) + "`";
      }
      break;
    case json::value_t::discarded:
      break;
  }
  return "bytes";
}

Result<std::uint32_t> read_u32(const json& value) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > kMax) {
      return fail("invalid value: " + describe_json_value(value) + ", expected u32");
    }
    return static_cast<std::uint32_t>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < 0 || static_cast<std::uint64_t>(number) > kMax) {
      return fail("invalid value: " + describe_json_value(value) + ", expected u32");
    }
    return static_cast<std::uint32_t>(number);
  }
  // An integer written beyond 64 bits is out of range whatever its size.
  if (const auto number = written_number(value); number && is_written_integer(*number)) {
    return fail("invalid value: " + describe_json_value(value) + ", expected u32");
  }
  return invalid_type(value, "u32");
}

Result<float> read_f32(const json& value) {
  if (value.is_number_unsigned()) {
    return static_cast<float>(value.get<std::uint64_t>());
  }
  if (value.is_number_integer()) {
    return static_cast<float>(value.get<std::int64_t>());
  }
  if (value.is_number_float()) {
    return nearest_float(value.get<double>());
  }
  if (const auto number = written_number(value)) {
    return written_number_as_float(*number);
  }
  return invalid_type(value, "f32");
}

Result<std::string> read_string(const json& value) {
  if (value.is_string()) {
    return value.get<std::string>();
  }
  return invalid_type(value, "a string");
}

Result<OutputSelection> read_output_selection(const json& value) {
  if (value.is_object()) {
    return read_selection_object(value);
  }
  if (value.is_array()) {
    return read_selection_array(value);
  }
  return invalid_type(value, "struct OutputSelection");
}

Result<std::vector<OutputSelection>> read_output_selections(const json& value) {
  if (!value.is_array()) {
    return invalid_type(value, "a sequence");
  }
  std::vector<OutputSelection> selections;
  selections.reserve(std::min(value.size(), kSelectionsReservedAtMost));
  for (const json& element : value) {
    Result<OutputSelection> selection = read_output_selection(element);
    if (!selection) {
      return fail(selection.error());
    }
    selections.push_back(std::move(*selection));
  }
  return selections;
}

}  // namespace wendrel::commands
