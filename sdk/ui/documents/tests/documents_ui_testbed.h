// Test bed of the document list and windows: the built skin as the program folder, a fake main
// window that answers 132097 and hands out a real documents window and a recording share
// chooser, the removal requests it records, and helpers that click controls through injected
// input, also inside the nested loop of a modal dialog.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "documents_testbed.h"
#include "qevdocuments/document_downloader.h"
#include "qevdocuments/document_share.h"
#include "qevdocuments/document_wnd.h"
#include "qevsdk/ui_task_dispatcher.h"
#include "qevtestbed/associations.h"
#include "qevtestbed/controls.h"
#include "qevtestbed/frame_testbed.h"
#include "win32/text.h"
#include "win32/user_test.h"

namespace qevdoc_test {

namespace desktop = qev::win32::desktop;

template <typename F>
[[nodiscard]] bool PumpUntil(F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    desktop::pumpPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

using qevtestbed::AssociationScope;
using qevtestbed::ScreenCentre;

// Injects a click at the control's centre; the caller pumps.
inline void InjectClick(DuiLib::CControlUI* c) {
  desktop::injectClick(desktop::MouseButton::Left, ScreenCentre(c));
}

inline DuiLib::CControlUI* FindIn(HWND hwnd, const wchar_t* name) {
  auto* pm = DuiLib::CPaintManagerUI::FindPaintManager(hwnd);
  return pm ? pm->FindControl(name) : nullptr;
}

inline std::wstring TextOf(HWND hwnd, const wchar_t* name) {
  auto* pm = DuiLib::CPaintManagerUI::FindPaintManager(hwnd);
  return pm ? qevtestbed::Text(*pm, name) : L"<missing>";
}

// Runs `action` with the dialog of `className` once it is up: a timer of a helper window looks
// every few milliseconds (timers come after input and posted work, so the click that opens the
// dialog goes first) until the dialog's modal loop lets it see the dialog; gives up after 30 s.
class DialogWatcher {
 public:
  static DialogWatcher& Get() {
    static DialogWatcher w;
    return w;
  }
  void Add(const wchar_t* className, std::function<void(HWND)> action) {
    if (!::IsWindow(hwnd_)) Create();
    pending_.push_back({className, std::move(action), 0});
    ::SetTimer(hwnd_, 1, 5, nullptr);
  }
  void Reset() {
    pending_.clear();
    if (::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
    hwnd_ = nullptr;
  }

 private:
  struct Entry {
    const wchar_t* className;
    std::function<void(HWND)> action;
    int ticks;
  };
  void Create() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &DialogWatcher::Proc;
    wc.lpszClassName = L"DocumentsDialogWatcher";
    ::RegisterClassExW(&wc);
    hwnd_ = ::CreateWindowExW(0, L"DocumentsDialogWatcher", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                              nullptr);
  }
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_TIMER && w == 1) {
      Get().Tick();
      return 0;
    }
    return ::DefWindowProcW(h, m, w, l);
  }
  void Tick() {
    for (size_t i = 0; i < pending_.size();) {
      HWND d = ::FindWindowW(pending_[i].className, nullptr);
      if (d && ::IsWindowVisible(d)) {
        auto action = std::move(pending_[i].action);
        pending_.erase(pending_.begin() + long(i));
        action(d);  // may run a modal loop of its own
        return;
      }
      if (++pending_[i].ticks > 6000) pending_.erase(pending_.begin() + long(i));
      else ++i;
    }
    if (pending_.empty() && ::IsWindow(hwnd_)) ::KillTimer(hwnd_, 1);
  }
  HWND hwnd_ = nullptr;
  std::vector<Entry> pending_;
};

inline void WhenDialog(const wchar_t* className, std::function<void(HWND)> action) {
  DialogWatcher::Get().Add(className, std::move(action));
}

