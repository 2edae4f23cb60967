#include "lib/page_bridge.h"

#include <gtest/gtest.h>

#include <thread>

#include "lib/bridge_message.h"

namespace wendrel::shell {
namespace {

using nlohmann::json;

constexpr std::string_view kKey = "0123456789abcdefghij";
constexpr std::string_view kOrigin = "wendrel://localhost";

// The bridge with every script it would run in the page recorded, a dispatcher that knows one
// command ("known", answered from another thread), and rights that grant only
// "plugin:event|*", "plugin:app|version", "plugin:resources|close" and "plugin:extra|*".
class PageBridgeTest : public ::testing::Test {
 protected:
  PageBridgeTest() : bridge_(settings()) {}

  BridgeSettings settings() {
    BridgeSettings s;
    s.invoke_key = kKey;
    s.page_origin = kOrigin;
    s.window_label = "main";
    s.version = "0.1.0";
    s.refuse_plugin_command = [](std::string_view command,
                                 std::string_view) -> std::optional<std::string> {
      for (std::string_view granted :
           {"plugin:event|", "plugin:app|version", "plugin:resources|close", "plugin:extra|"}) {
        if (command.starts_with(granted)) {
          return std::nullopt;
        }
      }
      return "Command " + std::string(command) + " not allowed by ACL";
    };
    s.dispatch = [this](commands::CommandCall& call) {
      if (call.name != "known") {
        return false;
      }
      dispatched_.push_back({call.name, call.payload, call.window_label});
      std::thread([responder = std::move(call.responder), answer = next_answer_]() mutable {
        if (answer.ok) {
          responder.resolve(answer.json);
        } else {
          responder.reject(answer.json);
        }
      }).join();
      return true;
    };
    s.spawn = [](std::function<void()> task) { task(); };
    s.run_script = [this](std::string script) { scripts_.push_back(std::move(script)); };
    return s;
  }

  void call(std::uint64_t id, std::string_view command, json payload = json::object(),
            std::string_view key = kKey, std::string_view origin = kOrigin,
            std::string_view window = "main", bool from_top_frame = true) {
    json message = {{"id", id}, {"cmd", command}, {"key", key}, {"payload", std::move(payload)}};
    bridge_.receive({message.dump(), std::string(origin), from_top_frame}, window);
  }

  void post(std::string text) {
    bridge_.receive({std::move(text), std::string(kOrigin), true}, "main");
  }

  std::string last_script() const { return scripts_.empty() ? "" : scripts_.back(); }

