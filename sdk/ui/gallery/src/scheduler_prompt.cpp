#include "qevgallery/scheduler_prompt.h"

#include <qevsdk/common_info.h>
#include <qevsdk/helpers.h>
#include <qevsdk/ui_helpers.h>

// A negative duration counts as 0: the countdown must end, or the modal loop would keep the main
// window disabled for ever.
qevSchedulerPromptView::qevSchedulerPromptView(const std::string& dispatcherName, const std::string& meetingName,
                                               int seconds)
    : m_strDispatcherName(dispatcherName), m_strMeetingName(meetingName), m_nDuration(seconds < 0 ? 0 : seconds) {}

std::wstring qevSchedulerPromptView::BuildMeetingText() const {
  std::wstring name = Utf8ToUnicode(m_strMeetingName);
  return name.size() > 20 ? name.substr(0, 20) + L"..." : name;
}

std::wstring qevSchedulerPromptView::BuildDispatcherText() const {
  std::wstring name = Utf8ToUnicode(m_strDispatcherName);
  if (name.size() > 5) name = name.substr(0, 5) + L"...";
  return L"\u3010" + name + L"\u3011";
}

int qevSchedulerPromptView::CountFittingChars(const std::wstring& text) {
  if (!m_pPromptText1) return -1;
  const int w0 = m_pPromptText1->GetFixedWidth();
  m_pPromptText1->SetText(text.c_str());
  CalcLabelTextWidth(m_pPromptText1);
  if (m_pPromptText1->GetFixedWidth() <= w0) return -1;
  int n = int(text.size());
  do {
    --n;
    m_pPromptText1->SetText(text.substr(0, size_t(n)).c_str());
    CalcLabelTextWidth(m_pPromptText1);
  } while (n > 0 && m_pPromptText1->GetFixedWidth() > w0);
  return n;
}

void qevSchedulerPromptView::BuildPromptText() {
  if (!m_pPromptText1) return;
  std::wstring text =
      BuildDispatcherText() + L" " + CommonInfo::GetInstance()->GetLangText(622) + L" " + BuildMeetingText();
  const int w0 = m_pPromptText1->GetFixedWidth();
  int n = CountFittingChars(text);
  if (n == -1) {
    m_pPromptText1->SetText(text.c_str());
    m_pPromptText1->SetFixedWidth(w0);
    if (m_pPromptText2) m_pPromptText2->SetText(L"");
    return;
  }
  m_pPromptText1->SetText(text.substr(0, size_t(n)).c_str());
  if (m_pPromptText2) m_pPromptText2->SetText(text.substr(size_t(n)).c_str());
}

void qevSchedulerPromptView::ShowRemaining() {
  if (!m_pCountdown) return;
  std::wstring t = std::to_wstring(m_nDuration - m_nElapsed) + L"s" + CommonInfo::GetInstance()->GetLangText(620);
  m_pCountdown->SetText(t.c_str());
}

void qevSchedulerPromptView::InitWindow() {
  if (auto* title = m_pm.FindControl(L"title")) title->SetText(CommonInfo::GetInstance()->GetLangText(621).c_str());
  m_pPromptText1 = static_cast<DuiLib::CLabelUI*>(m_pm.FindControl(L"prompt_text1"));
  m_pPromptText2 = static_cast<DuiLib::CLabelUI*>(m_pm.FindControl(L"prompt_text2"));
  m_pCountdown = static_cast<DuiLib::CLabelUI*>(m_pm.FindControl(L"countdown"));
  BuildPromptText();
  ShowRemaining();
  ::SetTimer(m_hWnd, kCountdownTimer, 1000, nullptr);
}

void qevSchedulerPromptView::OnCountdownTimer() {
  if (m_nElapsed >= m_nDuration) {
    ::KillTimer(m_hWnd, kCountdownTimer);
    ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    return;
  }
  ++m_nElapsed;
  ShowRemaining();
}

LRESULT qevSchedulerPromptView::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_TIMER && wParam == kCountdownTimer) {
    OnCountdownTimer();
    return 0;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

namespace {
SchedulerPromptRunner& Runner() {
  static SchedulerPromptRunner r;
  return r;
}
}  // namespace

void SetSchedulerPromptRunner(SchedulerPromptRunner runner) { Runner() = std::move(runner); }
const SchedulerPromptRunner& GetSchedulerPromptRunner() { return Runner(); }

void RunSchedulerPrompt(HWND parent, HWND anchor, const std::string& dispatcher, const std::string& meeting,
                        int seconds) {
  qevSchedulerPromptView prompt(dispatcher, meeting, seconds);
  if (!prompt.Create(parent, L"", WS_POPUP, WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW)) return;
  HWND h = prompt.GetHWND();
  RECT client{}, a{};
  ::GetClientRect(h, &client);
  if (anchor && ::GetWindowRect(anchor, &a)) {
    int w = client.right - client.left, hgt = client.bottom - client.top;
    ::SetWindowPos(h, HWND_TOP, a.left + (a.right - a.left - w) / 2, a.top + (a.bottom - a.top - hgt) / 2, w, hgt, 0);
  }
  ::SetForegroundWindow(h);
  if (anchor) ::EnableWindow(anchor, FALSE);
  prompt.ShowModal();
  if (anchor) ::EnableWindow(anchor, TRUE);
}
