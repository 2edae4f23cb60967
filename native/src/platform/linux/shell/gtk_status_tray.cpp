#include "platform/linux/shell/gtk_status_tray.h"

#include "platform/linux/shell/png_pixbuf.h"
#include "platform/linux/shell/x11_window_class.h"

namespace wendrel::gtk {

namespace {

using shell::ButtonState;
using shell::MouseButton;
using shell::TrayIconEvent;

std::optional<MouseButton> button_of(guint button) {
  switch (button) {
    case 1:
      return MouseButton::left;
    case 2:
      return MouseButton::middle;
    case 3:
      return MouseButton::right;
    default:
      return std::nullopt;
  }
}

}  // namespace

Status GtkStatusTray::build() {
  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  for (const auto& item : settings_.menu) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    if (!widget) {
      return fail("Could not create the menu item \"" + item.id + "\"");
    }
    gtk_widget_set_name(widget, item.id.c_str());
    gtk_widget_set_sensitive(widget, item.enabled);
    g_object_set_data_full(G_OBJECT(widget), "wendrel-item-id", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(widget, "activate", G_CALLBACK(on_item_activated), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
    gtk_widget_show(widget);
  }
  return {};
}

// A GtkStatusIcon docks with the tray host as it is constructed. Constructing it hidden, or
// renaming it afterwards (which re-creates its window), withdraws a window the host is already
// embedding, and GDK then sees that window mapped once too often. So the icon is only made once
// it is to be shown, with everything it shows given at construction, and its window is named by
// its class hint instead.
void GtkStatusTray::create_icon() {
  GdkPixbuf* pixbuf = settings_.image_png ? pixbuf_from_png(*settings_.image_png) : nullptr;
  icon_ = GTK_STATUS_ICON(g_object_new(GTK_TYPE_STATUS_ICON, "pixbuf", pixbuf, "tooltip-text",
                                       settings_.tooltip.c_str(), nullptr));
  if (pixbuf) {
    g_object_unref(pixbuf);
  }
  g_signal_connect(icon_, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(icon_, "button-release-event", G_CALLBACK(on_button), this);
  name_icon_window();
}

// Each showing of the icon docks a new window, so each is named.
void GtkStatusTray::name_icon_window() {
  set_x11_window_class(gtk_status_icon_get_x11_window_id(icon_), settings_.id);
}

void GtkStatusTray::set_visible(bool visible) {
  if (!icon_) {
    if (visible) {
      create_icon();
    }
    return;
  }
  gtk_status_icon_set_visible(icon_, visible);
  if (visible) {
    name_icon_window();
  }
}

bool GtkStatusTray::embedded() const {
  return icon_ && gtk_status_icon_get_visible(icon_) && gtk_status_icon_is_embedded(icon_);
}

void GtkStatusTray::on_item_activated(GtkMenuItem* item, gpointer self) {
  auto* tray = static_cast<GtkStatusTray*>(self);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "wendrel-item-id"));
  if (id && tray->settings_.on_menu_item) {
    tray->settings_.on_menu_item(id);
  }
}

gboolean GtkStatusTray::on_button(GtkStatusIcon* icon, GdkEventButton* event, gpointer self) {
  auto* tray = static_cast<GtkStatusTray*>(self);
  auto button = button_of(event->button);
  if (!button) {
    return FALSE;
  }
  TrayIconEvent tray_event;
  tray_event.button = *button;
  tray_event.kind = event->type == GDK_2BUTTON_PRESS ? TrayIconEvent::Kind::double_click
                                                     : TrayIconEvent::Kind::click;
  tray_event.state = event->type == GDK_BUTTON_RELEASE ? ButtonState::up : ButtonState::down;
  if (event->type == GDK_BUTTON_RELEASE) {
    bool wants_menu = (*button == MouseButton::right && tray->settings_.menu_on_right_click) ||
                      (*button == MouseButton::left && tray->settings_.menu_on_left_click);
    // Opened on the release, so no button is held: GTK is told none (0), or the menu would
    // wait for that button's release as the end of a press-drag-release.
    if (wants_menu) {
      gtk_menu_popup(GTK_MENU(tray->menu_), nullptr, nullptr, gtk_status_icon_position_menu, icon,
                     0, event->time);
    }
  }
  if (tray->settings_.on_icon_event) {
    tray->settings_.on_icon_event(tray_event);
  }
  return TRUE;
}

}  // namespace wendrel::gtk
