#pragma once

#include <gio/gio.h>

#include "lib/desktop_platform.h"
#include "platform/linux/shell/dbus_menu.h"

namespace wendrel::gtk {

// The tray icon as an org.kde.StatusNotifierItem on the session bus, with its menu exported
// for the host to draw. Keeps a reference to the settings, which must outlive it.
class StatusNotifierItem {
 public:
  static constexpr char kItemPath[] = "/StatusNotifierItem";
  static constexpr char kMenuPath[] = "/MenuBar";

  explicit StatusNotifierItem(const shell::TrayIconSettings& settings);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Exports the item and its menu on the connection.
  Status export_on(GDBusConnection* connection);

 private:
  static void on_method_call(GDBusConnection* connection, const gchar* sender,
                             const gchar* object_path, const gchar* interface_name,
                             const gchar* method_name, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection* connection, const gchar* sender,
                                   const gchar* object_path, const gchar* interface_name,
                                   const gchar* property_name, GError** error, gpointer self);

  const shell::TrayIconSettings& settings_;
  DbusMenu menu_;
  // The image as the protocol carries it, a(iiay): ARGB32 pixels in network byte order.
  GVariant* pixmaps_ = nullptr;
};

}  // namespace wendrel::gtk
