/*
 * Serves the tray icon's StatusNotifierItem interface on D-Bus, with the menu exported alongside
 * under its own path. Properties are answered from the settings copied at construction. The icon
 * is converted once from PNG into the ARGB pixmap array the interface carries. Activate and
 * SecondaryActivate become click events. The item holds one reference to that pixmap variant for
 * its lifetime and hands out one more reference per property read.
 */
#include "platform/linux/shell/status_notifier_item.h"

#include <string>
#include <vector>

#include "platform/linux/shell/dbus_object.h"
#include "platform/linux/shell/png_pixbuf.h"

namespace wendrel::gtk {

namespace {

// Introspection data for the exported object: the properties on_get_property answers and the
// methods on_method_call receives.
constexpr char kInterfaceXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>)xml";

// A floating empty pixmap array, used wherever an icon is not provided.
GVariant* no_pixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// Returns an owned, non-floating reference; a missing or undecodable PNG yields the empty array.
GVariant* pixmaps_of(const std::optional<std::vector<std::uint8_t>>& png) {
  GdkPixbuf* read = png ? pixbuf_from_png(*png) : nullptr;
  if (!read) {
    return g_variant_ref_sink(no_pixmaps());
  }
  // Adding alpha when it is missing guarantees 4 bytes per pixel for the loop below.
  GdkPixbuf* pixbuf = gdk_pixbuf_get_has_alpha(read) ? g_object_ref(read)
                                                     : gdk_pixbuf_add_alpha(read, FALSE, 0, 0, 0);
  g_object_unref(read);
  int width = gdk_pixbuf_get_width(pixbuf);
  int height = gdk_pixbuf_get_height(pixbuf);
  // Rows can be padded past width * 4 bytes, so each row starts at y * stride.
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* rgba = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<guint8> argb;
  argb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    const guint8* row = rgba + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const guint8* pixel = row + x * 4;
      // Reorders RGBA into ARGB: a pixel R=10, G=20, B=30, A=255 becomes 255, 10, 20, 30.
      argb.insert(argb.end(), {pixel[3], pixel[0], pixel[1], pixel[2]});
    }
  }
  g_object_unref(pixbuf);
  GVariant* bytes =
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), sizeof(guint8));
  GVariant* one = g_variant_new("(ii@ay)", width, height, bytes);
  // Sinking makes the array owned, matching the single unref in the destructor.
  return g_variant_ref_sink(g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &one, 1));
}

// Trays report activation as a finished click, so the button state is up.
shell::TrayIconEvent click(shell::MouseButton button) {
  shell::TrayIconEvent event;
  event.kind = shell::TrayIconEvent::Kind::click;
  event.button = button;
  event.state = shell::ButtonState::up;
  return event;
}

}  // namespace

// The pixmap is built once here; later property reads share it.
StatusNotifierItem::StatusNotifierItem(const shell::TrayIconSettings& settings)
    : settings_(settings),
      menu_(settings.menu, settings.on_menu_item),
      pixmaps_(pixmaps_of(settings.image_png)) {}

StatusNotifierItem::~StatusNotifierItem() {
  g_variant_unref(pixmaps_);
}

// The menu is exported only after the item succeeds. The vtable is static, so it outlives the
// registration.
Status StatusNotifierItem::export_on(GDBusConnection* connection) {
  static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  if (auto exported =
          export_dbus_object(connection, kItemPath, kInterfaceXml, vtable, this, "the tray icon");
      !exported) {
    return exported;
  }
  return menu_.export_on(connection, kMenuPath);
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* method, GVariant*,
                                        GDBusMethodInvocation* invocation, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  // Every method is answered at once with no values, including ContextMenu and Scroll, which
  // trigger nothing here.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // The host's primary action is the left click, its secondary one the middle click; the host
  // opens the menu itself.
  std::optional<shell::MouseButton> button;
  if (g_str_equal(method, "Activate")) {
    button = shell::MouseButton::left;
  } else if (g_str_equal(method, "SecondaryActivate")) {
    button = shell::MouseButton::middle;
  }
  // Other methods leave button empty, and a missing handler drops the event.
  if (button && item->settings_.on_icon_event) {
    item->settings_.on_icon_event(click(*button));
  }
}

// Returns a new floating variant, or an added reference for IconPixmap, which GDBus takes; unknown
// names set error and return null.
GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*,
                                              const gchar*, const gchar* name, GError** error,
                                              gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  const shell::TrayIconSettings& settings = item->settings_;
  if (g_str_equal(name, "Category")) {
    return g_variant_new_string("ApplicationStatus");
  }
  if (g_str_equal(name, "Id")) {
    return g_variant_new_string(settings.id.c_str());
  }
  if (g_str_equal(name, "Title")) {
    return g_variant_new_string(settings.tooltip.c_str());
  }
  if (g_str_equal(name, "Status")) {
    return g_variant_new_string("Active");
  }
  if (g_str_equal(name, "WindowId")) {
    return g_variant_new_int32(0);
  }
  if (g_str_equal(name, "IconPixmap")) {
    return g_variant_ref(item->pixmaps_);
  }
  if (g_str_equal(name, "OverlayIconPixmap") || g_str_equal(name, "AttentionIconPixmap")) {
    return no_pixmaps();
  }
  if (g_str_equal(name, "IconName") || g_str_equal(name, "OverlayIconName") ||
      g_str_equal(name, "AttentionIconName") || g_str_equal(name, "AttentionMovieName")) {
    return g_variant_new_string("");
  }
  if (g_str_equal(name, "ToolTip")) {
    // Fields: empty icon name, no pixmaps, the tooltip as title and an empty description.
    return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), settings.tooltip.c_str(), "");
  }
  if (g_str_equal(name, "ItemIsMenu")) {
    // A true value tells the host the item is a menu, so primary activation opens the menu.
    return g_variant_new_boolean(settings.menu_on_left_click);
  }
  if (g_str_equal(name, "Menu")) {
    return g_variant_new_object_path(kMenuPath);
  }
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
  return nullptr;
}

}  // namespace wendrel::gtk
