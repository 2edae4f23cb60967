#include "lib/page_bridge.h"

#include <atomic>

#include "lib/bridge_message.h"

namespace wendrel::shell {

namespace {

using nlohmann::json;

constexpr std::string_view kPluginPrefix = "plugin:";

std::string not_found(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

std::string compact(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool keys_equal(std::string_view given, std::string_view expected) {
  if (expected.empty()) {
    return false;
  }
  // Compares every byte whatever the first difference, so that timing tells nothing.
  unsigned char difference = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < given.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ expected[i % expected.size()]);
  }
  return difference == 0;
}

const json& object_payload(const commands::CommandPayload& payload) {
  static const json empty = json::object();
  const json* value = std::get_if<json>(&payload);
  return value && value->is_object() ? *value : empty;
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) {
    return false;
  }
  for (char c : name) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '/' || c == ':' || c == '_';
    if (!allowed) {
      return false;
    }
  }
  return true;
}

PageBridge::PageBridge(BridgeSettings settings) : settings_(std::move(settings)) {}

void PageBridge::add_plugin(std::string service, PluginHandler handler) {
  plugins_.insert_or_assign(std::move(service), std::move(handler));
}

void PageBridge::add_resource_closer(ResourceCloser closer) {
  resource_closers_.push_back(std::move(closer));
}

commands::CommandResponder PageBridge::responder_for(std::uint64_t call_id) {
  auto document = document_;
  std::uint64_t current = document->load();
  auto run_script = settings_.run_script;
  return commands::CommandResponder([=](commands::CommandAnswer answer) {
    if (document->load() != current) {
      return;
    }
    if (json::accept(answer.json)) {
      run_script(resolve_script(call_id, answer.ok, answer.json));
    } else {
      run_script(resolve_script(call_id, false, compact("The command gave an unreadable answer")));
    }
  });
}

void PageBridge::answer_now(std::uint64_t call_id, bool ok, const json& value) {
  settings_.run_script(resolve_script(call_id, ok, compact(value)));
}

void PageBridge::receive(const PageMessage& message, std::string_view window_label) {
  // Answers reach only the top frame's page, which did not make a sub-frame's call: it stays
  // unanswered and is never run.
  if (!message.from_top_frame) {
    return;
  }
  auto call = parse_bridge_call(message.text);
  if (!call) {
    return;
  }
  if (call->unreadable) {
    answer_now(call->id, false, "Call refused: " + *call->unreadable);
    return;
  }
  if (!keys_equal(call->key, settings_.invoke_key)) {
    answer_now(call->id, false, kWrongKeyText);
    return;
  }
  if (message.origin != settings_.page_origin) {
    answer_now(call->id, false,
               "Call refused: origin " + message.origin + " is not the embedded page");
    return;
  }
  if (window_label != settings_.window_label) {
    answer_now(call->id, false,
               "Call refused: window " + std::string(window_label) + " may not call the program");
    return;
  }
  std::string_view name = call->command;
  if (name.starts_with(kPluginPrefix)) {
    if (auto refusal = settings_.refuse_plugin_command(name, window_label)) {
      answer_now(call->id, false, *refusal);
      return;
    }
    std::string_view full = name.substr(kPluginPrefix.size());
    std::size_t bar = full.find('|');
    bool ran = bar != std::string_view::npos &&
               run_service(call->id, full.substr(0, bar), full.substr(bar + 1), call->payload);
    if (!ran) {
      answer_now(call->id, false, not_found(name));
    }
    return;
  }
  std::string command = call->command;
  commands::CommandCall command_call{command, std::move(call->payload), std::string(window_label),
                                     responder_for(call->id)};
  if (!settings_.dispatch(command_call)) {
    answer_now(call->id, false, not_found(command));
  }
}