  struct Dispatched {
    std::string name;
    commands::CommandPayload payload;
    std::string window;
  };
  std::vector<Dispatched> dispatched_;
  // ok: resolved with this JSON text; not ok: rejected with this error text.
  commands::CommandAnswer next_answer_{true, "{\"running\":false}"};
  std::vector<std::string> scripts_;
  PageBridge bridge_;
};

TEST_F(PageBridgeTest, RefusesCallsThatAreNotTheEmbeddedPagesOwn) {
  struct Case {
    const char* what;
    std::string_view command, key, origin, window;
    std::string expected;
  };
  const Case cases[] = {
      {"wrong key", "known", "0123456789abcdefghiJ", kOrigin, "main",
       "Call refused: invalid invoke key"},
      {"no key", "known", "", kOrigin, "main", "Call refused: invalid invoke key"},
      {"longer key", "known", "0123456789abcdefghijk", kOrigin, "main",
       "Call refused: invalid invoke key"},
      {"other origin", "known", kKey, "https://example.com", "main",
       "Call refused: origin https://example.com is not the embedded page"},
      {"other window", "known", kKey, kOrigin, "second",
       "Call refused: window second may not call the program"},
      {"refused shell command", "plugin:window|show", kKey, kOrigin, "main",
       "Command plugin:window|show not allowed by ACL"},
      {"other letter case", "plugin:Event|listen", kKey, kOrigin, "main",
       "Command plugin:Event|listen not allowed by ACL"},
      {"unknown command", "start_Engine", kKey, kOrigin, "main", "Command start_Engine not found"},
      {"granted but unknown", "plugin:extra|thing", kKey, kOrigin, "main",
       "Command plugin:extra|thing not found"},
  };
  std::uint64_t id = 0;
  for (const auto& c : cases) {
    call(++id, c.command, json::object(), c.key, c.origin, c.window);
    EXPECT_EQ(last_script(), resolve_script(id, false, json(c.expected).dump())) << c.what;
  }
  EXPECT_TRUE(dispatched_.empty());
}

TEST_F(PageBridgeTest, HandsCommandsToTheDispatcherAndAnswersFromAnyThread) {
  call(5, "known", {{"appPid", 12}});
  ASSERT_EQ(dispatched_.size(), 1u);
  EXPECT_EQ(std::get<json>(dispatched_[0].payload), (json{{"appPid", 12}}));
  EXPECT_EQ(dispatched_[0].window, "main");
  EXPECT_EQ(last_script(), R"(__WENDREL_ANSWER__(["resolve",5,true,{"running":false}]))");

  next_answer_ = {false, "Selecione um app de origem."};
  call(6, "known");
  EXPECT_EQ(last_script(),
            R"(__WENDREL_ANSWER__(["resolve",6,false,"Selecione um app de origem."]))");

  // An answer that is not JSON must never become script.
  next_answer_ = {true, "1);alert(2"};
  call(7, "known");
  EXPECT_EQ(last_script(), resolve_script(7, false, "\"The command gave an unreadable answer\""));
}

TEST_F(PageBridgeTest, PassesRawBytesAsRawPayload) {
  json message = {{"id", 3}, {"cmd", "known"}, {"key", kKey}, {"bytes", "AP8K"}};
  post(message.dump());
  ASSERT_EQ(dispatched_.size(), 1u);
  auto* raw = std::get_if<commands::RawPayload>(&dispatched_[0].payload);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->bytes, (std::vector<std::uint8_t>{0, 255, 10}));
}

TEST_F(PageBridgeTest, DropsMessagesWithoutAnIdToAnswer) {
  for (std::string text :
       {"not json", "[1]", R"({"cmd":"known","key":"k"})", R"({"id":-1,"cmd":"known"})",
        R"({"id":"1","cmd":"known"})", R"({"id":1.5,"cmd":"known"})",
        R"({"id":9007199254740992,"cmd":"known"})", R"({"cmd":"known","payload":"\ud800"})",
        R"({"id":1.5,"cmd":"known","payload":1e400})", "\xff"}) {
    post(text);
  }
  EXPECT_TRUE(scripts_.empty());
  EXPECT_TRUE(dispatched_.empty());
}

TEST_F(PageBridgeTest, AnswersEveryCallThatCannotBeReadWithItsReason) {
  const std::string kUnreadable = "Call refused: unreadable message: ";
  const struct {
    const char* what;
    std::string message;
    std::string answer;
  } cases[] = {
      {"lone high surrogate", R"({"id":1,"cmd":"known","payload":{"appName":"\ud800"}})",
       kUnreadable + "the escape \\ud800 is half of a surrogate pair without the other half"},
      {"lone low surrogate", R"({"id":2,"cmd":"known","payload":["a\uDC00"]})",
       kUnreadable + "the escape \\uDC00 is half of a surrogate pair without the other half"},
      {"high surrogate before another escape", R"({"id":3,"cmd":"known","payload":"\ud800\u0041"})",
       kUnreadable + "the escape \\ud800 is half of a surrogate pair without the other half"},
      {"raw byte that is not UTF-8", "{\"id\":4,\"cmd\":\"known\",\"payload\":\"\xff\"}",
       kUnreadable + "the text is not valid UTF-8"},
      {"number beyond a double", R"({"id":5,"cmd":"known","payload":{"volume":1e400}})",
       kUnreadable + "the number 1e400 is beyond the range of a double"},
      {"negative number beyond a double", R"({"id":6,"cmd":"known","payload":[-2.5E+309]})",
       kUnreadable + "the number -2.5E+309 is beyond the range of a double"},
      {"id after the fault", R"({"payload":{"a":[1,"]"],"v":1e999},"id":7,"cmd":"known"})",
       kUnreadable + "the number 1e999 is beyond the range of a double"},
      {"text cut short", R"({"id":8,"cmd":"known","payload":{"a":)",
       kUnreadable + "it is not JSON: the text ends too early"},
      {"no command name", R"({"id":9,"cmd":7})", "Call refused: the message names no command"},
      {"bytes that are not base64", R"({"id":10,"cmd":"known","bytes":"*"})",
       "Call refused: the bytes of the call are not base64"},
      // Answered under the first id, as the page writes it first.
      {"a second id", R"({"id":11,"cmd":"known","payload":{},"id":3})",
       "Call refused: the message holds more than one id"},
      {"a second id that is no id", R"({"id":12,"cmd":"known","id":-1})",
       "Call refused: the message holds more than one id"},
  };
  std::uint64_t id = 0;
  for (const auto& c : cases) {
    scripts_.clear();
    post(c.message);
    EXPECT_EQ(scripts_,
              (std::vector<std::string>{resolve_script(++id, false, json(c.answer).dump())}))
        << c.what;
  }
  EXPECT_TRUE(dispatched_.empty());
}

TEST_F(PageBridgeTest, ASubFramesCallIsNeitherRunNorAnswered) {
  // Right key, origin and window: what the web engine says of the frame decides.
  call(1, "known", json::object(), kKey, kOrigin, "main", false);
  call(2, "plugin:app|version", json::object(), kKey, kOrigin, "main", false);
  bridge_.receive({R"({"id":3,"cmd":"known","payload":"\ud800"})", std::string(kOrigin), false},
                  "main");
  EXPECT_TRUE(dispatched_.empty());
  EXPECT_TRUE(scripts_.empty());
}

