// The two listings on a scripted audio system and process list, through the dispatcher as the
// page calls them: which entries come back, in which order, under which names, and what a
// failure answers.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "commands/dispatcher.h"
#include "dispatch_helpers.h"
#include "fake_listing_audio.h"
#include "platform/threads.h"

namespace wendrel {
namespace {

using nlohmann::json;
using testing::FakeListingAudio;
using testing::FakeProcesses;
using testing::ListingScript;

constexpr std::uint32_t kOwnPid = 500;

class FailingLauncher final : public platform::ThreadLauncher {
 public:
  Result<std::thread> spawn(std::string_view, std::function<void()>) override {
    return fail("Resource temporarily unavailable (os error 11)");
  }
};

struct Listed {
  bool answered = false;
  bool ok = false;
  json value;  // the list, or the rejection text as a JSON string
};

Listed list(
    std::string_view command, ListingScript script,
    std::vector<platform::ProcessEntry> processes = {},
    std::shared_ptr<platform::ThreadLauncher> threads = platform::make_system_thread_launcher()) {
  EngineState engine_state;
  commands::CommandServices services;
  services.engine_state = &engine_state;
  services.engine_platform.audio = std::make_shared<FakeListingAudio>(std::move(script));
  services.engine_platform.threads = std::move(threads);
  services.processes = std::make_shared<FakeProcesses>(std::move(processes));
  services.own_process_id = kOwnPid;
  commands::CommandDispatcher dispatcher(std::move(services));
  const testing::Dispatched dispatched =
      testing::dispatch_and_wait(dispatcher, command, json::object());
  Listed listed;
  if (dispatched.answer) {
    listed.answered = true;
    listed.ok = dispatched.answer->ok;
    listed.value = json::parse(dispatched.answer->json);
  }
  return listed;
}

json apps(ListingScript script, std::vector<platform::ProcessEntry> processes) {
  const Listed listed = list("list_apps", std::move(script), std::move(processes));
  EXPECT_TRUE(listed.answered && listed.ok) << listed.value;
  return listed.value;
}

json app(std::uint32_t pid, const char* name, const char* exe, bool active) {
  return {{"pid", pid}, {"name", name}, {"exe", exe}, {"active", active}};
}

platform::AudioSession session(std::uint32_t pid, bool active) {
  return {pid, active ? platform::SessionState::active : platform::SessionState::inactive};
}

// A browser family under a shell, an unrelated player, and the program itself.
std::vector<platform::ProcessEntry> desktop() {
  return {
      {1, 0, "explorer.exe"},        {100, 1, "chrome.exe"},  {101, 100, "chrome.exe"},
      {102, 101, "chrome.exe"},      {200, 1, "spotify.exe"}, {300, 1, "Telegram.exe"},
      {400, 1, "svchost.exe"},       {401, 1, "SvcHost.EXE"}, {kOwnPid, 1, "wendrel.exe"},
      {501, kOwnPid, "wendrel.exe"},
  };
}

TEST(ListApps, FamiliesWithSessionsAndRunningKnownApplications) {
  const struct {
    const char* what;
    std::vector<platform::AudioSession> sessions;
    json expected;
  } cases[] = {
      {"a browser child plays: one entry under the main process",
       {session(102, true)},
       json::array({app(100, "Google Chrome", "chrome.exe", true),
                    app(200, "Spotify", "spotify.exe", false)})},
      {"active on one endpoint, inactive on another: active",
       {session(101, false), session(102, true)},
       json::array({app(100, "Google Chrome", "chrome.exe", true),
                    app(200, "Spotify", "spotify.exe", false)})},
      {"only inactive or expired sessions: listed, not active",
       {session(101, false),
        {102, platform::SessionState::expired},
        {100, platform::SessionState::unreadable}},
       json::array({app(100, "Google Chrome", "chrome.exe", false),
                    app(200, "Spotify", "spotify.exe", false)})},
      {"a known application with a session is listed once",
       {session(200, true)},
       json::array({app(200, "Spotify", "spotify.exe", true),
                    app(100, "Google Chrome", "chrome.exe", false)})},
      {"excluded names, whatever their letter case, are left out",
       {session(400, true), session(401, true)},
       json::array({app(100, "Google Chrome", "chrome.exe", false),
                    app(200, "Spotify", "spotify.exe", false)})},
      {"an unknown image keeps its letter case in exe",
       {session(300, false)},
       json::array({app(100, "Google Chrome", "chrome.exe", false),
                    app(200, "Spotify", "spotify.exe", false),
                    app(300, "telegram", "Telegram.exe", false)})},
      {"our own process, a family rooted at it, pid 0 and a process started later: left out",
       {session(kOwnPid, true), session(501, true), session(0, true), session(9999, true)},
       json::array({app(100, "Google Chrome", "chrome.exe", false),
                    app(200, "Spotify", "spotify.exe", false)})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(apps({.sessions = c.sessions}, desktop()), c.expected) << c.what;
  }
}

TEST(ListApps, NothingPlayingAndNothingKnownRunningIsAnEmptyList) {
  EXPECT_EQ(apps({}, {}), json::array());
  EXPECT_EQ(apps({}, {{1, 0, "init"}, {2, 1, "bash"}}), json::array());
}

TEST(ListApps, AParentWithOtherLetterCaseIsTheRoot) {
  EXPECT_EQ(
      apps({.sessions = {session(11, true)}}, {{10, 1, "Chrome.exe"}, {11, 10, "chrome.exe"}}),
      json::array({app(10, "Google Chrome", "chrome.exe", true)}));
}

TEST(ListApps, SeparateFamiliesOfOneImageAreEachOfferedInSessionOrder) {
  EXPECT_EQ(apps({.sessions = {session(21, true), session(11, true)}}, {{10, 1, "chrome.exe"},
                                                                        {11, 10, "chrome.exe"},
                                                                        {20, 1, "chrome.exe"},
                                                                        {21, 20, "chrome.exe"}}),
            json::array({app(20, "Google Chrome", "chrome.exe", true),
                         app(10, "Google Chrome", "chrome.exe", true)}));
}

TEST(ListApps, OrderIsActiveFirstThenLowerCaseName) {
  const std::vector<platform::ProcessEntry> processes = {
      {10, 1, "brave.exe"},      {11, 1, "vlc.exe"},     {12, 1, "opera_gx.exe"},
      {13, 1, "opera.exe"},      {14, 1, "vivaldi.exe"}, {15, 1, "chrome.exe"},
      {16, 1, "foobar2000.exe"},
  };
  const json listed = apps({.sessions = {session(11, true)}}, processes);
  std::vector<std::string> names;
  for (const json& entry : listed) {
    names.push_back(entry["name"]);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"VLC", "Brave", "foobar2000", "Google Chrome", "Opera",
                                             "Opera GX", "Vivaldi"}));
}

TEST(ListApps, LinuxImagesOfKnownApplicationsAndTheSoundServer) {
  const struct {
    const char* what;
    std::vector<platform::AudioSession> sessions;
    std::vector<platform::ProcessEntry> processes;
    json expected;
  } cases[] = {
      {"a playing browser child under its main process; the sound server left out",
       {session(31, true), session(40, true)},
       {{30, 1, "firefox-esr"}, {31, 30, "firefox-esr"}, {40, 1, "pulseaudio"}, {50, 1, "paplay"}},
       json::array({app(30, "Firefox", "firefox-esr", true)})},
      {"a playing Chromium",
       {session(61, true)},
       {{60, 1, "chromium"}, {61, 60, "chromium"}},
       json::array({app(60, "Chromium", "chromium", true)})},
      {"a silent Chromium is offered as a silent Firefox is",
       {},
       {{60, 1, "chromium"}, {61, 60, "chromium"}, {70, 1, "firefox-esr"}},
       json::array(
           {app(60, "Chromium", "chromium", false), app(70, "Firefox", "firefox-esr", false)})},
      {"Chromium under its other image name",
       {},
       {{80, 1, "chromium-browser"}},
       json::array({app(80, "Chromium", "chromium-browser", false)})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(apps({.sessions = c.sessions}, c.processes), c.expected) << c.what;
  }
}

TEST(ListApps, FailuresAndWhatTheyAnswer) {
  const Listed no_enumerator = list(
      "list_apps", {.enumerator_failure = "PulseAudio returned an error: Connection refused (1)"},
      desktop());
  EXPECT_TRUE(no_enumerator.answered && !no_enumerator.ok);
  EXPECT_EQ(no_enumerator.value, "PulseAudio returned an error: Connection refused (1)");

  EXPECT_EQ(
      apps({.sessions = {session(102, true)}, .endpoints_failure = "no endpoints"}, desktop()),
      json::array({app(100, "Google Chrome", "chrome.exe", false),
                   app(200, "Spotify", "spotify.exe", false)}))
      << "no session pass: the running known applications only";

  const Listed crashed = list("list_apps", {.endpoint_count_unreadable = true}, desktop());
  EXPECT_TRUE(crashed.answered && !crashed.ok);
  EXPECT_EQ(crashed.value, "Falha interna na thread de áudio.");

  const Listed no_thread = list("list_apps", {}, desktop(), std::make_shared<FailingLauncher>());
  EXPECT_FALSE(no_thread.answered) << "no worker thread: the task ends without an answer";
}

json device(const char* id, const char* name, bool is_default) {
  return {{"id", id}, {"name", name}, {"isDefault", is_default}};
}

json devices(ListingScript script) {
  const Listed listed = list("list_output_devices", std::move(script));
  EXPECT_TRUE(listed.answered && listed.ok) << listed.value;
  return listed.value;
}

TEST(ListOutputDevices, DefaultFirstThenByNameInCollectionOrderOtherwise) {
  const std::vector<platform::Endpoint> endpoints = {
      {"hdmi", "HDMI / TV"},
      {"zz", "Zona"},
      {"unnamed", std::nullopt},
      {"bt", "Fones de ouvido Bluetooth"},
      {"speakers-2", "alto-falantes"},
      {"speakers", "Alto-falantes"},
      {"speakers-3", "Alto-falantes USB"},
  };
  EXPECT_EQ(devices({.endpoints = endpoints, .default_id = "zz"}),
            json::array({device("zz", "Zona", true), device("speakers-2", "alto-falantes", false),
                         device("speakers", "Alto-falantes", false),
                         device("speakers-3", "Alto-falantes USB", false),
                         device("unnamed", "Dispositivo de saída", false),
                         device("bt", "Fones de ouvido Bluetooth", false),
                         device("hdmi", "HDMI / TV", false)}));
  EXPECT_EQ(devices({.endpoints = {{"b", "Mesmo"}, {"a", "Mesmo"}}, .default_id = std::nullopt}),
            json::array({device("b", "Mesmo", false), device("a", "Mesmo", false)}));
  EXPECT_EQ(devices({.endpoints = {{"a", "A"}}, .default_id = "a-longer"}),
            json::array({device("a", "A", false)}))
      << "the default id must match whole";
  EXPECT_EQ(devices({}), json::array());
}

TEST(ListOutputDevices, FailuresAndWhatTheyAnswer) {
  const struct {
    ListingScript script;
    const char* answer;
  } cases[] = {
      {{.enumerator_failure = "PulseAudio returned an error: Connection refused (1)"},
       "PulseAudio returned an error: Connection refused (1)"},
      {{.endpoints_failure = "PulseAudio returned an error: Timeout (8)"},
       "PulseAudio returned an error: Timeout (8)"},
      {{.endpoint_count_unreadable = true}, "Falha interna na thread de áudio."},
  };
  for (const auto& c : cases) {
    const Listed listed = list("list_output_devices", c.script);
    EXPECT_TRUE(listed.answered && !listed.ok);
    EXPECT_EQ(listed.value, c.answer);
  }
  EXPECT_FALSE(list("list_output_devices", {}, {}, std::make_shared<FailingLauncher>()).answered);
}

}  // namespace
}  // namespace wendrel
