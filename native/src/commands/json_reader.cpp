#include "commands/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>

#include "listing/utf8_text.h"

namespace wendrel::commands {

namespace {

using nlohmann::json;

// The subtype that marks a binary value as a number kept as written.
constexpr std::uint64_t kWrittenNumberSubtype = 0x6E;
// Deeper documents are refused, so that reading one never exhausts the stack.
constexpr int kMaxDepth = 512;
// A refused number is quoted in the reason up to this many characters.
constexpr std::size_t kQuotedNumberAtMost = 40;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// Whether a number of the JSON grammar that does not fit a double lies beyond it (true) or
// below its smallest step (false): the sign of the decimal exponent of its first non-zero digit.
bool is_large(std::string_view number) {
  std::size_t at = number.front() == '-' ? 1 : 0;
  long long magnitude = 0;
  bool found = false;
  for (; at < number.size() && is_digit(number[at]); ++at) {
    if (found) {
      ++magnitude;
    } else if (number[at] != '0') {
      found = true;
    }
  }
  if (at < number.size() && number[at] == '.') {
    for (++at; at < number.size() && is_digit(number[at]); ++at) {
      if (!found) {
        --magnitude;
        found = number[at] != '0';
      }
    }
  }
  if (at < number.size() && (number[at] == 'e' || number[at] == 'E')) {
    ++at;
    const bool negative = number[at] == '-';
    at += number[at] == '-' || number[at] == '+' ? 1 : 0;
    long long exponent = 0;
    for (; at < number.size(); ++at) {
      exponent = std::min(exponent * 10 + (number[at] - '0'), 1'000'000'000'000LL);
    }
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude >= 0;
}

template <class Float>
std::optional<Float> parse_float(std::string_view number) {
  Float value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error == std::errc{} && end == number.data() + number.size()) {
    return value;
  }
  return std::nullopt;
}

// The nearest Float of a number of the JSON grammar; beyond the range an infinity of its sign,
// below the smallest step a zero of its sign.
template <class Float>
Float nearest(std::string_view number) {
  if (std::optional<Float> value = parse_float<Float>(number)) {
    return *value;
  }
  const Float limit = is_large(number) ? std::numeric_limits<Float>::infinity() : Float{0};
  return number.front() == '-' ? -limit : limit;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Result<json> document() {
    if (!listing::is_well_formed_utf8(text_)) {
      return fail("the text is not valid UTF-8");
    }
    skip_space();
    json value = read_value(0);
    if (!reason_.empty()) {
      return fail(reason_);
    }
    skip_space();
    if (at_ != text_.size()) {
      return fail(unexpected());
    }
    return value;
  }

 private:
  json read_value(int depth) {
    if (depth > kMaxDepth) {
      return refuse("it nests deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    if (at_ == text_.size()) {
      return refuse(unexpected());
    }
    switch (text_[at_]) {
      case '{':
        return read_object(depth);
      case '[':
        return read_array(depth);
      case '"': {
        std::string text;
        return read_string(text) ? json(std::move(text)) : json();
      }
      case 't':
        return read_word("true", json(true));
      case 'f':
        return read_word("false", json(false));
      case 'n':
        return read_word("null", json(nullptr));
      default:
        return read_number();
    }
  }

  json read_object(int depth) {
    ++at_;
    json object = json::object();
    skip_space();
    if (consume('}')) {
      return object;
    }
    while (true) {
      std::string key;
      if (at_ == text_.size() || text_[at_] != '"') {
        return refuse(unexpected());
      }
      if (!read_string(key)) {
        return {};
      }
      skip_space();
      if (!consume(':')) {
        return refuse(unexpected());
      }
      skip_space();
      json member = read_value(depth + 1);
      if (!reason_.empty()) {
        return {};
      }
      object[std::move(key)] = std::move(member);
      skip_space();
      if (consume('}')) {
        return object;
      }
      if (!consume(',')) {
        return refuse(unexpected());
      }
      skip_space();
    }
  }

  json read_array(int depth) {
    ++at_;
    json array = json::array();
    skip_space();
    if (consume(']')) {
      return array;
    }
    while (true) {
      json element = read_value(depth + 1);
      if (!reason_.empty()) {
        return {};
      }
      array.push_back(std::move(element));
      skip_space();
      if (consume(']')) {
        return array;
      }
      if (!consume(',')) {
        return refuse(unexpected());
      }
      skip_space();
    }
  }

  // Reads the string that starts at the quotation mark under the cursor into `out`.
  bool read_string(std::string& out) {
    ++at_;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        ++at_;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) {
        refuse(unexpected());
        return false;
      }
      if (c != '\\') {
        out.push_back(c);
        ++at_;
        continue;
      }
      if (!read_escape(out)) {
        return false;
      }
    }
    refuse(unexpected());
    return false;
  }

