#include "lib/desktop_app.h"

#include <cstdio>
#include <string>

#include "lib/accelerator.h"

namespace wendrel::shell {

namespace {

const std::vector<MenuItem>& tray_menu_items() {
  static const std::vector<MenuItem> items = {
      {"toggle", "Iniciar/Parar duplicação (Ctrl+Alt+S)", true},
      {"check-updates", "Verificar atualizações", true},
      {"show", "Mostrar Wendrel", true},
      {"quit", "Sair", true},
  };
  return items;
}

void report_shortcut_unavailable(const std::string& reason) {
  std::string line = std::string(kShortcutUnavailablePrefix) + reason + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void register_global_shortcut(DesktopApp& app) {
  auto accelerator = parse_accelerator(kGlobalShortcut);
  if (!accelerator) {
    report_shortcut_unavailable(accelerator.error());
    return;
  }
  app.platform().register_shortcut(
      *accelerator, tray_menu_items().front().text,
      [&app](ShortcutState state) { on_global_shortcut(app, state); }, report_shortcut_unavailable);
}

}  // namespace

WebWindow* DesktopApp::web_window(std::string_view label) {
  for (auto& window : windows_) {
    if (window->label() == label) {
      return window.get();
    }
  }
  return nullptr;
}

void DesktopApp::exit(int code) {
  exit_code_ = code;
  platform_.quit();
}

Status setup_app(DesktopApp& app) {
  register_global_shortcut(app);

  TrayIconSettings tray;
  tray.id = "main";
  tray.tooltip = "Wendrel";
  tray.menu = tray_menu_items();
  tray.image_png = app.default_window_icon_png();
  tray.menu_on_left_click = false;
  tray.on_menu_item = [&app](std::string_view id) { on_tray_menu_event(app, id); };
  tray.on_icon_event = [&app](const TrayIconEvent& event) { on_tray_icon_event(app, event); };
  auto icon = app.platform().create_tray_icon(std::move(tray));
  if (!icon) {
    return fail(icon.error());
  }
  app.keep_tray_icon(std::move(*icon));

  if (WebWindow* window = app.web_window(commands::kMainWindowLabel)) {
    window->set_event_handler(
        [&app, window](WindowEvent event) { return on_main_window_event(app, *window, event); });
  }
  return {};
}

void on_tray_menu_event(DesktopApp& app, std::string_view item_id) {
  if (item_id == "show") {
    commands::show_main_window(app);
  } else if (item_id == "quit") {
    app.exit(0);
  } else if (item_id == "check-updates") {
    app.emit(kCheckUpdatesEvent);
  } else if (item_id == "toggle") {
    app.emit(kToggleEvent);
  }
}

void on_tray_icon_event(DesktopApp& app, const TrayIconEvent& event) {
  if (event.kind == TrayIconEvent::Kind::click && event.button == MouseButton::left &&
      event.state == ButtonState::up) {
    commands::show_main_window(app);
  }
}

bool on_main_window_event(DesktopApp& app, WebWindow& window, WindowEvent event) {
  if (event != WindowEvent::close_requested) {
    return false;
  }
  // Without a tray icon on screen nothing could bring a hidden window back.
  if (app.tray_icon_embedded()) {
    window.hide();
  } else {
    window.minimize();
  }
  return true;
}

void on_global_shortcut(DesktopApp& app, ShortcutState state) {
  if (state == ShortcutState::pressed) {
    app.emit(kToggleEvent);
  }
}

}  // namespace wendrel::shell
