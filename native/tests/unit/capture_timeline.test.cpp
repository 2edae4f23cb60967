// When the capture's packets are due: on a steady timeline however late each one comes, a
// little after their capture by the most they were late lately, and on a new timeline after
// the source sent nothing for a while.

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
  microseconds last_due;  // for the last packet
};

class CaptureTimelineCases : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(CaptureTimelineCases, TellsWhenTheLastPacketWasDue) {
  const TimelineCase& c = GetParam();
  CaptureTimeline timeline;
  std::chrono::nanoseconds due{};
  for (const Arrival& arrival : c.arrivals) {
    due = timeline.due_at(arrival.at, arrival.frames);
  }
  EXPECT_EQ(std::chrono::duration_cast<microseconds>(due), c.last_due);
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, CaptureTimelineCases,
    ::testing::Values(
        TimelineCase{"on_time_packets_are_due_when_they_come", packets({0us, 0us, 0us, 0us}),
                     140'000us},
        // The timeline rises 20 us a packet from where the on-time packets put it: the last is
        // captured at 140.04 ms and due 3.98 ms after, as late as the one before it was.
        TimelineCase{"late_packets_are_due_by_the_most_any_was_late",
                     packets({3000us, 0us, 4000us, 1000us}), 144'020us},
        // Captured at 140.04 ms, due 10 ms after.
        TimelineCase{"a_stall_is_waited_for_no_longer_than_the_bound",
                     packets({0us, 0us, 15'000us, 15'000us}), 150'040us},
        // The first packet came at once, the rest 5 ms later than its pace: that pace is theirs.
        TimelineCase{"the_first_packets_of_a_capture_settle_the_timeline",
                     [] {
                       std::vector<Arrival> arrivals = packets({0us, 0us, 0us, 0us});
                       for (std::size_t i = 1; i < arrivals.size(); ++i) {
                         arrivals[i].at += 5000us;
                       }
                       return arrivals;
                     }(),
                     145'000us},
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
