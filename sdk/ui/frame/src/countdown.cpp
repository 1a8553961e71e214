#include "qevframe/countdown.h"

#include <qevsdk/common_info.h>
#include <qevsdk/helpers.h>
#include <qevsdk/sdk_log.h>
#include <qevsdk/sys_info.h>
#include <qevsdk/window_helpers.h>

#include <climits>
#include <cstdio>
#include <functional>

#include "qevframe/kit_controls.h"

using qev::frame::LangText;
using qev::frame::Scaled;

std::string g_countdownScope = "all";

namespace {
void Shift(RECT& rc, int dx, int dy) {
  rc.left += dx;
  rc.right += dx;
  rc.top += dy;
  rc.bottom += dy;
}
}  // namespace

namespace qev::frame {

std::wstring TwoDigits(uint64_t v) {
  wchar_t buf[32];
  swprintf(buf, 32, v < 10 ? L"0%llu" : L"%llu", static_cast<unsigned long long>(v));
  return buf;
}

namespace {
RECT WorkAreaOfMonitor(intptr_t handle) {
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (!::GetMonitorInfoW(reinterpret_cast<HMONITOR>(handle), &mi)) return RECT{};
  return mi.rcWork;
}
}  // namespace

RECT ShareBounds(const ShareSourceInfo& share, IQevMainWindow* owner, bool kind1ToToolbar, bool kind2ToToolbar) {
  HWND toolbar = owner ? owner->GetShareToolbarHwnd() : nullptr;
  switch (share.kind) {
    case 3: {
      HWND board = nullptr;
      qevUIMsgCenter::GetInstance().SendMsg(132269, &board, 0, true, 0);
      if (board) return GetMonitorRectOfWindow(board, true);
      // No whiteboard window answered: the main window's monitor, never the screen origin.
      return GetMonitorRectOfWindow(owner ? owner->GetMainHwnd() : nullptr, true);
    }
    case 1:
    case 2:
      if ((share.kind == 1 && kind1ToToolbar) || (share.kind == 2 && kind2ToToolbar))
        return GetMonitorRectOfWindow(toolbar, true);
      // A window share holds a window handle, not a monitor: the monitor nearest that window.
      return GetMonitorRectOfWindow(reinterpret_cast<HWND>(share.handle), true);
    default: return WorkAreaOfMonitor(share.handle);
  }
}

}  // namespace qev::frame

// ---------------------------------------------------------------------------------------------
// Floating countdowns

qevCountdownFloatBase::qevCountdownFloatBase(bool selfShare, ShareSourceInfo share, IQevMainWindow* owner,
                                             const char* name)
    : m_owner(owner), m_selfShare(selfShare), m_share(std::move(share)), m_name(name) {
  RegisterMsg(132127);
  RegisterMsg(132107);
}

qevCountdownFloatBase::~qevCountdownFloatBase() {
  UnregisterAllMsg();
  if (m_hWnd && ::IsWindow(m_hWnd)) ::KillTimer(m_hWnd, kTickTimer);
}

DuiLib::CControlUI* qevCountdownFloatBase::CreateControl(LPCTSTR pstrClass) {
  if (std::wstring(pstrClass) == L"ButtonLayout") return new CButtonLayout;
  return nullptr;
}

void qevCountdownFloatBase::StartCountdown(uint64_t* remaining) {
  m_remaining = remaining;
  UpdateTimeDisplay();
  if (Value() != 0 && m_hWnd && ::IsWindow(m_hWnd)) ::SetTimer(m_hWnd, kTickTimer, 1000, nullptr);
}

void qevCountdownFloatBase::RefreshCountdown(uint64_t* remaining) {
  m_remaining = remaining;
  UpdateTimeDisplay();
}

void qevCountdownFloatBase::StopCountdown() {
  if (m_hWnd && ::IsWindow(m_hWnd)) ::KillTimer(m_hWnd, kTickTimer);
}

void qevCountdownFloatBase::CloseSelf() {
  if (m_hWnd && ::IsWindow(m_hWnd)) Close(1);
  m_open = false;
  StopCountdown();
}

