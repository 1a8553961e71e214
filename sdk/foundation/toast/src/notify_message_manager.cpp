#include "qevsdk/notify_message_manager.h"

#include <UIlib.h>

#include <algorithm>

#include "qevsdk/sdk_log.h"
#include "qevsdk/ui_task_dispatcher.h"

namespace {

constexpr UINT_PTR kCloseTimer = 1;
constexpr int kToastHeight = 40;
constexpr int kTextPadding = 20;   // left and right of the text
constexpr int kBottomMargin = 100; // from the region's bottom to the lowest toast
constexpr int kGap = 10;           // between stacked toasts
constexpr int kSideMargin = 20;    // a toast never gets wider than the region less these
[[maybe_unused]] constexpr int kFontSize = 14;

const wchar_t* SkinOf(int style) {
  return style == qevNotifyMessageManager::kStyleLight
             ? L"<Window size=\"200,40\"><Font id=\"0\" name=\"sans\" size=\"14\" default=\"true\"/>"
               L"<HorizontalLayout bkcolor=\"#FFF5F5F5\"><Label name=\"text\" textcolor=\"#FF333333\" "
               L"align=\"center\"/></HorizontalLayout></Window>"
             : L"<Window size=\"200,40\"><Font id=\"0\" name=\"sans\" size=\"14\" default=\"true\"/>"
               L"<HorizontalLayout bkcolor=\"#CC000000\"><Label name=\"text\" textcolor=\"#FFFFFFFF\" "
               L"align=\"center\"/></HorizontalLayout></Window>";
}

bool SameThreadAsUi() {
  const DWORD ui = UiTaskDispatcher::Instance().UiThreadId();
  return ui == 0 || ui == ::GetCurrentThreadId();
}

}  // namespace

class qevNotifyMessageManager::ToastWnd final : public DuiLib::WindowImplBase {
 public:
  explicit ToastWnd(qevNotifyMessageManager* pool) : pool_(pool) {}

  int toastId = -1;
  int style = kStyleDark;
  std::wstring text;

  void Apply() {
    if (auto* label = m_pm.FindControl(L"text")) label->SetText(text.c_str());
    if (auto* root = m_pm.GetRoot())
      root->SetBkColor(style == kStyleLight ? 0xFFF5F5F5 : 0xCC000000);
  }
  SIZE Measure() {
    const SIZE t = DuiLib::CRenderEngine::GetTextSize(&m_pm, text.c_str(), 0, DT_SINGLELINE);
    return {t.cx + 2 * m_pm.GetDPIObj()->Scale(kTextPadding), m_pm.GetDPIObj()->Scale(kToastHeight)};
  }

 protected:
  DuiLib::CDuiString GetSkinFolder() override { return L""; }
  DuiLib::CDuiString GetSkinFile() override { return SkinOf(style); }
  LPCTSTR GetWindowClassName() const override { return L"qevToastWnd"; }
  LRESULT HandleCustomMessage(UINT msg, WPARAM wp, LPARAM, BOOL& handled) override {
    if (msg == WM_TIMER && wp == kCloseTimer) {
      handled = TRUE;
      pool_->Hide(this);
      return 0;
    }
    handled = FALSE;
    return 0;
  }

 private:
  qevNotifyMessageManager* pool_;
};

qevNotifyMessageManager* qevNotifyMessageManager::GetInstance() {
  static qevNotifyMessageManager* pool = new qevNotifyMessageManager();  // lives until exit
  return pool;
}

void qevNotifyMessageManager::CreateWindows(HWND owner, qevClientRegion* region, int count) {
  DestroyWindows();
  owner_ = owner;
  region_ = region;
  for (int i = 0; i < std::max(count, 1); ++i) {
    auto wnd = std::make_unique<ToastWnd>(this);
    if (!wnd->Create(owner, L"qevToast", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0, 200,
                     kToastHeight)) {
      LOGE << "create toast window failed index=" << i;
      continue;
    }
    windows_.push_back(std::move(wnd));
  }
}

void qevNotifyMessageManager::ShowMessage(const std::wstring& text, int durationMs, int toastId,
                                          int flag) {
  if (SameThreadAsUi()) return Show(text, durationMs, toastId, flag, kStyleDark);
  UiTaskDispatcher::Instance().Post([this, text, durationMs, toastId, flag] {
    Show(text, durationMs, toastId, flag, kStyleDark);
  });
}

void qevNotifyMessageManager::ShowMessageShort(const std::wstring& text, int durationMs) {
  ShowMessage(text, durationMs, 1, 0);
}

void qevNotifyMessageManager::ShowMessageStyle0(const std::wstring& text, int durationMs,
                                                int toastId, int flag) {
  if (SameThreadAsUi()) return Show(text, durationMs, toastId, flag, kStyleLight);
  UiTaskDispatcher::Instance().Post([this, text, durationMs, toastId, flag] {
    Show(text, durationMs, toastId, flag, kStyleLight);
  });
}

