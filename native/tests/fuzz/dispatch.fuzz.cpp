// Every payload the page could send, to every command name: each call taken gets exactly one
// answer, always valid JSON, and a name of the nine is never declined. And every message the
// page could post to the bridge: each script it runs in the page is valid, and a message that
// starts as the page starts a call, {"id":N, ..., gets exactly one answer, for N.
//
// Input: the first byte picks the command name, the second the way in, the rest is the payload
// or message:
//   second byte 0 mod 4: to the dispatcher, the rest read as the page's JSON (unreadable text
//                        becomes a null payload)
//               1 mod 4: to the dispatcher, the rest as raw bytes
//               2 mod 4: to the bridge, the message
//                        {"id":N,"key":<the invoke key>,"cmd":<the name>, + the rest
//               3 mod 4: to the bridge, the rest as the whole message

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "../commands/fake_listing_audio.h"
#include "commands/dispatcher.h"
#include "commands/json_reader.h"
#include "lib/bridge_message.h"
#include "lib/page_bridge.h"
#include "platform/clock.h"
#include "platform/threads.h"

namespace {

using namespace wendrel;
using nlohmann::json;

constexpr std::string_view kNames[] = {
    "list_apps",         "list_output_devices", "start_engine",     "stop_engine",
    "get_engine_status", "set_output_volume",   "set_output_delay", "test_sync",
    "show_main_window",  "Start_engine",        "start_engine ",    "plugin:app|version",
};
constexpr std::size_t kTakenNames = 9;

class NoWindows final : public commands::ShellWindows {
 public:
  commands::ShellWindow* find_window(std::string_view) override { return nullptr; }
};

// A machine with sessions and processes to list and no output device, so that every start
// ends in one of the engine's refusals, without audio threads.
commands::CommandDispatcher& dispatcher() {
  static EngineState engine_state;
  static NoWindows windows;
  static commands::CommandDispatcher instance([] {
    testing::ListingScript script;
    script.default_id = "a";
    script.sessions = {{11, platform::SessionState::active}, {20, platform::SessionState::expired}};
    commands::CommandServices services;
    services.engine_state = &engine_state;
    services.engine_platform = {std::make_shared<testing::FakeListingAudio>(std::move(script)),
                                platform::make_system_clock(),
                                platform::make_system_thread_launcher()};
    services
        .processes = std::make_shared<testing::FakeProcesses>(std::vector<platform::ProcessEntry>{
        {10, 1, "chrome.exe"}, {11, 10, "chrome.exe"}, {20, 1, "Sp\xC3\xB6tify"}, {30, 1, "vlc"}});
    services.own_process_id = 99;
    services.windows = &windows;
    return services;
  }());
  return instance;
}

[[noreturn]] void fault(const char* what, std::string_view input) {
  std::fprintf(stderr, "dispatch fault: %s (%.*s)\n", what, static_cast<int>(input.size()),
               input.data());
  std::abort();
}

struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  bool valid_json = true;
};

constexpr std::string_view kInvokeKey = "0123456789abcdefghij";
constexpr std::string_view kOrigin = "wendrel://localhost";

// What the bridge ran in the page: answers to the call under watch, and whether every script was
// the page's answer function applied to a resolve or a callback array of valid JSON.
struct PageScripts {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t watched_id = 0;
  int watched_answers = 0;
  std::string invalid;
};

PageScripts& page_scripts() {
  static PageScripts scripts;
  return scripts;
}

// The array of "<answer function>(<JSON array>)", or null when the script is not of that shape.
json answer_of(std::string_view script) {
  const std::string head = std::string(shell::kAnswerFunction) + "(";
  if (!script.starts_with(head) || !script.ends_with(")")) {
    return nullptr;
  }
  script.remove_prefix(head.size());
  script.remove_suffix(1);
  json answer = json::parse(script, nullptr, false);
  return answer.is_array() ? answer : json(nullptr);
}

void record_script(const std::string& script) {
  PageScripts& scripts = page_scripts();
  const json answer = answer_of(script);
  const bool resolve = answer.size() == 4 && answer[0] == "resolve" &&
                       answer[1].is_number_unsigned() && answer[2].is_boolean();
  const bool callback =
      answer.size() == 3 && answer[0] == "callback" && answer[1].is_number_unsigned();
  std::lock_guard lock(scripts.mutex);
  if (resolve) {
    if (answer[1].get<std::uint64_t>() == scripts.watched_id) {
      ++scripts.watched_answers;
    }
  } else if (!callback && scripts.invalid.empty()) {
    scripts.invalid = script;
  }
  scripts.changed.notify_all();
}

