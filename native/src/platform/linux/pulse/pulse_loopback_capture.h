#pragma once

// The capture of one process tree: a monitor stream on every sink input whose process lies in
// the tree (by its host pid, which a sandboxed client does not report: see ProcessIdentity,
// asked once per input as it appears), attached as inputs appear (on PipeWire before they are
// linked to a sink, so that their first sound is not lost), attached again when a move to another
// sink ended it, let go when they end, all summed by a StreamMixer into one packet stream. With no
// such input the capture delivers no packets until the tree's first sound; from then on a QuietFill
// keeps its packets coming as silence while nothing of the tree delivers. It fails when the
// connection does.
//
// The steps: activation connects, initialize subscribes to sink-input events and attaches the
// inputs already playing, start lets the packets flow. Events are handled only while the
// owner waits or asks for the next packet.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/processes/process_identity.h"
#include "platform/linux/pulse/pulse_connection.h"
#include "platform/linux/pulse/pulse_server_records.h"
#include "platform/linux/quiet_fill.h"
#include "platform/linux/stream_mixer.h"
#include "platform/loopback_capture.h"
#include "platform/process_snapshot.h"

struct pa_client_info;
struct pa_context;
struct pa_sink_info;
struct pa_sink_input_info;
struct pa_stream;

namespace wendrel::pulse {

class PulseLoopbackCapture final : public platform::LoopbackCapture {
 public:
  PulseLoopbackCapture(std::shared_ptr<Connection> connection,
                       std::shared_ptr<platform::ProcessSource> processes,
                       std::uint32_t root_process_id);
  ~PulseLoopbackCapture() override;

  platform::AudioStatus initialize() override;
  platform::AudioStatus set_event() override;
  platform::AudioStatus create_capture_client() override;
  platform::AudioStatus start() override;

  platform::AudioResult<std::uint32_t> next_packet_frames() override;
  platform::AudioResult<platform::CapturePacket> get_packet() override;
  platform::AudioStatus release_packet(std::uint32_t frames) override;
  void wait_for_event(std::chrono::milliseconds timeout) override;
  void stop() override;

  // How many sink inputs have a monitor stream attached right now.
  std::size_t attached_inputs() const;

 private:
  struct TappedInput {
    PulseLoopbackCapture* owner = nullptr;
    std::uint32_t index = 0;
    std::uint32_t sink = 0;
    bool corked = false;
    pa_stream* stream = nullptr;
  };

  static void on_event(pa_context* context, int type, std::uint32_t index, void* self);
  static void on_input_info(pa_context* context, const pa_sink_input_info* info, int end,
                            void* self);
  static void on_client_info(pa_context* context, const pa_client_info* info, int end, void* self);
  static void on_sink_info(pa_context* context, const pa_sink_info* info, int end, void* self);
  static void on_read(pa_stream* stream, std::size_t bytes, void* input);

  void follow(const SinkInputRecord& record);
  void learn_client(std::uint32_t client, const processes::ReportedProcess& process);
  bool in_tree(const processes::ReportedProcess& process);
  void attach(TappedInput& input, const char* monitor_source);
  void detach(TappedInput& input);
  void forget(std::uint32_t index);
  void receive(TappedInput& input, std::size_t readable);
  static bool alive(const TappedInput& input);
  bool playing() const;
  bool packet_due(StreamMixer::Clock::time_point now) const;
  bool audio_due(StreamMixer::Clock::time_point now) const;
  std::uint32_t silence_due(StreamMixer::Clock::time_point now) const;

  // A packet is handed out once it holds 5 ms, or once its first frame has waited that long.
  static constexpr std::uint32_t kMinPacketFrames = 240;
  static constexpr std::chrono::milliseconds kPacketGathering{5};

  std::shared_ptr<Connection> connection_;
  std::shared_ptr<platform::ProcessSource> processes_;
  processes::ProcessIdentity identity_;
  std::uint32_t root_process_id_;
  std::uint32_t own_process_id_;
  std::map<std::uint32_t, TappedInput> inputs_;
  // Inputs already found outside the tree; a client's process never changes.
  std::set<std::uint32_t> foreign_inputs_;
  // Inputs whose process is not known yet, until their client names it.
  std::map<std::uint32_t, SinkInputRecord> unnamed_inputs_;
  ClientProcesses clients_;
  StreamMixer mixer_;
  QuietFill fill_;
  std::vector<float> packet_;
  std::uint32_t packet_frames_ = 0;
  bool packet_silent_ = false;
  bool delivering_ = false;
  StreamMixer::Clock::time_point pending_since_{};
};

}  // namespace wendrel::pulse
