#pragma once

#include <memory>

#include "lib/desktop_platform.h"

namespace wendrel::gtk {

// The tray icon on whatever the desktop offers: a StatusNotifierItem while a
// StatusNotifierWatcher is on the session bus, else the XEmbed icon; chosen at once and again
// whenever a watcher comes or goes. Lives until the process ends.
Result<std::unique_ptr<shell::TrayIcon>> create_session_tray(shell::TrayIconSettings settings);

}  // namespace wendrel::gtk
