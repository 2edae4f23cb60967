// The listings and the engine commands on the real audio layer, against the private PulseAudio
// server that the real-audio tier starts (three null sinks, "Alto-falantes" the default), with
// real players, through the dispatcher exactly as the page calls it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/record_json.h"
#include "dispatch_helpers.h"
#include "support/private_server.h"
#include "support/sandbox.h"
#include "support/shell_command.h"
#include "support/signals.h"
#include "support/sinks.h"

namespace wendrel {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using real_audio::BackgroundCommand;
using real_audio::eventually;
using real_audio::shell_quoted;

class NoWindows final : public commands::ShellWindows {
 public:
  commands::ShellWindow* find_window(std::string_view) override { return nullptr; }
};

class CommandsOnPulse : public ::testing::Test {
 protected:
  void SetUp() override { real_audio::expect_server(); }

  json call(std::string_view command, json payload = json::object()) {
    const testing::Dispatched dispatched =
        testing::dispatch_and_wait(dispatcher_, command, payload);
    EXPECT_TRUE(dispatched.answer) << command << " gave no answer";
    if (!dispatched.answer) {
      return nullptr;
    }
    EXPECT_TRUE(dispatched.answer->ok) << command << ": " << dispatched.answer->json;
    return json::parse(dispatched.answer->json);
  }

  // The list_apps entry of `pid` once it is listed as active (null when it never is).
  json wait_until_listed_active(std::uint32_t pid) {
    json app;
    const bool listed = eventually([&] {
      app = listed_app(pid);
      return !app.is_null() && app["active"] == true;
    });
    EXPECT_TRUE(listed) << "pid " << pid << ": " << app;
    return app;
  }

  // The list_apps entry of `pid`, or null.
  json listed_app(std::uint32_t pid) {
    json found;
    for (const json& app : call("list_apps")) {
      if (app["pid"] == pid) {
        EXPECT_TRUE(found.is_null()) << "listed twice: " << app;
        found = app;
      }
    }
    return found;
  }

