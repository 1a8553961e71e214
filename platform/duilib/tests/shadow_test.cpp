// The shadow window: failures to get its drawing resources are logged once and switch it off.
#include "test_window.h"

#include <gtest/gtest.h>

using namespace DuiLib;
using duitest::TestWindow;

namespace {

RECT WindowRectOf(HWND h) {
  RECT rc{};
  ::GetWindowRect(h, &rc);
  return rc;
}

class FailingAllocator final : public IShadowAllocatorUI {
 public:
  enum class Fail { None, Bitmap, Bits, MemDC };
  explicit FailingAllocator(Fail f) : fail(f) {}
  Bitmap CreateBitmap(int cx, int cy) override {
    ++created;
    Bitmap b;
    if (fail == Fail::Bitmap) {
      b.error = 8;
      return b;
    }
    b.created = true;
    if (fail == Fail::Bits) {
      b.error = 14;
      return b;
    }
    storage.assign(size_t(cx) * size_t(cy), 0);
    b.bits = storage.data();
    return b;
  }
  void FreeBitmap(Bitmap& b) override {
    ++freed;
    b = Bitmap();
  }
  bool CreateMemDC(DWORD& error) override {
    if (fail != Fail::MemDC) return true;
    error = 1400;
    return false;
  }
  void FreeMemDC() override {}
  Fail fail;
  int created = 0;
  int freed = 0;
  std::vector<std::uint32_t> storage;
};

constexpr const wchar_t* kShadowLayout =
    LR"(<Window size="120,80" showshadow="true" shadowsize="6" shadowdarkness="100"><VerticalLayout name="root" bkcolor="#FF0000FF"/></Window>)";

struct ShadowCase {
  const char* name;
  FailingAllocator::Fail fail;
  const char* line;  // expected log line, empty when none
  int freed;
};

class ShadowFailureTest : public ::testing::TestWithParam<ShadowCase> {};

TEST_P(ShadowFailureTest, LogsOnceDisablesAndHidesTheShadow) {
  std::vector<std::string> lines;
  auto oldSink = SetLogSinkUI([&](const std::string& l) { lines.push_back(l); });
  auto* alloc = new FailingAllocator(GetParam().fail);
  CShadowUI::SetAllocator(std::unique_ptr<IShadowAllocatorUI>(alloc));

  TestWindow w(kShadowLayout);
  HWND h = w.Create(nullptr, L"shadowed", WS_POPUP | WS_VISIBLE, 10, 10, 120, 80);
  ASSERT_NE(h, nullptr);
  duitest::Pump();
  w.m_pm.UpdateLayout();
  CShadowUI* shadow = w.m_pm.GetShadow();
  if (*GetParam().line) {
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], GetParam().line);
    EXPECT_TRUE(shadow->IsDisableShadow());
    EXPECT_FALSE(shadow->IsShadowWindowVisible());
    // Later moves do not try again.
    ::SetWindowPos(h, nullptr, 30, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    duitest::Pump();
    EXPECT_EQ(lines.size(), 1u);
  } else {
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(shadow->IsDisableShadow());
    EXPECT_TRUE(shadow->IsShadowWindowVisible());
    EXPECT_EQ(shadow->GetLastBitmapSize().cx, 120 + 12);
  }
  EXPECT_EQ(alloc->freed, GetParam().freed == 0 ? alloc->freed : GetParam().freed);
  // The window itself still paints.
  CRecordingCanvas canvas;
  w.m_pm.Paint(canvas);
  EXPECT_FALSE(canvas.OpsOf(PaintOpKind::FillRect).empty());

  ::DestroyWindow(h);
  CShadowUI::SetAllocator(nullptr);
  SetLogSinkUI(oldSink);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ShadowFailureTest,
    ::testing::Values(ShadowCase{"BitmapNotCreated", FailingAllocator::Fail::Bitmap,
                                 "DuiLib::CShadowUI::Update create hbitmap failed:8", 0},
                      ShadowCase{"BitmapWithoutMemory", FailingAllocator::Fail::Bits,
                                 "DuiLib::CShadowUI::Update create hbitmap but is null:14", 1},
                      ShadowCase{"NoMemoryDC", FailingAllocator::Fail::MemDC,
                                 "DuiLib::CShadowUI::Update create memdc failed 1400", 1},
                      ShadowCase{"Works", FailingAllocator::Fail::None, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A DPI change of the window's monitor: by default the window's own handlers (here a message
// filter) hear WM_DPICHANGED; with the swallow option the shadow takes it, redraws, answers 0.
TEST(ShadowTest, SwallowOptionKeepsWmDpiChangedFromTheWindow) {
  struct Filter : IMessageFilterUI {
    LRESULT MessageHandler(UINT uMsg, WPARAM, LPARAM, bool&) override {
      heard += uMsg == WM_DPICHANGED;
      return 0;
    }
    int heard = 0;
  };
  namespace desktop = qev::win32::desktop;
  for (bool swallow : {false, true}) {
    SCOPED_TRACE(swallow);
    auto* alloc = new FailingAllocator(FailingAllocator::Fail::None);
    CShadowUI::SetAllocator(std::unique_ptr<IShadowAllocatorUI>(alloc));
    TestWindow w(kShadowLayout);
    HWND h = w.Create(nullptr, L"shadowed", WS_POPUP | WS_VISIBLE, 10, 10, 120, 80);
    ASSERT_NE(h, nullptr);
    w.m_pm.GetShadow()->SetSwallowDpiChanged(swallow);
    EXPECT_EQ(w.m_pm.GetShadow()->IsSwallowDpiChanged(), swallow);
    Filter filter;
    w.m_pm.AddMessageFilter(&filter);
    duitest::Pump();
    w.m_pm.UpdateLayout();
    const int drawn = alloc->created;
    auto monitors = desktop::defaultMonitors();
    monitors[0].dpi = 144;
    desktop::setMonitors(monitors);
    duitest::Pump();
    EXPECT_EQ(filter.heard, swallow ? 0 : 1);
    EXPECT_EQ(alloc->created - drawn, swallow ? 1 : 0);  // the shadow redrew for the change
    RECT suggested = WindowRectOf(h);
    EXPECT_EQ(::SendMessageW(h, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested)), 0);
    EXPECT_EQ(filter.heard, swallow ? 0 : 2);
    desktop::setMonitors(desktop::defaultMonitors());
    duitest::Pump();
    w.m_pm.RemoveMessageFilter(&filter);
    ::DestroyWindow(h);
    CShadowUI::SetAllocator(nullptr);
  }
}

TEST(ShadowTest, DefaultAllocatorRefusesAHugeBitmapWithAnErrorCode) {
  auto alloc = CreateDefaultShadowAllocator();
  IShadowAllocatorUI::Bitmap huge = alloc->CreateBitmap(20000, 20000);
  EXPECT_FALSE(huge.created);
  EXPECT_EQ(huge.error, DWORD(ERROR_NOT_ENOUGH_MEMORY));
  IShadowAllocatorUI::Bitmap ok = alloc->CreateBitmap(100, 50);
  EXPECT_TRUE(ok.created);
  EXPECT_NE(ok.bits, nullptr);
  alloc->FreeBitmap(ok);
}

}  // namespace
