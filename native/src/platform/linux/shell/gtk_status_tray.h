#pragma once

#include <gtk/gtk.h>

#include "lib/desktop_platform.h"

namespace wendrel::gtk {

// The tray icon as a GtkStatusIcon, which XEmbed tray hosts (the system tray of an X11 panel)
// show. Keeps a reference to the settings, which must outlive it.
class GtkStatusTray {
 public:
  explicit GtkStatusTray(const shell::TrayIconSettings& settings) : settings_(settings) {}
  GtkStatusTray(const GtkStatusTray&) = delete;
  GtkStatusTray& operator=(const GtkStatusTray&) = delete;

  // Builds the menu; the icon is made the first time it is shown.
  Status build();
  void set_visible(bool visible);
  bool embedded() const;

 private:
  void create_icon();
  void name_icon_window();
  static void on_item_activated(GtkMenuItem* item, gpointer self);
  static gboolean on_button(GtkStatusIcon* icon, GdkEventButton* event, gpointer self);

  const shell::TrayIconSettings& settings_;
  GtkWidget* menu_ = nullptr;
  GtkStatusIcon* icon_ = nullptr;
};

}  // namespace wendrel::gtk