void qevCountdownFloatBase::Attr(const wchar_t* name, const wchar_t* attr, const wchar_t* value) {
  if (auto* c = m_pm.FindControl(name)) c->SetAttribute(attr, value);
}

void qevCountdownFloatBase::SetText(const wchar_t* name, int langId) {
  if (auto* c = m_pm.FindControl(name)) c->SetText(LangText(langId).c_str());
}

void qevCountdownFloatBase::SetDigits(const wchar_t* name, uint64_t v) {
  if (auto* c = m_pm.FindControl(name)) c->SetText(qev::frame::TwoDigits(v).c_str());
}

void qevCountdownFloatBase::Show(const wchar_t* name, bool on) {
  if (auto* c = m_pm.FindControl(name)) c->SetVisible(on);
}

RECT qevCountdownFloatBase::OwnerRect() const {
  RECT rc{};
  if (m_owner) ::GetWindowRect(m_owner->GetMainHwnd(), &rc);
  return rc;
}

void qevCountdownFloatBase::PlaceWindow() {
  if (!m_hWnd || !::IsWindow(m_hWnd)) return;
  RECT b = m_selfShare ? qev::frame::ShareBounds(m_share, m_owner, false, Kind2ToToolbar()) : OwnerRect();
  int x = b.left + Scaled(8), y = b.top + Scaled(164);
  if (m_offsetX != 0 || m_offsetY != 0) x = b.left + m_offsetX, y = b.top + m_offsetY;
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void qevCountdownFloatBase::UpdatePosition() {
  if (!m_hWnd || !::IsWindow(m_hWnd)) return;
  RECT o = OwnerRect();
  int x = o.left + (m_offsetX != 0 ? m_offsetX : Scaled(8));
  int y = o.top + (m_offsetY != 0 ? m_offsetY : Scaled(164));
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void qevCountdownFloatBase::SetOffsets(int x, int y) {
  m_offsetX = x;
  m_offsetY = y;
  UpdatePosition();
}

void qevCountdownFloatBase::OnMsg(int id, void* payload, intptr_t) {
  if (id == 132107) {
    if (!payload) return;
    m_share = *static_cast<ShareSourceInfo*>(payload);
    m_selfShare = true;
  } else if (id == 132127) {
    m_selfShare = false;
  } else {
    return;
  }
  m_offsetX = m_offsetY = 0;
  PlaceWindow();
}

LRESULT qevCountdownFloatBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_TIMER:
      if (wParam == kTickTimer) {
        uint64_t v = Value();
        if (v != 0) {
          *m_remaining = v - 1;
          UpdateTimeDisplay();
        } else {
          LOGI << "in " << m_name << ", m_timer becomes 0 but still calls count down timer";
        }
      }
      break;
    case WM_LBUTTONDOWN:
      ::GetCursorPos(&m_lastCursor);
      m_dragging = true;
      break;
    case WM_LBUTTONUP:
    case WM_KILLFOCUS: m_dragging = false; break;
    case WM_MOUSEMOVE:
      if (m_dragging) {
        POINT pt{};
        ::GetCursorPos(&pt);
        RECT rc{};
        ::GetWindowRect(m_hWnd, &rc);
        Shift(rc, pt.x - m_lastCursor.x, pt.y - m_lastCursor.y);
        RECT b{};
        if (!m_selfShare) {
          b = OwnerRect();
          m_offsetX = rc.left - b.left;  // kept unclamped: the next owner move places by it
          m_offsetY = rc.top - b.top;
        } else {
          b = qev::frame::ShareBounds(m_share, m_owner, true, true);
        }
        ClampRectToBounds(b.left, b.top, b.right, b.bottom, rc);
        ::SetWindowPos(m_hWnd, nullptr, rc.left, rc.top, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
        m_lastCursor = pt;
      }
      break;
    default: break;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

// --- host, below one hour

qevCountdownFloatWnd::qevCountdownFloatWnd(bool selfShare, ShareSourceInfo share, IQevMainWindow* owner)
    : qevCountdownFloatBase(selfShare, std::move(share), owner, "qevCountdownFloatWnd") {}

qevCountdownFloatWnd::~qevCountdownFloatWnd() { DestroyAndDeleteWindow(m_extendMenu); }

void qevCountdownFloatWnd::InitWindow() {
  for (auto* n : {L"extend_btn_layout", L"finish_btn_layout", L"reset_btn_layout", L"close_btn_layout"}) Show(n, false);
  SetText(L"lbl_count_down", 60);
  SetText(L"extend_text_btn", 61);
  SetText(L"reset_text_btn", 62);
  SetText(L"finish_text_btn", 63);
  SetText(L"close_text_btn", 64);
  ApplyNormalLook();
  m_offsetX = m_offsetY = 0;
  PlaceWindow();
}

void qevCountdownFloatWnd::ApplyNormalLook() {
  for (auto* n : {L"min_lbl", L"second_lbl"}) {
    Attr(n, L"textcolor", L"#FF333333");
    Attr(n, L"bkcolor", L"#1A000000");
  }
  Attr(L"colon_lbl", L"textcolor", L"#FF333333");
  Show(L"extend_btn_layout", true);
  Show(L"finish_btn_layout", true);
  Show(L"reset_btn_layout", false);
  Show(L"close_btn_layout", false);
}

void qevCountdownFloatWnd::ApplyWarningLook() {
  for (auto* n : {L"min_lbl", L"second_lbl"}) {
    Attr(n, L"bkcolor", L"#FFFFF2F0");
    Attr(n, L"textcolor", L"#FFE02020");
  }
  Attr(L"colon_lbl", L"textcolor", L"#FFE02020");
  Show(L"extend_btn_layout", true);
  Show(L"finish_btn_layout", true);
  Show(L"reset_btn_layout", false);
  Show(L"close_btn_layout", false);
}

void qevCountdownFloatWnd::ApplyFinishedLook() {
  for (auto* n : {L"min_lbl", L"second_lbl"}) {
    Attr(n, L"textcolor", L"#FF999999");
    Attr(n, L"bkcolor", L"#1A000000");
    Attr(n, L"text", L"00");
  }
  Attr(L"colon_lbl", L"textcolor", L"#FF999999");
  Show(L"extend_btn_layout", false);
  Show(L"finish_btn_layout", false);
  Show(L"reset_btn_layout", true);
  Show(L"close_btn_layout", true);
}

void qevCountdownFloatWnd::UpdateTimeDisplay() {
  uint64_t v = Value();
  if (v >= 60) {
    ApplyNormalLook();
  } else if (v >= 1) {
    ApplyWarningLook();
  } else {
    ApplyFinishedLook();
    StopCountdown();
    qevUIMsgCenter::GetInstance().SendMsg(132290, nullptr, 0, false, 10);
  }
  SetDigits(L"min_lbl", v / 60);
  SetDigits(L"second_lbl", v % 60);
}

namespace {
qevCountdownExtendWnd* OpenExtendMenu(qevCountdownExtendWnd* previous, HWND self, IQevMainWindow* owner) {
  DestroyAndDeleteWindow(previous);
  auto* menu = new qevCountdownExtendWnd(self, owner);
  menu->Create(self, L"extend menu", 0x96C80000, 0x100);
  menu->ShowWindow(true, true);
  return menu;
}
}  // namespace

void qevCountdownFloatWnd::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  std::wstring name = msg.pSender->GetName().GetData();
  if (name == L"extend_text_btn") {
    if (m_owner) m_extendMenu = OpenExtendMenu(m_extendMenu, m_hWnd, m_owner);
  } else if (name == L"finish_text_btn") {
    qevUIMsgCenter::GetInstance().SendMsg(132293, nullptr, 0, false, 10);
  } else if (name == L"reset_text_btn") {
    qevUIMsgCenter::GetInstance().SendMsg(132289, nullptr, 0, true, 0);
    StopCountdown();
  } else if (name == L"close_text_btn") {
    CloseSelf();
  }
}

// --- host, from one hour

qevCountdownHourFloatWnd::qevCountdownHourFloatWnd(bool selfShare, ShareSourceInfo share, IQevMainWindow* owner)
    : qevCountdownFloatBase(selfShare, std::move(share), owner, "qevCountdownHourFloatWnd") {}

qevCountdownHourFloatWnd::~qevCountdownHourFloatWnd() { DestroyAndDeleteWindow(m_extendMenu); }

void qevCountdownHourFloatWnd::InitWindow() {
  SetText(L"lbl_float_count_down", 80);
  SetText(L"extend_text_btn", 81);
  SetText(L"finish_text_btn", 82);
  PlaceWindow();
}

namespace {
// Hours, minutes and seconds; below one hour the main window takes over with a minute window.
bool ShowHours(uint64_t v, const std::function<void()>& close, const std::function<void(const wchar_t*, uint64_t)>& digits) {
  if (v < 3600) {
    qevUIMsgCenter::GetInstance().SendMsg(132281, nullptr, 0, true, 0);
    close();
    return false;
  }
  digits(L"hour_lbl", v / 3600);
  digits(L"min_lbl", (v % 3600) / 60);
  digits(L"second_lbl", v % 60);
  return true;
}
}  // namespace

void qevCountdownHourFloatWnd::UpdateTimeDisplay() {
  ShowHours(Value(), [this] { CloseSelf(); }, [this](const wchar_t* n, uint64_t v) { SetDigits(n, v); });
}

void qevCountdownHourFloatWnd::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  std::wstring name = msg.pSender->GetName().GetData();
  if (name == L"extend_text_btn") {
    if (m_owner) m_extendMenu = OpenExtendMenu(m_extendMenu, m_hWnd, m_owner);
  } else if (name == L"finish_text_btn") {
    qevUIMsgCenter::GetInstance().SendMsg(132293, nullptr, 0, false, 10);
  }
}

// --- participant, below one hour

qevPartCountdownFloatWnd::qevPartCountdownFloatWnd(IQevMainWindow* owner)
    : qevCountdownFloatBase(false, ShareSourceInfo{}, owner, "qevPartCountdownFloatWnd") {
  RegisterMsg(132291);
  RegisterMsg(132292);
}

void qevPartCountdownFloatWnd::InitWindow() {
  SetText(L"count_down_text_lbl", 300);
  Look(L"#FF333333", L"#1A000000", L"#FF333333");
  PlaceWindow();
}

void qevPartCountdownFloatWnd::Look(const wchar_t* digits, const wchar_t* bk, const wchar_t* colon) {
  for (auto* n : {L"min_lbl", L"second_lbl"}) {
    Attr(n, L"textcolor", digits);
    Attr(n, L"bkcolor", bk);
  }
  Attr(L"colon_lbl", L"textcolor", colon);
}

void qevPartCountdownFloatWnd::ApplyEndedLook() { Look(L"#FF999999", L"#1A000000", L"#FF999999"); }

void qevPartCountdownFloatWnd::UpdateTimeDisplay() {
  uint64_t v = Value();
  if (v >= 60) {
    Look(L"#FF333333", L"#1A000000", L"#FF333333");
  } else if (v >= 1) {
    Look(L"#FFE02020", L"#FFFFF2F0", L"#FFE02020");
  } else {
    m_keepOpen = false;
    Look(L"#FF999999", L"#1A000000", L"#FF999999");
    for (auto* n : {L"min_lbl", L"second_lbl"}) Attr(n, L"text", L"00");
    StopCountdown();
    if (m_hWnd && ::IsWindow(m_hWnd)) ::SetTimer(m_hWnd, kCloseTimer, 5000, nullptr);
    qevUIMsgCenter::GetInstance().SendMsg(132290, nullptr, 0, true, 0);
    return;
  }
  SetDigits(L"min_lbl", v / 60);
  SetDigits(L"second_lbl", v % 60);
}

void qevPartCountdownFloatWnd::OnMsg(int id, void* payload, intptr_t value) {
  if (id == 132291) m_keepOpen = true;
  else if (id == 132292) m_keepOpen = false;
  else qevCountdownFloatBase::OnMsg(id, payload, value);
}

LRESULT qevPartCountdownFloatWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_TIMER && wParam == kCloseTimer && !m_keepOpen) {
    // The timer ends with the window.
    if (m_hWnd && ::IsWindow(m_hWnd)) Close(1);
    m_open = false;
  }
  return qevCountdownFloatBase::HandleMessage(uMsg, wParam, lParam);
}

