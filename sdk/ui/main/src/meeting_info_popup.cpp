#include "qevmain/meeting_info_popup.h"

#include <qevsdk/common_info.h>
#include <qevsdk/helpers.h>
#include <qevsdk/notify_message_manager.h>
#include <qevsdk/qev_meeting_engine.h>
#include <qevsdk/qr_code.h>
#include <qevsdk/sdk_log.h>
#include <qevsdk/sys_info.h>
#include <qevsdk/ui_msg_center.h>
#include <qevsdk/window_helpers.h>
#include <win32/user.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

using qev::frame::Scaled;

namespace {

std::wstring Lang(int id) { return CommonInfo::GetInstance()->GetLangText(id); }

int Scale(int v) { return int(v * GetDpiScale()); }

void SizeToText(DuiLib::CControlUI* c) {
  if (auto* label = dynamic_cast<DuiLib::CLabelUI*>(c)) label->SetAutoCalcWidth(true);
  if (c) c->NeedParentUpdate();
}

std::tm Local(int64_t seconds) {
  std::time_t t = std::time_t(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// A server date text "YYYY-MM-DD hh:mm:ss" as its fields.
std::tm DateText(const std::string& t) {
  std::tm tm{};
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  std::sscanf(t.c_str(), "%d-%d-%2d %2d:%d:%d", &y, &mo, &d, &h, &mi, &sec);
  // Server text: keep the fields where the arithmetic below cannot overflow.
  auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; };
  y = clamp(y, 0, 99999);
  mo = clamp(mo, 0, 99);
  mi = clamp(mi, -99, 999);
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = sec;
  return tm;
}

std::string FormatTms(const std::tm& s, const std::tm& e, bool longTerm) {
  char buf[128];
  if (s.tm_year == e.tm_year && s.tm_mon == e.tm_mon && s.tm_mday == e.tm_mday) {
    std::snprintf(buf, sizeof buf, "%d/%.2d/%.2d %.2d:%.2d-%.2d:%.2d", s.tm_year + 1900, s.tm_mon + 1, s.tm_mday,
                  s.tm_hour, s.tm_min, e.tm_hour, e.tm_min);
  } else if (longTerm) {
    std::snprintf(buf, sizeof buf, "%d/%.2d/%.2d %.2d:%.2d-%s", s.tm_year + 1900, s.tm_mon + 1, s.tm_mday, s.tm_hour,
                  s.tm_min, UnicodeToUtf8(Lang(136)).c_str());
  } else {
    std::snprintf(buf, sizeof buf, "%d/%.2d/%.2d %.2d:%.2d - %d/%.2d/%.2d %.2d:%.2d", s.tm_year + 1900, s.tm_mon + 1,
                  s.tm_mday, s.tm_hour, s.tm_min, e.tm_year + 1900, e.tm_mon + 1, e.tm_mday, e.tm_hour, e.tm_min);
  }
  return buf;
}

bool IsLongTerm() {
  auto* ms = Halvora::qevMeetingEngine::GetInstance()->GetMeetingService();
  return ms && ms->IsLongTermMeeting();
}

}  // namespace

// ---- CMeetingTopicEdit ----

void CMeetingTopicEdit::SetNumText(const std::wstring& text) {
  m_numText = text;
  Invalidate();
}

void CMeetingTopicEdit::SetAttribute(LPCTSTR name, LPCTSTR value) {
  std::wstring n = name, v = value ? value : L"";
  if (n == L"numpos") {
    int vals[4] = {0, 0, 0, 0};
    std::swscanf(v.c_str(), L"%d,%d,%d,%d", &vals[0], &vals[1], &vals[2], &vals[3]);
    m_numMargin = {Scale(vals[0]), Scale(vals[1]), Scale(vals[2]), Scale(vals[3])};
    Invalidate();
  } else if (n == L"numcolor") {
    if (!v.empty() && v[0] == L'#') v.erase(0, 1);
    m_numColor = DWORD(std::wcstoul(v.c_str(), nullptr, 16));
    Invalidate();
  } else if (n == L"numfont") {
    m_numFont = Scale(std::wcstol(v.c_str(), nullptr, 10));
    Invalidate();
  } else {
    DuiLib::CRichEditUI::SetAttribute(name, value);
  }
}

RECT CMeetingTopicEdit::CounterRect(const RECT& rc) const {
  return {rc.right - m_numMargin.left, rc.bottom - m_numMargin.top, rc.right - m_numMargin.right,
          rc.bottom - m_numMargin.bottom};
}

void CMeetingTopicEdit::PaintText(DuiLib::ICanvasUI& canvas) {
  DuiLib::CRichEditUI::PaintText(canvas);
  RECT rc = CounterRect(GetPos());
  if (rc.right <= rc.left || rc.bottom <= rc.top) return;
  canvas.DrawText(rc, m_numText.c_str(), m_numColor, m_numFont, DT_BOTTOM | DT_RIGHT | DT_SINGLELINE);
}

// ---- qevMeetingInfoPopUpWidget ----

qevMeetingInfoPopUpWidget::qevMeetingInfoPopUpWidget(HWND anchor, int xOffset, int unused)
    : m_anchor(anchor), m_xOffset(xOffset), m_unused(unused) {}

DuiLib::CDuiString qevMeetingInfoPopUpWidget::GetSkinFile() {
  return CommonInfo::GetInstance()->IsAtomSdkMode() == 1 ? L"./skin/layout/meetinggui_meetinfo_popup_atom.xml"
                                                         : L"./skin/layout/meetinggui_meetinfo_popup.xml";
}

DuiLib::CControlUI* qevMeetingInfoPopUpWidget::CreateControl(LPCTSTR pstrClass) {
  if (std::wstring(pstrClass) == L"MeetingTopicEdit") return new CMeetingTopicEdit;
  return nullptr;
}

void qevMeetingInfoPopUpWidget::InitWindow() {
  HWND h = GetHWND();
  SIZE size = m_pm.GetInitSize();
  int x = 0, y = 0;
  if (m_centred) {
    POINT pt{};
    ::GetCursorPos(&pt);
    RECT work = GetMonitorWorkAreaAtPoint(pt.x, pt.y);
    x = work.left + (work.right - work.left - size.cx) / 2;
    y = work.top + int(std::ceil(160 * GetDpiScale()));
  } else {
    RECT anchor{};
    ::GetWindowRect(m_anchor, &anchor);
    x = anchor.left + m_xOffset;
    y = anchor.bottom + 1;
  }
  ::SetWindowPos(h, HWND_TOPMOST, x, y, size.cx, size.cy, SWP_SHOWWINDOW);

  auto text = [this](const wchar_t* name, int id) {
    if (auto* c = Find(name)) c->SetText(Lang(id).c_str());
  };
  text(L"meeting_time", 130);
  text(L"meeting_num", 131);
  text(L"meeting_pwd", 132);
  text(L"meeting_pwdvalue", 133);
  text(L"btn_MeetingInfoCopy", 134);
  text(L"lbl_open_tips", 135);

  auto ci = CommonInfo::GetInstance();
  JoinMeetingInfo info = ci->GetMeetingInfo();
  int modules = 0;
  auto bits = CreateQrCodeBitmap(info.shareUrl, modules);
  if (bits && modules > 0) {
    if (auto* qr = Find(L"lbl_qrencode")) {
      // One pixel per module, the image named by the link.
      std::vector<std::uint32_t> pixels(size_t(modules) * modules);
      int stride = QrBitmapStride(modules);
      for (int row = 0; row < modules; ++row) {
        const uint8_t* src = bits.get() + size_t(modules - 1 - row) * stride;  // bottom row first
        for (int col = 0; col < modules; ++col) {
          const uint8_t* p = src + col * 3;
          pixels[size_t(row) * modules + col] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        }
      }
      std::wstring name = Utf8ToUnicode(info.shareUrl);
      m_pm.AddImage(name.c_str(), pixels.data(), modules, modules, false);
      qr->SetBkImage(name.c_str());
    }
  }
  std::wstring topic = Utf8ToUnicode(info.meetingName);
  for (auto* n : {L"edit_meeting_topic", L"lbl_meetingName", L"lbl_virtual_meetingName"})
    if (auto* c = Find(n)) c->SetText(topic.c_str());
  UpdateTopicSpacer();
  if (auto* num = Find(L"meeting_numvalue")) {
    num->SetText(Utf8ToUnicode(ci->GetFormattedMeetingId()).c_str());
    SizeToText(num);
  }
  if (auto* time = Find(L"meeting_timevalue")) {
    // The server gives the start in milliseconds or as a date text.
    const std::string& begin = info.meetBeginTime;
    std::tm start = begin.find('-') != std::string::npos
                        ? DateText(begin)
                        : Local(std::strtoll(begin.c_str(), nullptr, 10) / 1000);
    time->SetText(Utf8ToUnicode(FormatTms(start, Local(info.endTime), IsLongTerm())).c_str());
    SizeToText(time);
  }
  if (!info.password.empty()) {
    if (auto* pwd = Find(L"meeting_pwdvalue")) {
      pwd->SetText(Utf8ToUnicode(info.password).c_str());
      SizeToText(pwd);
    }
  }
  if (!ci->IsHost())
    if (auto* edit = Find(L"btn_editMeeting")) edit->SetVisible(false);
}

LRESULT qevMeetingInfoPopUpWidget::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  HWND h = GetHWND();
  switch (uMsg) {
    case WM_KILLFOCUS:
      if (ShouldCloseOnKillFocus(reinterpret_cast<HWND>(wParam), h)) {
        m_focusLostGuard = true;
        ::SetTimer(h, kCloseTimer, 200, nullptr);
        ::ShowWindow(h, SW_HIDE);
        return 0;
      }
      break;
    case WM_CLOSE:
      ::ShowWindow(h, SW_HIDE);
      break;
    case WM_NCCALCSIZE:
      return 0;
    case WM_TIMER:
      if (wParam == kCloseTimer) {
        m_focusLostGuard = false;
        ::KillTimer(h, kCloseTimer);
        Close();
        return 0;
      }
      break;
    case WM_MOUSEMOVE:
      if (m_centred) qevUIMsgCenter::GetInstance().SendMsg(132255, nullptr, 0, true, 0);
      break;
    default:
      break;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

void qevMeetingInfoPopUpWidget::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (!msg.pSender) return;
  std::wstring name = msg.pSender->GetName().GetData();
  std::wstring type = msg.sType.GetData();
  if (type == L"click") {
    if (name == L"btn_editMeeting") {
      if (auto* l = Find(L"lbl_meetingName")) l->SetVisible(false);
      if (auto* e = Find(L"edit_meeting_topic")) {
        e->SetVisible(true);
        e->SetFocus();
      }
      msg.pSender->SetVisible(false);
    } else if (name == L"btn_copy") {
      CopyMeetingNumber();
    } else if (name == L"btn_MeetingInfoCopy") {
      CopyMeetingInvitation();
    }
    return;
  }
  if (name != L"edit_meeting_topic") return;
  if (type == L"setfocus") {
    ShowTouchKeyboard();
    qevUIMsgCenter::GetInstance().SendMsg(132197, reinterpret_cast<void*>(1), 0, true, 0);
  } else if (type == L"killfocus") {
    CloseTouchKeyboard();
    qevUIMsgCenter::GetInstance().SendMsg(132197, nullptr, 0, true, 0);
    OnEditorFocusLost();
  } else if (type == L"textchanged") {
    OnEditorTextChanged();
  } else if (type == L"return") {
    m_pm.SetFocus(nullptr);
    CloseTouchKeyboard();
  }
}

void qevMeetingInfoPopUpWidget::OnEditorFocusLost() {
  auto* edit = Find(L"edit_meeting_topic");
  auto* label = Find(L"lbl_meetingName");
  if (!edit) return;
  std::wstring shown = label ? label->GetText().GetData() : L"";
  std::wstring text = edit->GetText().GetData();
  if (text.empty()) {
    text = shown;
    qevNotifyMessageManager::GetInstance()->ShowMessage(Lang(30049), 3000, 0, 0);
  } else {
    TrimLeft(text);
    TrimRight(text);
    if (text.empty()) text = shown;
  }
  edit->SetText(text.c_str());
  CommitTopic(UnicodeToUtf8(text));
  if (label) {
    label->SetText(text.c_str());
    label->SetVisible(true);
  }
  if (auto* v = Find(L"lbl_virtual_meetingName")) v->SetText(text.c_str());
  edit->SetVisible(false);
  if (auto* b = Find(L"btn_editMeeting")) b->SetVisible(true);
  UpdateTopicSpacer();
}

void qevMeetingInfoPopUpWidget::OnEditorTextChanged() {
  auto* edit = dynamic_cast<CMeetingTopicEdit*>(Find(L"edit_meeting_topic"));
  if (!edit) return;
  std::wstring text = edit->GetText().GetData();
  std::wstring filtered = FilterEmoji(text);
  if (filtered != text) {
    size_t at = 0;
    while (at < filtered.size() && filtered[at] == text[at]) ++at;
    edit->SetText(filtered.c_str());
    edit->SetSel(long(at), long(at));
    return;
  }
  int limit = edit->GetLimitText();
  int count = 0;
  size_t cut = text.size();
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned c = unsigned(text[i]);
    if (c >= 1 && c <= 254) {
      if (count + 1 > limit) {
        cut = i;
        break;
      }
      ++count;
    } else {
      if (count >= limit - 1) {
        cut = i;
        break;
      }
      ++count;
    }
  }
  SetCounter(count);
  if (cut < text.size()) edit->SetText(text.substr(0, cut).c_str());
}

