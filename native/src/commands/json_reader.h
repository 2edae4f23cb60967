#pragma once

// Reads the JSON text that the page sends. Besides the strict grammar (UTF-8 only, no lone
// surrogate escapes, no number beyond the range of a double), it keeps what a parsed double or
// 64-bit integer would lose of a number and the commands need: a number written with a fraction
// or an exponent, or as an integer beyond 64 bits, is kept as it was written, so that an
// integer stays an integer whatever its size and a 32-bit float is rounded once, straight from
// the decimal.
//
// Such a number is a binary value of the document (which no JSON text gives otherwise);
// `written_number` finds it. Every other value is what nlohmann::json::parse would give.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace wendrel::commands {

// The document, or why the text is not one (a clear English text).
Result<nlohmann::json> read_json_text(std::string_view text);

// The text of a number that `read_json_text` kept as written, or nullopt for any other value.
std::optional<std::string_view> written_number(const nlohmann::json& value);
// A written number's text has no fraction and no exponent.
bool is_written_integer(std::string_view number);
// A written number's value as a double (finite: the reader refuses the others).
double written_number_as_double(std::string_view number);
// A written number's nearest 32-bit float; beyond the float range an infinity of its sign.
float written_number_as_float(std::string_view number);

}  // namespace wendrel::commands
