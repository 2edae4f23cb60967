/*
 * Hands every caller the same connection while one is held and unfailed, otherwise opens a fresh
 * one, remembered only weakly.
 */
#include "platform/linux/pipewire/shared_connection.h"

namespace wendrel::pipewire {

platform::AudioResult<std::shared_ptr<Connection>> SharedConnection::open() {
  std::lock_guard lock(mutex_);
  if (auto current = current_.lock(); current && !current->failed()) {
    return current;
  }
  auto opened = Connection::open();
  if (opened) {
    current_ = *opened;
  }
  return opened;
}

}  // namespace wendrel::pipewire
