#include "platform/linux/shell/gtk_status_tray.h"

#include <gtk/gtk.h>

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

GdkPixbuf* pixbuf_from_png(const std::vector<std::uint8_t>& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) {
    return nullptr;
  }
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) {
      g_object_ref(pixbuf);
    }
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

class StatusTray final : public shell::TrayIcon {
 public:
  explicit StatusTray(shell::TrayIconSettings settings) : settings_(std::move(settings)) {}

  Status build() {
    menu_ = gtk_menu_new();
    g_object_ref_sink(menu_);
    for (const auto& item : settings_.menu) {
      GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
      if (!widget) {
        return fail("Could not create the menu item \"" + item.id + "\"");
      }
      gtk_widget_set_name(widget, item.id.c_str());
      gtk_widget_set_sensitive(widget, item.enabled);
      g_object_set_data_full(G_OBJECT(widget), "wendrel-item-id", g_strdup(item.id.c_str()),
                             g_free);
      g_signal_connect(widget, "activate", G_CALLBACK(on_item_activated), this);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
      gtk_widget_show(widget);
    }
    icon_ = gtk_status_icon_new();
    if (!icon_) {
      return fail("Could not create the tray icon");
    }
    if (settings_.image_png) {
      if (GdkPixbuf* pixbuf = pixbuf_from_png(*settings_.image_png)) {
        gtk_status_icon_set_from_pixbuf(icon_, pixbuf);
        g_object_unref(pixbuf);
      }
    }
    gtk_status_icon_set_name(icon_, settings_.id.c_str());
    gtk_status_icon_set_tooltip_text(icon_, settings_.tooltip.c_str());
    g_signal_connect(icon_, "button-press-event", G_CALLBACK(on_button), this);
    g_signal_connect(icon_, "button-release-event", G_CALLBACK(on_button), this);
    gtk_status_icon_set_visible(icon_, TRUE);
    return {};
  }

  bool embedded() const override { return icon_ && gtk_status_icon_is_embedded(icon_); }

 private:
  static void on_item_activated(GtkMenuItem* item, gpointer self) {
    auto* tray = static_cast<StatusTray*>(self);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "wendrel-item-id"));
    if (id && tray->settings_.on_menu_item) {
      tray->settings_.on_menu_item(id);
    }
  }

  static gboolean on_button(GtkStatusIcon* icon, GdkEventButton* event, gpointer self) {
    auto* tray = static_cast<StatusTray*>(self);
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

  shell::TrayIconSettings settings_;
  GtkWidget* menu_ = nullptr;
  GtkStatusIcon* icon_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<shell::TrayIcon>> create_status_tray(shell::TrayIconSettings settings) {
  auto tray = std::make_unique<StatusTray>(std::move(settings));
  if (auto built = tray->build(); !built) {
    return fail(built.error());
  }
  return std::unique_ptr<shell::TrayIcon>(std::move(tray));
}

}  // namespace wendrel::gtk
