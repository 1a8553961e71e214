// Test bed of the sharer's toolbar: the share test bed (UI thread, manual clock, fake main window
// answering 132097 and 132213, the engine wrapper joined to a simulated room, the service hub, the
// configuration files in a temporary folder) with the real main toolbar, which makes the sharer's
// toolbar on 132107 through the creator RegisterShareViews installs and deletes it on 132108.
#pragma once

#include <qevsdk/sdk_seams.h>

#include <fstream>

#include "qevshare/share_highlight_border.h"
#include "qevshare/share_ui_toolbar.h"
#include "qevshare/share_views.h"
#include "qevshare/view_share_menu.h"
#include "qevtoolbar/more_menu.h"
#include "share_testbed.h"

namespace sharetest {

class ShareToolbarTest : public ShareTest {
 public:
  void SetUp() override {
    ShareTest::SetUp();
    lang_.reset();
    lang_ = std::make_unique<LanguageFixture>(
        std::vector<std::pair<int, std::wstring>>{{242, L"T242[%s]"}, {243, L"T243[%s]"}});
    EnterMeeting();
    auto ci = CommonInfo::GetInstance();
    JoinUserInfo me = ci->GetJoinUserInfo();
    me.nid = std::to_string(kSelf);
    ci->SetJoinUserInfo(me);
    ci->SetShareContentType(0);
    ci->ModifyMeetingInfo([](JoinMeetingInfo& m) { m.joinTick = ::GetTickCount64(); });
    RegisterShareViews();
    MakeToolbar();
    ::ShowWindow(main_->hwnd, SW_HIDE);  // clicks land on the sharer's toolbar
  }
  void TearDown() override {
    if (bar_ && bar_->GetShareToolbar()) Send(132108);
    Pump();
    qev::sdk::SetDocumentSeam(nullptr);
    qev::mainui::ClearChildCreators();
    desktop::setMonitors(desktop::defaultMonitors());
    qev::frame::ResetDpiScale();
    ShareTest::TearDown();
  }

  // Starts a local share of `kind` as the start path records it and has the main toolbar make the
  // sharer's toolbar.
  qevShareUIToolbar* Start(int kind, intptr_t handle = 0, bool sound = false) {
    auto ci = CommonInfo::GetInstance();
    ci->SetShareUserId(kSelf);
    ci->SetShareState(0);
    ci->SetShareSourceHandle(kind == 1 || kind == 2 ? handle : 0);
    ci->SetShareSourceKind(kind);
    ShareSourceInfo source;
    source.handle = handle;
    source.kind = kind;
    source.shareSound = sound;
    Send(132107, &source);
    Pump();
    sbar_ = dynamic_cast<qevShareUIToolbar*>(bar_->GetShareToolbar());
    EXPECT_NE(sbar_, nullptr);
    orvortc::sim::clearCalls();
    return sbar_;
  }
  bool Alive() { return bar_->GetShareToolbar() != nullptr; }

  DuiLib::CControlUI* S(const wchar_t* name) { return sbar_->GetPaintManager().FindControl(name); }
  std::wstring SText(const wchar_t* name) {
    auto* c = S(name);
    return c ? std::wstring(c->GetText().GetData()) : L"<none>";
  }
  bool SShown(const wchar_t* name) {
    auto* c = S(name);
    return c && c->IsVisible();
  }
  RECT WindowRect() {
    RECT r{};
    ::GetWindowRect(sbar_->GetHWND(), &r);
    return r;
  }
  POINT ScreenPoint(DuiLib::CControlUI* c) {
    sbar_->GetPaintManager().UpdateLayout();
    RECT r = c->GetPos();
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ::ClientToScreen(sbar_->GetHWND(), &p);
    return p;
  }
  void SClick(const wchar_t* name) {
    auto* c = S(name);
    ASSERT_NE(c, nullptr) << Utf8(name);
    ASSERT_TRUE(c->IsVisible()) << Utf8(name);
    desktop::injectClick(desktop::MouseButton::Left, ScreenPoint(c));
    Pump();
  }
  // The engine calls of the share and sound card since the last look, in order.
  static std::vector<std::string> EngineOps() {
    std::vector<std::string> out;
    for (auto& c : orvortc::sim::calls())
      if (c.op.find("Share") != std::string::npos || c.op.find("screen.") == 0) out.push_back(c.op);
    orvortc::sim::clearCalls();
    return out;
  }
  void WriteConfig(const std::string& text) { std::ofstream(dir_ / "config.ini") << text; }
  // Two monitors side by side, the second at `dpi`.
  static void TwoMonitors(UINT dpi = 96) {
    desktop::Monitor a, b;
    a.primary = true;
    b.rcMonitor = {1920, 0, 3840, 1080};
    b.rcWork = {1920, 40, 3840, 1080};
    b.dpi = dpi;
    desktop::setMonitors({a, b});
  }

  qevShareUIToolbar* sbar_ = nullptr;
};

}  // namespace sharetest
