#pragma once

// What the program needs of the desktop toolkit: a window holding the web view with the
// embedded page, a tray icon with its menu, a system-wide shortcut, the event loop and the
// user's folders. Each platform layer implements it (GTK, WebKitGTK, the session bus and X11
// on Linux); the start-up, the page bridge and the handlers of the program are written once
// against it.
//
// Unless said otherwise, every operation is called on the main thread, the event loop's.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/shell_windows.h"
#include "platform/result.h"

namespace wendrel::shell {

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

struct WindowSettings {
  std::string label;
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool center = false;
  bool dark_theme = false;
  Rgba background;
};

// The state that the window-state file keeps of one window. Position and size are those of
// the window's frame-less content area in logical pixels, position on the screen.
struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
};

struct PageFile {
  std::vector<std::uint8_t> bytes;
  std::string mime_type;
};

// One message that the page posted to the bridge, and where it came from, as the web engine
// (not the page) tells it.
struct PageMessage {
  std::string text;
  // scheme "://" host of the document that posted the message.
  std::string origin;
  // The document is the web view's top frame, not one of its sub-frames.
  bool from_top_frame = false;
};

struct PageSettings {
  // The page's origin is scheme "://" host; nothing else may load in the web view.
  std::string scheme;
  std::string host;
  std::string start_path;
  // Looks a page file up by its path from the page's root ("/index.html"); called on the main
  // thread for every request of the page.
  std::function<std::optional<PageFile>(std::string_view path)> serve;
  // Runs before any script of the page, in the top frame of pages of the page's origin only.
  std::string document_start_script;
  // Runs once the page's document is parsed, in the same frames; empty for none.
  std::string document_end_script;
  // Where the web engine keeps the page's local storage between runs.
  std::filesystem::path storage_folder;
  bool developer_tools = false;
  // Each message the page posts through `window.webkit.messageHandlers.<handler_name>`.
  std::string handler_name;
  std::function<void(const PageMessage&)> on_message;
  // A new document was committed in the web view: what was meant for the previous one is void.
  std::function<void()> on_loading;
  // The page's web process ended without being asked to (it crashed, or was killed). Called
  // before the window loads the start page again, which then begins afresh.
  std::function<void()> on_page_lost;
};

enum class WindowEvent { close_requested, other };

// Created hidden, so that a saved geometry can be restored before it is first shown.
class WebWindow : public commands::ShellWindow {
 public:
  virtual const std::string& label() const = 0;
  virtual void hide() = 0;
  virtual void minimize() = 0;
  virtual WindowGeometry geometry() const = 0;
  virtual void restore_geometry(const WindowGeometry& geometry) = 0;
  // Called for every event of the window. Returning true from it for `close_requested`
  // prevents the close: the window is neither closed nor destroyed.
  virtual void set_event_handler(std::function<bool(WindowEvent)> handler) = 0;
  // Runs script in the page's top frame. Safe from any thread: the script runs on the main
  // thread, scripts in the order in which they were handed over.
  virtual void run_script(std::string script) = 0;
};

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

enum class MouseButton { left, right, middle };
enum class ButtonState { up, down };
struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave };
  Kind kind = Kind::click;
  MouseButton button = MouseButton::left;
  ButtonState state = ButtonState::up;
};

struct TrayIconSettings {
  std::string id;
  std::string tooltip;
  std::vector<MenuItem> menu;
  // PNG image, or none.
  std::optional<std::vector<std::uint8_t>> image_png;
  bool menu_on_left_click = false;
  bool menu_on_right_click = true;
  std::function<void(std::string_view item_id)> on_menu_item;
  std::function<void(const TrayIconEvent&)> on_icon_event;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // True while a notification area shows the icon, so that the user can reach its menu.
  virtual bool embedded() const = 0;
};

struct Accelerator {
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  // One key: a letter or digit ("S", "7"), or a key name as the toolkit knows it ("F5").
  std::string key;
};

enum class ShortcutState { pressed, released };

class DesktopPlatform {
 public:
  virtual ~DesktopPlatform() = default;

  // Connects to the display as the application `application_id`, the name by which the
  // desktop links its windows to its desktop entry. An error is the toolkit's text.
  virtual Status start(std::string_view application_id) = 0;
  virtual Result<std::unique_ptr<WebWindow>> create_window(const WindowSettings& window,
                                                           PageSettings page) = 0;
  virtual Result<std::unique_ptr<TrayIcon>> create_tray_icon(TrayIconSettings settings) = 0;
  // Calls `handler` on the main thread once per press (holding the keys does not repeat it)
  // and once per release. Where the combination cannot be had (taken by another program, no
  // service that grants it, refused by the user) `on_unavailable` is called once with the
  // reason, on the main thread: at once, or later when the desktop answers. `description`
  // names the action to the user where the desktop lists the shortcuts it grants.
  virtual void register_shortcut(const Accelerator& accelerator, std::string_view description,
                                 std::function<void(ShortcutState)> handler,
                                 std::function<void(const std::string& reason)> on_unavailable) = 0;
  // Runs `task` on the main thread soon. Safe from any thread.
  virtual void post(std::function<void()> task) = 0;
  // Runs the event loop until `quit`, or until the process is asked to end (SIGINT, SIGTERM),
  // which ends it the same way.
  virtual void run_loop() = 0;
  virtual void quit() = 0;
  // The user's folders for configuration files and for data, with the program's own folder
  // (named `application_id`) inside; created when missing.
  virtual std::filesystem::path config_folder(std::string_view application_id) = 0;
  virtual std::filesystem::path data_folder(std::string_view application_id) = 0;
};

std::unique_ptr<DesktopPlatform> make_desktop_platform();

// 16 bytes from the operating system's random generator.
Result<std::array<std::uint8_t, 16>> system_random_16();

}  // namespace wendrel::shell
