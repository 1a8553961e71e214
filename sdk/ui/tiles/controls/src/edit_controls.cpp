#include "qevtiles/edit_controls.h"

#include <string>

#include "control_util.h"

using namespace qevtiles;

LPVOID CMemberListSearchEdit::GetInterface(LPCTSTR pstrName) {
  if (Is(pstrName, L"MemberListSearchEdit")) return this;
  return CEditUI::GetInterface(pstrName);
}

void CMemberListSearchEdit::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  DuiLib::TDrawInfo* target = Is(pstrName, L"clearimage")      ? &m_diClearImage
                              : Is(pstrName, L"clearhotimage") ? &m_diClearHotImage
                                                               : nullptr;
  if (!target) {
    CEditUI::SetAttribute(pstrName, pstrValue);
    return;
  }
  std::wstring value = pstrValue ? pstrValue : L"";
  if (value == target->sDrawString.GetData()) return;
  target->Clear();
  target->Parse(value.c_str());
  Invalidate();
}

bool CMemberListSearchEdit::IsOverClearButton() {
  if (!m_pManager || GetText().IsEmpty()) return false;
  POINT pt{0, 0};
  ::GetCursorPos(&pt);
  ::ScreenToClient(m_pManager->GetPaintWindow(), &pt);
  RECT zone = m_rcItem;
  zone.left = zone.right - m_rcTextPadding.right;
  return PointIn(zone, pt);
}

void CMemberListSearchEdit::DoEvent(DuiLib::TEventUI& event) {
  if (event.Type == DuiLib::UIEVENT_SETCURSOR && IsEnabled() && IsOverClearButton()) {
    ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
    return;
  }
  if (event.Type == DuiLib::UIEVENT_BUTTONUP && IsOverClearButton()) SetText(L"");
  CEditUI::DoEvent(event);
}

void CMemberListSearchEdit::PaintStatusImage(DuiLib::ICanvasUI& canvas) {
  if (!GetText().IsEmpty()) DrawImage(canvas, (m_uButtonState & UISTATE_HOT) ? m_diClearHotImage : m_diClearImage);
  CEditUI::PaintStatusImage(canvas);
}

CRightMenuEdit::~CRightMenuEdit() {
  if (m_pFilterManager) m_pFilterManager->RemoveMessageFilter(this);
}

// Registers itself as a filter of its window's messages, as the kit's rich edit does.
void CRightMenuEdit::SetManager(DuiLib::CPaintManagerUI* pManager, DuiLib::CControlUI* pParent, bool bInit) {
  if (m_pFilterManager && m_pFilterManager != pManager) {
    m_pFilterManager->RemoveMessageFilter(this);
    m_pFilterManager = nullptr;
  }
  CRichEditUI::SetManager(pManager, pParent, bInit);
  if (pManager && bInit && !m_pFilterManager) {
    pManager->AddMessageFilter(this);
    m_pFilterManager = pManager;
  }
}

void CRightMenuEdit::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (Is(pstrName, L"border_round")) {
    m_nBorderRound = DecimalAttr(pstrValue);
    Invalidate();
    return;
  }
  CRichEditUI::SetAttribute(pstrName, pstrValue);
}

void CRightMenuEdit::PaintBkColor(DuiLib::ICanvasUI& canvas) {
  RECT rc{m_rcItem.left, m_rcItem.top, m_rcItem.right - 1, m_rcItem.bottom - 1};
  int r = int(unsigned(m_nBorderRound) / 2u);
  canvas.FillRoundRect(rc, r, r, m_dwBackColor);
}

LRESULT CRightMenuEdit::MessageHandler(UINT uMsg, WPARAM, LPARAM lParam, bool& bHandled) {
  const wchar_t* type = uMsg == WM_RBUTTONDOWN ? L"right_button_click" : uMsg == WM_LBUTTONDOWN ? L"left_button_click" : nullptr;
  if (type && m_pManager) {
    POINT pt{short(LOWORD(lParam)), short(HIWORD(lParam))};
    if (DuiLib::CControlUI* target = m_pManager->FindControl(pt)) m_pManager->SendNotify(target, type);
  }
  bHandled = false;
  return 0;
}
