#pragma once

#include <functional>
#include <memory>
#include <string>

#include "lib/desktop_platform.h"

namespace wendrel::gtk {

// Posts work to the main loop; used to bring scripts from other threads to the web view.
using MainThreadPoster = std::function<void(std::function<void()>)>;

// Chooses how the web engine paints. The engine reads it from the environment, which its
// processes inherit: call it before any thread starts and before the first window.
void prepare_web_engine();

Result<std::unique_ptr<shell::WebWindow>> create_web_window(const shell::WindowSettings& window,
                                                            shell::PageSettings page,
                                                            MainThreadPoster post);

}  // namespace wendrel::gtk
