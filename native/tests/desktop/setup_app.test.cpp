// The set-up step's failure paths, on a platform whose tray and shortcut fail on demand (the
// real ones cannot be made to).

#include "lib/desktop_app.h"

#include <gtest/gtest.h>

namespace wendrel::shell {
namespace {

class FailingPlatform final : public DesktopPlatform {
 public:
  bool shortcut_taken = false;

  Status start(std::string_view) override { return {}; }
  Result<std::unique_ptr<WebWindow>> create_window(const WindowSettings&, PageSettings) override {
    return fail("not used");
  }
  Result<std::unique_ptr<TrayIcon>> create_tray_icon(TrayIconSettings) override {
    return fail("no notification area service");
  }
  void register_shortcut(const Accelerator& accelerator, std::string_view,
                         std::function<void(ShortcutState)>,
                         std::function<void(const std::string&)> on_unavailable) override {
    EXPECT_TRUE(accelerator.control && accelerator.alt && accelerator.key == "S");
    if (shortcut_taken) {
      on_unavailable("Control+Alt+S is already taken by another program (BadAccess)");
    }
  }
  void post(std::function<void()>) override {}
  void run_loop() override {}
  void quit() override {}
  std::filesystem::path config_folder(std::string_view) override { return {}; }
  std::filesystem::path data_folder(std::string_view) override { return {}; }
};

TEST(SetupApp, ReportsATakenShortcutThenFailsOnTheTray) {
  FailingPlatform platform;
  platform.shortcut_taken = true;
  PageBridge bridge(BridgeSettings{});
  DesktopApp app(platform, bridge, std::nullopt);

  ::testing::internal::CaptureStderr();
  Status result = setup_app(app);
  std::string stderr_text = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(stderr_text,
            "Atalho global indisponível: Control+Alt+S is already taken by another program "
            "(BadAccess)\n");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no notification area service");
}

}  // namespace
}  // namespace wendrel::shell