void qevNotifyMessageManager::Show(const std::wstring& text, int durationMs, int toastId, int flag,
                                   int style) {
  if (windows_.empty()) {
    LOGW << "no toast windows id=" << toastId;
    return;
  }
  ToastWnd* wnd = nullptr;
  for (ToastWnd* w : shown_) {
    if (w->toastId == toastId) wnd = w;
  }
  const bool replacing = wnd != nullptr;
  if (!wnd) {
    for (auto& w : windows_) {
      if (std::find(shown_.begin(), shown_.end(), w.get()) == shown_.end()) {
        wnd = w.get();
        break;
      }
    }
  }
  if (!wnd) {
    // Every window is busy: the oldest toast gives way.
    wnd = shown_.front();
    ::KillTimer(wnd->GetHWND(), kCloseTimer);
    shown_.erase(shown_.begin());
  }
  wnd->text = text;
  wnd->style = style;
  wnd->Apply();
  if (!replacing) {
    wnd->toastId = toastId;
    shown_.push_back(wnd);
  }
  if (!replacing || flag != kFlagTextOnly) {
    ::SetTimer(wnd->GetHWND(), kCloseTimer, static_cast<UINT>(std::max(durationMs, 1)), nullptr);
  }
  UpdatePositions();
  ::ShowWindow(wnd->GetHWND(), SW_SHOWNOACTIVATE);
}

void qevNotifyMessageManager::Hide(ToastWnd* wnd) {
  ::KillTimer(wnd->GetHWND(), kCloseTimer);
  ::ShowWindow(wnd->GetHWND(), SW_HIDE);
  shown_.erase(std::remove(shown_.begin(), shown_.end(), wnd), shown_.end());
  wnd->toastId = -1;
  UpdatePositions();
}

RECT qevNotifyMessageManager::PlacementArea() const {
  RECT rc{0, 0, 0, 0};
  if (region_) region_->GetClientRect(rc, false);
  if (rc.right <= rc.left || rc.bottom <= rc.top) {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    ::GetMonitorInfoW(::MonitorFromWindow(owner_, MONITOR_DEFAULTTOPRIMARY), &mi);
    rc = mi.rcWork;
  }
  return rc;
}

void qevNotifyMessageManager::UpdatePositions() {
  if (shown_.empty()) return;
  const RECT area = PlacementArea();
  // Keep toasts on the screen even when the region hangs over a monitor's edge.
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  ::GetMonitorInfoW(::MonitorFromRect(&area, MONITOR_DEFAULTTONEAREST), &mi);
  const RECT work = mi.rcWork;
  const int areaWidth = area.right - area.left;
  int bottom = area.bottom - kBottomMargin;
  // Oldest lowest, newer ones stacked above.
  for (ToastWnd* w : shown_) {
    SIZE sz = w->Measure();
    const int maxWidth = std::max<int>(areaWidth - 2 * kSideMargin, 1);
    sz.cx = std::min<int>(sz.cx, maxWidth);
    int x = area.left + (areaWidth - sz.cx) / 2;
    int y = bottom - sz.cy;
    x = std::clamp<int>(x, work.left, std::max<int>(work.left, work.right - sz.cx));
    y = std::clamp<int>(y, work.top, std::max<int>(work.top, work.bottom - sz.cy));
    ::SetWindowPos(w->GetHWND(), HWND_TOPMOST, x, y, sz.cx, sz.cy, SWP_NOACTIVATE);
    bottom = y - kGap;
  }
}

void qevNotifyMessageManager::SetOwner(HWND owner) {
  if (owner == owner_) return;
  // A toast must not outlive the window it belongs to.
  while (!shown_.empty()) Hide(shown_.front());
  owner_ = owner;
  for (auto& w : windows_) ::SetWindowLongPtrW(w->GetHWND(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
}

void qevNotifyMessageManager::DestroyWindows() {
  shown_.clear();
  for (auto& w : windows_) {
    if (::IsWindow(w->GetHWND())) {
      ::KillTimer(w->GetHWND(), kCloseTimer);
      ::ShowWindow(w->GetHWND(), SW_HIDE);
      ::DestroyWindow(w->GetHWND());
    }
  }
  windows_.clear();
  region_ = nullptr;
}

std::vector<qevNotifyMessageManager::ShownToast> qevNotifyMessageManager::GetShownToasts() const {
  std::vector<ShownToast> out;
  for (ToastWnd* w : shown_) {
    RECT rc{};
    ::GetWindowRect(w->GetHWND(), &rc);
    out.push_back({w->GetHWND(), w->toastId, w->style, w->text, rc});
  }
  return out;
}
