#include "lib/bridge_message.h"

#include <charconv>

#include "commands/json_reader.h"
#include "text/base64.h"

namespace wendrel::shell {

namespace {

using nlohmann::json;

// Ids travel as JavaScript numbers: integers beyond 2^53 are not exact there.
constexpr std::uint64_t kMaxExactId = (std::uint64_t{1} << 53) - 1;

std::optional<std::uint64_t> exact_id(const json& value) {
  if (!value.is_number_unsigned()) {
    return std::nullopt;
  }
  auto id = value.get<std::uint64_t>();
  if (id > kMaxExactId) {
    return std::nullopt;
  }
  return id;
}

BridgeCall unreadable_call(std::uint64_t id, std::string reason) {
  return BridgeCall{id, {}, {}, json::object(), std::move(reason)};
}

// Skips the string that starts at the quotation mark at `at` without decoding it; npos when it
// does not end.
std::size_t skip_string(std::string_view text, std::size_t at) {
  for (++at; at < text.size(); ++at) {
    if (text[at] == '\\') {
      ++at;
    } else if (text[at] == '"') {
      return at + 1;
    }
  }
  return std::string_view::npos;
}

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() &&
         (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
    ++at;
  }
  return at;
}

// Skips one member value at `at`, of any content, up to the comma or brace that ends it.
std::size_t skip_value(std::string_view text, std::size_t at) {
  std::size_t depth = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"') {
      at = skip_string(text, at);
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) {
        return at;
      }
      --depth;
    } else if (c == ',' && depth == 0) {
      return at;
    }
    ++at;
  }
  return std::string_view::npos;
}

// The id of a message that does not read as JSON, found by its shape alone: the integer member
// "id" of the top-level object. Strings and other values are skipped without being read, so that
// what makes the message unreadable does not hide the id of the call to answer.
std::optional<std::uint64_t> id_by_shape(std::string_view text) {
  std::size_t at = skip_space(text, 0);
  if (at >= text.size() || text[at] != '{') {
    return std::nullopt;
  }
  ++at;
  while (true) {
    at = skip_space(text, at);
    if (at >= text.size() || text[at] != '"') {
      return std::nullopt;
    }
    const std::size_t key_end = skip_string(text, at);
    if (key_end == std::string_view::npos) {
      return std::nullopt;
    }
    const bool is_id = text.substr(at, key_end - at) == "\"id\"";
    at = skip_space(text, key_end);
    if (at >= text.size() || text[at] != ':') {
      return std::nullopt;
    }
    at = skip_space(text, at + 1);
    if (is_id) {
      std::uint64_t id = 0;
      const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), id);
      const std::size_t after = skip_space(text, static_cast<std::size_t>(end - text.data()));
      if (error != std::errc{} || id > kMaxExactId || after >= text.size() ||
          (text[after] != ',' && text[after] != '}')) {
        return std::nullopt;
      }
      return id;
    }
    at = skip_value(text, at);
    if (at >= text.size() || text[at] != ',') {
      return std::nullopt;
    }
    ++at;
  }
}

}  // namespace

std::optional<BridgeCall> parse_bridge_call(std::string_view text) {
  Result<json> read = commands::read_json_text(text);
  if (!read) {
    if (auto id = id_by_shape(text)) {
      return unreadable_call(*id, "unreadable message: " + read.error());
    }
    return std::nullopt;
  }
  json& message = *read;
  if (!message.is_object()) {
    return std::nullopt;
  }
  auto id = message.find("id");
  std::optional<std::uint64_t> exact = id == message.end() ? std::nullopt : exact_id(*id);
  // A second "id" member, which the reading keeps in place of the first: the call is answered
  // under the first, where the page writes it.
  const std::optional<std::uint64_t> first = id_by_shape(text);
  if (first && first != exact) {
    return unreadable_call(*first, "the message holds more than one id");
  }
  if (!exact) {
    return std::nullopt;
  }
  auto command = message.find("cmd");
  if (command == message.end() || !command->is_string()) {
    return unreadable_call(*exact, "the message names no command");
  }
  BridgeCall call{*exact, command->get<std::string>(), {}, json::object(), std::nullopt};
  if (auto key = message.find("key"); key != message.end() && key->is_string()) {
    call.key = key->get<std::string>();
  }
  if (auto bytes = message.find("bytes"); bytes != message.end() && bytes->is_string()) {
    auto decoded = decode_base64(bytes->get_ref<const std::string&>());
    if (!decoded) {
      return unreadable_call(*exact, "the bytes of the call are not base64");
    }
    call.payload = commands::RawPayload{std::move(*decoded)};
  } else if (auto payload = message.find("payload"); payload != message.end()) {
    call.payload = std::move(*payload);
  }
  return call;
}

namespace {

// `__WENDREL_ANSWER__(<one JSON array>)` and nothing else. JavaScriptCore runs a script of this
// shape without compiling it: it reads the array as JSON and calls the function, where any other
// script would be parsed and compiled anew for each answer. (With the developer tools on, it
// compiles this one too.)
std::string answer_script(std::string_view kind, std::uint64_t id, std::string_view flag,
                          std::string_view json_text) {
  std::string script;
  script.reserve(kAnswerFunction.size() + kind.size() + flag.size() + json_text.size() + 32);
  script += kAnswerFunction;
  script += "([\"";
  script += kind;
  script += "\",";
  script += std::to_string(id);
  script += ",";
  script += flag;
  script += json_text;
  script += "])";
  return script;
}

}  // namespace

std::string resolve_script(std::uint64_t id, bool ok, std::string_view json_text) {
  return answer_script("resolve", id, ok ? "true," : "false,", json_text);
}

std::string callback_script(std::uint64_t callback_id, std::string_view json_text) {
  return answer_script("callback", callback_id, "", json_text);
}

std::string invoke_key_script(std::string_view key) {
  return "Object.defineProperty(window,'__WENDREL_INVOKE_KEY__',{value:" +
         json(std::string(key)).dump() + ",writable:false,configurable:false});";
}

std::string answer_function_script() {
  return "Object.defineProperty(window,'" + std::string(kAnswerFunction) +
         "',{value:Object.freeze(function(answer){"
         "const bridge=window.__WENDREL_BRIDGE__;"
         "if(answer[0]==='resolve')bridge?.resolve(answer[1],answer[2],answer[3]);"
         "else bridge?.callback(answer[1],answer[2]);"
         "}),writable:false,configurable:false});";
}

std::optional<std::uint64_t> channel_callback_id(const json& argument) {
  if (!argument.is_string()) {
    return std::nullopt;
  }
  std::string_view text = argument.get_ref<const std::string&>();
  if (!text.starts_with(kChannelPrefix)) {
    return std::nullopt;
  }
  text.remove_prefix(kChannelPrefix.size());
  std::uint64_t id = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty() ||
      id > kMaxExactId) {
    return std::nullopt;
  }
  return id;
}

}  // namespace wendrel::shell
