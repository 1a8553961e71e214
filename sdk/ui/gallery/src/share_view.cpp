#include "qevgallery/share_view.h"

#include <qevframe/frame_hooks.h>
#include <qevsdk/common_info.h>
#include <qevsdk/helpers.h>
#include <qevsdk/member_list.h>
#include <qevsdk/sdk_log.h>
#include <qevsdk/ui_msg_center.h>
#include <qevsdk/window_helpers.h>

#include <atomic>

namespace {
std::atomic<int> g_renderWndCounter{0};
}

qevDragVirtualTargetWnd* qevShareRenderWnd::GetDragTarget() { return m_pOwner; }

LRESULT qevShareRenderWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_LBUTTONDBLCLK:
      qevUIMsgCenter::GetInstance().SendMsg(197635, nullptr, 0, true, 0);
      return 0;
    case WM_MOUSEMOVE:
      qevUIMsgCenter::GetInstance().SendMsg(132100, nullptr, 0, true, 0);
      [[fallthrough]];
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_KILLFOCUS:
    case WM_MOUSELEAVE:
      HandleDragMessage(uMsg, wParam, lParam);
      return 0;
    default:
      return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
  }
}

qevMeetingShareViewWidget::~qevMeetingShareViewWidget() {
  DestroyAndDeleteWindow(m_pRenderWnd);
  m_pRenderWnd = nullptr;
  if (m_hWnd && ::IsWindow(m_hWnd)) ::SendMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

LRESULT qevMeetingShareViewWidget::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE: {
      m_pm.Init(m_hWnd);
      DuiLib::CDialogBuilder builder;
      DuiLib::CControlUI* root = builder.Create(L"./skin/layout/share_view_frame.xml", nullptr, nullptr, &m_pm);
      if (!root) ::MessageBoxW(nullptr, L"Cant not find the skin!!", nullptr, MB_ICONERROR);
      m_pm.AttachDialog(root);
      m_pm.AddNotifier(this);
      InitWindow();
      return 0;
    }
    case WM_MOUSEMOVE:
      qevUIMsgCenter::GetInstance().SendMsg(132100, nullptr, 0, true, 0);
      break;
    case WM_MOUSEHWHEEL:
    case WM_MOUSEHOVER:
    case WM_MOUSELEAVE:
      if (!m_bUseRenderWnd) {
        HandleDragMessage(uMsg, wParam, lParam);
        return 0;
      }
      break;
    default:
      break;
  }
  if (!m_bUseRenderWnd) HandleDragMessage(uMsg, wParam, lParam);
  LRESULT res = 0;
  if (m_pm.MessageHandler(uMsg, wParam, lParam, res)) return res;
  return DuiLib::CNotifyWnd::HandleMessage(uMsg, wParam, lParam);
}

void qevMeetingShareViewWidget::InitWindow() {
  ReconstructRenderWnd();
  m_pNormalView = m_pm.FindControl(L"render_normal_view");
  m_pPauseView = m_pm.FindControl(L"render_pause_view");
  m_pMiddleContainer = m_pm.FindControl(L"v_middle_container");
  m_pMiddleContainerMid = m_pm.FindControl(L"v_middle_container_mid");
  m_pMiddleContainerMin = m_pm.FindControl(L"v_middle_container_min");
  m_pTipLabel = m_pm.FindControl(L"lbl_show_tip");
  m_pTipLabelMid = m_pm.FindControl(L"lbl_show_tip_mid");
  m_pTipLabelMin = m_pm.FindControl(L"lbl_show_tip_min");
  const std::wstring tip = CommonInfo::GetInstance()->GetLangText(359);
  for (auto* l : {m_pTipLabel, m_pTipLabelMid, m_pTipLabelMin})
    if (l) l->SetText(tip.c_str());
  if (m_pNormalView) m_pNormalView->SetVisible(true);
  if (m_pPauseView) m_pPauseView->SetVisible(false);
}

void qevMeetingShareViewWidget::ReconstructRenderWnd() {
  if (!m_bUseRenderWnd) return;
  const std::wstring title = L"reconstruct_share_render_wnd_" + std::to_wstring(++g_renderWndCounter);
  DestroyAndDeleteWindow(m_pRenderWnd);
  m_pRenderWnd = new qevShareRenderWnd(this);
  if (!m_pRenderWnd->Create(m_hWnd, title.c_str(), WS_CHILD, WS_EX_NOPARENTNOTIFY)) {
    delete m_pRenderWnd;
    m_pRenderWnd = nullptr;
    return;
  }
  ::ShowWindow(m_pRenderWnd->GetHWND(), SW_SHOWNOACTIVATE);
}

HWND qevMeetingShareViewWidget::GetRenderWnd() const { return m_pRenderWnd ? m_pRenderWnd->GetHWND() : m_hWnd; }

bool qevMeetingShareViewWidget::HasClientArea() const {
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  return rc.right - rc.left > 0 && rc.bottom - rc.top > 0;
}

SIZE qevMeetingShareViewWidget::ScaleSize(int scale) {
  const int w = 1920, h = 1080;
  switch (scale) {
    case 1: return {w / 2, h / 2};
    case 2: return {w, h};
    case 3: return {LONG(float(w) * 1.5f), LONG(float(h) * 1.5f)};
    case 4: return {w * 2, h * 2};
    case 5: return {w * 3, h * 3};
    default: return {0, 0};
  }
}

