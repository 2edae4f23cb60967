#include "updater/updater_plugin.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "update_host.h"

namespace wendrel::updater {
namespace {

using nlohmann::json;
using testing::manifest_url;

constexpr const char* channel_argument = "__CHANNEL__:7";

struct PluginFixture {
  explicit PluginFixture(const std::string& manifest)
      : service(testing::make_recording_service({manifest_url(manifest)}, ended)),
        plugin(service) {}

  ChannelOpener opener() {
    return [this](const json& argument) -> std::optional<ChannelSender> {
      if (argument != channel_argument)
        return std::nullopt;
      return [this](const json& message) { messages.push_back(message); };
    };
  }

  std::optional<PluginAnswer> call(std::string_view command, const json& payload) {
    return plugin.call(command, payload, opener());
  }

  testing::RecordedEnd ended;
  UpdaterService service;
  UpdaterPlugin plugin;
  std::vector<json> messages;
};

TEST(UpdaterPlugin, AnswersACheckWithTheOfferOrNull) {
  PluginFixture newer("good");
  auto answer = newer.call("check", {{"timeout", 15000}});
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->error : "declined");
  EXPECT_TRUE(answer->value["rid"].is_number_unsigned());
  answer->value.erase("rid");
  EXPECT_EQ(answer->value, json({{"currentVersion", "0.1.0"},
                                 {"version", "0.2.0"},
                                 {"date", "2026-12-01T10:00:00Z"},
                                 {"body", "Novidades da versão 0.2.0\nSegunda linha"}}));

  PluginFixture same("same");
  answer = same.call("check", json::object());
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_TRUE(answer->value.is_null());

  PluginFixture broken("not-json");
  answer = broken.call("check", {{"timeout", 15000}});
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->error,
            "a resposta do servidor de atualizações não é um manifesto JSON válido.");
}

TEST(UpdaterPlugin, SendsTheDownloadEventsOnTheCallsChannel) {
  struct Case {
    const char* manifest;
    json content_length;
  };
  for (const auto& c : {Case{"good", 300100}, Case{"unsized-download", nullptr}}) {
    SCOPED_TRACE(c.manifest);
    std::filesystem::remove(testing::install_marker());
    PluginFixture fixture(c.manifest);
    auto offer = fixture.call("check", {{"timeout", 15000}});
    ASSERT_TRUE(offer && offer->ok);
    auto answer = fixture.call("download_and_install",
                               {{"rid", offer->value["rid"]}, {"onEvent", channel_argument}});
    ASSERT_TRUE(answer && answer->ok) << (answer ? answer->error : "declined");
    EXPECT_TRUE(answer->value.is_null());
    ASSERT_GE(fixture.messages.size(), 3u);
    EXPECT_EQ(fixture.messages.front(),
              json({{"event", "Started"}, {"data", {{"contentLength", c.content_length}}}}));
    EXPECT_EQ(fixture.messages.back(), json({{"event", "Finished"}}));
    std::uint64_t bytes = 0;
    for (std::size_t i = 1; i + 1 < fixture.messages.size(); ++i) {
      EXPECT_EQ(fixture.messages[i]["event"], "Progress");
      bytes += fixture.messages[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(bytes, 300100u);
    EXPECT_EQ(fixture.ended.codes, std::vector<int>{0});
    EXPECT_TRUE(testing::marker_appears());
    testing::expect_started_installer_then_clear();
  }
}

TEST(UpdaterPlugin, RejectsUnreadableArgumentsAndDeclinesOtherCommands) {
  PluginFixture fixture("good");
  struct Case {
    const char* command;
    json payload;
    const char* error;
  };
  const Case cases[] = {
      {"check",
       {{"timeout", "soon"}},
       "invalid args `timeout` for command `check`: expected a whole number of milliseconds"},
      {"download_and_install",
       {{"onEvent", channel_argument}},
       "invalid args `rid` for command `download_and_install`: missing field `rid`"},
      {"download_and_install",
       {{"rid", -1}, {"onEvent", channel_argument}},
       "invalid args `rid` for command `download_and_install`: expected a resource id"},
      {"download_and_install",
       {{"rid", 1}},
       "invalid args `onEvent` for command `download_and_install`: expected a channel"},
      {"download_and_install",
       {{"rid", 1}, {"onEvent", "not a channel"}},
       "invalid args `onEvent` for command `download_and_install`: expected a channel"},
      {"download_and_install",
       {{"rid", 99}, {"onEvent", channel_argument}},
       "esta atualização não está mais disponível; verifique de novo."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    auto answer = fixture.call(c.command, c.payload);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->error, c.error);
  }
  EXPECT_THAT(fixture.messages, ::testing::IsEmpty());
  for (const char* declined : {"download", "install", "Check", "unknown"}) {
    EXPECT_FALSE(fixture.call(declined, json::object())) << declined;
  }
}

TEST(UpdaterPlugin, ClosesOnlyItsOwnHandles) {
  PluginFixture fixture("good");
  auto offer = fixture.call("check", json::object());
  ASSERT_TRUE(offer && offer->ok);
  auto rid = offer->value["rid"].get<std::uint32_t>();
  EXPECT_FALSE(fixture.plugin.close(rid + 1));
  EXPECT_TRUE(fixture.plugin.close(rid));
  EXPECT_FALSE(fixture.plugin.close(rid));
}

}  // namespace
}  // namespace wendrel::updater
