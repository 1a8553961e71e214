// Test bed on the toolbars' fake main window (UI thread, a main window answering 132097, language
// fixture, the engine wrapper joined to a simulated room, the service hub on the simulated
// signalling library, manual clock) plus programs' windows of the in-memory desktop, the
// configuration files in a temporary folder and helpers that click the chooser's controls. The
// sharer's toolbar tests build on it; the chooser's run on the real main window (share_testbed.h).
#pragma once

#include <helpers/window.h>
#include <orvortc/rtc_sim.h>
#include <qevsdk/config_files.h>
#include <qevsdk/sysinfo_test.h>
#include <win32/system_test.h>

#include <filesystem>

#include "qevshare/share_opt_wnd.h"
#include "qevshare/share_select_widget.h"
#include "toolbar_testbed.h"

namespace sharedouble {

using namespace toolbartest;
namespace fs = std::filesystem;

class ShareTest : public ToolbarTest {
 public:
  void SetUp() override {
    ToolbarTest::SetUp();
    lang_ = std::make_unique<LanguageFixture>(std::vector<std::pair<int, std::wstring>>{
        {30079, L"T30079"}, {30080, L"T30080"}, {30081, L"T30081"}});
    dir_ = fs::path(::testing::TempDir()) / ("share_" + std::to_string(::getpid()) + "_" + std::to_string(++counter_));
    fs::create_directories(dir_);
    AntiFraudConfig::GetInstance().SetPath((dir_ / "config_anti_fraud.ini").string());
    AppConfig::GetInstance().SetPath((dir_ / "config.ini").string());
    sysinfo_test::reset();
    qev::win32::os::setProfile({});
    qevShareSelectWidget::s_bKeepHD = true;
    auto ci = CommonInfo::GetInstance();
    ci->SetShareWindowInfo({});
    ci->SetShareState(4);
    ci->SetShareUserId(0);
    ci->SetShareTipFlag(0);
    ci->SetViewFlag(false);
    ci->SetGpuNoWhiteboard(false);
    ci->SetHasScreenCode(false);
    orvortc::sim::setScreenSources({});
  }
  void TearDown() override {
    CloseChooser();
    for (HWND w : programs_) sysinfo_test::RemoveProgramWindow(w);
    programs_.clear();
    sysinfo_test::reset();
    qev::win32::os::setProfile({});
    orvortc::sim::setScreenSources({});
    std::error_code ec;
    fs::remove_all(dir_, ec);
    ToolbarTest::TearDown();
  }

  // A window of another program; listed by the engine when `listed`.
  HWND Program(const std::wstring& title, DWORD pid, const std::string& exe, RECT rc = {100, 100, 700, 500},
               DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE) {
    sysinfo_test::ProgramWindow p;
    p.title = title;
    p.pid = pid;
    p.exeName = exe;
    p.rect = rc;
    p.style = style;
    HWND w = sysinfo_test::AddProgramWindow(p);
    programs_.push_back(w);
    return w;
  }
  // The engine reports these displays and windows.
  void Report(std::vector<std::pair<intptr_t, std::string>> displays, std::vector<HWND> windows) {
    orvortc::sim::ScreenSources s;
    s.displays = std::move(displays);
    for (HWND w : windows) {
      wchar_t t[256] = {};
      ::GetWindowTextW(w, t, 255);
      s.windows.push_back({reinterpret_cast<intptr_t>(w), Utf8(t)});
    }
    orvortc::sim::setScreenSources(s);
  }
  static intptr_t Monitor(int x, int y) {
    return reinterpret_cast<intptr_t>(::MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONULL));
  }

  qevShareSelectWidget* OpenChooser(bool standalone = false) {
    CloseChooser();
    chooser_ = new qevShareSelectWidget();
    if (standalone) chooser_->SetStandaloneMode(1);
    EXPECT_NE(chooser_->CreateNative(main_->hwnd, L"T20051", WS_POPUP, WS_EX_TOOLWINDOW), nullptr);
    chooser_->ShowWindows();
    Pump();
    AdvanceMs(10, 10);  // the queued quality message of its start
    return chooser_;
  }
  void CloseChooser() {
    DestroyAndDeleteWindow(chooser_);
    chooser_ = nullptr;
    Pump();
  }
  DuiLib::CControlUI* C(const wchar_t* name) { return chooser_->GetPaintManager().FindControl(name); }
  std::wstring Text(const wchar_t* name) {
    auto* c = C(name);
    return c ? std::wstring(c->GetText().GetData()) : L"<none>";
  }
  bool Shown(const wchar_t* name) {
    auto* c = C(name);
    return c && c->IsVisible();
  }
  static POINT Centre(HWND w, DuiLib::CControlUI* c) {
    RECT r = c->GetPos();
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ::ClientToScreen(w, &p);
    return p;
  }
  void Click(DuiLib::CControlUI* c, HWND w = nullptr) {
    ASSERT_NE(c, nullptr);
    chooser_->GetPaintManager().UpdateLayout();
    desktop::injectClick(desktop::MouseButton::Left, Centre(w ? w : chooser_->GetHWND(), c));
    Pump();
  }
  void Click(const wchar_t* name) { Click(C(name)); }
  void DoubleClick(DuiLib::CControlUI* c) {
    chooser_->GetPaintManager().UpdateLayout();
    POINT p = Centre(chooser_->GetHWND(), c);
    desktop::injectClick(desktop::MouseButton::Left, p);
    desktop::injectClick(desktop::MouseButton::Left, p);
    Pump();
  }
  // The tiles of a list, in order.
  std::vector<DuiLib::CListContainerElementUI*> Tiles(const wchar_t* list) {
    std::vector<DuiLib::CListContainerElementUI*> out;
    auto* c = static_cast<DuiLib::CContainerUI*>(C(list)->GetInterface(L"Container"));
    for (int i = 0; c && i < c->GetCount(); ++i)
      if (auto* t = static_cast<DuiLib::CListContainerElementUI*>(c->GetItemAt(i)->GetInterface(L"ListContainerElement")))
        out.push_back(t);
    return out;
  }
  static std::wstring Label(DuiLib::CListContainerElementUI* tile) {
    auto* l = tile->FindSubControl(L"itemText");
    return l ? std::wstring(l->GetText().GetData()) : L"";
  }
  static std::wstring UserData(DuiLib::CListContainerElementUI* tile) {
    auto* l = tile->FindSubControl(L"itemText");
    return l ? std::wstring(l->GetUserData().GetData()) : L"";
  }

  fs::path dir_;
  std::vector<HWND> programs_;
  qevShareSelectWidget* chooser_ = nullptr;
  static inline int counter_ = 0;
};

}  // namespace sharedouble