  bool read_escape(std::string& out) {
    const std::size_t start = at_;
    if (++at_ == text_.size()) {
      refuse(unexpected());
      return false;
    }
    const char kind = text_[at_++];
    switch (kind) {
      case '"':
      case '\\':
      case '/':
        out.push_back(kind);
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        break;
      default:
        at_ = start;
        refuse(unexpected());
        return false;
    }
    std::optional<std::uint32_t> unit = read_hex4();
    if (!unit) {
      return false;
    }
    std::uint32_t code_point = *unit;
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      std::optional<std::uint32_t> low;
      if (text_.substr(at_, 2) == "\\u") {
        at_ += 2;
        low = read_hex4();
        if (!low) {
          return false;
        }
      }
      if (!low || *low < 0xDC00 || *low > 0xDFFF) {
        refuse_lone_surrogate(start);
        return false;
      }
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
    } else if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
      refuse_lone_surrogate(start);
      return false;
    }
    append_utf8(out, code_point);
    return true;
  }

  std::optional<std::uint32_t> read_hex4() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = at_ < text_.size() ? hex_value(text_[at_]) : -1;
      if (digit < 0) {
        refuse(unexpected());
        return std::nullopt;
      }
      value = value * 16 + static_cast<std::uint32_t>(digit);
      ++at_;
    }
    return value;
  }

  void refuse_lone_surrogate(std::size_t escape) {
    refuse("the escape " + std::string(text_.substr(escape, 6)) +
           " is half of a surrogate pair without the other half");
  }

  json read_number() {
    const std::size_t start = at_;
    consume('-');
    if (!consume('0') && !skip_digits()) {
      at_ = start;
      return refuse(unexpected());
    }
    bool integer = true;
    if (consume('.')) {
      integer = false;
      if (!skip_digits()) {
        return refuse(unexpected());
      }
    }
    if (consume('e') || consume('E')) {
      integer = false;
      if (!consume('+')) {
        consume('-');
      }
      if (!skip_digits()) {
        return refuse(unexpected());
      }
    }
    const std::string_view number = text_.substr(start, at_ - start);
    if (integer) {
      if (number.front() == '-') {
        std::int64_t value = 0;
        if (std::from_chars(number.data(), number.data() + number.size(), value).ec ==
            std::errc{}) {
          return value;
        }
      } else {
        std::uint64_t value = 0;
        if (std::from_chars(number.data(), number.data() + number.size(), value).ec ==
            std::errc{}) {
          return value;
        }
      }
    } else if (!parse_float<double>(number) && is_large(number)) {
      std::string quoted(number.substr(0, kQuotedNumberAtMost));
      if (quoted.size() < number.size()) {
        quoted += "…";
      }
      return refuse("the number " + quoted + " is beyond the range of a double");
    }
    return json::binary(std::vector<std::uint8_t>(number.begin(), number.end()),
                        kWrittenNumberSubtype);
  }

  json read_word(std::string_view word, json value) {
    if (text_.substr(at_, word.size()) != word) {
      return refuse(unexpected());
    }
    at_ += word.size();
    return value;
  }

  bool skip_digits() {
    const std::size_t start = at_;
    while (at_ < text_.size() && is_digit(text_[at_])) {
      ++at_;
    }
    return at_ > start;
  }

  bool consume(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  std::string unexpected() const {
    if (at_ >= text_.size()) {
      return "it is not JSON: the text ends too early";
    }
    return "it is not JSON: unexpected character at byte " + std::to_string(at_ + 1);
  }

  json refuse(std::string reason) {
    if (reason_.empty()) {
      reason_ = std::move(reason);
    }
    return {};
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string reason_;
};

}  // namespace

Result<json> read_json_text(std::string_view text) {
  return Reader(text).document();
}

std::optional<std::string_view> written_number(const json& value) {
  if (!value.is_binary()) {
    return std::nullopt;
  }
  const json::binary_t& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kWrittenNumberSubtype) {
    return std::nullopt;
  }
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool is_written_integer(std::string_view number) {
  return number.find_first_of(".eE") == std::string_view::npos;
}

double written_number_as_double(std::string_view number) {
  return nearest<double>(number);
}

float written_number_as_float(std::string_view number) {
  return nearest<float>(number);
}

}  // namespace wendrel::commands