// --- participant, from one hour

qevPartCountdownHourFloatWnd::qevPartCountdownHourFloatWnd(IQevMainWindow* owner)
    : qevCountdownFloatBase(false, ShareSourceInfo{}, owner, "qevPartCountdownHourFloatWnd") {}

void qevPartCountdownHourFloatWnd::InitWindow() {
  SetText(L"count_down_text_lbl", 300);
  PlaceWindow();
}

void qevPartCountdownHourFloatWnd::UpdateTimeDisplay() {
  ShowHours(Value(), [this] { CloseSelf(); }, [this](const wchar_t* n, uint64_t v) { SetDigits(n, v); });
}

void qevPartCountdownHourFloatWnd::ApplyEndedLook() {
  for (auto* n : {L"hour_lbl", L"min_lbl", L"second_lbl"}) {
    Attr(n, L"textcolor", L"#FF999999");
    Attr(n, L"bkcolor", L"#1A000000");
  }
  Attr(L"colon_lbl", L"textcolor", L"#FF999999");
  Attr(L"colon_lbl2", L"textcolor", L"#FF999999");
}

// ---------------------------------------------------------------------------------------------
// Extend menu

DuiLib::CControlUI* qevCountdownExtendWnd::CreateControl(LPCTSTR pstrClass) {
  if (std::wstring(pstrClass) == L"MenuLayout") return new CMenuLayout;
  return nullptr;
}

