/*
 * Parses the introspection XML, registers its first interface at the object path with the given
 * vtable and user data, and turns whichever GLib failure occurs into a failed Status naming the
 * object.
 */
#include "platform/linux/shell/dbus_object.h"

#include <string>

namespace wendrel::gtk {

Status export_dbus_object(GDBusConnection* connection, const char* object_path,
                          const char* introspection_xml, const GDBusInterfaceVTable& vtable,
                          gpointer user_data, const char* what) {
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection_xml, &error);
  // Only the first interface in the XML is exported; a null node means parsing failed and the
  // registration is skipped.
  if (node && g_dbus_connection_register_object(connection, object_path, node->interfaces[0],
                                                &vtable, user_data, nullptr, &error)) {
    g_dbus_node_info_unref(node);
    return {};
  }
  if (node) {
    g_dbus_node_info_unref(node);
  }
  // Whichever call failed set the error, so its message is copied before the error is freed.
  std::string reason = error->message;
  g_error_free(error);
  return fail(std::string("Could not export ") + what + ": " + reason);
}

}  // namespace wendrel::gtk
