#pragma once

// The native end of the page bridge. Every call must come from the top frame of a document of
// the embedded page's origin in the window the bridge serves and carry this run's invoke key, or
// it is refused. Every call with an id gets exactly one answer, also one that cannot be read;
// a sub-frame's call, which no answer could reach, is dropped. "plugin:" names
// go through the rights check first; the event, app and resources services are answered here,
// other services by the plugin handlers added with `add_plugin`; every other name goes to the
// program's command handler, and a name that it declines is "Command <name> not found".
//
// Adding a service's commands ("plugin:<service>|<command>"):
//     bridge.add_plugin("updater", [&](std::string_view command, const nlohmann::json& payload,
//                                      const ChannelOpener& open_channel) { ... });
// The handler runs on a task worker (it may block); it returns nullopt to decline a command,
// else the answer. `open_channel(argument)` turns a channel argument into a sender that posts
// one message to the page's channel from any thread. Handles that a service gives the page
// are released by "plugin:resources|close" through the closers added with
// `add_resource_closer`.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_call.h"
#include "commands/plugin_call.h"
#include "lib/desktop_platform.h"

namespace wendrel::shell {

using commands::ChannelOpener;
using commands::ChannelSender;
using commands::PluginAnswer;
using PluginHandler = std::function<std::optional<PluginAnswer>(
    std::string_view command, const nlohmann::json& payload, const ChannelOpener& open_channel)>;
using ResourceCloser = std::function<bool(std::uint32_t rid)>;

struct BridgeSettings {
  std::string invoke_key;
  // scheme "://" host of the embedded page.
  std::string page_origin;
  std::string window_label;
  std::string version;
  // The refusal text for a shell command that the rights do not grant to the window of the
  // embedded page, or nullopt when it is granted.
  std::function<std::optional<std::string>(std::string_view command, std::string_view window)>
      refuse_plugin_command;
  // The program's command handler: false declines the call and leaves it untouched.
  std::function<bool(commands::CommandCall&)> dispatch;
  // Runs a plugin call off the main thread.
  std::function<void(std::function<void()>)> spawn;
  // Runs script in the page's top frame; from any thread.
  std::function<void(std::string)> run_script;
};

inline constexpr std::string_view kWrongKeyText = "Call refused: invalid invoke key";

class PageBridge {
 public:
  explicit PageBridge(BridgeSettings settings);

  void add_plugin(std::string service, PluginHandler handler);
  void add_resource_closer(ResourceCloser closer);

  // One message posted by the page of window `window_label`. Main thread.
  void receive(const PageMessage& message, std::string_view window_label);
  // A new document started loading: its listeners and pending calls are not the old page's.
  void page_loading();
  // Sends `event` with a null payload to every listener subscribed now. Main thread. A name
  // other than letters, digits, "-", "/", ":" and "_" is not sent.
  void emit(std::string_view event);

  std::size_t listener_count() const;

 private:
  struct Listener {
    std::string event;
    std::uint64_t callback_id = 0;
  };

  commands::CommandResponder responder_for(std::uint64_t call_id);
  void answer_now(std::uint64_t call_id, bool ok, const nlohmann::json& value);
  bool run_service(std::uint64_t call_id, std::string_view service, std::string_view command,
                   const commands::CommandPayload& payload);
  nlohmann::json listen(const nlohmann::json& payload, std::string& error);
  ChannelOpener channel_opener();

  BridgeSettings settings_;
  std::map<std::string, PluginHandler, std::less<>> plugins_;
  std::vector<ResourceCloser> resource_closers_;
  mutable std::mutex listeners_lock_;
  std::map<std::uint64_t, Listener> listeners_;
  std::uint64_t last_event_id_ = 0;
  // Answers and channel messages meant for an earlier document are dropped.
  std::shared_ptr<std::atomic<std::uint64_t>> document_ =
      std::make_shared<std::atomic<std::uint64_t>>(0);
};

bool is_valid_event_name(std::string_view name);

}  // namespace wendrel::shell
