// Test bed of the sharer's toolbar: the share test bed (the SDK's API object joined to a meeting of
// the simulated signalling server and media engine on the manual clock, so the main window, its
// main toolbar, the engine wrapper and the service layer are the real ones) with the main toolbar
// keeping its creator of the sharer's toolbar: 132107, sent as the share start sends it, has the
// main toolbar make the toolbar (and the main window make room for the share); 132108 has the
// main toolbar delete it and the main window come back.
#pragma once

#include <qevsdk/sdk_seams.h>

#include <fstream>

#include "qevshare/share_highlight_border.h"
#include "qevshare/share_ui_toolbar.h"
#include "qevshare/share_views.h"
#include "qevshare/view_share_menu.h"
#include "qevtoolbar/meeting_toolbar.h"
#include "qevtoolbar/more_menu.h"
#include "share_testbed.h"

namespace sharetest {

class ShareToolbarTest : public ShareTest {
 public:
  void SetUp() override {
    ShareTest::SetUp();
    UseTexts({});
    JoinWithShareToolbar();
    bar_ = dynamic_cast<qevMeetingUIToolbar*>(main_->GetMeetingToolbar());
    ASSERT_NE(bar_, nullptr);
    auto ci = CommonInfo::GetInstance();
    ci->SetShareContentType(0);
    ci->ModifyMeetingInfo([](JoinMeetingInfo& m) { m.joinTick = ::GetTickCount64(); });
    AdvanceMs(20, 10);  // what the main window queued while joining arrives before the share
  }
  void TearDown() override {
    if (Alive()) Send(132108);
    Pump();
    sbar_ = nullptr;
    bar_ = nullptr;
    desktop::setMonitors(desktop::defaultMonitors());
    qev::frame::ResetDpiScale();
    ShareTest::TearDown();
  }
  // The language fixture with the toolbar's patterns and `extra` (first definitions win).
  void UseTexts(std::vector<std::pair<int, std::wstring>> extra) {
    for (auto t : std::vector<std::pair<int, std::wstring>>{
             {242, L"T242[%s]"}, {243, L"T243[%s]"}, {30079, L"T30079"}, {30115, L"T30115"}, {30116, L"T30116"}})
      extra.push_back(t);
    lang_.reset();
    lang_ = std::make_unique<LanguageFixture>(extra);
  }

  // Starts a local share of `kind` as the start path records it and sends 132107 as it does: the
  // main toolbar makes the sharer's toolbar.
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
    ci->SetShareWindowInfo(source);
    Send(132107, &source);
    Pump();
    sbar_ = dynamic_cast<qevShareUIToolbar*>(bar_->GetShareToolbar());
    EXPECT_NE(sbar_, nullptr);
    orvortc::sim::clearCalls();
    return sbar_;
  }
  // Ends the toolbar as the stop path's last step does (the main window comes back).
  void End() {
    if (Alive()) Send(132108);
    AdvanceMs(10, 10);  // the main window's queued 132113
    sbar_ = nullptr;
  }
  // The host role goes to the local user (or back to Bob) through the signalling server, as a
  // host hands it over; the main window hears of it and tells the main toolbar.
  void HandHost(bool toSelf) {
    auto ci = CommonInfo::GetInstance();
    if (ci->IsHost() == toSelf) return;
    mc_setHost(toSelf ? bob_->handle : session_, std::to_string(toSelf ? kSelf : kBob).c_str());
    ASSERT_TRUE(Until([&] { return ci->IsHost() == toSelf; }));
  }
  // The sharer's toolbar exists (the main toolbar goes with the main window when it leaves).
  bool Alive() {
    if (!api_ || !api_->MainWidget()) bar_ = nullptr;
    return bar_ && bar_->GetShareToolbar() != nullptr;
  }

  DuiLib::CControlUI* S(const wchar_t* name) { return sbar_->GetPaintManager().FindControl(name); }
  std::wstring SText(const wchar_t* name) { return qevtestbed::Text(sbar_->GetPaintManager(), name); }
  bool SShown(const wchar_t* name) { return qevtestbed::Visible(sbar_->GetPaintManager(), name); }
  RECT WindowRect() {
    RECT r{};
    ::GetWindowRect(sbar_->GetHWND(), &r);
    return r;
  }
  POINT ScreenPoint(DuiLib::CControlUI* c) {
    sbar_->GetPaintManager().UpdateLayout();
    return qevtestbed::ScreenCentre(c, sbar_->GetHWND());
  }
  void SClick(const wchar_t* name) {
    auto* c = S(name);
    ASSERT_NE(c, nullptr) << Utf8(name);
    ASSERT_TRUE(c->IsVisible()) << Utf8(name);
    desktop::injectClick(desktop::MouseButton::Left, ScreenPoint(c));
    Pump();
  }
  static void Send(int id, void* payload = nullptr, intptr_t value = 0) {
    qevUIMsgCenter::GetInstance().SendMsg(id, payload, value, true, 0);
  }
  // The arguments of the local user's calls of one signalling function, in order.
  std::vector<std::string> Sent(const std::string& fn) {
    Drain();
    std::vector<std::string> out;
    for (const auto& c : sessionkit::sim::calls())
      if (c.fn == fn && c.handle == session_) out.push_back(c.args);
    return out;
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

  qevMeetingUIToolbar* bar_ = nullptr;  // the main window's main toolbar
  qevShareUIToolbar* sbar_ = nullptr;
};

}  // namespace sharetest