void qevCountdownExtendWnd::InitWindow() {
  RECT owner{};
  ::GetWindowRect(m_ownerHwnd, &owner);
  auto* menu = dynamic_cast<DuiLib::CContainerUI*>(m_pm.FindControl(L"menu"));
  auto* list = static_cast<DuiLib::CListUI*>(m_pm.FindControl(L"menu_list"));
  if (!list) return;
  list->RemoveAll();
  const std::pair<const wchar_t*, int> items[] = {
      {L"one_min", 20010}, {L"three_min", 20011}, {L"five_min", 20012}, {L"ten_min", 20013}};
  for (auto& [name, id] : items) {
    list->SetAttribute(L"itemselectedimage", L"");
    auto* item = new DuiLib::CListLabelElementUI;
    item->SetAttribute(L"name", name);
    item->SetAttribute(L"text", LangText(id).c_str());
    item->SetAttribute(L"height", L"26");
    item->SetAttribute(L"width", L"90");
    item->SetAttribute(L"padding", L"0,0,0,0");
    item->SetAttribute(L"endellipsis", L"true");
    list->Add(item);
  }
  RECT inset = menu ? menu->GetInset() : RECT{};
  int w = Scaled(90);
  int h = Scaled(26) * list->GetCount() + inset.top + inset.bottom;
  int x = owner.left + Scaled(12);
  int y = owner.top + Scaled(82) - Scaled(4) - h;
  ::SetWindowPos(m_hWnd, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

LRESULT qevCountdownExtendWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_KILLFOCUS) {
    HWND gaining = reinterpret_cast<HWND>(wParam);
    if (gaining != m_hWnd && ShouldCloseOnKillFocus(gaining, m_hWnd)) {
      ShowWindow(false, false);
      return 0;
    }
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

void qevCountdownExtendWnd::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"itemselect" || !msg.pSender || msg.pSender->GetName() != L"menu_list") return;
  auto* list = static_cast<DuiLib::CListUI*>(msg.pSender);
  int minutes = 0;
  if (auto* item = list->GetItemAt(list->GetCurSel())) {
    std::wstring n = item->GetName().GetData();
    minutes = n == L"one_min" ? 1 : n == L"three_min" ? 3 : n == L"five_min" ? 5 : n == L"ten_min" ? 10 : 0;
  }
  if (auto* svc = qev::frame::GetMeetingService()) svc->SetCountdown("extend", "down", minutes, g_countdownScope);
  ShowWindow(false, false);
}

