/*
 * Decodes an in-memory PNG through a loader fixed to the PNG type and returns a pixbuf with its
 * own reference, which the caller must unref. It returns null when the loader, the write or the
 * close fails.
 */
#include "platform/linux/shell/png_pixbuf.h"

namespace wendrel::gtk {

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

}  // namespace wendrel::gtk
