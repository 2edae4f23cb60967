#pragma once

#include <string>

namespace wendrel::gtk {

// Sets the class hint (WM_CLASS, both parts `name`) of an X window of the default display;
// does nothing without a window or off X11.
void set_x11_window_class(unsigned long window, const std::string& name);

}  // namespace wendrel::gtk
