#pragma once

#include <optional>
#include <string_view>

namespace wendrel::gtk {

// Whether the display's OpenGL draws on the processor: Mesa's llvmpipe, softpipe or swrast,
// software asked for through LIBGL_ALWAYS_SOFTWARE (its value, or null when unset), or no
// usable OpenGL at all (no renderer).
bool renders_in_software(std::optional<std::string_view> renderer, const char* always_software);

// The same, asked of the default display's OpenGL. Needs the toolkit started and costs one
// OpenGL context: ask once, before the web view exists.
bool display_renders_in_software();

}  // namespace wendrel::gtk
