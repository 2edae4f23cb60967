#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <vector>

namespace wendrel::gtk {

// A new pixbuf holding the PNG image, or null when it cannot be read.
GdkPixbuf* pixbuf_from_png(const std::vector<std::uint8_t>& png);

}  // namespace wendrel::gtk