void qevMeetingInfoPopUpWidget::SetCounter(int count) {
  if (auto* edit = dynamic_cast<CMeetingTopicEdit*>(Find(L"edit_meeting_topic")))
    edit->SetNumText(std::to_wstring(count) + L"/" + std::to_wstring(64));
}

void qevMeetingInfoPopUpWidget::UpdateTopicSpacer() {
  auto* measure = dynamic_cast<DuiLib::CLabelUI*>(Find(L"lbl_virtual_meetingName"));
  auto* edit = Find(L"edit_meeting_topic");
  auto* spacer = Find(L"edt_btn_top_space");
  if (!measure || !edit || !spacer) return;
  measure->SetAutoCalcWidth(true);
  SIZE need = measure->EstimateSize({9999, 9999});
  spacer->SetVisible(edit->GetFixedWidth() >= need.cx);
}

void qevMeetingInfoPopUpWidget::CommitTopic(const std::string& utf8Topic) {
  CommonInfo::GetInstance()->ModifyMeetingInfo([&](JoinMeetingInfo& i) { i.meetingName = utf8Topic; });
  qevUIMsgCenter::GetInstance().SendMsg(132128, nullptr, 0, false, 10);
}

void qevMeetingInfoPopUpWidget::OnTopicChanged(const std::string& utf8Topic) {
  std::wstring topic = Utf8ToUnicode(utf8Topic);
  for (auto* n : {L"edit_meeting_topic", L"lbl_meetingName"})
    if (auto* c = Find(n)) c->SetText(topic.c_str());
  CommonInfo::GetInstance()->ModifyMeetingInfo([&](JoinMeetingInfo& i) { i.meetingName = utf8Topic; });
}

