#pragma once

// How the source-application listing turns running processes into families and names them:
// the process snapshot, the tables of excluded and well-known image names, display names and
// the root of a family (the highest ancestor reached through parents of the same image name,
// ASCII letter case ignored).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/process_snapshot.h"

namespace wendrel::listing {

// The running processes as one listing read them. Image names are held in their text form
// (UTF-8, ill-formed bytes as U+FFFD).
class ProcessSnapshot {
 public:
  ProcessSnapshot() = default;
  // The first entry of a process id counts; later ones with the same id are dropped.
  explicit ProcessSnapshot(std::vector<platform::ProcessEntry> processes);

  bool empty() const { return processes_.empty(); }
  const platform::ProcessEntry* find(std::uint32_t process_id) const;
  // Every process, in the order the system listed them.
  const std::vector<platform::ProcessEntry>& processes() const { return processes_; }

 private:
  std::vector<platform::ProcessEntry> processes_;
  std::unordered_map<std::uint32_t, std::size_t> index_;
};

struct KnownApp {
  std::string_view image_name;  // lower case
  std::string_view display_name;
};

// Image names (lower case) that are never offered.
inline constexpr std::string_view EXCLUDED_PROCESS_NAMES[] = {
    "audiodg.exe",
    "svchost.exe",
    "explorer.exe",
    "searchhost.exe",
    "startmenuexperiencehost.exe",
    "shellexperiencehost.exe",
    "runtimebroker.exe",
    "dllhost.exe",
};

// The sound server's own processes on Linux, never offered either.
inline constexpr std::string_view EXCLUDED_LINUX_PROCESS_NAMES[] = {
    "pulseaudio",
    "pipewire",
    "pipewire-pulse",
    "wireplumber",
};

// Well-known browsers and players, offered while they run even without an audio session.
inline constexpr KnownApp KNOWN_APPS[] = {
    {"chrome.exe", "Google Chrome"},  {"msedge.exe", "Microsoft Edge"},
    {"firefox.exe", "Firefox"},       {"brave.exe", "Brave"},
    {"opera.exe", "Opera"},           {"opera_gx.exe", "Opera GX"},
    {"vivaldi.exe", "Vivaldi"},       {"spotify.exe", "Spotify"},
    {"discord.exe", "Discord"},       {"vlc.exe", "VLC"},
    {"foobar2000.exe", "foobar2000"}, {"aimp.exe", "AIMP"},
    {"musicbee.exe", "MusicBee"},     {"wmplayer.exe", "Windows Media Player"},
    {"music.ui.exe", "Media Player"}, {"tidal.exe", "TIDAL"},
    {"deezer.exe", "Deezer"},
};

// The same applications under the names of their Linux executables.
inline constexpr KnownApp KNOWN_LINUX_APPS[] = {
    {"chrome", "Google Chrome"},  {"google-chrome", "Google Chrome"},
    {"chromium", "Chromium"},     {"chromium-browser", "Chromium"},
    {"msedge", "Microsoft Edge"}, {"firefox", "Firefox"},
    {"firefox-esr", "Firefox"},   {"firefox-bin", "Firefox"},
    {"brave", "Brave"},           {"brave-browser", "Brave"},
    {"opera", "Opera"},           {"vivaldi", "Vivaldi"},
    {"vivaldi-bin", "Vivaldi"},   {"spotify", "Spotify"},
    {"discord", "Discord"},       {"vlc", "VLC"},
};

// `lower_name` is a lower-cased image name; both compare byte for byte.
bool is_excluded_process(std::string_view lower_name);
std::optional<std::string_view> known_app_name(std::string_view lower_name);

// The name under which an application is offered: its known display name, else its lower-case
// image name without a trailing ".exe".
std::string display_name_for_exe(std::string_view image_name);

// The root of the family of `process_id` in `snapshot`.
std::uint32_t resolve_root_process(const ProcessSnapshot& snapshot, std::uint32_t process_id);

}  // namespace wendrel::listing
