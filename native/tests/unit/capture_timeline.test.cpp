// When the capture's packets were captured: on a steady timeline however late each one comes,
// and on a new timeline after the source sent nothing for a while.

#include "audio/engine/capture_timeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace wendrel {
namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;

struct Arrival {
  microseconds at;  // when the packet came
  std::uint32_t frames;
};

// Packets of 10 ms captured back to back from 0: the first tenth of a second on time, which
// settles the timeline, then one for each of `late`, which comes that long after its capture.
std::vector<Arrival> packets(const std::vector<microseconds>& late) {
  std::vector<microseconds> lateness(10, 0us);
  lateness.insert(lateness.end(), late.begin(), late.end());
  std::vector<Arrival> arrivals;
  for (std::size_t i = 0; i < lateness.size(); ++i) {
    arrivals.push_back({microseconds(10'000 * static_cast<long>(i + 1)) + lateness[i], 480});
  }
  return arrivals;
}

struct TimelineCase {
  const char* what;
  std::vector<Arrival> arrivals;
  microseconds last_captured;
};

class CaptureTimelineCases : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(CaptureTimelineCases, TellsWhenTheLastPacketWasCaptured) {
  const TimelineCase& c = GetParam();
  CaptureTimeline timeline;
  std::chrono::nanoseconds captured{};
  for (const Arrival& arrival : c.arrivals) {
    captured = timeline.captured_at(arrival.at, arrival.frames);
  }
  EXPECT_EQ(std::chrono::duration_cast<microseconds>(captured), c.last_captured);
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, CaptureTimelineCases,
    ::testing::Values(TimelineCase{"on_time_packets_were_captured_when_they_came",
                                   packets({0us, 0us, 0us, 0us}), 140'000us},
                      TimelineCase{"late_packets_keep_the_pace_of_the_earliest",
                                   packets({3000us, 0us, 4000us, 1000us}), 140'000us},
                      TimelineCase{"a_stall_shorter_than_a_silent_stretch_keeps_the_timeline",
                                   packets({0us, 0us, 15'000us, 15'000us}), 140'000us},
                      // The first packet came at once, the rest 5 ms later than its pace: once it
                      // is no longer among the recent packets, their pace is the timeline's.
                      TimelineCase{"an_early_first_packet_is_forgotten",
                                   [] {
                                     std::vector<Arrival> arrivals =
                                         packets(std::vector<microseconds>(
                                             CaptureTimeline::kPacketsWatched, 0us));
                                     for (std::size_t i = 1; i < arrivals.size(); ++i) {
                                       arrivals[i].at += 5000us;
                                     }
                                     return arrivals;
                                   }(),
                                   745'000us},
                      TimelineCase{"after_a_silent_stretch_the_timeline_begins_again",
                                   [] {
                                     std::vector<Arrival> arrivals = packets({0us});
                                     arrivals.push_back({610'000us, 480});
                                     arrivals.push_back({620'000us, 480});
                                     return arrivals;
                                   }(),
                                   620'000us}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace wendrel
