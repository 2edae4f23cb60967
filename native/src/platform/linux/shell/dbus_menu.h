#pragma once

#include <gio/gio.h>

#include <functional>
#include <string_view>
#include <vector>

#include "lib/desktop_platform.h"

namespace wendrel::gtk {

// A menu of plain items exported on the session bus with the com.canonical.dbusmenu protocol,
// which StatusNotifierItem hosts read to draw the menu themselves. The items are numbered from
// 1 in their order; 0 is the root that holds them. Keeps a reference to the items and the
// handler, which must outlive it.
class DbusMenu {
 public:
  DbusMenu(const std::vector<shell::MenuItem>& items,
           const std::function<void(std::string_view item_id)>& on_item)
      : items_(items), on_item_(on_item) {}
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  Status export_on(GDBusConnection* connection, const char* object_path);

 private:
  static void on_method_call(GDBusConnection* connection, const gchar* sender,
                             const gchar* object_path, const gchar* interface_name,
                             const gchar* method_name, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection* connection, const gchar* sender,
                                   const gchar* object_path, const gchar* interface_name,
                                   const gchar* property_name, GError** error, gpointer self);

  bool known(int id) const { return id >= 0 && static_cast<std::size_t>(id) <= items_.size(); }
  GVariant* properties(int id, const char* const* names) const;
  GVariant* layout(int id, int depth, const char* const* names) const;
  // Runs the item's handler for a "clicked" event; false for an unknown id.
  bool handle_event(GDBusConnection* connection, int id, const char* event);

  const std::vector<shell::MenuItem>& items_;
  const std::function<void(std::string_view)>& on_item_;
};

}  // namespace wendrel::gtk
