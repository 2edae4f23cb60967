#pragma once

namespace wendrel::gtk {

// Runs this program again at once, with the web engine's allocator replaced by the system's, in
// the program and in every process the web engine starts. Returns when that is already so, or
// when the program cannot be run again; the engine's own processes then still get the system's.
// Call it first in main, before anything opens a file or starts a thread.
void restart_with_system_allocator(char** argv);

}  // namespace wendrel::gtk
