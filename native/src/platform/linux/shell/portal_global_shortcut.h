#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "lib/desktop_platform.h"

namespace wendrel::gtk {

// Asks the desktop portal (org.freedesktop.portal.GlobalShortcuts on the session bus) for the
// combination as the preferred trigger: offered when the session is created, and bound through
// BindShortcuts where the session's answer does not list it already; the desktop may let the
// user confirm or change it. From then on its Activated and Deactivated signals are the press
// and the release. A failure at any step is reported once through `on_unavailable`. Lives
// until the process ends.
void bind_portal_shortcut(const shell::Accelerator& accelerator, std::string_view description,
                          std::function<void(shell::ShortcutState)> handler,
                          std::function<void(const std::string& reason)> on_unavailable);

}  // namespace wendrel::gtk
