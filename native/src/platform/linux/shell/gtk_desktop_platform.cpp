#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
// Xlib names its result type with a macro that hides the program's own.
#undef Status

#include <csignal>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "lib/desktop_platform.h"
#include "platform/linux/shell/gtk_web_window.h"
#include "platform/linux/shell/portal_global_shortcut.h"
#include "platform/linux/shell/session_tray.h"
#include "platform/linux/shell/x11_global_shortcut.h"

namespace wendrel::gtk {

namespace {

// Work handed to the main loop from any thread, run in the order it was posted.
class MainThreadQueue {
 public:
  void post(std::function<void()> task) {
    std::lock_guard lock(lock_);
    tasks_.push_back(std::move(task));
    if (!scheduled_) {
      scheduled_ = true;
      g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, this, nullptr);
    }
  }

 private:
  static gboolean run_posted(gpointer self) {
    auto* queue = static_cast<MainThreadQueue*>(self);
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(queue->lock_);
      tasks.swap(queue->tasks_);
      queue->scheduled_ = false;
    }
    for (auto& task : tasks) {
      task();
    }
    return G_SOURCE_REMOVE;
  }

  std::mutex lock_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
};

std::filesystem::path own_folder(const char* base, std::string_view application_id) {
  std::filesystem::path folder = std::filesystem::path(base) / std::string(application_id);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return folder;
}

class GtkDesktopPlatform final : public shell::DesktopPlatform {
 public:
  Status start(std::string_view application_id) override {
    // The Wayland app id and the X11 class of every window: the desktop finds the
    // application's desktop entry, named after the identifier, by them.
    std::string name(application_id);
    g_set_prgname(name.c_str());
    prepare_web_engine();
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = g_getenv("DISPLAY");
      return fail(std::string("cannot open the display ") +
                  (display ? display : "(DISPLAY unset)"));
    }
    // Set after the toolkit's start, which derives a capitalised class from the name.
    gdk_set_program_class(name.c_str());
    return {};
  }

  Result<std::unique_ptr<shell::WebWindow>> create_window(const shell::WindowSettings& window,
                                                          shell::PageSettings page) override {
    return create_web_window(window, std::move(page),
                             [this](std::function<void()> task) { post(std::move(task)); });
  }

  Result<std::unique_ptr<shell::TrayIcon>> create_tray_icon(
      shell::TrayIconSettings settings) override {
    return create_session_tray(std::move(settings));
  }

  // An X11 client grabs the keys on the X server; a Wayland client cannot, and asks the desktop
  // portal instead.
  void register_shortcut(const shell::Accelerator& accelerator, std::string_view description,
                         std::function<void(shell::ShortcutState)> handler,
                         std::function<void(const std::string&)> on_unavailable) override {
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
      bind_portal_shortcut(accelerator, description, std::move(handler), std::move(on_unavailable));
      return;
    }
    if (auto grabbed = grab_global_shortcut(accelerator, std::move(handler)); !grabbed) {
      on_unavailable(grabbed.error());
    }
  }

  void post(std::function<void()> task) override { queue_.post(std::move(task)); }

  void run_loop() override {
    for (int signal : {SIGINT, SIGTERM}) {
      g_unix_signal_add(signal, on_end_request, nullptr);
    }
    gtk_main();
  }
  void quit() override { gtk_main_quit(); }

  std::filesystem::path config_folder(std::string_view application_id) override {
    return own_folder(g_get_user_config_dir(), application_id);
  }
  std::filesystem::path data_folder(std::string_view application_id) override {
    return own_folder(g_get_user_data_dir(), application_id);
  }

 private:
  static gboolean on_end_request(gpointer) {
    gtk_main_quit();
    return G_SOURCE_CONTINUE;
  }

  MainThreadQueue queue_;
};

}  // namespace

}  // namespace wendrel::gtk

namespace wendrel::shell {

std::unique_ptr<DesktopPlatform> make_desktop_platform() {
  return std::make_unique<gtk::GtkDesktopPlatform>();
}

}  // namespace wendrel::shell
