#include "qevtiles/name_labels.h"

#include <qevframe/kit_controls.h>
#include <qevsdk/common_info.h>

#include <cwchar>
#include <string>

LPVOID CMemberNameLabel::GetInterface(LPCTSTR pstrName) {
  if (pstrName && std::wstring(pstrName) == L"MemberNameLabel") return this;
  return CLabelUI::GetInterface(pstrName);
}

void CMemberNameLabel::SetIsSelf(bool self) {
  m_bSelf = self;
  SetAutoTips(!self);
  if (self) {
    FitSelfName();
  } else {
    CLabelUI::SetText(m_strName.c_str());
  }
}

void CMemberNameLabel::SetText(LPCTSTR pstrText) {
  m_strName = pstrText ? pstrText : L"";
  if (m_bSelf) {
    FitSelfName();
  } else {
    CLabelUI::SetText(m_strName.c_str());
  }
}

void CMemberNameLabel::SetPos(RECT rc, bool bNeedInvalidate) {
  CLabelUI::SetPos(rc, bNeedInvalidate);
  if (m_bSelf) FitSelfName();  // the width may have changed
}

bool CMemberNameLabel::Fits(const std::wstring& text) {
  RECT empty{0, 0, 0, 0};
  RECT r = DuiLib::CRenderEngine::CalcText(m_pManager, empty, text.c_str(), m_iFont, DT_CALCRECT);
  int width = int(r.right - r.left) + m_rcTextPadding.left + m_rcTextPadding.right;
  return width < GetWidth();
}

// Texts are composed as strings: a long name is never cut by a buffer, only by the fitting.
void CMemberNameLabel::FitSelfName() {
  const std::wstring suffix = CommonInfo::GetInstance()->GetLangText(20015);
  std::wstring text = m_strName + L"(" + suffix + L")";
  if (Fits(text)) {
    CLabelUI::SetText(text.c_str());
    SetToolTip(L"");
    return;
  }
  SetToolTip(text.c_str());
  // The longest prefix of the name, shorter than the name, that fits with "..." before the
  // suffix: a longer prefix is never narrower, so it is searched for by halves (a name is outside
  // text, and its length must not cost one measurement of the whole name per character).
  auto cut = [&](size_t n) { return m_strName.substr(0, n) + L"...(" + suffix + L")"; };
  if (m_strName.empty() || !Fits(cut(0))) return;  // nothing fits: the text stays
  size_t lo = 0, hi = m_strName.size() - 1;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo + 1) / 2;
    if (Fits(cut(mid))) lo = mid;
    else hi = mid - 1;
  }
  CLabelUI::SetText(cut(lo).c_str());
}

void CNameHeadIconLabel::PaintBkColor(DuiLib::ICanvasUI& canvas) {
  if (m_dwBackColor == 0) return;
  RECT rc = m_rcItem;
  rc.right -= 1;
  rc.bottom -= 1;
  canvas.FillEllipse(rc, m_dwBackColor);
}

void CChatContentLabel::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (pstrName && std::wstring(pstrName) == L"border_round") {
    const wchar_t* v = pstrValue ? pstrValue : L"";
    if (*v == L'#') ++v;
    m_nBorderRound = int(std::wcstol(v, nullptr, 10));
    Invalidate();
    return;
  }
  CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CChatContentLabel::PaintBkColor(DuiLib::ICanvasUI& canvas) {
  RECT rc = m_rcItem;
  rc.right -= 1;
  rc.bottom -= 1;
  int r = int(unsigned(m_nBorderRound) / 2u);
  canvas.FillRoundRect(rc, r, r, m_dwBackColor);
}

LPVOID CUserShareStateImg::GetInterface(LPCTSTR pstrName) {
  if (pstrName && std::wstring(pstrName) == L"UserShareStateImg") return this;
  return CControlUI::GetInterface(pstrName);
}

void CUserShareStateImg::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring name = pstrName ? pstrName : L"";
  DuiLib::TDrawInfo* target = name == L"shareimage"        ? &m_diShareImage
                              : name == L"pauseshareimage" ? &m_diPauseShareImage
                                                           : nullptr;
  if (!target) {
    CControlUI::SetAttribute(pstrName, pstrValue);
    return;
  }
  std::wstring value = pstrValue ? pstrValue : L"";
  if (value == target->sDrawString.GetData()) return;
  target->Clear();
  target->Parse(value.c_str());
  Invalidate();
}

void CUserShareStateImg::SetShareState(int state) {
  m_nShareState = state;
  SetVisible(state == 0 || state == 1 || state == 2);
  Invalidate();
}

void CUserShareStateImg::PaintBkImage(DuiLib::ICanvasUI& canvas) {
  DrawImage(canvas, m_nShareState == 1 ? m_diPauseShareImage : m_diShareImage);
}

void CShareStateImg::PaintBkColor(DuiLib::ICanvasUI& canvas) {
  int w = m_rcItem.right - m_rcItem.left, h = m_rcItem.bottom - m_rcItem.top;
  int r = (w < h ? w : h) / 2;
  int cx = (m_rcItem.left + m_rcItem.right) / 2, cy = (m_rcItem.top + m_rcItem.bottom) / 2;
  canvas.FillEllipse(RECT{cx - r, cy - r, cx + r, cy + r}, m_dwBackColor2);
}

DuiLib::CControlUI* CreateTileLabelControl(LPCTSTR pstrClass) {
  std::wstring c = pstrClass ? pstrClass : L"";
  if (c == L"MemberNameLabel") return new CMemberNameLabel;
  if (c == L"NameLabel") return new CNameLabel;
  if (c == L"NameHeadIconLabel") return new CNameHeadIconLabel;
  if (c == L"ChatContentLabel") return new CChatContentLabel;
  if (c == L"UserShareStateImg") return new CUserShareStateImg;
  if (c == L"ShareStateImg") return new CShareStateImg;
  return nullptr;
}
