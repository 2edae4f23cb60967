#pragma once

#include <gio/gio.h>

#include "platform/result.h"

namespace wendrel::gtk {

// Exports one object with the one interface that `introspection_xml` describes. `what` names
// the object in the error text.
Status export_dbus_object(GDBusConnection* connection, const char* object_path,
                          const char* introspection_xml, const GDBusInterfaceVTable& vtable,
                          gpointer user_data, const char* what);

}  // namespace wendrel::gtk