void qevMeetingInfoPopUpWidget::CopyMeetingNumber() {
  auto ci = CommonInfo::GetInstance();
  std::wstring text = L"#" + Lang(4) + L": " + Utf8ToUnicode(ci->GetFormattedMeetingId());
  std::string pwd = ci->GetMeetingInfo().password;
  if (!pwd.empty()) text += L"\n" + Lang(20039) + L": " + Utf8ToUnicode(pwd);
  CSysInfo::WriteData2Clipborad(text);
  qevNotifyMessageManager::GetInstance()->ShowMessage(Lang(20040), 1000, 0, 0);
}

void qevMeetingInfoPopUpWidget::CopyMeetingInvitation() {
  auto ci = CommonInfo::GetInstance();
  if (ci->IsAtomSdkMode() != 1) {
    // The server's invitation text comes back through the meeting detail.
    if (auto* ms = Halvora::qevMeetingEngine::GetInstance()->GetMeetingService()) ms->GetMeetingDetail();
    return;
  }
  JoinMeetingInfo info = ci->GetMeetingInfo();
  std::wstring t = Utf8ToUnicode(ci->GetSelfUserInfo().nickname) + Lang(20041) + L"\r\n";
  t += Lang(20043) + L": " + Utf8ToUnicode(info.meetingName) + L"\r\n";
  t += Lang(20044) + L": " + Utf8ToUnicode(FormatTimeRangeFromTexts(info.meetBeginTime, info.meetEndTime)) + L"\r\n";
  t += Lang(20038) + L": " + Utf8ToUnicode(ci->GetFormattedMeetingId()) + L"\r\n";
  if (!info.password.empty()) t += Lang(20045) + L": " + Utf8ToUnicode(info.password) + L"\r\n";
  CSysInfo::WriteData2Clipborad(t);
  qevNotifyMessageManager::GetInstance()->ShowMessage(Lang(20040), 1000, 0, 0);
}

