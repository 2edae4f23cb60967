#include "platform/linux/pipewire/engine_stream.h"

#include <cerrno>

#include "platform/linux/pipewire/pipewire_error.h"

namespace wendrel::pipewire {
namespace {

constexpr std::chrono::seconds kConnectTimeout{5};

}  // namespace

platform::AudioStatus connect_in_format(Connection& connection, pw_stream* stream,
                                        pw_direction direction, pw_stream_flags flags,
                                        const spa_pod* format,
                                        const std::function<bool()>& failed) {
  const spa_pod* params[] = {format};
  if (const int result = pw_stream_connect(stream, direction, PW_ID_ANY, flags, params, 1);
      result < 0) {
    return failure(result);
  }
  const bool settled = connection.wait_until(
      [stream, &failed] {
        const auto state = pw_stream_get_state(stream, nullptr);
        return failed() || state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING;
      },
      kConnectTimeout);
  if (!settled) {
    return failure(ETIMEDOUT);
  }
  return {};
}

}  // namespace wendrel::pipewire
