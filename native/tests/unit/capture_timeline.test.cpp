// When the capture's packets are due: on a steady timeline however late each one comes, after
// their capture by as long as most of the recent ones took, and on a new timeline after the
// source sent nothing for a while.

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
        // Of the fourteen packets, the twelfth latest came 3 ms after its capture.
        TimelineCase{"packets_are_due_as_late_as_nine_in_ten_came",
                     packets({3000us, 0us, 4000us, 1000us}), 143'000us},
        TimelineCase{"one_late_packet_in_ten_is_not_waited_for", packets({0us, 8000us, 0us, 0us}),
                     140'000us},
        TimelineCase{"a_stall_is_waited_for_no_longer_than_the_bound",
                     packets({0us, 0us, 15'000us, 15'000us}), 150'000us},
        // The first packet came at once, the rest 5 ms later than its pace: that pace is theirs.
        TimelineCase{"after_an_early_first_packet_the_rest_are_due_when_they_come",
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