bool PageBridge::run_service(std::uint64_t call_id, std::string_view service,
                             std::string_view command, const commands::CommandPayload& payload) {
  const json& args = object_payload(payload);
  if (service == "event") {
    if (command == "listen") {
      std::string error;
      json event_id = listen(args, error);
      if (error.empty()) {
        answer_now(call_id, true, event_id);
      } else {
        answer_now(call_id, false, error);
      }
      return true;
    }
    if (command == "unlisten") {
      auto event_id = args.find("eventId");
      if (event_id == args.end() || !event_id->is_number_unsigned()) {
        answer_now(call_id, false,
                   invalid_args("eventId", "unlisten", "expected the id that listen gave"));
        return true;
      }
      std::lock_guard lock(listeners_lock_);
      listeners_.erase(event_id->get<std::uint64_t>());
      answer_now(call_id, true, nullptr);
      return true;
    }
    return false;
  }
  if (service == "app" && command == "version") {
    answer_now(call_id, true, settings_.version);
    return true;
  }
  if (service == "resources" && command == "close") {
    auto rid = args.find("rid");
    if (rid == args.end() || !rid->is_number_unsigned() || rid->get<std::uint64_t>() > UINT32_MAX) {
      answer_now(call_id, false, invalid_args("rid", "close", "expected a resource id"));
      return true;
    }
    auto id = static_cast<std::uint32_t>(rid->get<std::uint64_t>());
    for (const auto& close : resource_closers_) {
      if (close(id)) {
        answer_now(call_id, true, nullptr);
        return true;
      }
    }
    answer_now(call_id, false, "Resource " + std::to_string(id) + " not found");
    return true;
  }
  auto plugin = plugins_.find(service);
  if (plugin == plugins_.end()) {
    return false;
  }
  auto handler = plugin->second;
  auto responder = std::make_shared<commands::CommandResponder>(responder_for(call_id));
  std::string full_name = "plugin:" + std::string(service) + "|" + std::string(command);
  settings_.spawn([handler, responder, full_name, command = std::string(command), args,
                   open_channel = channel_opener()] {
    auto answer = handler(command, args, open_channel);
    if (!answer) {
      responder->reject(not_found(full_name));
    } else if (answer->ok) {
      responder->resolve(compact(answer->value));
    } else {
      responder->reject(answer->error);
    }
  });
  return true;
}

json PageBridge::listen(const json& args, std::string& error) {
  auto event = args.find("event");
  if (event == args.end() || !event->is_string() ||
      !is_valid_event_name(event->get_ref<const std::string&>())) {
    error = invalid_args("event", "listen",
                         "an event name holds only letters, digits, '-', '/', ':' and '_'");
    return nullptr;
  }
  auto handler = args.find("handler");
  if (handler == args.end() || !handler->is_number_unsigned()) {
    error = invalid_args("handler", "listen", "expected a callback id");
    return nullptr;
  }
  std::lock_guard lock(listeners_lock_);
  std::uint64_t id = ++last_event_id_;
  listeners_.emplace(id, Listener{event->get<std::string>(), handler->get<std::uint64_t>()});
  return id;
}

ChannelOpener PageBridge::channel_opener() {
  auto document = document_;
  std::uint64_t current = document->load();
  auto run_script = settings_.run_script;
  return [=](const json& argument) -> std::optional<ChannelSender> {
    auto callback_id = channel_callback_id(argument);
    if (!callback_id) {
      return std::nullopt;
    }
    return ChannelSender([=, id = *callback_id](const json& message) {
      if (document->load() == current) {
        run_script(callback_script(id, compact(message)));
      }
    });
  };
}

void PageBridge::page_loading() {
  document_->fetch_add(1);
  std::lock_guard lock(listeners_lock_);
  listeners_.clear();
}

void PageBridge::emit(std::string_view event) {
  if (!is_valid_event_name(event)) {
    return;
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> targets;
  {
    std::lock_guard lock(listeners_lock_);
    for (const auto& [event_id, listener] : listeners_) {
      if (listener.event == event) {
        targets.emplace_back(event_id, listener.callback_id);
      }
    }
  }
  for (const auto& [event_id, callback_id] : targets) {
    json message = {{"event", std::string(event)}, {"id", event_id}, {"payload", nullptr}};
    settings_.run_script(callback_script(callback_id, compact(message)));
  }
}

std::size_t PageBridge::listener_count() const {
  std::lock_guard lock(listeners_lock_);
  return listeners_.size();
}

}  // namespace wendrel::shell