// Clicks the dialog's control through injected input.
inline void AnswerDialog(const wchar_t* className, const wchar_t* control, std::vector<std::wstring>* texts = nullptr) {
  WhenDialog(className, [control, texts](HWND h) {
    if (texts) {
      for (const wchar_t* n : {L"prompt_text", L"btn_ok", L"btn_cancel", L"text"}) texts->push_back(TextOf(h, n));
    }
    if (auto* c = FindIn(h, control)) InjectClick(c);
  });
}

// The SDK's UI thread with the built skin, the store's folder, a fake main window and its real
// documents window.
class DocumentsUiTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    desktop::reset();
    qev::frame::ResetDpiScale();
    setenv("QEV_MODULE_DIR", QEV_SKIN_DIR, 1);
    DuiLib::CPaintManagerUI::SetResourcePath(
        DuiLib::CDuiString(std::filesystem::path(QEV_SKIN_DIR).wstring().c_str()));
    lang_ = std::make_unique<frametest::LanguageFixture>();
    UiTaskDispatcher::Instance().Init();
    assoc_ = std::make_unique<AssociationScope>(dir_.path() / "xdg");
    main_ = std::make_unique<frametest::FakeMainWindow>();
    qev::documents::SetMainWindowAccess(
        {[this](IQevMainWindow*) { return wnd_; }, [this](IQevMainWindow*) { return &chooser_; },
         [this](const std::string& id) { removals_.push_back(id); }});
    qevDocumentShareController::SetChooserAccess([this](IQevMainWindow*) { return &chooser_; });
    SetCreator(true);
  }
  void TearDown() override {
    if (wnd_) {
      if (::IsWindow(wnd_->GetHWND())) ::DestroyWindow(wnd_->GetHWND());
      delete wnd_;
      wnd_ = nullptr;
    }
    qevDocumentDownloaderMgr::Instance().StopAllDownloads();
    DialogWatcher::Get().Reset();
    desktop::pumpPending();
    qev::documents::SetMainWindowAccess({});
    qevDocumentShareController::SetChooserAccess(nullptr);
    main_.reset();
    UiTaskDispatcher::Instance().ClearPending();
    lang_.reset();
    desktop::reset();
    assoc_.reset();
    CurrentFolderTest::TearDown();
  }
  static void SetCreator(bool self) {
    auto ci = CommonInfo::GetInstance();
    JoinMeetingInfo m = ci->GetMeetingInfo();
    m.creator = "501";
    ci->SetMeetingInfo(m);
    JoinUserInfo u = ci->GetJoinUserInfo();
    u.nid = self ? "501" : "502";
    ci->SetJoinUserInfo(u);
  }
  // The documents window as the main window makes it, shown.
  qevDocumentWnd* OpenWindow() {
    wnd_ = new qevDocumentWnd();
    wnd_->CreateNative(main_->hwnd, L"documents", WS_POPUP, WS_EX_TOOLWINDOW);
    ::ShowWindow(wnd_->GetHWND(), SW_SHOW);
    desktop::pumpPending();
    return wnd_;
  }
  DuiLib::CPaintManagerUI& Pm() { return *DuiLib::CPaintManagerUI::FindPaintManager(wnd_->GetHWND()); }
  bool Shown(const wchar_t* name) {
    auto* c = Pm().FindControl(name);
    return c && c->IsVisible();
  }
  // A row's control.
  DuiLib::CControlUI* RowControl(qevDocumentContainerItem* row, const wchar_t* name) {
    return row->GetManager()->FindSubControlByName(row, name);
  }
  // Files the documents under the current meeting (1001) in this order.
  static void FileDocuments(const std::string& jsonArray) { qevDocumentInfoMgr::Instance().UpdateDocumentList(jsonArray); }

  std::unique_ptr<frametest::LanguageFixture> lang_;
  std::unique_ptr<AssociationScope> assoc_;
  std::unique_ptr<frametest::FakeMainWindow> main_;
  qevDocumentWnd* wnd_ = nullptr;
  RecordingChooser chooser_;
  std::vector<std::string> removals_;
};

}  // namespace qevdoc_test
