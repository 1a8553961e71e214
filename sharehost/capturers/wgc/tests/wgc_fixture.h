// Real windows of another process on a private Xvfb, captured through the window-capture library
// that sits beside the test program (which records its calls and captures for real).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gdi_fixture.h"
#include "jix/velt_test.h"
#include "qev/testsupport/display.h"
#include "qev/testsupport/xfixture.h"
#include "win32/x11.h"
// Last: it brings the X headers.
#include "suite_xvfb.h"

namespace jix::testing {

constexpr uint32_t kYellow = 0xFFFF00;

inline BOOL CALLBACK collectWindow(HWND w, LPARAM p) {
  reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
  return TRUE;
}

// The foreign window of a fixture window, by its WM_CLASS class.
inline HWND foreignWindow(const wchar_t* cls) {
  std::vector<HWND> all;
  EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&all));
  for (HWND w : all) {
    wchar_t buf[64] = {};
    GetClassNameW(w, buf, 64);
    if (std::wstring(buf) == cls) return w;
  }
  return nullptr;
}

inline std::string handleText(HWND w) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(w)));
  return b;
}

// A (red), B (green, its right half under the yellow cover), C (blue), on the suite's server.
class WgcDisplayTest : public GdiDesktopTest {
 protected:
  static void TearDownTestSuite() { SuiteXvfb::instance().stop(); }
  void SetUp() override {
    GdiDesktopTest::SetUp();
    JIX_SUITE_XVFB(1920, 1080);
    ASSERT_TRUE(fixture_.start(std::string(QEV_BIN_DIR) + "/qev_xfixture", xvfb_.display(),
                               {"name=a,class=QevA,rect=0,0,200,150,color=ff0000",
                                "name=b,class=QevB,rect=300,0,400,300,color=00ff00",
                                "name=cover,class=QevCover,rect=500,0,400,300,color=ffff00",
                                "name=c,class=QevC,rect=1000,500,200,150,color=0000ff"}))
        << fixture_.why();
    ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb_.display()));
    a_ = foreignWindow(L"QevA");
    b_ = foreignWindow(L"QevB");
    c_ = foreignWindow(L"QevC");
    cover_ = foreignWindow(L"QevCover");
    ASSERT_TRUE(a_ && b_ && c_ && cover_);
    ASSERT_TRUE(setVeltSwitch("reset", 1));
  }
  void TearDown() override {
    setVeltSwitch("disconnect", 1);  // before the server goes
    setVeltSwitch("reset", 1);
    qev::win32::x11::closeDisplay();
    fixture_.stop();
    GdiDesktopTest::TearDown();
  }

  qev::testsupport::Xvfb& xvfb_ = SuiteXvfb::instance().server();
  qev::testsupport::XFixture fixture_;
  HWND a_ = nullptr, b_ = nullptr, c_ = nullptr, cover_ = nullptr;
  ScreenFrame frame_;
};

}  // namespace jix::testing
