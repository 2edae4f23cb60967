// How a command's payload is read: every reason text the page can receive for an unreadable
// argument, the accepted forms of an output selection, and the reading order.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "commands/argument_forms.h"
#include "commands/dispatcher.h"
#include "commands/json_reader.h"
#include "dispatch_helpers.h"

namespace wendrel {
namespace {

using nlohmann::json;
using testing::dispatch_and_wait;
using testing::rejection_text;

// Each test dispatches one command through a real dispatcher and expects it to be taken and
// answered with a refusal. The refusal text is what is compared.
class ArgumentsTest : public ::testing::Test {
 protected:
  // No engine platform: every payload here is refused before an engine would be built, or by
  // the engine's first check (no source application), which needs no platform.
  std::string rejection(std::string_view command, commands::CommandPayload payload) {
    const testing::Dispatched dispatched =
        dispatch_and_wait(dispatcher_, command, std::move(payload));
    EXPECT_TRUE(dispatched.taken);
    // A missing answer returns a marker string, so the comparison at the call site fails and shows
    // the payload instead of dereferencing nothing.
    if (!dispatched.answer) {
      return "<no answer>";
    }
    EXPECT_FALSE(dispatched.answer->ok) << dispatched.answer->json;
    return rejection_text(*dispatched.answer);
  }

