#pragma once

#include <string>

#include "lib/desktop_platform.h"

namespace wendrel::gtk {

// The combination as reports name it: "Control+Alt+S".
std::string describe_accelerator(const shell::Accelerator& accelerator);

// The key's keysym name: a letter in lower case ("s"), any other key as named ("F5").
std::string keysym_name(const shell::Accelerator& accelerator);

// The combination as the desktop portal reads a trigger: "CTRL+ALT+s" (modifiers CTRL, ALT,
// SHIFT, LOGO and the key's keysym name).
std::string portal_trigger(const shell::Accelerator& accelerator);

}  // namespace wendrel::gtk
