#include "platform/linux/shell/system_allocator.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace wendrel::gtk {

namespace {

// WebKit's own allocator keeps a thread in each process that wakes ten times a second, for seconds
// after anything was allocated, to hand memory back to the system. The page asks for the
// engine's status every second even while hidden, so those threads never rest, and with the
// window in the tray they were a large share of what the program cost. The allocator reads this
// switch from the environment once, while the libraries load, before main; the engine's
// processes inherit it. What the engine's allocator adds besides, caged heaps for script data,
// guards against hostile scripts, and the web view shows nothing but the embedded page.
constexpr const char* kSystemAllocatorSwitch = "Malloc";

}  // namespace

void restart_with_system_allocator(char** argv) {
  if (std::getenv(kSystemAllocatorSwitch) != nullptr) {
    return;
  }
  setenv(kSystemAllocatorSwitch, "1", 1);
  // The program's own path, not /proc/self/exe, so that the process keeps its name.
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    execv(self.c_str(), argv);
  }
}

}  // namespace wendrel::gtk
