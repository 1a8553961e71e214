#include "qevframe/tips.h"

#include <qevsdk/ui_helpers.h>
#include <qevsdk/window_helpers.h>

#include <cmath>
#include <cwchar>
#include <tuple>

#include "qevframe/frame_hooks.h"
#include "qevframe/kit_controls.h"

using qev::frame::Scaled;

namespace {
std::wstring Hex(uint32_t c) {
  wchar_t buf[16];
  swprintf(buf, 16, L"#%08X", c);
  return buf;
}
}  // namespace

bool CustomizeTooltipInfo::SameDescription(const CustomizeTooltipInfo& o) const {
  auto key = [](const CustomizeTooltipInfo& i) {
    return std::tie(i.text, i.paddingLeft, i.paddingTop, i.paddingRight, i.paddingBottom, i.fontSize, i.fontIndex,
                    i.textColor, i.maxWidth, i.bkColor1, i.bkColor2, i.bkColor3, i.borderSize, i.round);
  };
  return key(*this) == key(o);
}

bool CustomizeNoticeTipInfo::SameDescription(const CustomizeNoticeTipInfo& o) const {
  auto key = [](const CustomizeNoticeTipInfo& i) {
    return std::tie(i.text, i.paddingLeft, i.paddingTop, i.paddingRight, i.paddingBottom, i.fontSize, i.fontIndex,
                    i.textColor, i.maxWidth, i.color);
  };
  return key(*this) == key(o);
}

namespace qev::frame {

void ApplyWindowShadow(DuiLib::CPaintManagerUI& pm) {
  DuiLib::CShadowUI* s = pm.GetShadow();
  s->SetImage(L"./skin/images/shadow1.png");
  s->SetDarkness(255);
  s->SetShadowCorner({10, 10, 10, 10});
  s->SetSize(10);
  s->ShowShadow(true);
  s->Create(&pm);
}

int FontOfSize(DuiLib::CPaintManagerUI& pm, int fontIndex, int size) {
  DuiLib::TFontInfo base;
  if (auto* f = fontIndex >= 0 ? pm.GetFontInfo(fontIndex) : pm.GetDefaultFontInfo()) base = *f;
  // Derived fonts live above the layouts' own ids.
  int id = 0x4000 + (fontIndex + 1) * 256 + size;
  if (!pm.GetFontInfo(id) || pm.GetFontInfo(id)->iSize != size)
    pm.AddFont(id, base.sFontName, size, base.bBold, base.bUnderline, base.bItalic);
  return id;
}

}  // namespace qev::frame

// ---- tooltip ----

void qevCustomizeTooltip::InitWindow() {
  qev::frame::ApplyWindowShadow(m_pm);
  m_label = static_cast<DuiLib::CLabelUI*>(m_pm.FindControl(L"lbl_tips"));
  m_layout = static_cast<DuiLib::CContainerUI*>(m_pm.FindControl(L"layout"));
  ShowWindow(false);
}

DuiLib::CControlUI* qevCustomizeTooltip::CreateControl(LPCTSTR pstrClass) {
  if (pstrClass && std::wstring(pstrClass) == L"MenuLayout") return new CMenuLayout;
  return nullptr;
}

LRESULT qevCustomizeTooltip::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_SHOWWINDOW) m_showing = wParam != 0;
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

void qevCustomizeTooltip::ShowTooltip(CustomizeTooltipInfo info) {
  if (!info.show) {
    if (m_hasInfo && info.SameDescription(m_info)) return;
    ShowWindow(false);
  }
  m_info = info;
  m_hasInfo = true;
  int width = 0, height = 0;
  int padL = Scaled(info.paddingLeft), padR = Scaled(info.paddingRight);
  if (m_layout) {
    m_layout->SetBkColor(info.bkColor1);
    m_layout->SetAttribute(L"bkcolor2", Hex(info.bkColor2).c_str());
    m_layout->SetAttribute(L"bkcolor3", Hex(info.bkColor3).c_str());
    RECT inset{padL, Scaled(info.paddingTop), padR, Scaled(info.paddingBottom)};
    m_layout->SetInset(inset);
    inset = m_layout->GetInset();
    m_info.paddingLeft = inset.left;
    m_info.paddingTop = inset.top;
    m_info.paddingRight = inset.right;
    m_info.paddingBottom = inset.bottom;
    m_layout->SetBorderSize(Scaled(info.borderSize));
    m_layout->SetBorderRound({info.round, info.round});
    width = inset.left + inset.right;
    height = inset.top + inset.bottom;
  }
  if (m_label) {
    int font = qev::frame::FontOfSize(m_pm, info.fontIndex, int(double(info.fontSize) * GetDpiScale()));
    m_label->SetFont(font);
    if (info.textColor != -1) m_label->SetTextColor(DWORD(info.textColor));
    m_label->SetText(info.text.c_str());
    FitLabelToText(m_label, Scaled(info.maxWidth) - padL - padR);
    width += m_label->GetFixedWidth();
    height += m_label->GetFixedHeight();
  }
  RECT rc = CalcTooltipPosAtCursor(width, height);
  ::MoveWindow(m_hWnd, rc.left, rc.top, width, height, TRUE);
  if (info.show) {
    ShowWindow(true, true);
    LRESULT r = 0;
    m_pm.MessageHandler(WM_TIMER, 0x2000, 0, r);
  }
}

