// The rules that turn processes into named families: lower-case forms, the tables, display
// names and the root of a family.

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>

#include "listing/lower_case.h"
#include "listing/process_families.h"

namespace wendrel {
namespace {

using listing::ProcessSnapshot;

TEST(LowerCase, IsTheFullUnicodeMapping) {
  const struct {
    const char* text;
    const char* lower;
  } cases[] = {
      {"VLC.EXE", "vlc.exe"},
      {"Ópera ÇÃO", "ópera ção"},
      {"ΣΟΦΟΣ ΟΔΟΣ",
       "\xCF\x83\xCE\xBF\xCF\x86\xCE\xBF\xCF\x82 \xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // capital
                                                                                      // sigma:
                                                                                      // final at
                                                                                      // the end of
                                                                                      // a word
      {"İ", "i\xCC\x87"},  // a mapping longer than its character
      {"ẞ", "ß"},
      {"\xff", "\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listing::lower_case(c.text), c.lower) << c.text;
  }
}

TEST(LowerCase, OrdersByBytesWithAPrefixFirst) {
  EXPECT_TRUE(listing::lower_case_less("Opera", "Opera GX"));
  EXPECT_FALSE(listing::lower_case_less("Opera GX", "Opera"));
  EXPECT_TRUE(listing::lower_case_less("Vivaldi", "VLC"));
  EXPECT_TRUE(listing::lower_case_less("foobar2000", "Google Chrome"));
  EXPECT_FALSE(listing::lower_case_less("ABC", "abc"));
  EXPECT_FALSE(listing::lower_case_less("abc", "ABC"));
  EXPECT_TRUE(listing::lower_case_less("zebra", "Ábaco"));  // bytes above 0x7F sort last
}

TEST(ProcessTables, AreKeptAsGivenAndDisjoint) {
  EXPECT_EQ(std::size(listing::KNOWN_APPS), 17u);
  EXPECT_EQ(std::size(listing::EXCLUDED_PROCESS_NAMES), 8u);
  std::set<std::string_view> known;
  for (const auto& table : {std::span<const listing::KnownApp>(listing::KNOWN_APPS),
                            std::span<const listing::KnownApp>(listing::KNOWN_LINUX_APPS)}) {
    for (const listing::KnownApp& app : table) {
      EXPECT_TRUE(known.insert(app.image_name).second) << app.image_name;
      EXPECT_EQ(listing::lower_case(app.image_name), app.image_name);
      EXPECT_FALSE(listing::is_excluded_process(app.image_name)) << app.image_name;
    }
  }
}

TEST(ProcessTables, LookUpsCompareTheGivenBytes) {
  EXPECT_TRUE(listing::is_excluded_process("svchost.exe"));
  EXPECT_TRUE(listing::is_excluded_process(listing::lower_case("SvcHost.EXE")));
  EXPECT_FALSE(listing::is_excluded_process("svchost"));
  EXPECT_FALSE(listing::is_excluded_process("SvcHost.EXE"));
  EXPECT_TRUE(listing::is_excluded_process("pulseaudio"));
  EXPECT_TRUE(listing::is_excluded_process("pipewire-pulse"));
  EXPECT_EQ(listing::known_app_name("chrome.exe"), "Google Chrome");
  EXPECT_EQ(listing::known_app_name("firefox-esr"), "Firefox");
  EXPECT_EQ(listing::known_app_name("Chrome.exe"), std::nullopt);
  EXPECT_EQ(listing::known_app_name("chromium"), "Chromium");
  EXPECT_EQ(listing::known_app_name("Chromium"), std::nullopt);
}

TEST(DisplayName, KnownNameElseLowerCaseWithoutExe) {
  const struct {
    const char* image;
    const char* name;
  } cases[] = {
      {"Telegram.exe", "telegram"},     {"TELEGRAM.EXE", "telegram"}, {"VLC.EXE", "VLC"},
      {"chrome.exe", "Google Chrome"},  {"Vmmem", "vmmem"},           {"vlc", "VLC"},
      {"firefox-esr", "Firefox"},       {"paplay", "paplay"},         {".exe", ""},
      {"a.exe.exe", "a.exe"},           {"Opera_GX.exe", "Opera GX"}, {"chromium", "Chromium"},
      {"chromium-browser", "Chromium"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listing::display_name_for_exe(c.image), c.name) << c.image;
  }
}

TEST(ResolveRoot, ClimbsSameNamedParentsOnly) {
  const ProcessSnapshot snapshot({
      {1, 0, "explorer.exe"},
      {10, 1, "Chrome.exe"},
      {11, 10, "chrome.exe"},
      {12, 11, "CHROME.EXE"},
      {20, 1, "player.exe"},
      {21, 20, "other.exe"},
      {30, 30, "self.exe"},
      {40, 41, "loop.exe"},
      {41, 40, "loop.exe"},
      {50, 999, "orphan.exe"},
      {60, 1, "Écho.exe"},
      {61, 60, "écho.exe"},
      {70, 0, "top.exe"},
  });
  const struct {
    std::uint32_t pid;
    std::uint32_t root;
  } cases[] = {
      {12, 10},       {11, 10}, {10, 10},  // a chain of three under another name: the top one
      {21, 21},                            // a parent of another name
      {30, 30},                            // its own parent
      {40, 40},       {41, 41},            // parents pointing at each other: where it started
      {50, 50},                            // parent missing from the snapshot
      {61, 61},                            // only ASCII letters are folded
      {70, 70},                            // parent id 0
      {12345, 12345},                      // not in the snapshot
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listing::resolve_root_process(snapshot, c.pid), c.root) << c.pid;
  }
  EXPECT_EQ(listing::resolve_root_process(ProcessSnapshot(), 77), 77u);
}

}  // namespace
}  // namespace wendrel
