// Test bed of the whiteboard windows: the gallery's bed (UI thread on the manual clock, fake main
// window answering 132097 and 132213, the real engine wrapper joined to a simulated room), the
// local engine's whiteboard call log, scripted file dialogs, a Documents folder of the test's own,
// and helpers that drive windows through injected input and read their control trees.
#pragma once

#include <UIlib.h>
#include <duilib/UICompose.h>
#include <gtest/gtest.h>
#include <win32/commdlg_test.h>
#include <win32/text.h>
#include <win32/user_test.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qevtestbed/gallery_testbed.h"
#include "orvortc/orvo_whiteboard.h"
#include "orvortc/rtc_sim.h"
#include "sessionkit/sk_sim.h"
#include "qevsdk/common_info.h"
#include "qevsdk/notify_message_manager.h"
#include "qevsdk/window_helpers.h"
#include "qevsdk/orvo_meet_engine.h"
#include "qevtestbed/controls.h"
#include "qevwhiteboard/scale_tool_wnd.h"
#include "qevwhiteboard/tools_wnd.h"
#include "qevwhiteboard/whiteboard_wnd.h"

namespace wbtest {

using namespace gallerytest;
namespace fs = std::filesystem;
namespace dlg = qev::win32::filedialog;

inline std::string Utf8Of(const std::wstring& w) { return frametest::Utf8(w); }

// The engine's text of a colour as its call log writes it.
inline std::string ColorText(uint32_t argb) {
  auto c = [](uint32_t v) { return std::to_string(float(v & 0xFF) / 255.0f); };
  return c(argb >> 16) + "," + c(argb >> 8) + "," + c(argb) + "," + c(argb >> 24);
}

using qevtestbed::ScreenCentre;

// The control tree as text: class, name, rectangle, visibility and text.
inline void Tree(std::ostream& os, DuiLib::CControlUI* c, int depth) {
  if (!c) return;
  const RECT rc = c->GetPos();
  os << std::string(size_t(depth) * 2, ' ') << Utf8Of(c->GetClass()) << " \"" << Utf8Of(c->GetName().GetData()) << "\" ["
     << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom << "]" << (c->IsVisible() ? "" : " hidden");
  if (!c->GetText().IsEmpty()) os << " text=\"" << Utf8Of(c->GetText().GetData()) << "\"";
  os << "\n";
  if (auto* box = static_cast<DuiLib::IContainerUI*>(c->GetInterface(L"IContainer")))
    for (int i = 0; i < box->GetCount(); ++i) Tree(os, box->GetItemAt(i), depth + 1);
}

// Writes <name>.png and <name>.txt (the control tree) of a kit window; answers the tree.
inline std::string WritePicture(const std::string& name, DuiLib::CPaintManagerUI& pm, HWND hwnd) {
  RECT rc{};
  ::GetClientRect(hwnd, &rc);
  pm.UpdateLayout();
  DuiLib::CRecordingCanvas canvas;
  pm.Paint(canvas);
  const std::string base = std::string(QEV_PICTURE_DIR) + "/" + name;
  EXPECT_TRUE(canvas.WritePng(base + ".png", std::max<int>(1, rc.right), std::max<int>(1, rc.bottom)));
  std::ostringstream tree;
  Tree(tree, pm.GetRoot(), 0);
  std::ofstream(base + ".txt") << name << " " << rc.right << "x" << rc.bottom << "\n" << tree.str();
  return tree.str();
}

class WhiteboardTest : public GalleryTest {
 protected:
  static constexpr uint64_t kSharer = 2002;

  void SetUp() override {
    // The session library's state is made before the service layer's hub, so it outlives the hub
    // at exit (the hub closes its session then).
    sessionkit::sim::reset();
    GalleryTest::SetUp();
    lang_.reset();  // the bed's texts and the save toast's
    lang_ = std::make_unique<frametest::LanguageFixture>(std::vector<std::pair<int, std::wstring>>{{30088, L"T30088"}});
    dlg::reset();
    auto ci = CommonInfo::GetInstance();
    ci->ResetWhiteboardTools();
    ci->SetShareState(4);
    docs_ = fs::path(::testing::TempDir()) / ("wb_docs_" + std::to_string(::getpid()));
    fs::remove_all(docs_);
    fs::create_directories(docs_);
    ::setenv("XDG_DOCUMENTS_DIR", docs_.c_str(), 1);
    cwd_ = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(cwd_);
    for (auto*& w : owned_) {
      if (w && ::IsWindow(w)) ::DestroyWindow(w);
    }
    dlg::reset();
    GalleryTest::TearDown();
    ::unsetenv("XDG_DOCUMENTS_DIR");
    fs::remove_all(docs_);
  }
  // Joins the room; the local engine is the newest engine then.
  void Join() {
    JoinRoom();
    engineId_ = orvortc::sim::lastEngineId();
    orvortc::sim::clearCalls();
  }
  static orvortc::RtcWhiteboard* Board() {
    auto* facade = OrvoMeetEngine::GetInstance()->GetWhiteboard();
    return facade ? facade->getRtcWhiteboard() : nullptr;
  }
  // The local engine's whiteboard calls since the last Take, as "op(args)".
  std::vector<std::string> Take(bool clear = true) {
    std::vector<std::string> out;
    for (const auto& c : orvortc::sim::calls(engineId_)) {
      if (c.op.rfind("whiteboard", 0) != 0) continue;
      out.push_back(c.op.substr(c.op.find('.') + 1) + "(" + c.args + ")");
    }
    if (clear) orvortc::sim::clearCalls();
    return out;
  }
  // A host window for a tool bar of its own.
  HWND Host(int x = 100, int y = 100, int w = 800, int h = 450) {
    HWND hwnd = ::CreateWindowExW(0, L"FakeMainWindow", L"host", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr,
                                  nullptr, nullptr);
    owned_.push_back(hwnd);
    return hwnd;
  }
  void Click(DuiLib::CControlUI* c) {
    ASSERT_NE(c, nullptr);
    c->GetManager()->UpdateLayout();  // a menu just shown is laid out before it is aimed at
    // Never a double click with the click before: every other click a few pixels aside.
    POINT pt = ScreenCentre(c);
    pt.x += (flip_ = !flip_) ? 4 : -4;
    desktop::injectClick(desktop::MouseButton::Left, pt);
    Pump();
  }
  void SetSelfSharing(bool self) {
    auto ci = CommonInfo::GetInstance();
    ci->SetShareUserId(self ? kSelf : kSharer);
    ci->SetShareState(2);
  }

  int engineId_ = 0;
  bool flip_ = false;
  fs::path docs_, cwd_;
  std::vector<HWND> owned_;
};

}  // namespace wbtest