  EngineState engine_state_;
  // Only the engine state is supplied, with the other services left empty. The earlier comment
  // explains why no engine platform is needed.
  commands::CommandDispatcher dispatcher_{commands::CommandServices{&engine_state_, {}, {}, 0, {}}};
};

struct PayloadCase {
  const char* command;
  std::string payload;
  std::string answer;
};

// A payload as the page's bridge reads it.
json page_json(std::string_view text) {
  // Parsed with the reader the page's bridge uses, not nlohmann's own parser, so integers beyond
  // 64 bits and a 401-digit delay still arrive as integers. A text that fails to read records a
  // failure and yields null.
  Result<json> value = commands::read_json_text(text);
  EXPECT_TRUE(value) << text << ": " << value.error();
  return value ? *value : json();
}

TEST_F(ArgumentsTest, EachUnreadablePayloadIsRejectedWithItsExactText) {
  const PayloadCase cases[] = {
      {"start_engine", R"({"appPid":"12","appName":"a","outputs":[]})",
       "invalid args `appPid` for command `start_engine`: invalid type: string \"12\", expected "
       "u32"},
      {"start_engine", R"({"appPid":-1,"appName":"a","outputs":[]})",
       "invalid args `appPid` for command `start_engine`: invalid value: integer `-1`, expected "
       "u32"},
      {"start_engine", R"({"appPid":4294967296,"appName":"a","outputs":[]})",
       "invalid args `appPid` for command `start_engine`: invalid value: integer `4294967296`, "
       "expected u32"},
      // Integers beyond 64 bits, even beyond the range of a double, are still integers.
      {"start_engine", R"({"appPid":18446744073709551616,"appName":"a","outputs":[]})",
       "invalid args `appPid` for command `start_engine`: invalid value: integer "
       "`18446744073709551616`, expected u32"},
      {"start_engine", R"({"appPid":-9223372036854775809,"appName":"a","outputs":[]})",
       "invalid args `appPid` for command `start_engine`: invalid value: integer "
       "`-9223372036854775809`, expected u32"},
      {"start_engine", R"({"appPid":100000000000000000000,"appName":"a","outputs":[]})",
       "invalid args `appPid` for command `start_engine`: invalid value: integer "
       "`100000000000000000000`, expected u32"},
      {"set_output_delay", R"({"deviceId":"a","delayMs":1)" + std::string(400, '0') + "}",
       "invalid args `delayMs` for command `set_output_delay`: invalid value: integer `1" +
           std::string(400, '0') + "`, expected u32"},
      {"start_engine", R"({"appPid":10.0,"appName":"a","outputs":[]})",
       "invalid args `appPid` for command `start_engine`: invalid type: floating point `10.0`, "
       "expected u32"},
      {"start_engine", R"({"appPid":1e3,"appName":"a","outputs":[]})",
       "invalid args `appPid` for command `start_engine`: invalid type: floating point `1000.0`, "
       "expected u32"},
      {"start_engine", R"({"appPid":true,"appName":"a","outputs":[]})",
       "invalid args `appPid` for command `start_engine`: invalid type: boolean `true`, expected "
       "u32"},
      {"start_engine", R"({"appPid":"a\"b\\c\n\u0001","appName":"a","outputs":[]})",
       "invalid args `appPid` for command `start_engine`: invalid type: string "
       "\"a\\\"b\\\\c\\n\\u{1}\", "
       "expected u32"},
      // U+0080 to U+009F are control characters too; U+00A0 is not.
      {"start_engine", R"({"appPid":"\u007f\u0080\u009f\u00a0","appName":"a","outputs":[]})",
       "invalid args `appPid` for command `start_engine`: invalid type: string "
       "\"\\u{7f}\\u{80}\\u{9f}\u00a0\", expected u32"},
      {"start_engine", R"({"appPid":[1],"appName":"a","outputs":[]})",
       "invalid args `appPid` for command `start_engine`: invalid type: sequence, expected u32"},
      {"start_engine", R"({"appPid":1,"appName":null,"outputs":[]})",
       "invalid args `appName` for command `start_engine`: invalid type: null, expected a string"},
      {"start_engine", R"({"appPid":1,"appName":"a","outputs":{}})",
       "invalid args `outputs` for command `start_engine`: invalid type: map, expected a sequence"},
      {"start_engine", R"({"appPid":1,"appName":"a","outputs":["x"]})",
       "invalid args `outputs` for command `start_engine`: invalid type: string \"x\", expected "
       "struct OutputSelection"},
      {"start_engine", R"({"appPid":1,"appName":"a","outputs":[{"volume":1}]})",
       "invalid args `outputs` for command `start_engine`: missing field `id`"},
      {"start_engine", R"({"appPid":1,"appName":"a","outputs":[[]]})",
       "invalid args `outputs` for command `start_engine`: invalid length 0, expected struct "
       "OutputSelection with 3 elements"},
      {"start_engine", R"({"appPid":1,"appName":"a","outputs":[["a",1,2,3]]})",
       "invalid args `outputs` for command `start_engine`: invalid length 4, expected fewer "
       "elements in array"},
      {"start_engine", R"({"appPid":1,"appName":"a","outputs":[{"id":"a","volume":null}]})",
       "invalid args `outputs` for command `start_engine`: invalid type: null, expected f32"},
      {"start_engine", R"({"appPid":1,"appName":"a","outputs":[{"id":"a","delayMs":12.5}]})",
       "invalid args `outputs` for command `start_engine`: invalid type: floating point `12.5`, "
       "expected u32"},
      {"start_engine", R"({"appPid":1,"appName":"a","outputs":[{"id":7}]})",
       "invalid args `outputs` for command `start_engine`: invalid type: integer `7`, expected a "
       "string"},
      {"start_engine", R"({"appPid":1,"appName":"a","outputs":[["a"],[1]]})",
       "invalid args `outputs` for command `start_engine`: invalid type: integer `1`, expected a "
       "string"},
      // The first unreadable argument in reading order decides.
      {"start_engine", R"({"appName":"a","outputs":{}})",
       "invalid args `appPid` for command `start_engine`: command start_engine missing required "
       "key appPid"},
      {"start_engine", R"([1,"a",[]])",
       "invalid args `appPid` for command `start_engine`: command start_engine missing required "
       "key appPid"},
      {"start_engine", "null",
       "invalid args `appPid` for command `start_engine`: command start_engine missing required "
       "key appPid"},
      {"start_engine", R"({"AppPid":1,"appName":"a","outputs":[]})",
       "invalid args `appPid` for command `start_engine`: command start_engine missing required "
       "key appPid"},
      {"set_output_volume", R"({"volume":1})",
       "invalid args `deviceId` for command `set_output_volume`: command set_output_volume "
       "missing required key deviceId"},
      {"set_output_volume", R"({"deviceId":"a","volume":"1"})",
       "invalid args `volume` for command `set_output_volume`: invalid type: string \"1\", "
       "expected f32"},
      {"set_output_delay", R"({"deviceId":"a","delayMs":12.5})",
       "invalid args `delayMs` for command `set_output_delay`: invalid type: floating point "
       "`12.5`, expected u32"},
      {"set_output_delay", R"({"deviceId":"a","delayMs":-3})",
       "invalid args `delayMs` for command `set_output_delay`: invalid value: integer `-3`, "
       "expected u32"},
      {"set_output_delay", R"({"deviceId":null,"delayMs":1})",
       "invalid args `deviceId` for command `set_output_delay`: invalid type: null, expected a "
       "string"},
      // Passes the reading: the engine refuses it with its own text.
      {"start_engine", R"({"appPid":0,"appName":"","outputs":[]})", "Selecione um app de origem."},
  };
  // The payload is streamed with each failure so the failing case can be identified among the
  // table.
  for (const PayloadCase& c : cases) {
    EXPECT_EQ(rejection(c.command, page_json(c.payload)), c.answer) << c.payload;
  }
}

