// The frame's test bed plus the real service layer over the simulated signalling library: the hub
// connected as the local user, the toast windows, and the library's call log as the evidence of
// requests.
#pragma once

#include <qevsdk/notify_message_manager.h>
#include <qevsdk/qev_meeting_engine.h>
#include <qevsdk/ui_task_dispatcher.h>

#include <algorithm>

#include "qevtestbed/frame_testbed.h"
#include "qevtestbed/hub_test_support.h"
#include "qevtestbed/signalling.h"

namespace memberstest {

using namespace frametest;

class ServiceBed : public FrameTest {
 protected:
  static constexpr uint64_t kSelf = 1001;
  static constexpr uint64_t kOther = 2002;

  void SetUp() override {
    FrameTest::SetUp();
    lang_.reset();
    lang_ = std::make_unique<LanguageFixture>(Texts());
    sessionkit::sim::reset();
    UiTaskDispatcher::Instance().DestroyWindow();
    UiTaskDispatcher::Instance().ClearPending();
    UiTaskDispatcher::Instance().Init();
    hub_ = Halvora::qevMeetingEngine::GetInstance();
    hub_->Reset();
    SetSelf(kSelf);
    main_ = std::make_unique<FakeMainWindow>();
    qevNotifyMessageManager::GetInstance()->CreateWindows(main_->hwnd, nullptr, 3);
    ASSERT_TRUE(Connect());
  }
  void TearDown() override {
    qevNotifyMessageManager::GetInstance()->DestroyWindows();
    hub_->SetEventHandler(nullptr);
    hub_->CloseConnect();
    sessionkit::sim::reset();
    hubtest::Drain();
    UiTaskDispatcher::Instance().ClearPending();
    UiTaskDispatcher::Instance().DestroyWindow();
    main_.reset();
    FrameTest::TearDown();
  }
  // Texts of the ids past the fixture's ranges.
  virtual std::vector<std::pair<int, std::wstring>> Texts() {
    return {{30089, L"T30089"}, {30090, L"T30090"}, {30091, L"T30091"}};
  }
  bool Connect() {
    const bool ok = qevtestbed::ConnectHub(hub_, "members-room", std::to_string(kSelf),
                                           [](const auto& done) { return hubtest::PumpUntil(done); });
    sessionkit::sim::clearCalls();
    return ok;
  }
  // The arguments of every call of one signalling function, in order.
  static std::vector<std::string> Sent(const std::string& fn) {
    hubtest::Drain();
    return qevtestbed::SentArguments(fn);
  }
  static std::vector<std::wstring> Toasts() {
    std::vector<std::wstring> out;
    for (auto& t : qevNotifyMessageManager::GetInstance()->GetShownToasts()) out.push_back(t.text);
    return out;
  }
  static void Send(int id, void* payload = nullptr, intptr_t value = 0) {
    qevUIMsgCenter::GetInstance().SendMsg(id, payload, value, true, 0);
  }
  // A left click at the centre of a control of a window.
  static void ClickControl(HWND hwnd, DuiLib::CControlUI* c) {
    RECT rc = c->GetPos();
    POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ::ClientToScreen(hwnd, &pt);
    desktop::injectClick(desktop::MouseButton::Left, pt);
    Pump();
  }

  Halvora::qevMeetingEngine* hub_ = nullptr;
  std::unique_ptr<FakeMainWindow> main_;
};

}  // namespace memberstest
