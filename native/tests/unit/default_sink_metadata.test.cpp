// The default sink as PipeWire's default metadata gives it: a JSON object with the sink's name.

#include <gtest/gtest.h>

#include "platform/linux/pipewire/default_sink_metadata.h"

namespace wendrel::pipewire {
namespace {

TEST(DefaultSinkMetadata, TheNameIsReadFromTheObjectAndNothingElseCounts) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"name":"alto_falantes"})", "alto_falantes"},
      {R"({ "name" : "hdmi_tv" })", "hdmi_tv"},
      {R"({"priority":1,"name":"fones"})", "fones"},
      {R"({"name":"sa\u00edda \"nova\""})",
       "sa\xc3\xad"
       "da \"nova\""},
      {R"({"name":"x"} trailing)", "x"},
      {R"({"nome":"alto_falantes"})", std::nullopt},
      {R"({"name":42})", std::nullopt},
      {R"("alto_falantes")", std::nullopt},
      {"", std::nullopt},
      {R"({"name":)", std::nullopt},
  };
  for (const auto& [json, name] : cases) {
    EXPECT_EQ(sink_name_of_default(json), name) << json;
  }
}

}  // namespace
}  // namespace wendrel::pipewire
