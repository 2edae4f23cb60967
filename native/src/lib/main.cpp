#include "lib/run.h"
#include "platform/linux/shell/system_allocator.h"

int main(int, char** argv) {
  wendrel::gtk::restart_with_system_allocator(argv);
  wendrel::run();
}