TEST_F(ArgumentsTest, ABytesPayloadIsRejectedForTheFirstKey) {
  // A bytes payload is refused for the first argument each command reads: appPid for start_engine
  // and deviceId for the two output commands.
  const struct {
    const char* command;
    const char* answer;
  } cases[] = {
      {"start_engine",
       "invalid args `appPid` for command `start_engine`: command start_engine expected a value "
       "for key appPid but the IPC call used a bytes payload"},
      {"set_output_volume",
       "invalid args `deviceId` for command `set_output_volume`: command set_output_volume "
       "expected a value for key deviceId but the IPC call used a bytes payload"},
      {"set_output_delay",
       "invalid args `deviceId` for command `set_output_delay`: command set_output_delay "
       "expected a value for key deviceId but the IPC call used a bytes payload"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rejection(c.command, commands::RawPayload{{1, 2, 3}}), c.answer);
  }
}

struct SelectionCase {
  const char* outputs;
  std::vector<OutputSelection> read;
};

TEST(OutputSelectionForms, ObjectsAndArraysReadWithTheirDefaults) {
  // Objects ignore unknown keys and keys of the wrong case, so "Volume" and "delayms" leave volume
  // 1.0 and delay 0, and key order does not matter. Arrays are positional (id, volume, delay) and
  // may stop early. A volume of 2 and an empty id are read as given. A delay of 4294967295 is the
  // largest u32. Duplicate ids are all kept, in order.
  const SelectionCase cases[] = {
      {"[]", {}},
      {R"([{"id":"a"}])", {{"a", 1.0f, 0}}},
      {R"([{"id":"a","name":"x","Volume":0.2,"delayms":9}])", {{"a", 1.0f, 0}}},
      {R"([{"delayMs":20,"volume":0.25,"id":"a"}])", {{"a", 0.25f, 20}}},
      {R"([{"id":"a","volume":2}])", {{"a", 2.0f, 0}}},
      {R"([{"id":""}])", {{"", 1.0f, 0}}},
      {R"([["a"]])", {{"a", 1.0f, 0}}},
      {R"([["a",0.5]])", {{"a", 0.5f, 0}}},
      {R"([["a",0.5,4294967295]])", {{"a", 0.5f, 4294967295u}}},
      {R"([["b"],{"id":"b"}])", {{"b", 1.0f, 0}, {"b", 1.0f, 0}}},
  };
  for (const SelectionCase& c : cases) {
    const Result<std::vector<OutputSelection>> read =
        commands::read_output_selections(page_json(c.outputs));
    ASSERT_TRUE(read) << c.outputs << ": " << read.error();
    ASSERT_EQ(read->size(), c.read.size()) << c.outputs;
    // Compares field by field after checking the count, so a missing or extra selection is
    // reported before any index is read.
    for (std::size_t i = 0; i < c.read.size(); ++i) {
      EXPECT_EQ((*read)[i].id, c.read[i].id) << c.outputs;
      EXPECT_EQ((*read)[i].volume, c.read[i].volume) << c.outputs;
      EXPECT_EQ((*read)[i].delay_ms, c.read[i].delay_ms) << c.outputs;
    }
  }
}

TEST(F32Form, NumbersBecomeTheNearestFloatAndBeyondTheRangeAnInfinity) {
  constexpr float kMax = std::numeric_limits<float>::max();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // A float has a 24-bit significand, so 16777217 (2^24 + 1) rounds to 16777216.
  // 18446744073709551616 is 2^64 and is exact. Values past the largest float become infinities
  // only once they are nearer to infinity than to the largest float. 1e-50 underflows to zero, and
  // -1 followed by 60 zeros, that is -1e60, becomes negative infinity.
  const struct {
    std::string number;
    float value;
  } cases[] = {
      {"0.1", 0.1f},
      {"-2", -2.0f},
      {"16777217", 16777216.0f},
      {"18446744073709551615", 18446744073709551615.0f},
      {"3.4028235e38", kMax},
      {"3.40282356e38", kMax},  // above the largest float, but nearer to it than to infinity
      {"3.4028236e38", kInf},
      {"1e39", kInf},
      {"-1e39", -kInf},
      {"1e-50", 0.0f},
      {"-1e-400", -0.0f},
      // Rounded once, from the decimal: its nearest double is the midpoint of two floats.
      {"1.0000000596046448", std::nextafter(1.0f, 2.0f)},
      {"1.000000059604644775390625", 1.0f},  // the midpoint itself: to even
      {"18446744073709551616", 18446744073709551616.0f},
      {"-1" + std::string(60, '0'), -kInf},
  };
  for (const auto& c : cases) {
    // Each number goes through the page reader first, so the decimal text reaches read_f32 as the
    // JSON value the page would send.
    const Result<float> read = commands::read_f32(page_json(c.number));
    ASSERT_TRUE(read) << c.number;
    EXPECT_EQ(*read, c.value) << c.number;
  }
}

}  // namespace
}  // namespace wendrel