// ---------------------------------------------------------------------------------------------
// Settings window

namespace {
// Centres `hwnd` over the main window with the given size, not topmost.
void CentreOverMain(HWND hwnd, IQevMainWindow* main, int w, int h, UINT flags) {
  RECT m{};
  if (main) ::GetWindowRect(main->GetMainHwnd(), &m);
  int x = m.left + (m.right - m.left - w) / 2;
  int y = m.top + (m.bottom - m.top - h) / 2;
  ::SetWindowPos(hwnd, HWND_NOTOPMOST, x, y, w, h, flags);
}

bool MeasureAndCentreHidden(HWND hwnd, IQevMainWindow* main, int& w, int& h) {
  RECT client{};
  if (!::GetClientRect(hwnd, &client)) return false;
  LONG style = ::GetWindowLongW(hwnd, GWL_STYLE);
  ::SetWindowLongW(hwnd, GWL_STYLE, style & ~WS_CAPTION);
  w = client.right - client.left;
  h = client.bottom - client.top;
  CentreOverMain(hwnd, main, w, h, SWP_HIDEWINDOW);
  return true;
}
}  // namespace

int qevCountdownWidget::ParseMinutes(const std::wstring& text) {
  // The edit holds digits only; a number past INT_MAX is out of range, not wrapped (as atoi would).
  std::string narrow = UnicodeToLocaleString(text);
  long long v = 0;
  size_t i = 0;
  while (i < narrow.size() && narrow[i] == ' ') ++i;
  bool any = false;
  for (; i < narrow.size() && narrow[i] >= '0' && narrow[i] <= '9'; ++i) {
    any = true;
    v = v * 10 + (narrow[i] - '0');
    if (v > INT_MAX) return -1;
  }
  return any ? static_cast<int>(v) : 0;
}

