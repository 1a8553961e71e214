#include "qevshare/share_highlight_border.h"

#include <helpers/ui.h>

#include <algorithm>

#include "share_log.h"

void CShareHighlightBorder::PaintBkColor(DuiLib::ICanvasUI&) {}

void CShareHighlightBorder::PaintBorder(DuiLib::ICanvasUI& canvas) {
  const RECT& r = m_rcItem;
  const int t = GetBorderSize();
  const int a = std::min((r.right - r.left) / 4, kMaxArm);
  const int b = std::min((r.bottom - r.top) / 4, kMaxArm);
  const DWORD colour = GetBkColor();
  const RECT bars[] = {
      {r.left, r.top, r.left + a, r.top + t},            // top-left, across
      {r.right - a, r.top, r.right, r.top + t},          // top-right, across
      {r.right - a, r.bottom - t, r.right, r.bottom},    // bottom-right, across
      {r.left, r.bottom - t, r.left + a, r.bottom},      // bottom-left, across
      {r.left, r.bottom - b, r.left + t, r.bottom},      // bottom-left, down
      {r.left, r.top, r.left + t, r.top + b},            // top-left, down
      {r.right - t, r.top, r.right, r.top + b},          // top-right, down
      {r.right - t, r.bottom - b, r.right, r.bottom}};   // bottom-right, down
  for (const RECT& bar : bars) DuiLib::CRenderEngine::DrawColor(canvas, bar, colour);
}

qevShareHighlightShader::~qevShareHighlightShader() {
  m_pBkLayout = nullptr;
  m_borders.clear();
}

HWND qevShareHighlightShader::CreateForShare(int sourceKind) {
  const bool windowShare = sourceKind == 2;
  const DWORD exStyle = WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | (windowShare ? 0 : WS_EX_TOPMOST);
  HWND h = Create(windowShare ? nullptr : ::GetDesktopWindow(), kWindowName, WS_POPUP, exStyle);
  if (!h) {
    SHARE_LOG(error, "highlight border window not created");
    return nullptr;
  }
  ::ShowWindow(h, SW_HIDE);
  SetTaskbarButtonVisible(h, false);
  return h;
}

int qevShareHighlightShader::GetBorderWidth() const { return m_pBkLayout ? m_pBkLayout->GetBorderSize() : 0; }

void qevShareHighlightShader::InitWindow() {
  m_pBkLayout = m_pm.FindControl(L"bk_layout");
  // The layout gives border sizes at 96 DPI; this kit scales only the window's size when it reads
  // a layout, so the frame's thickness is scaled here, once, for the frame and its brackets alike.
  auto scale = [this](DuiLib::CControlUI* c) {
    if (c) c->SetBorderSize(m_pm.GetDPIObj()->Scale(c->GetBorderSize()));
  };
  scale(m_pBkLayout);
  for (auto* b : m_borders)
    if (b != m_pBkLayout) scale(b);
}

DuiLib::CControlUI* qevShareHighlightShader::CreateControl(LPCTSTR pstrClass) {
  if (!pstrClass || std::wstring_view(pstrClass) != L"ShareHighlightBorder") return nullptr;
  auto* border = new CShareHighlightBorder();
  m_borders.push_back(border);
  return border;
}

LRESULT qevShareHighlightShader::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Neither the system menu nor Alt+F4 closes the frame while the share runs.
  if (uMsg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) return 0;
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}
