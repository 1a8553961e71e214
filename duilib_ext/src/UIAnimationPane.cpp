#include "duilib_ext/UIAnimationPane.h"

#include <algorithm>

namespace DuiLib {

CAnimationPaneUI::CAnimationPaneUI() : CUIAnimation(this) {}

CAnimationPaneUI::~CAnimationPaneUI() { StopAnimation(kAnimationId); }

LPVOID CAnimationPaneUI::GetInterface(LPCTSTR pstrName) {
  if (wcscmp(pstrName, _T("AnimationPane")) == 0) return this;
  return CContainerUI::GetInterface(pstrName);
}

int CAnimationPaneUI::AnimatedSize() const {
  const int full = m_nDirection == kVertical ? m_rcFull.bottom - m_rcFull.top : m_rcFull.right - m_rcFull.left;
  const int step = m_nFrameCount > 0 ? full / m_nFrameCount : 0;
  const int f = const_cast<CAnimationPaneUI*>(this)->GetCurrentFrame(kAnimationId);
  if (m_bPaneVisible) return step * f;
  return std::max(1, full - step * f);
}

int CAnimationPaneUI::GetFixedHeight() const {
  if (m_nDirection == kVertical) {
    if (const_cast<CAnimationPaneUI*>(this)->IsAnimationRunning(kAnimationId)) return AnimatedSize();
    if (!m_bPaneVisible) return 1;
  }
  return CContainerUI::GetFixedHeight();
}

int CAnimationPaneUI::GetFixedWidth() const {
  if (m_nDirection == kHorizontal) {
    if (const_cast<CAnimationPaneUI*>(this)->IsAnimationRunning(kAnimationId)) return AnimatedSize();
    if (!m_bPaneVisible) return 1;
  }
  return CContainerUI::GetFixedWidth();
}

SIZE CAnimationPaneUI::EstimateSize(SIZE szAvailable) {
  const bool running = IsAnimationRunning(kAnimationId) != FALSE;
  if (m_nDirection == kVertical) {
    if (running) return {m_rcFull.right - m_rcFull.left, AnimatedSize()};
    if (!m_bPaneVisible) return {CContainerUI::GetFixedWidth(), 1};
  } else if (m_nDirection == kHorizontal) {
    if (running) return {AnimatedSize(), m_rcFull.bottom - m_rcFull.top};
    if (!m_bPaneVisible) return {1, CContainerUI::GetFixedHeight()};
  }
  return CControlUI::EstimateSize(szAvailable);
}

void CAnimationPaneUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_TIMER) OnAnimationElapse(int(event.wParam));
  CContainerUI::DoEvent(event);
}

void CAnimationPaneUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  CDuiString name = pstrName, value = pstrValue;
  if (name.CompareNoCase(_T("animation")) == 0) {
    if (value.CompareNoCase(_T("horizontal")) == 0) m_nDirection = kHorizontal;
    else if (value.CompareNoCase(_T("vertical")) == 0) m_nDirection = kVertical;
    else m_nDirection = kNone;
  } else if (name.CompareNoCase(_T("panevisible")) == 0) {
    SetPaneVisible(value.CompareNoCase(_T("true")) == 0, false);
  } else if (name.CompareNoCase(_T("framecount")) == 0) {
    m_nFrameCount = int(wcstol(pstrValue, nullptr, 10));
  } else if (name.CompareNoCase(_T("framedelay")) == 0) {
    m_nFrameDelay = int(wcstol(pstrValue, nullptr, 10));
  } else {
    CContainerUI::SetAttribute(pstrName, pstrValue);
  }
}

void CAnimationPaneUI::SetPaneVisible(bool bVisible, bool bAnimate) {
  if (m_bPaneVisible == bVisible) return;
  m_bPaneVisible = bVisible;
  if (!bAnimate) {
    NeedParentUpdate();
    return;
  }
  if (!bVisible) m_rcFull = m_rcItem;
  StopAnimation(kAnimationId);
  // Without a working animation (no manager, frame count or period of 0 or less) the pane takes
  // its new size at once, so the flag and the size agree.
  if (!StartAnimation(m_nFrameDelay, m_nFrameCount, kAnimationId, FALSE)) NeedParentUpdate();
}

void CAnimationPaneUI::OnAnimationStep(int, int, int) { NeedParentUpdate(); }

void CAnimationPaneUI::OnAnimationStart(int, BOOL) {}

void CAnimationPaneUI::OnAnimationStop(int) { NeedParentUpdate(); }

}  // namespace DuiLib