// ---- notice tip ----

void qevCustomizeNoticeTip::InitWindow() {
  m_label = static_cast<DuiLib::CLabelUI*>(m_pm.FindControl(L"lbl_tips"));
  m_triangle = m_pm.FindControl(L"triangle_container");
  ShowWindow(false);
}

void qevCustomizeNoticeTip::ShowNoticeTip(CustomizeNoticeTipInfo info) {
  if (!info.show) {
    if (m_hasInfo && info.SameDescription(m_info)) return;
    ShowWindow(false);
  }
  m_info = info;
  m_hasInfo = true;
  int width = 0, height = m_triangle ? m_triangle->GetFixedHeight() : 0;
  if (m_label) {
    m_label->SetFont(qev::frame::FontOfSize(m_pm, info.fontIndex, int(double(info.fontSize) * GetDpiScale())));
    if (info.textColor != -1) m_label->SetTextColor(DWORD(info.textColor));
    m_label->SetText(info.text.c_str());
    FitLabelToText(m_label, Scaled(info.maxWidth) - info.paddingLeft - info.paddingRight);
    width += m_label->GetFixedWidth();
    height += m_label->GetFixedHeight();
  }
  RECT rc = CalcTooltipPosAtCursor(width, height);
  ::MoveWindow(m_hWnd, rc.left, rc.top, width, height, TRUE);
  if (info.show) ShowWindow(true, true);
}

// ---- tips widget ----

void qevTipsWidget::InitWindow() {
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
  ::SetWindowLongW(m_hWnd, GWL_STYLE, style & ~LONG(WS_CAPTION));
  m_size = {rc.right - rc.left, rc.bottom - rc.top};
  RECT owner{};
  ::GetWindowRect(m_owner, &owner);
  ::SetWindowPos(m_hWnd, nullptr, owner.left + (owner.right - owner.left - m_size.cx) / 2,
                 owner.top + (owner.bottom - owner.top - m_size.cy) / 2, m_size.cx, m_size.cy,
                 SWP_NOZORDER | SWP_HIDEWINDOW);
  if (auto* b = m_pm.FindControl(L"btn_known")) b->SetText(qev::frame::LangText(215).c_str());
}

void qevTipsWidget::SetTipTexts(const std::wstring& brief, const std::wstring& tip, const std::wstring& height,
                                bool tipVisible) {
  if (auto* c = m_pm.FindControl(L"brief")) c->SetAttribute(L"text", brief.c_str());
  if (auto* c = m_pm.FindControl(L"tips")) {
    c->SetAttribute(L"text", tip.c_str());
    c->SetToolTip(tip.c_str());
    c->SetVisible(tipVisible);
  }
  if (auto* c = m_pm.FindControl(L"tipsControl")) c->SetAttribute(L"height", height.c_str());
}

void qevTipsWidget::SetShowCommand(int command) {
  m_showCommand = command;
  ShowWindow(command == SW_SHOW, command == SW_SHOW);
}

void qevTipsWidget::UpdatePosition() {
  RECT owner{};
  ::GetWindowRect(m_owner, &owner);
  ::SetWindowPos(m_hWnd, nullptr, owner.left + (owner.right - owner.left - m_size.cx) / 2,
                 owner.top + (owner.bottom - owner.top - m_size.cy) / 2, m_size.cx, m_size.cy, UINT(m_showCommand));
}

bool qevTipsWidget::ShowRecordFailure(int code, const std::string& operation, bool isHost) {
  using qev::frame::LangText;
  // Created with WS_VISIBLE, the widget shows after creation: any other case hides it.
  if (!isHost) {
    ShowWindow(false);
    return false;
  }
  if (code == 5100) {
    SetTipTexts(LangText(20055), L"", L"35", false);
  } else if ((code == 5101 || code == 5102) && operation == "start") {
    SetTipTexts(LangText(20056), LangText(code == 5101 ? 20057 : 20058), L"54", true);
  } else {
    ShowWindow(false);
    return false;
  }
  SetShowCommand(SW_SHOW);
  return true;
}

LRESULT qevTipsWidget::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_KILLFOCUS) return 0;
  return qevShadeTransWnd::HandleMessage(uMsg, wParam, lParam);
}

void qevTipsWidget::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType == L"click" && msg.pSender && msg.pSender->GetName() == L"btn_known") ShowWindow(false);
}

// ---- bubble ----

void qevBubbleWindow::InitWindow() {
  m_label = static_cast<DuiLib::CLabelUI*>(m_pm.FindControl(L"lbl_message"));
  if (!m_label) return;
  m_label->SetText(qev::frame::LangText(509).c_str());
  CalcLabelTextWidth(m_label);
  MoveToAnchor(m_x, m_y);
}

void qevBubbleWindow::MoveToAnchor(int x, int) {
  if (!m_label) return;
  RECT anchor{};
  ::GetWindowRect(m_anchor, &anchor);
  int top = anchor.top - Scaled(32);
  int height = Scaled(30);
  if (anchor.right - anchor.left == 0) {
    ::MoveWindow(m_hWnd, x, top, 0, 0, TRUE);
    return;
  }
  int width = m_label->GetFixedWidth();
  ::MoveWindow(m_hWnd, x + (Scaled(70) - width) / 2, top, width, height, TRUE);
}
