// The screen compositor: kit windows and other windows in one picture, in z-order, children
// clipped to their parents, hidden windows left out.
#include "test_window.h"

#include <duilib/UICompose.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace DuiLib;
using duitest::TestWindow;

namespace {

std::wstring Filled(const wchar_t* colour, int size) {
  return L"<Window size=\"" + std::to_wstring(size) + L"," + std::to_wstring(size) + L"\"><VerticalLayout bkcolor=\"" +
         colour + L"\"/></Window>";
}

// Destroys a kit window before its object goes, whatever the test's outcome.
struct Closer {
  ~Closer() {
    for (HWND h : windows)
      if (::IsWindow(h)) ::DestroyWindow(h);
  }
  std::vector<HWND> windows;
};

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return ::DefWindowProcW(h, m, w, l); }

TEST(ComposeTest, WindowsAreStackedInZOrderAndChildrenClippedToTheirParents) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = L"ComposePlain";
  ::RegisterClassExW(&wc);
  // Bottom: a red kit window at (100,100) 200x200; over it a blue one at (250,150) 100x100.
  TestWindow red(Filled(L"#FFFF0000", 200));
  TestWindow blue(Filled(L"#FF0000FF", 100));
  TestWindow hidden(Filled(L"#FF00FF00", 300));
  Closer closer;
  HWND hRed = red.Create(nullptr, L"red", WS_POPUP | WS_VISIBLE, 0, 100, 100, 200, 200);
  HWND hBlue = blue.Create(nullptr, L"blue", WS_POPUP | WS_VISIBLE, 0, 250, 150, 100, 100);
  HWND hHidden = hidden.Create(nullptr, L"hidden", WS_POPUP, 0, 100, 100, 300, 300);
  closer.windows = {hHidden, hBlue, hRed};
  // A plain child of the red window reaching past its right edge, painted by the callback.
  HWND child = ::CreateWindowExW(0, L"ComposePlain", L"child", WS_CHILD | WS_VISIBLE, 150, 20, 100, 40, hRed, nullptr,
                                 nullptr, nullptr);
  ASSERT_TRUE(hRed && hBlue && hHidden && child);
  ::SetWindowPos(hBlue, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  duitest::Pump();
  std::vector<std::pair<HWND, SIZE>> asked;
  CScreenCompositorUI compositor([&](HWND h, SIZE size, ICanvasUI& canvas) {
    asked.push_back({h, size});
    if (h != child) return false;
    canvas.FillRect({0, 0, size.cx, size.cy}, 0xFFFFFF00);
    return true;
  });
  compositor.Compose({50, 50, 450, 350});
  EXPECT_EQ(compositor.Width(), 400);
  EXPECT_EQ(compositor.Pixel(60, 60), 0xFFFFFFFFu);    // nothing there
  EXPECT_EQ(compositor.Pixel(150, 250), 0xFFFF0000u);  // red alone
  EXPECT_EQ(compositor.Pixel(280, 200), 0xFF0000FFu);  // blue over red
  EXPECT_EQ(compositor.Pixel(260, 130), 0xFFFFFF00u);  // the child over its parent
  EXPECT_EQ(compositor.Pixel(320, 130), 0xFFFFFFFFu);  // the child's part outside its parent
  EXPECT_EQ(compositor.Pixel(0, 0), 0u);               // outside the picture
  EXPECT_EQ(compositor.CountColor({250, 150, 350, 250}, 0xFF0000FF), 100 * 100);
  // Every colour of a rectangle reaching out of the picture, counted within the picture.
  const std::unordered_map<DWORD, int> colours{
      {0xFFFFFF, 17500}, {0xFF0000, 16000}, {0x0000FF, 2500}, {0xFFFF00, 1500}};
  EXPECT_EQ(compositor.CountColors({0, 0, 300, 200}), colours);
  EXPECT_TRUE(compositor.CountColors({0, 0, 40, 40}).empty());
  ASSERT_EQ(compositor.Painted().size(), 3u);
  EXPECT_EQ(compositor.Painted()[0], hRed);
  EXPECT_EQ(compositor.Painted()[1], child);
  EXPECT_EQ(compositor.Painted()[2], hBlue);
  ASSERT_EQ(asked.size(), 1u);  // kit windows never go to the callback
  EXPECT_EQ(asked[0].second.cx, 100);
  // Raising the red window puts it (and its child) over the blue one.
  ::SetWindowPos(hRed, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  compositor.Compose({50, 50, 450, 350});
  EXPECT_EQ(compositor.Pixel(280, 200), 0xFFFF0000u);
  EXPECT_EQ(compositor.Pixel(320, 200), 0xFF0000FFu);
  std::string path = ::testing::TempDir() + "duilib_compose.png";
  ASSERT_TRUE(compositor.WritePng(path));
  int w = 0, h = 0, n = 0;
  unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(w, 400);
  const unsigned char* p = data + (150 * w + 230) * 4;  // screen (280, 200)
  EXPECT_EQ((p[0] << 16) | (p[1] << 8) | p[2], 0xFF0000);
  stbi_image_free(data);
  std::remove(path.c_str());
}

// An owned window is shown above its owner, as Windows keeps it, even where the window order has
// it below (the meeting's overlay after its owner was raised): right over the owner, under a
// window that is above both.
TEST(ComposeTest, OwnedWindowsShowAboveTheirOwner) {
  TestWindow owner(Filled(L"#FFFF0000", 200));
  TestWindow owned(Filled(L"#FF0000FF", 100));
  TestWindow other(Filled(L"#FF00FF00", 50));
  Closer closer;
  HWND hOwner = owner.Create(nullptr, L"owner", WS_POPUP | WS_VISIBLE, 0, 100, 100, 200, 200);
  HWND hOwned = owned.Create(hOwner, L"owned", WS_POPUP | WS_VISIBLE, 0, 150, 150, 100, 100);
  HWND hOther = other.Create(nullptr, L"other", WS_POPUP | WS_VISIBLE, 0, 230, 230, 50, 50);
  closer.windows = {hOther, hOwned, hOwner};
  ASSERT_TRUE(hOwner && hOwned && hOther);
  const UINT keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
  ::SetWindowPos(hOwner, HWND_TOP, 0, 0, 0, 0, keep);
  ::SetWindowPos(hOther, HWND_TOP, 0, 0, 0, 0, keep);
  // Given below its owner: as on Windows, it lands just above it.
  ::SetWindowPos(hOwned, hOwner, 0, 0, 0, 0, keep);
  ASSERT_EQ(::GetWindow(hOwned, GW_HWNDNEXT), hOwner);
  duitest::Pump();
  CScreenCompositorUI compositor;
  compositor.Compose({100, 100, 300, 300});
  EXPECT_EQ(compositor.Pixel(200, 200), 0xFF0000FFu);  // the owned window over its owner
  EXPECT_EQ(compositor.Pixel(120, 120), 0xFFFF0000u);  // the owner beside it
  EXPECT_EQ(compositor.Pixel(240, 240), 0xFF00FF00u);  // the window above both
  const std::vector<HWND> order(compositor.Painted().begin(), compositor.Painted().end());
  EXPECT_EQ(order, (std::vector<HWND>{hOwner, hOwned, hOther}));
}

// A picture read back from its file has every pixel as written, alpha included, in a picture
// whose packed rows take more than one chunk of the file.
TEST(ComposeTest, PicturesReadBackAsWritten) {
  for (const auto& [w, h] : {std::pair{37, 5}, std::pair{320, 240}}) {
    std::vector<std::uint32_t> pixels(size_t(w) * size_t(h));
    std::uint32_t seed = 12345;
    for (auto& p : pixels) {
      seed = seed * 1103515245u + 12345u;
      p = seed ^ (seed >> 13);
    }
    const std::string path = ::testing::TempDir() + "duilib_read_back.png";
    ASSERT_TRUE(WriteArgbPng(path, w, h, pixels));
    int rw = 0, rh = 0, n = 0;
    unsigned char* data = stbi_load(path.c_str(), &rw, &rh, &n, 4);
    ASSERT_NE(data, nullptr) << stbi_failure_reason();
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    size_t wrong = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
      const unsigned char* p = data + i * 4;
      wrong += ((std::uint32_t(p[3]) << 24) | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2]) != pixels[i];
    }
    EXPECT_EQ(wrong, 0u) << w << "x" << h;
    stbi_image_free(data);
    std::remove(path.c_str());
  }
  EXPECT_FALSE(WriteArgbPng(::testing::TempDir() + "duilib_short.png", 4, 4, std::vector<std::uint32_t>(15)));
}

}  // namespace
