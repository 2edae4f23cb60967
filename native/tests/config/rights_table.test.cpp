#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "built_record.h"

namespace wendrel::config {
namespace {

std::set<std::string> full_names(const std::string& service, const std::string& commands) {
  std::set<std::string> names;
  std::istringstream words(commands);
  for (std::string command; words >> command;) {
    names.insert("plugin:" + service + "|" + command);
  }
  return names;
}

TEST(RightsTable, GrantsExactlyTheCoreAndUpdaterDefaultCommands) {
  const std::map<std::string, std::string> granted = {
      {"app",
       "bundle_type identifier name register_listener remove_listener supports_multiple_windows "
       "version tauri_version"},
      {"event", "emit emit_to listen unlisten"},
      {"image", "from_bytes from_path new rgba size"},
      {"menu",
       "append create_default get insert is_checked is_enabled items new popup prepend remove "
       "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
       "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
      {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
      {"resources", "close"},
      {"tray",
       "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template "
       "set_menu set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
      {"updater", "check download download_and_install install"},
      {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
      {"window",
       "activity_name available_monitors current_monitor cursor_position get_all_windows "
       "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable "
       "is_decorated is_enabled is_focused is_fullscreen is_maximizable is_maximized "
       "is_minimizable is_minimized is_resizable is_visible monitor_from_point outer_position "
       "outer_size primary_monitor scale_factor scene_identifier theme title"},
  };
  std::set<std::string> expected;
  for (const auto& [service, commands] : granted) {
    expected.merge(full_names(service, commands));
  }
  ASSERT_EQ(expected.size(), 96u);

  std::set<std::string> actual;
  for (const auto& [name, grants] : built_record().rights.granted) {
    actual.insert(name);
    ASSERT_EQ(grants.size(), 1u) << name;
    const Grant& grant = grants.front();
    EXPECT_EQ(grant.context, ExecutionContext::local) << name;
    ASSERT_EQ(grant.window_labels.size(), 1u) << name;
    EXPECT_EQ(grant.window_labels.front().text(), "main") << name;
    EXPECT_TRUE(grant.webview_labels.empty()) << name;
    EXPECT_FALSE(grant.scope) << name;
  }
  EXPECT_EQ(actual, expected);
  EXPECT_TRUE(built_record().rights.denied.empty());
}

TEST(RightsTable, AdmitsOnlyGrantedCommandsFromLocalPagesOfWindowMain) {
  const struct {
    const char* name;
    const char* window;
    bool local;
    bool admitted;
  } cases[] = {
      {"plugin:app|version", "main", true, true},
      {"plugin:updater|check", "main", true, true},
      {"plugin:updater|download_and_install", "main", true, true},
      {"plugin:event|listen", "main", true, true},
      {"plugin:resources|close", "main", true, true},
      {"plugin:window|show", "main", true, false},
      {"plugin:window|hide", "main", true, false},
      {"plugin:window|set_focus", "main", true, false},
      {"plugin:window|unminimize", "main", true, false},
      {"plugin:app|exit", "main", true, false},
      {"plugin:global-shortcut|register", "main", true, false},
      {"plugin:global-shortcut|unregister_all", "main", true, false},
      {"plugin:window-state|save_window_state", "main", true, false},
      {"plugin:window-state|restore_state", "main", true, false},
      {"plugin:app|version", "other", true, false},
      {"plugin:app|version", "main-2", true, false},
      {"plugin:app|version", "Main", true, false},
      {"plugin:app|version", "", true, false},
      {"plugin:app|version", "main", false, false},
      {"plugin:updater|CHECK", "main", true, false},
      {"plugin:Updater|check", "main", true, false},
      {"PLUGIN:updater|check", "main", true, false},
      {"plugin:updater|check ", "main", true, false},
      {"plugin:updater", "main", true, false},
  };
  for (const auto& c : cases) {
    Status answer = built_record().rights.check(c.name, {c.window, c.window, c.local});
    EXPECT_EQ(answer.has_value(), c.admitted) << c.name << " from " << c.window;
    if (!answer) {
      EXPECT_EQ(answer.error(), "Command " + std::string(c.name) + " not allowed by ACL");
    }
  }
}

TEST(RightsTable, OneOfSeveralGrantsSuffices) {
  RightsTable table;
  table.granted["plugin:app|version"] = {
      Grant{
          ExecutionContext::remote, "https://example.com/*", {*LabelPattern::compile("*")}, {}, {}},
      Grant{ExecutionContext::local, {}, {*LabelPattern::compile("settings")}, {}, {}},
      Grant{ExecutionContext::local, {}, {}, {*LabelPattern::compile("view-?")}, {}},
  };
  const struct {
    const char* window;
    const char* webview;
    bool local;
    bool admitted;
  } cases[] = {
      {"settings", "x", true, true},    {"main", "view-1", true, true},
      {"main", "view-12", true, false}, {"main", "main", false, false},
      {"settings", "x", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table.check("plugin:app|version", {c.window, c.webview, c.local}).has_value(),
              c.admitted)
        << c.window << " / " << c.webview << " local " << c.local;
  }
}

TEST(LabelPattern, MatchesWithWildcards) {
  const struct {
    const char* pattern;
    const char* label;
    bool matches;
  } cases[] = {
      {"main", "main", true},    {"main", "main2", false},  {"main", "mai", false},
      {"main", "MAIN", false},   {"main-*", "main-", true}, {"main-*", "main-abc", true},
      {"main-*", "main", false}, {"*", "", true},           {"*", "anything", true},
      {"m?in", "main", true},    {"m?in", "min", false},    {"*-*", "a-b-c", true},
      {"a*c", "abcbc", true},    {"a*c", "abcb", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LabelPattern::compile(c.pattern)->matches(c.label), c.matches)
        << c.pattern << " ~ " << c.label;
  }
  EXPECT_FALSE(LabelPattern::compile(""));
}

TEST(DefaultCommandSets, DescribeEveryServiceWithItsDefaultSet) {
  std::map<std::string, const PermissionSetDescription*> by_name;
  std::size_t permissions = 0;
  for (const PermissionSetDescription& description : built_record().default_command_sets) {
    by_name[description.name] = &description;
    permissions += description.permissions.size();
  }
  const std::set<std::string> names = {
      "core",           "core:app",  "core:event",   "core:image",  "core:menu",       "core:path",
      "core:resources", "core:tray", "core:webview", "core:window", "global-shortcut", "updater",
      "window-state"};
  std::set<std::string> actual;
  for (const auto& [name, description] : by_name) {
    actual.insert(name);
  }
  ASSERT_EQ(actual, names);
  EXPECT_EQ(permissions, 2u * 177u);

  using List = std::vector<std::string>;
  EXPECT_EQ(by_name["core"]->default_set,
            (List{"core:path:default", "core:event:default", "core:window:default",
                  "core:webview:default", "core:app:default", "core:image:default",
                  "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(by_name["updater"]->default_set,
            (List{"allow-check", "allow-download", "allow-install", "allow-download-and-install"}));
  EXPECT_EQ(by_name["window-state"]->default_set,
            (List{"allow-filename", "allow-restore-state", "allow-save-window-state"}));
  EXPECT_TRUE(by_name["global-shortcut"]->default_set.empty());
  const List& window = by_name["core:window"]->permissions;
  EXPECT_NE(std::find(window.begin(), window.end(), "allow-set-focus"), window.end());
  EXPECT_NE(std::find(window.begin(), window.end(), "deny-set-focus"), window.end());
}

TEST(GrantPermissionSets, AnUnknownSetIsAFailure) {
  const auto sets = default_command_sets();
  for (std::string_view unknown : {"nothing:default", "core:window:allow-fly", "core"}) {
    const std::string_view granted[] = {unknown};
    EXPECT_FALSE(grant_permission_sets(sets, granted, "main")) << unknown;
  }
}

}  // namespace
}  // namespace wendrel::config
