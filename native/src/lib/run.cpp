#include "lib/run.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "audio/engine/engine_state.h"
#include "commands/dispatcher.h"
#include "commands/engine_commands.h"
#include "commands/task_pool.h"
#include "lib/app_configuration.h"
#include "lib/bridge_message.h"
#include "lib/desktop_app.h"
#include "lib/fatal_exit.h"
#include "lib/invoke_key.h"
#include "lib/page_bridge.h"
#include "lib/page_file_types.h"
#include "lib/window_state_file.h"
#include "updater/platform_updater.h"
#include "updater/updater_plugin.h"

namespace wendrel {

namespace {

using namespace shell;

constexpr std::string_view kPageScheme = "wendrel";
constexpr std::string_view kPageHost = "localhost";
constexpr std::string_view kStartPath = "/index.html";

#ifdef NDEBUG
constexpr bool kDeveloperTools = false;
#else
constexpr bool kDeveloperTools = true;
#endif

// Debug builds only: a script that the desktop tests run in the page, from the file named by
// WENDREL_DEBUG_PAGE_SCRIPT, beside the page's console on standard output.
std::string debug_page_script() {
  if (!kDeveloperTools) {
    return {};
  }
  const char* file = std::getenv("WENDREL_DEBUG_PAGE_SCRIPT");
  if (!file) {
    return {};
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

constexpr std::string_view kRunFailed = "error while running application: ";
constexpr std::string_view kSetupFailed = "Failed to setup app: ";
constexpr std::string_view kSetupHookFailed = "error encountered during setup hook: ";

// Keeps the window state of every window and writes it when the event loop ends.
class WindowStateService {
 public:
  explicit WindowStateService(std::filesystem::path file)
      : file_(std::move(file)), saved_(load_window_states(file_)) {}

  // Restores a window's saved size, position, maximized, decorations and fullscreen state; a
  // window hidden at the end of the last run is shown all the same.
  void restore(WebWindow& window) const {
    if (auto saved = saved_.find(window.label()); saved != saved_.end()) {
      window.restore_geometry(saved->second);
    }
  }

  void save(DesktopApp& app, std::string_view label) {
    if (WebWindow* window = app.web_window(label)) {
      saved_.insert_or_assign(std::string(label), window->geometry());
    }
    if (auto written = save_window_states(file_, saved_); !written) {
      std::fputs((written.error() + "\n").c_str(), stderr);
    }
  }

 private:
  std::filesystem::path file_;
  WindowStates saved_;
};

std::string page_origin() {
  return std::string(kPageScheme) + "://" + std::string(kPageHost);
}

// Builds window "main" and calls `setup_app`; runs once the event loop is ready.
void open_main_window(DesktopApp& app, PageBridge& bridge, EngineState& engine_state,
                      const AppConfiguration& configuration, const WindowStateService& window_state,
                      const std::string& invoke_key) {
  PageSettings page;
  page.scheme = kPageScheme;
  page.host = kPageHost;
  page.start_path = kStartPath;
  page.serve = [&configuration](std::string_view path) -> std::optional<PageFile> {
    auto bytes = configuration.page_file(path);
    if (!bytes) {
      return std::nullopt;
    }
    return PageFile{std::move(*bytes), media_type_for(path)};
  };
  page.document_start_script = invoke_key_script(invoke_key) + answer_function_script();
  page.document_end_script = debug_page_script();
  page.storage_folder = app.platform().data_folder(configuration.identifier);
  page.developer_tools = kDeveloperTools;
  page.handler_name = kBridgeHandlerName;
  std::string label = configuration.main_window.label;
  page.on_message = [&bridge, label](const PageMessage& message) {
    bridge.receive(message, label);
  };
  page.on_loading = [&bridge] { bridge.page_loading(); };
  // The page is the duplication's only controller and a reloaded page starts as stopped: a run
  // left going would be one that nothing can stop but "Sair".
  page.on_page_lost = [&engine_state] { commands::stop_engine(engine_state); };

  auto window = app.platform().create_window(configuration.main_window, std::move(page));
  if (!window) {
    fatal_exit(std::string(kSetupFailed) + window.error());
  }
  window_state.restore(**window);
  (*window)->show();
  app.add_window(std::move(*window));

  if (auto set_up = setup_app(app); !set_up) {
    fatal_exit(std::string(kSetupFailed) + std::string(kSetupHookFailed) + set_up.error());
  }
}

}  // namespace

void run() {
  auto invoke_key = make_invoke_key();
  if (!invoke_key) {
    fatal_exit(std::string(kRunFailed) + invoke_key.error());
  }
  auto platform = make_desktop_platform();
  auto* engine_state = new EngineState();
  AppConfiguration configuration = load_app_configuration();

  if (auto started = platform->start(configuration.identifier); !started) {
    fatal_exit(std::string(kRunFailed) + started.error());
  }
  WindowStateService window_state(platform->config_folder(configuration.identifier) /
                                  kWindowStateFileName);
  updater::remove_installer_leftovers();
  auto updater = updater::make_platform_updater(
      {configuration.update_endpoints, configuration.update_pubkey, configuration.version});
  updater::UpdaterPlugin updater_plugin(*updater);

  // The process ends by `end_process`, never by returning: what the loop's handlers and the
  // command tasks use lives until then.
  auto* plugin_tasks = new commands::TaskPool();
  commands::CommandDispatcher* dispatcher = nullptr;
  BridgeSettings bridge_settings;
  bridge_settings.invoke_key = *invoke_key;
  bridge_settings.page_origin = page_origin();
  bridge_settings.window_label = configuration.main_window.label;
  bridge_settings.version = configuration.version;
  bridge_settings.refuse_plugin_command = configuration.refuse_plugin_command;
  bridge_settings.dispatch = [&dispatcher](commands::CommandCall& call) {
    return dispatcher->dispatch_command(call);
  };
  bridge_settings.spawn = [plugin_tasks](std::function<void()> task) {
    plugin_tasks->spawn(std::move(task));
  };
  DesktopApp* app = nullptr;
  bridge_settings.run_script = [&app](std::string script) {
    if (WebWindow* window = app->web_window(commands::kMainWindowLabel)) {
      window->run_script(std::move(script));
    }
  };
  PageBridge bridge(std::move(bridge_settings));
  bridge.add_plugin("updater",
                    [&updater_plugin](std::string_view command, const nlohmann::json& payload,
                                      const ChannelOpener& open_channel) {
                      return updater_plugin.call(command, payload, open_channel);
                    });
  bridge.add_resource_closer(
      [&updater_plugin](std::uint32_t rid) { return updater_plugin.close(rid); });

  app = new DesktopApp(*platform, bridge, configuration.default_window_icon_png);
  dispatcher =
      new commands::CommandDispatcher(commands::make_system_command_services(*engine_state, *app));

  platform->post([&] {
    open_main_window(*app, bridge, *engine_state, configuration, window_state, *invoke_key);
  });
  platform->run_loop();

  window_state.save(*app, configuration.main_window.label);
  end_process(app->exit_code().value_or(0));
}

}  // namespace wendrel
