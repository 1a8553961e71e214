// The host's set-up of the present hooks: the DXGI swap chain's entries are probed only when the
// install falls back to DXGI (no Direct3D 9 to hook), and the fallback then hooks DXGI as an
// up-front probe would have. The hooks go in once per process: one case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d3d/d3d_test.h"
#include "jix/capture_module.h"
#include "jix/present_hooks.h"
#include "win32/psapi.h"
#include "win32/system_test.h"

namespace {

std::vector<std::string>& fallbackHookLines() {
  static std::vector<std::string> lines;
  return lines;
}

void keepFallbackHookLine(const char* text, int length) { fallbackHookLines().emplace_back(text, static_cast<size_t>(length)); }

TEST(HostPresentHooks, WithoutD3d9TheDxgiEntriesAreProbedAtTheInstallAndHooked) {
  ASSERT_TRUE(qev::d3d::eglAvailable())
      << "no EGL context can be made (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
  jix::setHookLogSink(&keepFallbackHookLine);
  qev::win32::os::setModuleHidden("d3d9", true);
  ASSERT_TRUE(jix::initPresentHooks(/*dxgiWhenNeeded=*/true));
  const jix::PresentHookOffsets& o = jix::presentHookOffsets();
  for (uint32_t offset : {o.dxgiPresent, o.dxgiResizeBuffers, o.dxgiPresent1, o.dxgiRelease})
    EXPECT_EQ(offset, 0u) << "probed before an install needed them";

  EXPECT_TRUE(jix::installPresentHooks());
  qev::win32::os::setModuleHidden("d3d9", false);
  jix::setHookLogSink(nullptr);
  MODULEINFO dxgi{};
  ASSERT_TRUE(K32GetModuleInformation(GetCurrentProcess(), LoadLibraryA("dxgi.dll"), &dxgi, sizeof dxgi));
  for (uint32_t offset : {o.dxgiPresent, o.dxgiResizeBuffers, o.dxgiPresent1, o.dxgiRelease}) {
    EXPECT_GT(offset, 0u);
    EXPECT_LT(offset, dxgi.SizeOfImage);
  }
  const std::vector<std::string> hooked{"Hooked IDXGISwapChain::Present", "Hooked IDXGISwapChain::ResizeBuffers",
                                        "Hooked IDXGISwapChain1::Present1", "Hooked IDXGISwapChain::Release",
                                        "Hooked DXGI"};
  EXPECT_EQ(fallbackHookLines(), hooked);
}

}  // namespace
