// Test bed of the main meeting window: recording child doubles that are real stand-in windows,
// a recording API object and the fixture with its own settings files.
#pragma once

#include "frame_testbed.h"

#include <qevsdk/config_files.h>
#include <qevsdk/window_helpers.h>

#include <cstdio>
#include <fstream>

#include "qevmain/main_widget.h"

namespace maintest {

using namespace frametest;
using namespace qev::mainui;


// The order of creation and destruction of every child, and what each was made with.
inline std::vector<std::string> g_calls;

inline std::string KindName(ChildKind k) {
  static const char* names[] = {"menu", "video", "shader", "toolbar", "speakerTips",
                                "panel", "panel2", "chat", "document"};
  return names[int(k)];
}

inline std::string Hex(DWORD v) {
  char b[16];
  std::snprintf(b, sizeof b, "%lx", static_cast<unsigned long>(v));
  return b;
}

// A real stand-in window playing a child of one kind; records what it is made with and asked.
template <typename Api>
class ChildDouble : public Api {
 public:
  ChildDouble(ChildKind kind, const ChildContext& ctx) : kind_(kind), main_(ctx.main) {
    if (ctx.flag1 || ctx.flag2) flags_ = " flags " + std::to_string(ctx.flag1) + std::to_string(ctx.flag2);
  }
  ~ChildDouble() override { g_calls.push_back("delete " + KindName(kind_)); }
  HWND CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) override {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"MainChildDouble";
    ::RegisterClassExW(&wc);
    hwnd_ = ::CreateWindowExW(exStyle, L"MainChildDouble", name, style, 0, 0, 100, 40, parent, nullptr, nullptr, nullptr);
    std::string p = parent == main_->GetHWND() ? "main" : parent == main_->GetVideoViewHwnd() && parent ? "video" : "other";
    g_calls.push_back("create " + KindName(kind_) + flags_ + " " + p + " '" + Utf8(name) + "' " + Hex(style) + " " +
                      Hex(exStyle));
    return hwnd_;
  }
  HWND GetHWND() const override { return hwnd_; }

 protected:
  void Log(const std::string& what) { g_calls.push_back(KindName(kind_) + " " + what); }
  ChildKind kind_;
  qevMeetingMainWidget* main_;
  std::string flags_;
  HWND hwnd_ = nullptr;
};

class MenuDouble : public ChildDouble<qevMenuUIToolbarApi> {
 public:
  using ChildDouble::ChildDouble;
  void UpdatePosition(const RECT&) override { Log("place"); }
  void SetMeetingTopic(const std::string& t) override { Log("topic " + t); }
};

class ShaderDouble : public ChildDouble<qevVideoShadeFrameApi> {
 public:
  using ChildDouble::ChildDouble;
  void AdjustPosition(const RECT&) override { Log("place"); }
};

class VideoDouble : public ChildDouble<qevVideoViewFrameApi> {
 public:
  using ChildDouble::ChildDouble;
  void OnSpeakerStripButton(qevVideoShadeFrameApi* s) override { Log(s ? "takes shader" : "drops shader"); }
  HWND GetVideoHWND() override { return hwnd_; }
  RECT GetVideoViewRect() override { return {1, 2, 3, 4}; }
  void UpdatePosition(const RECT&) override { Log("place"); }
  void ResetForLeave() override { Log("reset for leave"); }
  void OnMeetingEnd() override { Log("meeting end"); }
};

class ToolbarDouble : public ChildDouble<qevMeetingUIToolbarApi> {
 public:
  using ChildDouble::ChildDouble;
  void SetMicLevel(int level) override { Log("mic level " + std::to_string(level)); }
  HWND GetShareToolbarHwnd() override { return nullptr; }
  void UpdatePosition(const RECT&) override { Log("place"); }
  void SetToolbarVisbile(bool v) override {
    visible = v;
    Log(v ? "show" : "hide");
  }
  void StopSelfShare() override { Log("stop share"); }
  bool visible = false;
};

class SpeakerTipsDouble : public ChildDouble<qevSpeakerTipsApi> {
 public:
  using ChildDouble::ChildDouble;
  void UpdatePosition() override { Log("place"); }
};

class PanelDouble : public ChildDouble<qevParticipateListApi> {
 public:
  using ChildDouble::ChildDouble;
  bool IsOpen() override { return open; }
  void RefreshMeetingId() override { Log("refresh"); }
  void ShowMemberPage() override { Log("member page"); }
  void ShowChatPage() override { Log("chat page"); }
  void UpdatePosition() override { Log("place"); }
  bool open = false;
};

class DocumentDouble : public ChildDouble<qevDocumentWndApi> {
 public:
  using ChildDouble::ChildDouble;
};

template <typename D>
void Register(ChildKind k) {
  SetChildCreator(k, [k](const ChildContext& c) -> qevMainChild* { return new D(k, c); });
}

inline void RegisterDoubles() {
  Register<MenuDouble>(ChildKind::kMenuBar);
  Register<VideoDouble>(ChildKind::kVideoViewFrame);
  Register<ShaderDouble>(ChildKind::kVideoShadeFrame);
  Register<ToolbarDouble>(ChildKind::kMeetingToolbar);
  Register<SpeakerTipsDouble>(ChildKind::kSpeakerTips);
  Register<PanelDouble>(ChildKind::kParticipateList);
  Register<PanelDouble>(ChildKind::kSecondParticipateList);
  Register<DocumentDouble>(ChildKind::kDocumentWnd);
}

class RecordingOwner : public qevBaseInterface {
 public:
  void OnUIExit(int r) override { calls.push_back("OnUIExit(" + std::to_string(r) + ")"); }
  void OnUIExitWithSdkLeaveReason(int a, int b) override {
    calls.push_back("OnUIExitWithSdkLeaveReason(" + std::to_string(a) + "," + std::to_string(b) + ")");
  }
  void RequestHostPage(int code, intptr_t) override { calls.push_back("RequestHostPage(" + std::to_string(code) + ")"); }
  std::vector<std::string> calls;
};

class MainWidgetTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    g_calls.clear();
    dir_ = std::filesystem::path(::testing::TempDir()) / ("main_widget_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    UiConfig::GetInstance().SetPath((dir_ / "uiconfig.ini").string());
    AppConfig::GetInstance().SetPath((dir_ / "config.ini").string());
    std::filesystem::remove(dir_ / "uiconfig.ini");
    std::filesystem::remove(dir_ / "config.ini");
  }
  void TearDown() override {
    DestroyAndDeleteWindow(main);
    main = nullptr;
    ClearChildCreators();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    FrameTest::TearDown();
  }
  void UiConfigText(const std::string& text) { std::ofstream(dir_ / "uiconfig.ini") << text; }
  qevMeetingMainWidget* Make() {
    main = new qevMeetingMainWidget(true, nullptr);
    main->CreateMeetingMainWidget(&owner);
    Pump();
    return main;
  }

  std::filesystem::path dir_;
  RecordingOwner owner;
  qevMeetingMainWidget* main = nullptr;
};

}  // namespace maintest
