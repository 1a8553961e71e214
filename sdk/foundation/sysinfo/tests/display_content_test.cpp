// Window contents on an X display: screen thumbnails, window bitmaps and the blank-window test read
// the display's pixels (a private Xvfb with fixture windows of another process).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "qev/testsupport/display.h"
#include "qev/testsupport/xfixture.h"
#include "qevsdk/share_windows.h"
#include "qevsdk/sys_info.h"
#include "win32/x11.h"

namespace {

std::string programFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return ".";
  const std::string p(buf, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/'));
}

HWND windowTitled(const std::wstring& title) {
  for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
    wchar_t buf[128] = {};
    GetWindowTextW(w, buf, 128);
    if (title == buf) return w;
  }
  return nullptr;
}

bool near(uint32_t a, uint32_t b, int tolerance = 8) {
  for (int s : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)) > tolerance) return false;
  return true;
}

class DisplayContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QEV_START_XVFB(xvfb_, 1920, 1080);
    // The left half white, a red window in it, and a blue one covered in part by a black one.
    ASSERT_TRUE(fixture_.start(programFolder() + "/qev_xfixture", xvfb_.display(),
                               {"name=white,title=White,rect=0,0,960,1080,color=FFFFFF",
                                "name=red,title=Red,rect=100,100,300,200,color=E02020",
                                "name=blue,title=Blue,rect=1100,300,400,300,color=3040E0",
                                "name=black,title=Black,rect=1300,400,400,300,color=000000"}))
        << fixture_.why();
    ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb_.display()));
    qev::win32::x11::sync();
  }
  void TearDown() override { qev::win32::x11::closeDisplay(); }

  qev::testsupport::Xvfb xvfb_;
  qev::testsupport::XFixture fixture_;
};

}  // namespace

TEST_F(DisplayContentTest, ScreenThumbnailIsABlitOfTheScreen) {
  // 1920 x 1080 fits 130 x 72 as 128 x 72, centred: one column of background on each side.
  auto bmp = CaptureScreenThumbnail({0, 0, 1920, 1080}, 130, 72, RGB(0, 255, 0));
  ASSERT_TRUE(bmp);
  ASSERT_EQ(bmp->width, 130);
  ASSERT_EQ(bmp->height, 72);
  EXPECT_EQ(bmp->at(0, 36), 0xFF00FF00u);
  EXPECT_EQ(bmp->at(129, 36), 0xFF00FF00u);
  EXPECT_TRUE(near(bmp->at(50, 60), 0xFFFFFFu)) << std::hex << bmp->at(50, 60);   // the white half
  EXPECT_TRUE(near(bmp->at(1 + 250 / 15, 200 / 15), 0xE02020u)) << std::hex << bmp->at(17, 13);  // red
  EXPECT_TRUE(near(bmp->at(1 + 1150 / 15, 350 / 15), 0x3040E0u)) << std::hex << bmp->at(77, 23);  // blue
  EXPECT_TRUE(near(bmp->at(1 + 1600 / 15, 600 / 15), 0x000000u)) << std::hex << bmp->at(107, 40);  // black
  // A part of the screen: the red window alone fills the thumbnail.
  auto part = CaptureScreenThumbnail({100, 100, 400, 300}, 30, 20, RGB(0, 255, 0));
  ASSERT_TRUE(part);
  for (int y = 0; y < 20; y += 5)
    for (int x = 0; x < 30; x += 5) EXPECT_TRUE(near(part->at(x, y), 0xE02020u)) << x << "," << y;
}

TEST_F(DisplayContentTest, WindowBitmapsAndTheBlankTestPrintTheWindowItself) {
  const HWND blue = windowTitled(L"Blue"), black = windowTitled(L"Black"), red = windowTitled(L"Red");
  ASSERT_TRUE(blue && black && red);
  // The blue window prints whole, the part under the black window too.
  SIZE size{};
  auto bmp = CSysInfo::CaptureWindowBitmap(blue, size);
  ASSERT_TRUE(bmp);
  EXPECT_EQ(size.cx, 400);
  EXPECT_EQ(size.cy, 250);  // the bottom 50 rows are left out
  for (int y = 10; y < 250; y += 60)
    for (int x = 10; x < 400; x += 60) EXPECT_TRUE(near(bmp->at(x, y), 0x3040E0u)) << x << "," << y;

  // The fixture windows are bare (no caption): the test goes by their pixels.
  EXPECT_FALSE(CSysInfo::IsBlankWindow(blue));
  EXPECT_FALSE(CSysInfo::IsBlankWindow(red));
  EXPECT_TRUE(CSysInfo::IsBlankWindow(black));
  ASSERT_TRUE(fixture_.command("close red"));
  qev::win32::x11::sync();
  EXPECT_TRUE(CSysInfo::IsBlankWindow(red));  // gone
  EXPECT_EQ(CSysInfo::CaptureWindowBitmap(red, size), nullptr);
}