shell::PageBridge& bridge() {
  static shell::PageBridge instance([] {
    shell::BridgeSettings settings;
    settings.invoke_key = kInvokeKey;
    settings.page_origin = kOrigin;
    settings.window_label = "main";
    settings.version = "0.1.0";
    settings.refuse_plugin_command = [](std::string_view command,
                                        std::string_view) -> std::optional<std::string> {
      for (std::string_view granted :
           {"plugin:event|", "plugin:app|version", "plugin:resources|close"}) {
        if (command.starts_with(granted)) {
          return std::nullopt;
        }
      }
      return "Command " + std::string(command) + " not allowed by ACL";
    };
    settings.dispatch = [](commands::CommandCall& call) {
      return dispatcher().dispatch_command(call);
    };
    settings.spawn = [](std::function<void()> task) { task(); };
    settings.run_script = record_script;
    return settings;
  }());
  return instance;
}

void post_to_bridge(std::string_view name, std::string_view rest, bool as_a_call) {
  PageScripts& scripts = page_scripts();
  // Ids that the fuzzer's own messages are unlikely to name, fresh for every input.
  static std::uint64_t next_id = std::uint64_t{1} << 52;
  std::string text;
  {
    std::lock_guard lock(scripts.mutex);
    scripts.watched_id = as_a_call ? ++next_id : 0;
    scripts.watched_answers = 0;
    if (as_a_call) {
      text = "{\"id\":" + std::to_string(scripts.watched_id) + ",\"key\":\"" +
             std::string(kInvokeKey) + "\",\"cmd\":\"" + std::string(name) + "\",";
    }
  }
  text.append(rest);
  // A new document for every input: no listener piles up, no late answer of an earlier input.
  bridge().page_loading();
  bridge().receive({text, std::string(kOrigin), true}, "main");

  std::unique_lock lock(scripts.mutex);
  if (as_a_call && !scripts.changed.wait_for(lock, std::chrono::seconds(10),
                                             [&] { return scripts.watched_answers > 0; })) {
    fault("a call got no answer within 10 s", text);
  }
  if (as_a_call && scripts.watched_answers != 1) {
    fault("a call was answered more than once", text);
  }
  if (!scripts.invalid.empty()) {
    fault("the bridge ran a script that is not an answer or callback with valid JSON",
          scripts.invalid);
  }
}

void call_dispatcher(std::string_view name, bool known, bool raw, std::string_view rest) {
  commands::CommandPayload payload = commands::RawPayload{{rest.begin(), rest.end()}};
  if (!raw) {
    Result<json> read = commands::read_json_text(rest);
    payload = read ? std::move(*read) : json();
  }

  auto answers = std::make_shared<Answers>();
  commands::CommandCall call{std::string(name), std::move(payload), "main",
                             commands::CommandResponder([answers](commands::CommandAnswer answer) {
                               std::lock_guard lock(answers->mutex);
                               ++answers->count;
                               answers->valid_json =
                                   answers->valid_json && json::accept(answer.json);
                               answers->changed.notify_all();
                             })};
  const bool taken = dispatcher().dispatch_command(call);
  if (taken != known) {
    fault(known ? "a command of the nine was declined" : "an unknown name was taken", name);
  }
  if (!taken) {
    return;
  }
  std::unique_lock lock(answers->mutex);
  if (!answers->changed.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return answers->count > 0; })) {
    fault("no answer within 10 s", name);
  }
  if (answers->count != 1) {
    fault("answered more than once", name);
  }
  if (!answers->valid_json) {
    fault("the answer is not JSON", name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const std::string_view name = kNames[data[0] % std::size(kNames)];
  const bool known = (data[0] % std::size(kNames)) < kTakenNames;
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  switch (data[1] % 4) {
    case 0:
      call_dispatcher(name, known, false, rest);
      break;
    case 1:
      call_dispatcher(name, known, true, rest);
      break;
    case 2:
      post_to_bridge(name, rest, true);
      break;
    default:
      post_to_bridge(name, rest, false);
      break;
  }
  return 0;
}
