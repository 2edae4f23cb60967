#include "platform/linux/shell/software_renderer.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace wendrel::gtk {

namespace {

std::string lower_case(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

// Mesa reads the variable as a boolean: "1", "true", "yes" and "y" in any case ask for it.
bool asks_for_software(const char* value) {
  if (!value) {
    return false;
  }
  std::string lowered = lower_case(value);
  return lowered == "1" || lowered == "true" || lowered == "yes" || lowered == "y";
}

// The renderer string of a context made current on a window of the display, or nullopt.
std::optional<std::string> current_renderer(GdkWindow* window) {
  GError* error = nullptr;
  GdkGLContext* context = gdk_window_create_gl_context(window, &error);
  if (!context || !gdk_gl_context_realize(context, &error)) {
    g_clear_error(&error);
    g_clear_object(&context);
    return std::nullopt;
  }
  gdk_gl_context_make_current(context);
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  std::optional<std::string> renderer;
  if (name) {
    renderer = name;
  }
  gdk_gl_context_clear_current();
  g_object_unref(context);
  return renderer;
}

}  // namespace

bool renders_in_software(std::optional<std::string_view> renderer, const char* always_software) {
  if (asks_for_software(always_software) || !renderer) {
    return true;
  }
  // Gallium names its drivers in the string ("llvmpipe (LLVM 15.0.6, 256 bits)", formerly
  // "Gallium 0.4 on softpipe"), also where another layer runs on them ("zink (llvmpipe …)",
  // "virgl (LLVMPIPE …)" in a virtual machine whose host renders in software); the classic
  // swrast driver calls itself "Software Rasterizer".
  std::string name = lower_case(*renderer);
  constexpr std::array<std::string_view, 3> kSoftware = {"llvmpipe", "softpipe",
                                                         "software rasterizer"};
  return std::any_of(kSoftware.begin(), kSoftware.end(), [&](std::string_view software) {
    return name.find(software) != std::string::npos;
  });
}

bool display_renders_in_software() {
  const char* always_software = g_getenv("LIBGL_ALWAYS_SOFTWARE");
  if (asks_for_software(always_software)) {
    return true;
  }
  GdkWindowAttr attributes{};
  attributes.window_type = GDK_WINDOW_TOPLEVEL;
  attributes.wclass = GDK_INPUT_OUTPUT;
  attributes.width = 1;
  attributes.height = 1;
  GdkWindow* window = gdk_window_new(nullptr, &attributes, 0);
  std::optional<std::string> renderer = current_renderer(window);
  gdk_window_destroy(window);
  return renders_in_software(renderer, always_software);
}

}  // namespace wendrel::gtk