TEST_F(PageBridgeTest, DeliversEventsToListenersSubscribedAtThatMoment) {
  bridge_.emit("wendrel://toggle");  // nobody listens yet: lost, not queued
  call(1, "plugin:event|listen", {{"event", "wendrel://toggle"}, {"handler", 7}});
  EXPECT_EQ(last_script(), resolve_script(1, true, "1"));
  call(2, "plugin:event|listen", {{"event", "wendrel://toggle"}, {"handler", 8}});
  call(3, "plugin:event|listen", {{"event", "wendrel://check-updates"}, {"handler", 9}});
  scripts_.clear();

  bridge_.emit("wendrel://toggle");
  EXPECT_EQ(scripts_,
            (std::vector<std::string>{
                callback_script(7, R"({"event":"wendrel://toggle","id":1,"payload":null})"),
                callback_script(8, R"({"event":"wendrel://toggle","id":2,"payload":null})"),
            }));

  call(4, "plugin:event|unlisten", {{"event", "wendrel://toggle"}, {"eventId", 1}});
  EXPECT_EQ(last_script(), resolve_script(4, true, "null"));
  scripts_.clear();
  bridge_.emit("wendrel://toggle");
  bridge_.emit("bad name!");
  EXPECT_EQ(scripts_, (std::vector<std::string>{callback_script(
                          8, R"({"event":"wendrel://toggle","id":2,"payload":null})")}));
}

TEST_F(PageBridgeTest, RejectsUnreadableSubscriptions) {
  call(1, "plugin:event|listen", {{"event", "has space"}, {"handler", 1}});
  call(2, "plugin:event|listen", {{"event", "wendrel://toggle"}});
  call(3, "plugin:event|unlisten", {{"event", "wendrel://toggle"}});
  for (std::uint64_t id : {1, 2, 3}) {
    EXPECT_NE(scripts_[id - 1].find("\"resolve\"," + std::to_string(id) + ",false,\"invalid args"),
              std::string::npos)
        << scripts_[id - 1];
  }
  EXPECT_EQ(bridge_.listener_count(), 0u);
}

TEST_F(PageBridgeTest, ANewDocumentGetsNothingMeantForThePreviousOne) {
  call(1, "plugin:event|listen", {{"event", "wendrel://toggle"}, {"handler", 1}});
  ChannelOpener opener;
  bridge_.add_plugin("extra", [&](std::string_view, const json&, const ChannelOpener& open) {
    opener = open;
    return std::optional<PluginAnswer>(PluginAnswer{true, nullptr, {}});
  });
  call(2, "plugin:extra|go");
  bridge_.page_loading();
  scripts_.clear();

  bridge_.emit("wendrel://toggle");
  (*opener(json("__CHANNEL__:4")))(json{{"event", "Progress"}});
  EXPECT_TRUE(scripts_.empty());
  EXPECT_EQ(bridge_.listener_count(), 0u);
}

TEST_F(PageBridgeTest, AnswersVersionAndReleasesResourcesThroughTheirOwner) {
  call(1, "plugin:app|version");
  EXPECT_EQ(last_script(), resolve_script(1, true, "\"0.1.0\""));

  bridge_.add_resource_closer([](std::uint32_t rid) { return rid == 4; });
  call(2, "plugin:resources|close", {{"rid", 4}});
  EXPECT_EQ(last_script(), resolve_script(2, true, "null"));
  call(3, "plugin:resources|close", {{"rid", 5}});
  EXPECT_EQ(last_script(), resolve_script(3, false, "\"Resource 5 not found\""));
}

TEST_F(PageBridgeTest, RunsPluginCommandsWithChannelsToThePage) {
  bridge_.add_plugin("extra",
                     [](std::string_view command, const json& payload,
                        const ChannelOpener& open) -> std::optional<PluginAnswer> {
                       if (command == "declined") {
                         return std::nullopt;
                       }
                       if (command == "fails") {
                         return PluginAnswer{false, nullptr, "Falha ao atualizar: rede"};
                       }
                       EXPECT_FALSE(open(payload["rid"]).has_value());
                       auto channel = open(payload["onEvent"]);
                       EXPECT_TRUE(channel.has_value());
                       (*channel)(json{{"event", "Started"}});
                       (*channel)(json{{"event", "Finished"}});
                       return PluginAnswer{true, json{{"done", true}}, {}};
                     });
  call(1, "plugin:extra|download", {{"rid", 3}, {"onEvent", "__CHANNEL__:12"}});
  EXPECT_EQ(scripts_, (std::vector<std::string>{
                          callback_script(12, R"({"event":"Started"})"),
                          callback_script(12, R"({"event":"Finished"})"),
                          resolve_script(1, true, R"({"done":true})"),
                      }));
  call(2, "plugin:extra|declined");
  EXPECT_EQ(last_script(), resolve_script(2, false, "\"Command plugin:extra|declined not found\""));
  call(3, "plugin:extra|fails");
  EXPECT_EQ(last_script(), resolve_script(3, false, "\"Falha ao atualizar: rede\""));
}

}  // namespace
}  // namespace wendrel::shell