void qevMeetingShareViewWidget::MoveToRect(int left, int top, int right, int bottom) {
  const int W = right - left, H = bottom - top;
  ::MoveWindow(m_hWnd, left, top, W, H, TRUE);
  for (auto* c : {m_pMiddleContainer, m_pMiddleContainerMid, m_pMiddleContainerMin})
    if (c) c->SetVisible(false);
  if (m_pMiddleContainer && H >= m_pMiddleContainer->GetMinHeight()) {
    m_pMiddleContainer->SetVisible(true);
  } else if (m_pMiddleContainerMid && H >= m_pMiddleContainerMid->GetMinHeight()) {
    m_pMiddleContainerMid->SetVisible(true);
  } else if (m_pMiddleContainerMin) {
    m_pMiddleContainerMin->SetVisible(true);
  }
  if (!m_bUseRenderWnd || !m_pRenderWnd) return;
  SIZE s = ScaleSize(m_nViewScale);
  if (s.cx == 0) {
    ::MoveWindow(m_pRenderWnd->GetHWND(), 0, 0, W, H, TRUE);
    return;
  }
  int x = s.cx < W ? (W - s.cx) / 2 : -((s.cx - W) / 2);
  int y = s.cy < H ? (H - s.cy) / 2 : -((s.cy - H) / 2);
  ::MoveWindow(m_pRenderWnd->GetHWND(), x, y, s.cx, s.cy, TRUE);
}

void qevMeetingShareViewWidget::DragMove() {
  if (!m_pRenderWnd || !m_bAllowPan) return;
  HWND r = m_pRenderWnd->GetHWND();
  POINT pt{};
  ::GetCursorPos(&pt);
  RECT rc{};
  ::GetWindowRect(r, &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  POINT corner{rc.left + (pt.x - m_ptLastCursor.x), rc.top + (pt.y - m_ptLastCursor.y)};
  ::ScreenToClient(m_hWnd, &corner);
  RECT proposed{corner.x, corner.y, corner.x + w, corner.y + h};
  AdjustDragRect(proposed);
  ::MoveWindow(r, proposed.left, proposed.top, w, h, FALSE);
  m_ptLastCursor = pt;
}

void qevMeetingShareViewWidget::AdjustDragRect(RECT& r) {
  RECT c{};
  ::GetClientRect(m_hWnd, &c);
  const int w = r.right - r.left, h = r.bottom - r.top;
  auto alignLeft = [&](int x) { r.left = x; r.right = x + w; };
  auto alignRight = [&](int x) { r.right = x; r.left = x - w; };
  auto alignTop = [&](int y) { r.top = y; r.bottom = y + h; };
  auto alignBottom = [&](int y) { r.bottom = y; r.top = y - h; };
  const bool narrower = c.right - c.left < w, lower = c.bottom - c.top < h;
  if (r.left < c.left && r.right < c.right) narrower ? alignRight(c.right) : alignLeft(c.left);
  if (r.right > c.right && r.left > c.left) narrower ? alignLeft(c.left) : alignRight(c.right);
  if (r.top < c.top && r.bottom < c.bottom) lower ? alignBottom(c.bottom) : alignTop(c.top);
  if (r.bottom > c.bottom && r.top > c.top) lower ? alignTop(c.top) : alignBottom(c.bottom);
}

void qevMeetingShareViewWidget::PauseShare() {
  auto ci = CommonInfo::GetInstance();
  LOGI << "current state is:" << ci->GetShareState();
  if (ci->GetShareState() == 4 || ci->IsSelfSharing()) {
    const std::wstring tip = ci->GetLangText(359);
    for (auto* l : {m_pTipLabel, m_pTipLabelMid, m_pTipLabelMin})
      if (l) l->SetText(tip.c_str());
  } else {
    MemberInfo* m = qev::frame::AskMember(ci->GetShareUserId());
    if (!m) return;
    const std::wstring name = Utf8ToUnicode(m->Name);
    const int ids[3] = {360, 361, 362};
    DuiLib::CControlUI* labels[3] = {m_pTipLabel, m_pTipLabelMid, m_pTipLabelMin};
    for (int i = 0; i < 3; ++i) {
      if (!labels[i]) continue;
      // Checked formatting; the 512-character cut counts characters.
      std::wstring text = ci->FormatLangText(ids[i], {name});
      if (text.size() > 511) text.resize(511);
      labels[i]->SetText(text.c_str());
    }
  }
  if (m_pNormalView) m_pNormalView->SetVisible(false);
  if (m_pPauseView) m_pPauseView->SetVisible(true);
  if (m_pRenderWnd) ::ShowWindow(m_pRenderWnd->GetHWND(), SW_HIDE);
}

void qevMeetingShareViewWidget::ResumeShare() {
  if (m_pNormalView) m_pNormalView->SetVisible(true);
  if (m_pPauseView) m_pPauseView->SetVisible(false);
  if (m_pRenderWnd) ::ShowWindow(m_pRenderWnd->GetHWND(), SW_SHOW);
}
