#include "duilib_ext/UILoading.h"

#include <cmath>
#include <cwctype>

namespace DuiLib {

CLoadingUI::~CLoadingUI() { Stop(); }

LPVOID CLoadingUI::GetInterface(LPCTSTR pstrName) {
  if (wcscmp(pstrName, _T("Loading")) == 0) return this;
  return CControlUI::GetInterface(pstrName);
}

void CLoadingUI::BuildTables() {
  // A count below 1 draws nothing; the tables stay empty and the timer leaves the head alone.
  if (m_nSpoke < 1) {
    m_angles.clear();
    m_colors.clear();
    m_nHead = 0;
    return;
  }
  const int n = m_nSpoke;
  m_angles.assign(size_t(n), 0.0);
  m_angles[0] = 360.0 / n;
  for (int i = 1; i < n; ++i) m_angles[size_t(i)] = m_angles[size_t(i - 1)] + 360.0 / n;
  m_colors.assign(size_t(n), m_dwColor);
  const DWORD step = 255u / DWORD(n);
  for (int i = 1; i < n; ++i) m_colors[size_t(i)] = (m_dwColor & 0x00FFFFFF) | ((DWORD(i) * step) << 24);
  m_nHead %= n;
}

void CLoadingUI::Init() {
  CControlUI::Init();
  BuildTables();
  Start();
}

void CLoadingUI::Start() {
  if (m_nTime > 0 && m_pManager && m_bStop) m_pManager->SetTimer(this, kTimerId, UINT(m_nTime));
  m_bStop = false;
}

void CLoadingUI::Stop() {
  m_bStop = true;
  if (m_pManager) m_pManager->KillTimer(this, kTimerId);
}

void CLoadingUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_TIMER && event.wParam == kTimerId) {
    if (m_nSpoke >= 1) m_nHead = (m_nHead + 1) % m_nSpoke;
    Invalidate();
    return;
  }
  CControlUI::DoEvent(event);
}

void CLoadingUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  CDuiString name = pstrName;
  if (name.CompareNoCase(_T("style")) == 0) {
    m_nStyle = int(wcstol(pstrValue, nullptr, 10));
  } else if (name.CompareNoCase(_T("time")) == 0) {
    m_nTime = int(wcstol(pstrValue, nullptr, 10));
  } else if (name.CompareNoCase(_T("spoke")) == 0) {
    m_nSpoke = int(wcstol(pstrValue, nullptr, 0));
    // Later changes rebuild the tables so painting never reads past them.
    if (!m_angles.empty() || !m_colors.empty()) BuildTables();
  } else if (name.CompareNoCase(_T("thickness")) == 0) {
    m_nThickness = int(wcstol(pstrValue, nullptr, 0));
  } else if (name.CompareNoCase(_T("outradius")) == 0) {
    m_nOutRadius = int(wcstol(pstrValue, nullptr, 0));
  } else if (name.CompareNoCase(_T("innerradius")) == 0) {
    m_nInnerRadius = int(wcstol(pstrValue, nullptr, 0));
  } else if (name.CompareNoCase(_T("color")) == 0) {
    LPCTSTR p = pstrValue;
    while (*p && DWORD(*p) <= 32) ++p;
    if (*p == _T('#')) ++p;
    m_dwColor = DWORD(wcstoul(p, nullptr, 16));
    if (!m_angles.empty() || !m_colors.empty()) BuildTables();
  } else {
    CControlUI::SetAttribute(pstrName, pstrValue);
  }
}

void CLoadingUI::PaintBkImage(ICanvasUI& canvas) {
  const int w = GetWidth(), h = GetHeight();
  m_fCenterX = float(w / 2);
  m_fCenterY = float(h / 2);
  const int n = m_nSpoke;
  if (n < 1 || int(m_angles.size()) != n || int(m_colors.size()) != n) return;
  canvas.BeginLayer(RECT{m_rcItem.left, m_rcItem.top, m_rcItem.left + w, m_rcItem.top + h});
  for (int j = 0; j < n; ++j) {
    int k = (m_nHead + j) % n;
    double theta = m_angles[size_t(k)] * 3.14 / 180;
    float c = float(std::cos(theta)), s = float(std::sin(theta));
    PointF outer{m_fCenterX + float(m_nOutRadius) * c, m_fCenterY + float(m_nOutRadius) * s};
    PointF inner{m_fCenterX + float(m_nInnerRadius) * c, m_fCenterY + float(m_nInnerRadius) * s};
    canvas.DrawLine(outer, inner, float(m_nThickness), BrushUI::Solid(m_colors[size_t(j)]), true);
  }
  canvas.EndLayer();
}

}  // namespace DuiLib
