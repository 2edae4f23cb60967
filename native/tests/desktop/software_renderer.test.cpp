// The choice of how the web engine draws, from what the display's OpenGL calls itself.

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "platform/linux/shell/software_renderer.h"

namespace wendrel::gtk {
namespace {

TEST(SoftwareRenderer, ToldApartByTheRendererName) {
  struct Case {
    std::optional<std::string_view> renderer;
    const char* always_software;
    bool software;
  };
  const Case cases[] = {
      // Mesa on the processor, as glxinfo and eglinfo print it.
      {"llvmpipe (LLVM 15.0.6, 256 bits)", nullptr, true},
      {"Gallium 0.4 on llvmpipe (LLVM 3.8, 256 bits)", nullptr, true},
      {"softpipe", nullptr, true},
      {"Gallium 0.4 on softpipe", nullptr, true},
      {"Software Rasterizer", nullptr, true},
      {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (LLVMPIPE))", nullptr, true},
      {"virgl (LLVMPIPE (LLVM 15.0.6, 256 bits))", nullptr, true},
      // GPUs, also those whose Mesa driver names the LLVM it compiles shaders with.
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", nullptr, false},
      {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", nullptr,
       false},
      {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", nullptr, false},
      {"virgl (NVIDIA GeForce RTX 3070/PCIe/SSE2)", nullptr, false},
      {"SVGA3D; build: RELEASE;  LLVM;", nullptr, false},
      // No usable OpenGL at all.
      {std::nullopt, nullptr, true},
      // Software asked for: Mesa reads the variable as a boolean.
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "1", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "true", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "Yes", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "0", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "false", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(renders_in_software(c.renderer, c.always_software), c.software)
        << (c.renderer ? *c.renderer : "(no OpenGL)")
        << ", LIBGL_ALWAYS_SOFTWARE=" << (c.always_software ? c.always_software : "(unset)");
  }
}

}  // namespace
}  // namespace wendrel::gtk