std::string qevMeetingInfoPopUpWidget::FormatTimeRange(int64_t startMs, int64_t endMs, bool longTerm) {
  return FormatTms(Local(startMs / 1000), Local(endMs / 1000), longTerm);
}

std::string qevMeetingInfoPopUpWidget::FormatTimeRange(int64_t startMs, int64_t endMs) {
  // The long-term form applies only across days (the same day is checked first).
  return FormatTms(Local(startMs / 1000), Local(endMs / 1000), IsLongTerm());
}

std::string qevMeetingInfoPopUpWidget::FormatTimeRangeFromTexts(const std::string& start, const std::string& end) {
  return FormatTimeRangeFromTexts(start, end, IsLongTerm());
}

std::string qevMeetingInfoPopUpWidget::FormatTimeRangeFromTexts(const std::string& start, const std::string& end,
                                                                bool longTermIfApart) {
  std::tm s{}, e{};
  if (start.find('-') == std::string::npos) {
    auto seconds = [](const std::string& t) {
      std::string cut = t.size() > 3 ? t.substr(0, t.size() - 3) : std::string("0");
      return int64_t(std::strtoll(cut.c_str(), nullptr, 10));
    };
    s = Local(seconds(start));
    e = Local(seconds(end));
  } else {
    s = DateText(start);
    e = DateText(end);
  }
  return FormatTms(s, e, longTermIfApart);
}