DuiLib::CControlUI* qevCountdownWidget::CreateControl(LPCTSTR pstrClass) {
  if (std::wstring(pstrClass) == L"MemberListSearchEdit") return qev::frame::CreateHookedControl(pstrClass);
  return qevShadeTransWnd::CreateControl(pstrClass);
}

void qevCountdownWidget::Attr(const wchar_t* name, const wchar_t* attr, const wchar_t* value) {
  if (auto* c = m_pm.FindControl(name)) c->SetAttribute(attr, value);
}

void qevCountdownWidget::InitWindow() {
  if (!MeasureAndCentreHidden(m_hWnd, m_main, m_width, m_height)) return;
  if (auto* edit = dynamic_cast<DuiLib::CEditUI*>(m_pm.FindControl(L"edt_duration"))) {
    edit->SetNumberOnly(true);
    edit->SetTipValue(LangText(77).c_str());
  }
  SetStartEnabled(false);
  const std::pair<const wchar_t*, int> texts[] = {
      {L"lbl_title", 70},       {L"btn_five_min", 71},    {L"btn_ten_min", 72},  {L"btn_fifteen_min", 73},
      {L"btn_thirty_min", 74},  {L"lbl_custom_time", 75}, {L"lbl_minute_text", 76}, {L"tips_lbl", 77},
      {L"chk_onlySelf", 78},    {L"btn_start", 79}};
  for (auto& [n, id] : texts)
    if (auto* c = m_pm.FindControl(n)) c->SetText(LangText(id).c_str());
}

void qevCountdownWidget::UpdatePosition() {
  if (m_hWnd && ::IsWindow(m_hWnd)) CentreOverMain(m_hWnd, m_main, m_width, m_height, SWP_NOACTIVATE);
}

void qevCountdownWidget::SetStartEnabled(bool on) {
  m_startEnabled = on;
  Attr(L"btn_start", L"bkcolor", L"#FF0078FF");
  Attr(L"btn_start", L"hotbkcolor", on ? L"#FF3393FF" : L"");
  Attr(L"btn_start", L"selectedbkcolor", on ? L"#FF006BE5" : L"");
}

void qevCountdownWidget::ApplySelectedLook(const wchar_t* name) {
  Attr(name, L"bordercolor", L"#FF0078FF");
  Attr(name, L"bkcolor", L"#190078FF");
  Attr(name, L"textcolor", L"#FF0078FF");
  Attr(name, L"hotbkcolor", L"");
}

