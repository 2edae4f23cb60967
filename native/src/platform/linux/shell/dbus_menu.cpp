#include "platform/linux/shell/dbus_menu.h"

#include <string>

#include "platform/linux/shell/dbus_object.h"

namespace wendrel::gtk {

namespace {

constexpr char kInterfaceXml[] = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
  </interface>
</node>)xml";

// The menu never changes, so its layout keeps its first revision.
constexpr guint32 kRevision = 1;

bool wanted(const char* const* names, const char* name) {
  return !names || !names[0] || g_strv_contains(names, name);
}

GVariant* unknown_ids(const std::vector<int>& ids) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("ai"));
  for (int id : ids) {
    g_variant_builder_add(&builder, "i", id);
  }
  return g_variant_builder_end(&builder);
}

}  // namespace

Status DbusMenu::export_on(GDBusConnection* connection, const char* object_path) {
  static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  return export_dbus_object(connection, object_path, kInterfaceXml, vtable, this, "the tray menu");
}

GVariant* DbusMenu::properties(int id, const char* const* names) const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  if (id == 0) {
    if (wanted(names, "children-display")) {
      g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
    }
    return g_variant_builder_end(&builder);
  }
  const shell::MenuItem& item = items_[static_cast<std::size_t>(id - 1)];
  if (wanted(names, "label")) {
    g_variant_builder_add(&builder, "{sv}", "label", g_variant_new_string(item.text.c_str()));
  }
  if (wanted(names, "enabled")) {
    g_variant_builder_add(&builder, "{sv}", "enabled", g_variant_new_boolean(item.enabled));
  }
  if (wanted(names, "visible")) {
    g_variant_builder_add(&builder, "{sv}", "visible", g_variant_new_boolean(TRUE));
  }
  return g_variant_builder_end(&builder);
}

GVariant* DbusMenu::layout(int id, int depth, const char* const* names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (id == 0 && depth != 0) {
    for (std::size_t child = 1; child <= items_.size(); ++child) {
      g_variant_builder_add(&children, "v",
                            layout(static_cast<int>(child), depth > 0 ? depth - 1 : -1, names));
    }
  }
  return g_variant_new("(i@a{sv}av)", id, properties(id, names), &children);
}

bool DbusMenu::handle_event(GDBusConnection* connection, int id, const char* event) {
  if (!known(id)) {
    return false;
  }
  if (id > 0 && g_str_equal(event, "clicked") && on_item_) {
    // The handler may end the process ("Sair"): the host gets its answer first.
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    on_item_(items_[static_cast<std::size_t>(id - 1)].id);
  }
  return true;
}

void DbusMenu::on_method_call(GDBusConnection* connection, const gchar*, const gchar*, const gchar*,
                              const gchar* method, GVariant* parameters,
                              GDBusMethodInvocation* invocation, gpointer self) {
  auto* menu = static_cast<DbusMenu*>(self);
  if (g_str_equal(method, "GetLayout")) {
    gint32 parent = 0;
    gint32 depth = 0;
    const char** names = nullptr;
    g_variant_get(parameters, "(ii^a&s)", &parent, &depth, &names);
    if (!menu->known(parent)) {
      g_free(names);
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "Unknown menu item %d", parent);
      return;
    }
    GVariant* tree = menu->layout(parent, depth, names);
    g_free(names);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(u@(ia{sv}av))", kRevision, tree));
  } else if (g_str_equal(method, "GetGroupProperties")) {
    GVariantIter* ids = nullptr;
    const char** names = nullptr;
    g_variant_get(parameters, "(ai^a&s)", &ids, &names);
    std::vector<int> requested;
    gint32 id = 0;
    while (g_variant_iter_next(ids, "i", &id)) {
      requested.push_back(id);
    }
    g_variant_iter_free(ids);
    if (requested.empty()) {
      for (std::size_t all = 0; all <= menu->items_.size(); ++all) {
        requested.push_back(static_cast<int>(all));
      }
    }
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
    for (int item : requested) {
      if (menu->known(item)) {
        g_variant_builder_add(&builder, "(i@a{sv})", item, menu->properties(item, names));
      }
    }
    g_free(names);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &builder));
  } else if (g_str_equal(method, "GetProperty")) {
    gint32 id = 0;
    const char* name = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &name);
    GVariant* value = nullptr;
    if (menu->known(id)) {
      const char* only[] = {name, nullptr};
      GVariant* found = menu->properties(id, only);
      value = g_variant_lookup_value(found, name, nullptr);
      g_variant_unref(g_variant_ref_sink(found));
    }
    if (!value) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "No property %s on menu item %d", name, id);
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
  } else if (g_str_equal(method, "Event")) {
    gint32 id = 0;
    const char* event = nullptr;
    g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
    if (!menu->known(id)) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "Unknown menu item %d", id);
      return;
    }
    std::string chosen = event;
    g_dbus_method_invocation_return_value(invocation, nullptr);
    menu->handle_event(connection, id, chosen.c_str());
  } else if (g_str_equal(method, "EventGroup")) {
    GVariantIter* events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    std::vector<std::pair<int, std::string>> known_events;
    std::vector<int> errors;
    gint32 id = 0;
    const char* event = nullptr;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
      if (menu->known(id)) {
        known_events.emplace_back(id, event);
      } else {
        errors.push_back(id);
      }
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", unknown_ids(errors)));
    for (const auto& [item, name] : known_events) {
      menu->handle_event(connection, item, name.c_str());
    }
  } else if (g_str_equal(method, "AboutToShow")) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (g_str_equal(method, "AboutToShowGroup")) {
    GVariantIter* ids = nullptr;
    g_variant_get(parameters, "(ai)", &ids);
    std::vector<int> errors;
    gint32 id = 0;
    while (g_variant_iter_next(ids, "i", &id)) {
      if (!menu->known(id)) {
        errors.push_back(id);
      }
    }
    g_variant_iter_free(ids);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", unknown_ids({}), unknown_ids(errors)));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "No method %s", method);
  }
}

GVariant* DbusMenu::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* name, GError** error, gpointer) {
  if (g_str_equal(name, "Version")) {
    return g_variant_new_uint32(3);
  }
  if (g_str_equal(name, "TextDirection")) {
    return g_variant_new_string("ltr");
  }
  if (g_str_equal(name, "Status")) {
    return g_variant_new_string("normal");
  }
  if (g_str_equal(name, "IconThemePath")) {
    return g_variant_new_strv(nullptr, 0);
  }
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
  return nullptr;
}

}  // namespace wendrel::gtk
