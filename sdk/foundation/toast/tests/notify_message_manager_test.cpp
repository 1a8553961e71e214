#include "qevsdk/notify_message_manager.h"

#include <gtest/gtest.h>
#include <win32/clock.h>
#include <win32/user_test.h>

#include <cstdlib>
#include <thread>

#include "qevsdk/ui_task_dispatcher.h"

namespace desktop = qev::win32::desktop;
namespace wclock = qev::win32::clock;

namespace {

struct FakeRegion : qevClientRegion {
  RECT rect{100, 100, 900, 700};
  void GetClientRect(RECT& out, bool client) override {
    out = rect;
    if (client) out = {0, 0, rect.right - rect.left, rect.bottom - rect.top};
  }
};

void Pump() {
  for (int i = 0; i < 100 && desktop::pumpPending() > 0; ++i) {
  }
}

int Width(const RECT& r) { return r.right - r.left; }

HWND MakeOwner(int x, int y) {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"ToastTestOwner";
    return RegisterClassW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return ::CreateWindowExW(0, L"ToastTestOwner", L"owner", WS_POPUP, x, y, 400, 300, nullptr,
                           nullptr, nullptr, nullptr);
}

class ToastTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::reset();
    UiTaskDispatcher::Instance().Init();  // this thread is the UI thread
    pool_->CreateWindows(nullptr, &region_, 3);
  }
  void TearDown() override {
    pool_->DestroyWindows();
    Pump();
    desktop::reset();
  }
  std::vector<std::wstring> Texts() {
    std::vector<std::wstring> out;
    for (auto& t : pool_->GetShownToasts()) out.push_back(t.text);
    return out;
  }
  void Advance(int ms) {
    wclock::advanceMs(ms);
    Pump();
  }

  wclock::ManualScope manual_;
  FakeRegion region_;
  qevNotifyMessageManager* pool_ = qevNotifyMessageManager::GetInstance();
};

TEST_F(ToastTest, WorkerToastsAppearOnUiThreadInOrderStackedInTheRegion) {
  std::thread worker([&] {
    pool_->ShowMessage(L"first", 3000, 0, 0);
    pool_->ShowMessage(L"second message", 3000, 2, 0);
    pool_->ShowMessageStyle0(L"third", 3000, 3, 0);
  });
  worker.join();
  EXPECT_TRUE(pool_->GetShownToasts().empty());  // nothing until the UI thread runs its tasks
  Pump();
  auto shown = pool_->GetShownToasts();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(Texts(), (std::vector<std::wstring>{L"first", L"second message", L"third"}));
  EXPECT_EQ(shown[0].style, qevNotifyMessageManager::kStyleDark);
  EXPECT_EQ(shown[2].style, qevNotifyMessageManager::kStyleLight);
  // Centred in the region, the oldest lowest, each above the previous one.
  for (const auto& t : shown) {
    EXPECT_TRUE(::IsWindowVisible(t.hwnd));
    EXPECT_LE(std::abs((t.rect.left - region_.rect.left) - (region_.rect.right - t.rect.right)), 1);
    EXPECT_GE(t.rect.top, region_.rect.top);
  }
  EXPECT_EQ(shown[0].rect.bottom, region_.rect.bottom - 100);
  EXPECT_LT(shown[1].rect.bottom, shown[0].rect.top);
  EXPECT_LT(shown[2].rect.bottom, shown[1].rect.top);
  EXPECT_GT(Width(shown[1].rect), Width(shown[0].rect));  // width follows the text
}

TEST_F(ToastTest, ToastsCloseAfterTheirDurationAndSameIdReplaces) {
  pool_->ShowMessage(L"camera off", 2000, 1, 0);
  pool_->ShowMessage(L"other", 3000, 0, 0);
  Advance(1500);
  pool_->ShowMessageShort(L"camera on", 2000);  // id 1 again: replaced, time starts over
  EXPECT_EQ(Texts(), (std::vector<std::wstring>{L"camera on", L"other"}));
  Advance(1000);
  EXPECT_EQ(Texts(), (std::vector<std::wstring>{L"camera on", L"other"}));
  Advance(600);  // 3100 ms: "other" is over
  EXPECT_EQ(Texts(), (std::vector<std::wstring>{L"camera on"}));
  // The remaining toast moves down into the lowest place.
  EXPECT_EQ(pool_->GetShownToasts()[0].rect.bottom, region_.rect.bottom - 100);
  Advance(500);
  EXPECT_TRUE(Texts().empty());

  // Text-only replacement keeps the running time.
  pool_->ShowMessage(L"mic 1", 2000, 2, 0);
  Advance(1500);
  pool_->ShowMessage(L"mic 2", 2000, 2, qevNotifyMessageManager::kFlagTextOnly);
  EXPECT_EQ(Texts(), (std::vector<std::wstring>{L"mic 2"}));
  Advance(600);
  EXPECT_TRUE(Texts().empty());
}

TEST_F(ToastTest, MoreToastsThanWindowsPushOutTheOldest) {
  for (int id = 0; id < 4; ++id) pool_->ShowMessage(L"t" + std::to_wstring(id), 3000, id, 0);
  EXPECT_EQ(Texts(), (std::vector<std::wstring>{L"t1", L"t2", L"t3"}));
}

TEST_F(ToastTest, PlacedOnTheMonitorsOfTheRegion) {
  auto monitors = desktop::defaultMonitors();
  desktop::Monitor second;
  second.rcMonitor = {1920, 0, 3200, 1024};
  second.rcWork = {1920, 0, 3200, 984};
  monitors.push_back(second);
  desktop::setMonitors(monitors);
  Pump();

  // A region hanging over the bottom-right edge of the second monitor: the toast stays on it.
  region_.rect = {2800, 700, 3600, 1300};
  pool_->ShowMessage(L"edge", 3000, 0, 0);
  RECT rc = pool_->GetShownToasts().at(0).rect;
  EXPECT_LE(rc.right, 3200);
  EXPECT_LE(rc.bottom, 984);
  EXPECT_GE(rc.left, 1920);

  // An empty region: the work area of the owner's monitor.
  HWND owner = MakeOwner(2000, 100);
  ASSERT_NE(owner, nullptr);
  pool_->DestroyWindows();
  pool_->CreateWindows(owner, nullptr, 2);
  pool_->ShowMessage(L"no region", 3000, 0, 0);
  rc = pool_->GetShownToasts().at(0).rect;
  EXPECT_LE(std::abs((rc.left - 1920) - (3200 - rc.right)), 1);
  EXPECT_EQ(rc.bottom, 984 - 100);
  pool_->DestroyWindows();
  ::DestroyWindow(owner);
}

TEST_F(ToastTest, ChangingTheOwnerClosesShownToasts) {
  pool_->ShowMessage(L"a", 3000, 0, 0);
  pool_->SetOwner(nullptr);  // same owner: stays
  EXPECT_EQ(Texts().size(), 1u);
  HWND owner = MakeOwner(0, 0);
  ASSERT_NE(owner, nullptr);
  pool_->SetOwner(owner);
  EXPECT_TRUE(Texts().empty());
  pool_->ShowMessage(L"b", 3000, 0, 0);
  EXPECT_EQ(::GetWindow(pool_->GetShownToasts().at(0).hwnd, GW_OWNER), owner);
  pool_->SetOwner(nullptr);
  EXPECT_TRUE(Texts().empty());
  ::DestroyWindow(owner);
}

}  // namespace
