/*
 * Shows one tray icon, preferring a StatusNotifierItem exported on the session bus and falling
 * back to an XEmbed GtkStatusTray on X11. build exports the item, shows or hides the XEmbed icon
 * by whether a watcher owns its name at that moment, then owns a per-process bus name and watches
 * the watcher's name. Registration is attempted once the name is owned and the watcher is present.
 * Its answer hides the XEmbed icon on success and shows it otherwise. A generation counter throws
 * away answers meant for a watcher that has since vanished or come back.
 */
#include "platform/linux/shell/session_tray.h"

#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <unistd.h>
// Xlib names its result type with a macro that hides the program's own.
#undef Status

#include <optional>
#include <string>

#include "platform/linux/shell/gtk_status_tray.h"
#include "platform/linux/shell/status_notifier_item.h"

namespace wendrel::gtk {

namespace {

constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";

// Synchronous query to the bus daemon; a failed call counts as not owned.
bool name_has_owner(GDBusConnection* connection, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, nullptr);
  if (!reply) {
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

class SessionTray final : public shell::TrayIcon {
 public:
  explicit SessionTray(shell::TrayIconSettings settings)
      : settings_(std::move(settings)), item_(settings_) {}

  // Only an XEmbed build failure fails the whole build. With no session bus, or an item that
  // cannot be exported, it falls back to a visible XEmbed icon and still succeeds.
  Status build() {
    // XEmbed lives on X11 only; elsewhere a GtkStatusIcon shows nothing.
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
      xembed_.emplace(settings_);
      if (auto built = xembed_->build(); !built) {
        return built;
      }
    }
    connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!connection_ || !item_.export_on(connection_)) {
      show_xembed(true);
      return {};
    }
    // Decided now, so that a desktop with a watcher never flashes the XEmbed icon.
    show_xembed(!name_has_owner(connection_, kWatcherName));
    // With pid 4242 the name is "org.kde.StatusNotifierItem-4242-1", unique per process.
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    g_bus_own_name_on_connection(connection_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                 on_name_acquired, nullptr, this, nullptr);
    g_bus_watch_name_on_connection(connection_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                   on_watcher_appeared, on_watcher_vanished, this, nullptr);
    return {};
  }

  // True while registered with a watcher or while the XEmbed icon is embedded.
  bool embedded() const override { return registered_ || (xembed_ && xembed_->embedded()); }

 private:
  void show_xembed(bool visible) {
    if (xembed_) {
      xembed_->set_visible(visible);
    }
  }

  static void on_name_acquired(GDBusConnection*, const gchar*, gpointer self) {
    auto* tray = static_cast<SessionTray*>(self);
    tray->name_owned_ = true;
    // Registration also needs a watcher, which register_with_watcher checks.
    tray->register_with_watcher();
  }

  // A watcher that appears, or reappears, starts a new generation and a new registration; the
  // XEmbed icon keeps its state until the answer arrives.
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
    auto* tray = static_cast<SessionTray*>(self);
    tray->watcher_present_ = true;
    ++tray->watcher_generation_;
    tray->register_with_watcher();
  }

  // Registration is lost with the watcher, so the XEmbed icon is shown at once.
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
    auto* tray = static_cast<SessionTray*>(self);
    tray->watcher_present_ = false;
    ++tray->watcher_generation_;
    tray->registered_ = false;
    tray->show_xembed(true);
  }

  // Heap-allocated per call and freed in on_registered; it records the generation the request was
  // sent in.
  struct PendingRegistration {
    SessionTray* tray;
    unsigned generation;
  };

  void register_with_watcher() {
    if (!watcher_present_ || !name_owned_) {
      return;
    }
    g_dbus_connection_call(connection_, kWatcherName, kWatcherPath, kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_registered,
                           new PendingRegistration{this, watcher_generation_});
  }

  static void on_registered(GObject* connection, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<PendingRegistration*>(data);
    SessionTray* tray = pending->tray;
    // A request sent at generation 1 whose watcher then vanished (2) and returned (3) is dropped
    // here; the request sent at 3 decides instead.
    bool current = pending->generation == tray->watcher_generation_;
    delete pending;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, nullptr);
    if (reply) {
      g_variant_unref(reply);
    }
    if (!current) {
      return;
    }
    // A null reply, whether a refusal or a failed call, leaves the item unregistered and the
    // XEmbed icon visible.
    tray->registered_ = reply != nullptr;
    tray->show_xembed(!tray->registered_);
  }

  shell::TrayIconSettings settings_;
  std::optional<GtkStatusTray> xembed_;
  StatusNotifierItem item_;
  GDBusConnection* connection_ = nullptr;
  std::string bus_name_;
  bool name_owned_ = false;
  bool watcher_present_ = false;
  bool registered_ = false;
  // Counts the watcher's comings and goings; an answer from an earlier watcher is stale.
  unsigned watcher_generation_ = 0;
};

}  // namespace

Result<std::unique_ptr<shell::TrayIcon>> create_session_tray(shell::TrayIconSettings settings) {
  auto tray = std::make_unique<SessionTray>(std::move(settings));
  if (auto built = tray->build(); !built) {
    return fail(built.error());
  }
  return std::unique_ptr<shell::TrayIcon>(std::move(tray));
}

}  // namespace wendrel::gtk
