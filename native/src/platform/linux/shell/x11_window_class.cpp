#include "platform/linux/shell/x11_window_class.h"

#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace wendrel::gtk {

void set_x11_window_class(unsigned long window, const std::string& name) {
  GdkDisplay* display = gdk_display_get_default();
  if (window == 0 || !GDK_IS_X11_DISPLAY(display)) {
    return;
  }
  std::string res_name = name;
  std::string res_class = name;
  XClassHint hint{res_name.data(), res_class.data()};
  XSetClassHint(gdk_x11_display_get_xdisplay(display), window, &hint);
}

}  // namespace wendrel::gtk
