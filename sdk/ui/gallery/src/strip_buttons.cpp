#include "qevgallery/strip_buttons.h"

#include <qevframe/kit_controls.h>
#include <qevsdk/ui_msg_center.h>

#include <cmath>
#include <cstdio>
#include <cwchar>

namespace {

// A rectangle (x, y, w, h) whose chosen corners are 90-degree arcs of an r x r box; corners in
// the order top-left, top-right, bottom-right, bottom-left.
DuiLib::PathUI RoundedOnSide(float x, float y, float w, float h, float r, const bool rounded[4]) {
  DuiLib::PathUI path;
  const DuiLib::PointF corners[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  const DuiLib::RectF boxes[4] = {{x, y, r, r}, {x + w - r, y, r, r}, {x + w - r, y + h - r, r, r}, {x, y + h - r, r, r}};
  const float starts[4] = {180, 270, 0, 90};
  for (int i = 0; i < 4; ++i) {
    if (rounded[i]) {
      path.AddArc(boxes[i], starts[i], 90);
    } else {
      path.AddLine(corners[i], corners[i]);
    }
  }
  return path;
}

void FillKitChildren(DuiLib::CContainerUI* layout, HWND hwnd) {
  RECT rc{};
  ::GetWindowRect(hwnd, &rc);
  for (int i = 0; i < layout->GetCount(); ++i) {
    auto* c = layout->GetItemAt(i);
    c->SetFixedWidth(rc.right - rc.left);
    c->SetFixedHeight(rc.bottom - rc.top);
  }
}

void InitButtonShadow(DuiLib::CPaintManagerUI& pm) {
  auto* shadow = pm.GetShadow();
  shadow->ShowShadow(true);
  shadow->SetImage(L"./skin/images/shadow1.png");
  shadow->SetSwallowDpiChanged(true);
  shadow->SetDarkness(255);
  shadow->SetShadowCorner({10, 10, 10, 10});
  shadow->SetSize(10);
}

}  // namespace

void CHideSpeakerBtn::DoEvent(DuiLib::TEventUI& event) {
  if (event.Type == DuiLib::UIEVENT_MOUSEENTER) m_bHot = true;
  if (event.Type == DuiLib::UIEVENT_MOUSELEAVE) m_bHot = false;
  Invalidate();
  CButtonUI::DoEvent(event);
}

void CHideSpeakerBtn::PaintBkColor(DuiLib::ICanvasUI& canvas) {
  const bool top = TopRounded();
  const bool rounded[4] = {top, top, !top, !top};
  float x = float(m_rcItem.left), y = float(m_rcItem.top);
  float w = float(m_rcItem.right - m_rcItem.left - 1), h = float(m_rcItem.bottom - m_rcItem.top - 1);
  canvas.FillPath(RoundedOnSide(x, y, w, h, 8, rounded), m_bHot ? 0xFF6B6B6B : 0xFF333333);
}

DuiLib::CControlUI* qevHideSpeakerBtnWnd::CreateControl(LPCTSTR pstrClass) {
  std::wstring c = pstrClass ? pstrClass : L"";
  if (c == L"HideSpeakerButton") return new CHideSpeakerBtn;
  if (c == L"UnfoldSpeakerButton") return new CUnfoldSpeakerBtn;
  return nullptr;
}

void qevHideSpeakerBtnWnd::InitWindow() {
  InitButtonShadow(m_pm);
  m_pBkLayout = static_cast<DuiLib::CContainerUI*>(m_pm.FindControl(L"bk_layout"));
  m_pHideBtn = m_pm.FindControl(L"speaker_hide");
  m_pUnfoldBtn = m_pm.FindControl(L"speaker_unfold");
  ::ShowWindow(m_hWnd, SW_HIDE);
  if (auto* b = KindButton()) b->SetVisible(true);
}

void qevHideSpeakerBtnWnd::ShowButton(bool show) {
  if (auto* b = KindButton()) b->SetVisible(show);
  ::ShowWindow(m_hWnd, show ? SW_SHOWNOACTIVATE : SW_HIDE);
}

void qevHideSpeakerBtnWnd::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  if (msg.pSender == m_pHideBtn)
    qevUIMsgCenter::GetInstance().SendMsg(132259, reinterpret_cast<void*>(intptr_t{7}), 0, true, 0);
  else if (msg.pSender == m_pUnfoldBtn)
    qevUIMsgCenter::GetInstance().SendMsg(132260, reinterpret_cast<void*>(intptr_t{8}), 0, true, 0);
}

LRESULT qevHideSpeakerBtnWnd::OnNcLButtonDbClick(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = TRUE;
  return 0;
}

LRESULT qevHideSpeakerBtnWnd::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = TRUE;
  if (!m_pBkLayout) return 0;
  FillKitChildren(m_pBkLayout, m_hWnd);
  if (m_pHideBtn)
    m_pHideBtn->SetAttribute(L"normalimage", L"autopng='true' file='skin/images/hide_speaker_btn.png' dest='0,0,32,24'");
  if (m_pUnfoldBtn)
    m_pUnfoldBtn->SetAttribute(L"normalimage",
                               L"autopng='true' file='skin/images/unfold_speaker_btn.png' dest='0,0,40,32'");
  return 0;
}

void CMinVideoTurnButton::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring n = pstrName ? pstrName : L"";
  if (n == L"left_button") {
    m_bLeftButton = pstrValue && std::wstring(pstrValue) == L"true";
  } else if (n == L"border_round") {
    m_nBorderRound = int(std::wcstol(pstrValue ? pstrValue : L"0", nullptr, 10));
  } else {
    CButtonUI::SetAttribute(pstrName, pstrValue);
  }
}