void qevCountdownWidget::ApplyUnselectedLook(const wchar_t* name) {
  Attr(name, L"bordercolor", L"#FFC0C2C5");
  Attr(name, L"bkcolor", L"");
  Attr(name, L"textcolor", L"#FF000000");
  Attr(name, L"hotbkcolor", L"#FFF2F3F3");
}

void qevCountdownWidget::Hide() { ShowWindow(false, false); }

void qevCountdownWidget::HandleNotify(DuiLib::TNotifyUI& msg) {
  static const std::pair<const wchar_t*, int> presets[] = {
      {L"btn_five_min", 5}, {L"btn_ten_min", 10}, {L"btn_fifteen_min", 15}, {L"btn_thirty_min", 30}};
  std::wstring name = msg.pSender ? msg.pSender->GetName().GetData() : L"";
  if (msg.sType == L"textchanged" && name == L"edt_duration") {
    m_editText = msg.pSender->GetText().GetData();
    m_customMinutes = ParseMinutes(m_editText);
    bool ok = (m_customMinutes >= 1 && m_customMinutes <= 1440) || m_editText.empty();
    if (auto* tips = m_pm.FindControl(L"tips_lbl")) tips->SetVisible(!ok);
    Attr(L"edt_duration", L"hotbordercolor", ok ? L"#FF0078FF" : L"#FFE02020");
    for (auto& [n, m] : presets) Attr(n, L"bordercolor", L"#FFC0C2C5");
    m_presetMinutes = 0;
  } else if (msg.sType == L"setfocus" && name == L"edt_duration") {
    ShowTouchKeyboard();
  } else if (msg.sType == L"killfocus" && name == L"edt_duration") {
    CloseTouchKeyboard();
  } else if (msg.sType == L"click") {
    if (name == L"btn_close") Hide();
    for (auto& [n, minutes] : presets) {
      if (name != n) continue;
      Attr(L"edt_duration", L"text", L"");
      m_customMinutes = 0;
      if (m_presetMinutes == minutes) {
        for (auto& [o, _] : presets) ApplyUnselectedLook(o);
        m_presetMinutes = 0;
      } else {
        for (auto& [o, _] : presets) (o == n ? ApplySelectedLook(o) : ApplyUnselectedLook(o));
        m_presetMinutes = minutes;
        if (auto* tips = m_pm.FindControl(L"tips_lbl")) tips->SetVisible(false);
        Attr(L"edt_duration", L"hotbordercolor", L"#FF0078FF");
      }
    }
    if (name == L"btn_start") {
      if (!m_startEnabled) return;
      auto* chk = dynamic_cast<DuiLib::CCheckBoxUI*>(m_pm.FindControl(L"chk_onlySelf"));
      g_countdownScope = chk && chk->GetCheck() ? "host" : "all";
      if (auto* svc = qev::frame::GetMeetingService())
        svc->SetCountdown("create", "down", m_presetMinutes + m_customMinutes, g_countdownScope);
      Hide();
    }
  }
  if (m_presetMinutes == 0 && m_customMinutes == 0) SetStartEnabled(false);
  else if (m_presetMinutes == 0) SetStartEnabled(m_customMinutes >= 1 && m_customMinutes <= 1440);
  else if (m_customMinutes == 0) SetStartEnabled(true);
}

// ---------------------------------------------------------------------------------------------
// Finish confirmation

void qevFinishCountdownWidget::InitWindow() {
  MeasureAndCentreHidden(m_hWnd, m_main, m_width, m_height);
  const std::pair<const wchar_t*, int> texts[] = {{L"text", 185}, {L"btn_cancel", 186}, {L"btn_finish", 187}};
  for (auto& [n, id] : texts)
    if (auto* c = m_pm.FindControl(n)) c->SetText(LangText(id).c_str());
}

void qevFinishCountdownWidget::UpdatePosition() {
  if (m_hWnd && ::IsWindow(m_hWnd)) CentreOverMain(m_hWnd, m_main, m_width, m_height, SWP_NOACTIVATE);
}

LRESULT qevFinishCountdownWidget::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_KILLFOCUS) return 0;
  // The base hands the message to the paint manager: once, so a key acts once.
  return qevShadeTransWnd::HandleMessage(uMsg, wParam, lParam);
}