  EngineState engine_state_;
  NoWindows windows_;
  commands::CommandDispatcher dispatcher_{
      commands::make_system_command_services(engine_state_, windows_)};
};

// Copies of a shell and of paplay, both named "player": a shell named player whose child,
// named player too, plays on `sink`.
struct PlayerFamily {
  explicit PlayerFamily(const std::string& sink) {
    const auto base = std::filesystem::temp_directory_path() /
                      ("wendrel-family-" + std::to_string(real_audio::own_process_id()));
    std::filesystem::create_directories(base / "shell");
    std::filesystem::create_directories(base / "audio");
    const auto shell = base / "shell" / "player";
    const auto audio = base / "audio" / "player";
    std::filesystem::copy_file("/bin/bash", shell,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(real_audio::output_of("command -v paplay"), audio,
                               std::filesystem::copy_options::overwrite_existing);
    // "; :" keeps the shell from replacing itself by its last command.
    parent = std::make_unique<BackgroundCommand>(shell.string() + " -c " +
                                                 shell_quoted(audio.string() + " -d " + sink + " " +
                                                              real_audio::noise_file(30.0, 0.3) +
                                                              "; :"));
  }

  std::unique_ptr<BackgroundCommand> parent;
};

TEST_F(CommandsOnPulse, OutputDevicesAreTheSinksWithTheDefaultFirst) {
  const json devices = call("list_output_devices");
  ASSERT_GE(devices.size(), 3u) << devices;
  EXPECT_EQ(devices[0],
            (json{{"id", "alto_falantes"}, {"name", "Alto-falantes"}, {"isDefault", true}}));
  std::vector<std::string> others;
  for (std::size_t i = 1; i < devices.size(); ++i) {
    EXPECT_EQ(devices[i]["isDefault"], false) << devices[i];
    others.push_back(devices[i]["id"]);
  }
  const auto at = [&](const std::string& id) {
    return std::find(others.begin(), others.end(), id) - others.begin();
  };
  ASSERT_LT(at("fones_bluetooth"), static_cast<long>(others.size())) << devices;
  ASSERT_LT(at("hdmi_tv"), static_cast<long>(others.size())) << devices;
  EXPECT_LT(at("fones_bluetooth"), at("hdmi_tv")) << "ordered by name";
}

TEST_F(CommandsOnPulse, APlayingProcessIsListedOnceAsActive) {
  // A PulseAudio client, and on PipeWire a native player, which names its process on its
  // client only. The image name is the file name of the executable: paplay is a link to pacat,
  // pw-play one to pw-cat.
  std::vector<std::pair<std::string, std::string>> players = {{"paplay", "-d"}};
  if (real_audio::on_pipewire()) {
    players.emplace_back("pw-play", "--target");
  }
  for (const auto& [program, sink_option] : players) {
    BackgroundCommand player(program + " " + sink_option + " fones_bluetooth " +
                             real_audio::noise_file(30.0, 0.3));
    const json app = wait_until_listed_active(player.pid());
    const std::string image =
        std::filesystem::canonical(real_audio::output_of("command -v " + program)).filename();
    EXPECT_EQ(app, (json{{"pid", player.pid()}, {"name", image}, {"exe", image}, {"active", true}}))
        << program;

    player.stop();
    EXPECT_TRUE(eventually([&] { return listed_app(player.pid()).is_null(); })) << program;
  }
}

// A player in a pid namespace of its own reports pid 2 there, which on the host is the kernel's
// kthreadd: it is listed by its host pid and nothing is listed under the pid it reports.
TEST_F(CommandsOnPulse, ASandboxedPlayerIsListedByItsHostPidUnderItsOwnName) {
  std::vector<std::pair<std::string, std::string>> players = {{"paplay", "-d"}};
  if (real_audio::on_pipewire()) {
    players.emplace_back("pw-play", "--target");
  }
  for (const auto& [program, sink_option] : players) {
    real_audio::SandboxedCommand sandbox(program + " " + sink_option + " fones_bluetooth " +
                                         real_audio::noise_file(30.0, 0.3));
    ASSERT_NE(sandbox.command_pid(), 0u) << program;
    ASSERT_EQ(sandbox.inner_pid(), 2u) << program;
    const json app = wait_until_listed_active(sandbox.command_pid());
    const std::string image =
        std::filesystem::canonical(real_audio::output_of("command -v " + program)).filename();
    EXPECT_EQ(
        app,
        (json{{"pid", sandbox.command_pid()}, {"name", image}, {"exe", image}, {"active", true}}))
        << program;
    for (const json& entry : call("list_apps")) {
      EXPECT_NE(entry["pid"], sandbox.inner_pid()) << program << ": " << entry;
      if (entry["exe"] == image) {
        EXPECT_EQ(entry["pid"], sandbox.command_pid()) << program << ": " << entry;
      }
    }
  }
}

TEST_F(CommandsOnPulse, AChildUnderAParentOfTheSameNameIsListedUnderTheParent) {
  PlayerFamily family("fones_bluetooth");
  // The family's root is the shell named player.
  const json app = wait_until_listed_active(family.parent->pid());
  EXPECT_EQ(
      app,
      (json{
          {"pid", family.parent->pid()}, {"name", "player"}, {"exe", "player"}, {"active", true}}));
  std::size_t players = 0;
  for (const json& entry : call("list_apps")) {
    players += entry["exe"] == "player" ? 1 : 0;
  }
  EXPECT_EQ(players, 1u);
  family.parent->stop_tree();
}

TEST_F(CommandsOnPulse, OneDuplicationFromStartToStopAsThePageDrivesIt) {
  PlayerFamily family("fones_bluetooth");
  const json app = wait_until_listed_active(family.parent->pid());
  ASSERT_FALSE(app.is_null());
  const json devices = call("list_output_devices");
  ASSERT_GE(devices.size(), 3u);

  const json started =
      call("start_engine", {{"appPid", app["pid"]},
                            {"appName", app["name"]},
                            {"outputs",
                             {{{"id", "alto_falantes"}, {"volume", 1.0}, {"delayMs", 0}},
                              {{"id", "hdmi_tv"}, {"volume", 0.5}, {"delayMs", 120}}}}});
  ASSERT_EQ(started["running"], true) << started;
  EXPECT_EQ(started["appName"], "player");
  ASSERT_EQ(started["outputs"].size(), 2u);
  EXPECT_EQ(started["outputs"][1]["name"], "HDMI / TV");

  json status;
  EXPECT_TRUE(eventually(
      [&] {
        status = call("get_engine_status");
        return status["outputs"].size() == 2 && status["outputs"][0]["level"] > 0.0 &&
               status["outputs"][1]["level"] > 0.0;
      },
      5s))
      << status;
  EXPECT_GT(status["level"], 0.0);
  EXPECT_EQ(status["outputs"][0]["error"], nullptr);
  EXPECT_EQ(status["outputs"][1]["error"], nullptr);

  EXPECT_EQ(call("set_output_volume", {{"deviceId", "hdmi_tv"}, {"volume", 0.25}}), nullptr);
  EXPECT_EQ(call("set_output_delay", {{"deviceId", "hdmi_tv"}, {"delayMs", 200}}), nullptr);
  status = call("get_engine_status");
  EXPECT_EQ(status["outputs"][1]["volume"], 0.25);
  EXPECT_EQ(status["outputs"][1]["delayMs"], 200);
  EXPECT_EQ(status["outputs"][0]["volume"], 1.0);
  EXPECT_EQ(call("test_sync"), nullptr);
  EXPECT_EQ(call("stop_engine"), nullptr);
  EXPECT_EQ(
      testing::dispatch_and_wait(dispatcher_, "get_engine_status", json::object()).answer->json,
      commands::kIdleEngineStatusJson);
  family.parent->stop_tree();
}

}  // namespace
}  // namespace wendrel