void CMinVideoTurnButton::PaintBkColor(DuiLib::ICanvasUI& canvas) {
  if (m_nBorderRound <= 0) return CControlUI::PaintBkColor(canvas);
  const bool rounded[4] = {m_bLeftButton, m_bLeftButton, !m_bLeftButton, !m_bLeftButton};
  canvas.FillPath(RoundedOnSide(float(m_rcItem.left + 1), float(m_rcItem.top), float(m_rcItem.right - m_rcItem.left - 3),
                                float(m_rcItem.bottom - m_rcItem.top - 2), float(m_nBorderRound), rounded),
                  m_dwBackColor);
}

void CSplitTurnButton::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring n = pstrName ? pstrName : L"";
  if (n == L"left_button") {
    m_bLeftButton = pstrValue && std::wstring(pstrValue) == L"true";
  } else if (n == L"border_round") {
    m_nBorderRound = int(std::wcstol(pstrValue ? pstrValue : L"0", nullptr, 10));
  } else if (n == L"hot_bkcolor") {
    const wchar_t* v = pstrValue ? pstrValue : L"";
    while (*v && *v <= 32) ++v;
    if (*v == L'#') ++v;
    m_dwHotBkColor = DWORD(std::wcstoul(v, nullptr, 16));
  } else {
    CButtonUI::SetAttribute(pstrName, pstrValue);
  }
}

void CSplitTurnButton::PaintBkColor(DuiLib::ICanvasUI& canvas) {
  if (m_nBorderRound <= 0) return CControlUI::PaintBkColor(canvas);
  const bool rounded[4] = {m_bLeftButton, !m_bLeftButton, !m_bLeftButton, m_bLeftButton};
  DWORD colour = (GetButtonState() & UISTATE_HOT) ? m_dwHotBkColor : m_dwBackColor;
  canvas.FillPath(RoundedOnSide(float(m_rcItem.left + 1), float(m_rcItem.top), float(m_rcItem.right - m_rcItem.left - 4),
                                float(m_rcItem.bottom - m_rcItem.top - 3), float(m_nBorderRound), rounded),
                  colour);
}

DuiLib::CControlUI* qevTurnPageButtonWnd::CreateControl(LPCTSTR pstrClass) {
  std::wstring c = pstrClass ? pstrClass : L"";
  if (c == L"MenuLayout") return new CMenuLayout;
  if (c == L"MinVideoTurnButton") return new CMinVideoTurnButton;
  if (c == L"SplitTurnButton") return new CSplitTurnButton;
  return nullptr;
}

DuiLib::CControlUI* qevTurnPageButtonWnd::KindButton() const {
  switch (m_nKind) {
    case 1: return m_pSpeakerLeft;
    case 2: return m_pSpeakerRight;
    case 3: return m_pSplitLeft;
    case 4: return m_pSplitRight;
    case 5: return m_pMinVideoLeft;
    case 6: return m_pMinVideoRight;
    default: return nullptr;
  }
}

void qevTurnPageButtonWnd::InitWindow() {
  m_pBkLayout = static_cast<DuiLib::CContainerUI*>(m_pm.FindControl(L"bk_layout"));
  m_pSpeakerLeft = m_pm.FindControl(L"speaker_left");
  m_pSpeakerRight = m_pm.FindControl(L"speaker_right");
  m_pSplitLeft = m_pm.FindControl(L"split_left");
  m_pSplitRight = m_pm.FindControl(L"split_right");
  m_pMinVideoLeft = m_pm.FindControl(L"minvideo_left");
  m_pMinVideoRight = m_pm.FindControl(L"minvideo_right");
  if (auto* b = KindButton()) b->SetVisible(true);
  ::MoveWindow(m_hWnd, 0, 0, 0, 0, TRUE);
}

void qevTurnPageButtonWnd::SetVisible(bool show) {
  if (auto* b = KindButton()) b->SetVisible(show);
  ::ShowWindow(m_hWnd, show ? SW_SHOWNOACTIVATE : SW_HIDE);
}

LRESULT qevTurnPageButtonWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_MOUSEMOVE && m_pSplitLeft && m_pSplitLeft->IsVisible())
    qevUIMsgCenter::GetInstance().SendMsg(132100, nullptr, 0, true, 0);
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

LRESULT qevTurnPageButtonWnd::OnNcLButtonDbClick(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = TRUE;
  return 0;
}

LRESULT qevTurnPageButtonWnd::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = TRUE;
  if (!m_pBkLayout) return 0;
  FillKitChildren(m_pBkLayout, m_hWnd);
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  const double s = m_pm.GetDPIScale() / 100.0;
  const int hu = int(std::ceil((rc.bottom - rc.top) / s));
  const int top = (hu - 82) / 2;
  auto image = [&](DuiLib::CControlUI* c, const wchar_t* file) {
    if (!c) return;
    std::wstring v = L"autopng='true' file='skin/images/" + std::wstring(file) + L"' dest='0," + std::to_wstring(top) +
                     L",20," + std::to_wstring(top + 82) + L"'";
    c->SetAttribute(L"normalimage", v.c_str());
  };
  image(m_pSpeakerLeft, L"speaker_left_normal.png");
  image(m_pSpeakerRight, L"speaker_right_normal.png");
  return 0;
}

void qevTurnPageButtonWnd::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  const std::wstring n = msg.pSender->GetName().GetData();
  static const wchar_t* names[] = {L"speaker_left", L"speaker_right", L"split_left",
                                   L"split_right",  L"minvideo_left", L"minvideo_right"};
  for (intptr_t k = 0; k < 6; ++k)
    if (n == names[k]) {
      qevUIMsgCenter::GetInstance().SendMsg(132140, reinterpret_cast<void*>(k + 1), 0, true, 0);
      return;
    }
}
