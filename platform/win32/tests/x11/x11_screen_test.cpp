// The X11 display backend: screen reads from the root of a private Xvfb, with and without XShm,
// and the privacy of the shared segments.
#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qev/testsupport/display.h"
#include "qev/testsupport/xfixture.h"
#include "win32/gdi_test.h"
#include "win32/user_test.h"
#include "win32/x11.h"

namespace {

using qev::testsupport::XFixture;
using qev::testsupport::Xvfb;

// A memory DC with a top-down DIB section of w x h selected.
struct Canvas {
  Canvas(int w, int h) : width(w) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    old = SelectObject(dc, bitmap);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  uint32_t at(int x, int y) const { return bits[y * width + x] & 0xFFFFFF; }
  int width;
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  uint32_t* bits = nullptr;
};

uint32_t gradient(int x, int y) { return (static_cast<uint32_t>(y & 0xFF) << 16) | (static_cast<uint32_t>(x & 0xFF) << 8) | 0x40u; }

// (key, perms) of the System V segments this process created.
std::vector<std::pair<long, std::string>> ownSegments() {
  std::vector<std::pair<long, std::string>> out;
  std::ifstream in("/proc/sysvipc/shm");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream f(line);
    long key = 0, shmid = 0, size = 0, cpid = 0;
    std::string perms;
    f >> key >> shmid >> perms >> size >> cpid;
    if (cpid == getpid()) out.emplace_back(key, perms);
  }
  return out;
}

class X11ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qev::win32::desktop::reset();
    qev::win32::gdi::reset();
    QEV_START_XVFB_OR_SKIP(xvfb_, 640, 480);
    ASSERT_TRUE(fixture_.start(std::string(QEV_BIN_DIR) + "/qev_xfixture", xvfb_.display(),
                               {"name=red,rect=10,10,100,50,color=ff0000", "name=grad,rect=200,100,300,200,gradient=1"}))
        << fixture_.why();
  }
  void TearDown() override {
    qev::win32::x11::closeDisplay();
    qev::win32::x11::disableShmForTesting(false);
    fixture_.stop();
  }
  void expectScreen(const Canvas& c) {
    EXPECT_EQ(c.bits[30 * 640 + 50], 0x00FF0000u);  // the fourth byte is 0, as GDI leaves it
    EXPECT_EQ(c.bits[150 * 640 + 250], gradient(50, 50));
    EXPECT_EQ(c.at(50, 30), 0xFF0000u);
    EXPECT_EQ(c.at(9, 9), 0u);  // Xvfb's root is black outside the windows
    for (int x : {0, 37, 299})
      for (int y : {0, 150, 199}) EXPECT_EQ(c.at(200 + x, 100 + y), gradient(x, y)) << x << "," << y;
  }
  Xvfb xvfb_;
  XFixture fixture_;
};

TEST_F(X11ScreenTest, ScreenDcReadsTheRootThroughPrivateSegmentsRemovedAtOnce) {
  ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb_.display()));
  EXPECT_EQ(qev::win32::x11::displayName(), xvfb_.display());
  EXPECT_TRUE(qev::win32::x11::usingShm());
  Canvas c(640, 480);
  HDC screen = GetDC(nullptr);
  ASSERT_TRUE(BitBlt(c.dc, 0, 0, 640, 480, screen, 0, 0, SRCCOPY));
  expectScreen(c);
  EXPECT_TRUE(qev::win32::x11::usingShm());
  // The live segment: no key, owner-only, already marked for removal (SHM_DEST).
  const auto segments = ownSegments();
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].first, 0);
  EXPECT_EQ(segments[0].second, "1600");

  // Beyond the root reads black; a move shows at the next read.
  ASSERT_TRUE(BitBlt(c.dc, 0, 0, 100, 100, screen, 600, 440, SRCCOPY));
  EXPECT_EQ(c.at(99, 99), 0u);
  ASSERT_TRUE(fixture_.command("move red 500 400"));
  ASSERT_TRUE(BitBlt(c.dc, 0, 0, 100, 100, screen, 500, 400, SRCCOPY));
  EXPECT_EQ(c.at(5, 5), 0xFF0000u);
  ReleaseDC(nullptr, screen);

  qev::win32::x11::closeDisplay();
  EXPECT_TRUE(ownSegments().empty());
  EXPECT_EQ(qev::win32::x11::displayName(), "");
}

TEST_F(X11ScreenTest, WithoutShmTheSameScreenComesThroughXGetImage) {
  qev::win32::x11::disableShmForTesting(true);
  ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb_.display()));
  EXPECT_FALSE(qev::win32::x11::usingShm());
  Canvas c(640, 480);
  HDC screen = GetDC(nullptr);
  ASSERT_TRUE(BitBlt(c.dc, 0, 0, 640, 480, screen, 0, 0, SRCCOPY));
  ReleaseDC(nullptr, screen);
  expectScreen(c);
  EXPECT_TRUE(ownSegments().empty());
}

TEST(X11DisplayTest, UnknownDisplayLeavesTheInMemoryScreen) {
  EXPECT_FALSE(qev::win32::x11::useDisplay(":987654"));
  EXPECT_EQ(qev::win32::x11::displayName(), "");
  EXPECT_FALSE(qev::win32::x11::usingShm());
}

}  // namespace