void qevFinishCountdownWidget::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  std::wstring name = msg.pSender->GetName().GetData();
  if (name == L"btn_finish") {
    if (auto* svc = qev::frame::GetMeetingService()) svc->CleanCountdown();
    ShowWindow(false, false);
  } else if (name == L"btn_cancel") {
    ShowWindow(false, false);
  }
}

// ---------------------------------------------------------------------------------------------
// End-of-meeting tips

qevCountdownTips::~qevCountdownTips() {
  UnregisterAllMsg();
  if (m_hWnd && ::IsWindow(m_hWnd)) ::KillTimer(m_hWnd, kTickTimer);
}

void qevCountdownTips::InitWindow() {
  if (auto* tips = m_pm.FindControl(L"lbl_tips")) tips->SetText(LangText(85).c_str());
  ShowWindow(false, false);
  UpdateRemainingTime();
  ::SetTimer(m_hWnd, kTickTimer, 1000, nullptr);
  ::GetWindowRect(::GetDesktopWindow(), &m_desktop);
  Place();
}

void qevCountdownTips::Place() {
  if (!m_hWnd || !::IsWindow(m_hWnd)) return;
  bool empty = m_anchor.left == m_anchor.right || m_anchor.top == m_anchor.bottom;
  RECT ref = empty ? m_desktop : m_anchor;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  int w = client.right - client.left, h = client.bottom - client.top;
  RECT rc{ref.left, ref.bottom - 60 - h, ref.left + w, ref.bottom - 60};
  ClampRectToBounds(m_desktop.left, m_desktop.top, m_desktop.right, m_desktop.bottom, rc);
  ::SetWindowPos(m_hWnd, nullptr, rc.left, rc.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

void qevCountdownTips::UpdateRemainingTime() {
  auto* label = m_pm.FindControl(L"lbl_time");
  if (!label || !label->IsVisible()) return;
  JoinMeetingInfo info = CommonInfo::GetInstance()->GetMeetingInfo();
  int64_t passed = static_cast<int64_t>((::GetTickCount64() - info.joinTick) / 1000);
  int64_t r = info.endTime - info.beginTime - info.elapsedAtJoin - passed;
  int64_t minutes = (r % 3600) / 60, seconds = r % 60;
  if (minutes <= 0) minutes = 0;
  if (seconds <= 0) seconds = 0;
  if (minutes + seconds != 0) {
    wchar_t buf[16];
    swprintf(buf, 16, L"%02d:%02d", static_cast<int>(minutes), static_cast<int>(seconds));
    label->SetText(buf);
  } else {
    ShowWindow(false, false);
  }
}

void qevCountdownTips::SetHidden(bool hidden) {
  if (hidden) ShowWindow(false, false);
  else ShowWindow(true, true);
}

void qevCountdownTips::ResetAnchor() {
  m_anchor = RECT{0, 0, 0, 0};
  Place();
}

void qevCountdownTips::SetAnchorRect(int left, int top, int right, int bottom) {
  m_anchor = RECT{left, top, right, bottom};
  Place();
}

LRESULT qevCountdownTips::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_TIMER:
      if (wParam == kTickTimer) {
        UpdateRemainingTime();
        return 0;
      }
      break;
    case WM_LBUTTONDOWN:
      ::GetCursorPos(&m_lastCursor);
      m_dragging = true;
      break;
    case WM_LBUTTONUP:
    case WM_KILLFOCUS: m_dragging = false; break;
    case WM_MOUSEMOVE:
      if (m_dragging) {
        POINT pt{};
        ::GetCursorPos(&pt);
        RECT rc{};
        ::GetWindowRect(m_hWnd, &rc);
        Shift(rc, pt.x - m_lastCursor.x, pt.y - m_lastCursor.y);
        ClampRectToBounds(m_desktop.left, m_desktop.top, m_desktop.right, m_desktop.bottom, rc);
        ::SetWindowPos(m_hWnd, nullptr, rc.left, rc.top, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
        m_lastCursor = pt;
      }
      break;
    default: break;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}
