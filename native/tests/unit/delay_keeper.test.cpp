// What an output owes, period by period: the first audio's placement, the delay's changes and
// the catch-up of an output that fell behind. Devices of one 480-frame buffer, packets of 480
// frames: an output at delay 0 aims at 480 + 480 + 96 = 1,056 frames of age for its front.

#include "audio/engine/delay_keeper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace wendrel {
namespace {

constexpr std::size_t BUFFER = 480;
// Short enough that the cushion is the least one, 96 frames.
constexpr std::size_t PERIOD = 96;

// One request of a scenario, as the device and the queue tell it.
struct Ask {
  Ask(std::size_t queued, std::int64_t since_newest_capture, bool timed = true,
      std::optional<std::uint32_t> delay = std::nullopt, std::size_t opening_push = 480)
      : queued(queued),
        since_newest_capture(since_newest_capture),
        timed(timed),
        delay(delay),
        opening_push(opening_push) {}

  std::size_t queued;
  std::int64_t since_newest_capture;
  bool timed;
  std::optional<std::uint32_t> delay;  // a new setting, in frames
  std::size_t opening_push;
};

Ask first_period() {
  return {0, 0, false};
}

struct KeeperCase {
  const char* what;
  std::uint32_t delay_at_start;
  std::vector<Ask> asks;
  // The last request's period and the frames skipped to catch up over the whole scenario.
  DelayKeeper::Period last;
  std::size_t caught_up;
};

class DelayKeeperCases : public ::testing::TestWithParam<KeeperCase> {};

TEST_P(DelayKeeperCases, OwesWhatTheOutputIsBehindOrAheadBy) {
  const KeeperCase& c = GetParam();
  DelayKeeper keeper(c.delay_at_start, BUFFER, PERIOD);
  DelayKeeper::Period period;
  std::size_t caught_up = 0;
  for (const Ask& ask : c.asks) {
    if (ask.delay) {
      keeper.follow_delay(*ask.delay);
    }
    DelayKeeper::Request request;
    request.free_frames = BUFFER;
    request.queued_frames = ask.queued;
    if (ask.queued > 0) {
      request.frames_since_newest_capture = ask.since_newest_capture;
      request.opening_push_frames = ask.opening_push;
    }
    request.timed = ask.timed;
    period = keeper.plan(request);
    const std::size_t skipped = std::min(period.skip, ask.queued);
    const std::size_t popped = std::min(period.needed, ask.queued - skipped);
    caught_up += keeper.played(period, skipped, popped);
  }
  EXPECT_EQ(period.silence, c.last.silence);
  EXPECT_EQ(period.needed, c.last.needed);
  EXPECT_EQ(period.skip, c.last.skip);
  EXPECT_EQ(period.awaiting_audio, c.last.awaiting_audio);
  EXPECT_EQ(caught_up, c.caught_up);
}

// In steady play at delay 0 the device finds 816 frames queued 5 ms (240 frames) after the
// newest push: 240 + 816 = 1,056, on its aim.
const Ask ON_AIM{816, 240};
// The same output 200 frames behind.
const Ask BEHIND{1016, 240};

INSTANTIATE_TEST_SUITE_P(
    Scenarios, DelayKeeperCases,
    ::testing::Values(
        KeeperCase{"zeros_before_the_first_audio", 0, {first_period(), {0, 0}}, {0, 0, 0, true}, 0},
        KeeperCase{"audio_queued_at_the_first_period_waits_for_a_request",
                   0,
                   {{480, 0, false}},
                   {0, 0, 0, true},
                   0},
        KeeperCase{"the_first_audio_is_placed_one_buffer_and_its_packet_after_it_came",
                   0,
                   {first_period(), {480, 240}},
                   {336, 144, 0, false},
                   0},
        KeeperCase{"the_delay_counts_from_the_first_audio",
                   100,
                   {first_period(), {0, 0}, {480, 240}},
                   {436, 44, 0, false},
                   0},
        KeeperCase{"audio_that_came_long_before_the_request_is_skipped_to_its_place",
                   0,
                   {first_period(), {3000, 2000}},
                   {0, 480, 480, false},
                   0},
        KeeperCase{"the_first_audio_at_an_untimed_request_waits_for_a_timed_one",
                   0,
                   {first_period(), {480, 240, false}, {960, 240}},
                   {0, 480, 144, false},
                   0},
        KeeperCase{"a_device_that_keeps_off_its_rhythm_plays_the_first_audio_at_once",
                   0,
                   {first_period(), {480, 240, false}, {960, 240, false}, {1440, 240, false}},
                   {0, 480, 0, false},
                   0},
        KeeperCase{"on_its_aim_nothing_is_owed",
                   0,
                   {first_period(), {480, 240}, ON_AIM, ON_AIM, ON_AIM, ON_AIM, ON_AIM},
                   {0, 480, 0, false},
                   0},
        KeeperCase{"behind_at_four_timed_requests_in_a_row_skips_the_least_it_was_behind",
                   0,
                   {first_period(), {480, 240}, BEHIND, {1116, 240}, BEHIND, BEHIND},
                   {0, 480, 200, false},
                   200},
        KeeperCase{"one_request_on_aim_among_them_skips_nothing",
                   0,
                   {first_period(), {480, 240}, BEHIND, BEHIND, ON_AIM, BEHIND, BEHIND},
                   {0, 480, 0, false},
                   0},
        KeeperCase{"untimed_requests_tell_nothing",
                   0,
                   {first_period(),
                    {480, 240},
                    {1016, 240, false},
                    {1016, 240, false},
                    {1016, 240, false},
                    {1016, 240, false}},
                   {0, 480, 0, false},
                   0},
        KeeperCase{"ahead_at_four_timed_requests_in_a_row_gets_the_least_silence_it_was_ahead_by",
                   0,
                   {first_period(), {480, 240}, {616, 240}, {516, 240}, {616, 240}, {616, 240}},
                   {200, 280, 0, false},
                   0},
        KeeperCase{
            "far_ahead_gets_at_most_ten_ms_of_silence_at_once",
            0,
            {first_period(), {480, 240}, {480, 16}, {480, 16}, {480, 16}, {480, 16}, {480, 16}},
            {0, 480, 0, false},
            0},
        KeeperCase{
            "behind_and_ahead_in_turn_owes_nothing",
            0,
            {first_period(), {480, 240}, BEHIND, {616, 240}, BEHIND, {616, 240}, BEHIND, BEHIND},
            {0, 480, 0, false},
            0},
        KeeperCase{"while_the_capture_is_overdue_nothing_is_caught_up",
                   0,
                   {first_period(), {480, 240}, {1016, 700}, {1016, 700}, {1016, 700}, {1016, 700}},
                   {0, 480, 0, false},
                   0},
        KeeperCase{"a_catch_up_left_when_the_queue_runs_dry_is_forgotten",
                   0,
                   {first_period(),
                    {480, 240},
                    {1516, 240},
                    {1516, 240},
                    {1516, 240},
                    {1516, 240},
                    {100, 240},
                    {480, 240}},
                   {336, 144, 0, false},
                   580},
        KeeperCase{"less_than_half_a_millisecond_behind_is_left_alone",
                   0,
                   {first_period(), {480, 240}, {836, 240}, {836, 240}, {836, 240}, {836, 240}},
                   {0, 480, 0, false},
                   0},
        KeeperCase{"after_the_queue_ran_dry_late_audio_is_skipped_as_a_catch_up",
                   0,
                   {first_period(), {480, 240}, {100, 240}, {1500, 240}},
                   {0, 480, 480, false},
                   480},
        KeeperCase{"a_larger_packet_after_the_queue_ran_dry_keeps_the_first_audio_aim",
                   0,
                   {first_period(), {480, 240}, {100, 240}, {960, 240, true, std::nullopt, 960}},
                   {0, 480, 144, false},
                   144},
        KeeperCase{"after_the_queue_ran_dry_fresh_audio_gets_its_delay_again",
                   100,
                   {first_period(), {480, 240}, {0, 0}, {480, 240}},
                   {436, 44, 0, false},
                   0},
        KeeperCase{"a_lowered_delay_is_skipped_and_not_counted_as_a_catch_up",
                   100,
                   {first_period(), {480, 240}, {5000, 240}, {5000, 240, true, 0}},
                   {0, 480, 100, false},
                   0}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace wendrel
