#pragma once

// The wire form of the page bridge, as src/bridge/transport.ts describes it: what the page posts
// and the script through which the native side answers it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_call.h"

namespace wendrel::shell {

inline constexpr std::string_view kBridgeHandlerName = "wendrel";
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
// The function through which every answer reaches the page; defined before the page's scripts
// run, it hands the answer on to the page's global `__WENDREL_BRIDGE__`.
inline constexpr std::string_view kAnswerFunction = "__WENDREL_ANSWER__";

struct BridgeCall {
  std::uint64_t id = 0;
  std::string command;
  std::string key;
  commands::CommandPayload payload;
  // Set when the message holds an id to answer but cannot be read as a call (not JSON, a lone
  // surrogate, a number beyond a double, no command name, bytes that are not base64): why.
  // The other fields are then empty.
  std::optional<std::string> unreadable;
};

// Nullopt for a text that is not a call: it has no id to answer, so it is dropped.
std::optional<BridgeCall> parse_bridge_call(std::string_view text);

// Script that settles call `id`. `json_text` must be valid JSON; for a rejection a JSON string.
std::string resolve_script(std::uint64_t id, bool ok, std::string_view json_text);
// Script that hands `json_text` to the page's callback `callback_id`.
std::string callback_script(std::uint64_t callback_id, std::string_view json_text);
// Script that defines the invoke key before the page's scripts run.
std::string invoke_key_script(std::string_view key);
// Script that defines the answer function before the page's scripts run.
std::string answer_function_script();

// The callback id of a channel argument ("__CHANNEL__:<id>"), or nullopt when it is none.
std::optional<std::uint64_t> channel_callback_id(const nlohmann::json& argument);

}  // namespace wendrel::shell
