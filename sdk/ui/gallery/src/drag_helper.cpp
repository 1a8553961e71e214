#include "qevgallery/drag_helper.h"

#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/ui_helpers.h>

#include "qevgallery/member_more_menu.h"
#include "qevgallery/shade_item.h"

void qevDragVirtualTargetWnd::BeginDrag() { ::GetCursorPos(&m_ptLastCursor); }

// Each step moves by the travel since the last step, so a window held at an edge follows at once
// when the cursor turns back.
void qevDragVirtualTargetWnd::DragMove() {
  HWND w = GetDragWindow();
  if (!w) return;
  POINT pt{};
  ::GetCursorPos(&pt);
  RECT rc{};
  ::GetWindowRect(w, &rc);
  const int width = rc.right - rc.left, height = rc.bottom - rc.top;
  RECT proposed{rc.left + (pt.x - m_ptLastCursor.x), rc.top + (pt.y - m_ptLastCursor.y), 0, 0};
  proposed.right = proposed.left + width;
  proposed.bottom = proposed.top + height;
  AdjustDragRect(proposed);
  ::MoveWindow(w, proposed.left, proposed.top, width, height, FALSE);
  m_ptLastCursor = pt;
}

void qevDragHelper::HandleDragMessage(UINT uMsg, WPARAM wParam, LPARAM) {
  qevDragVirtualTargetWnd* target = GetDragTarget();
  if (!target) return;
  switch (uMsg) {
    case WM_LBUTTONDOWN:
      if (CanStartDrag()) {
        m_bDragging = true;
        target->BeginDrag();
      }
      break;
    case WM_MOUSEMOVE:
      if (m_bDragging && (wParam & MK_LBUTTON)) target->DragMove();
      break;
    case WM_LBUTTONUP:
    case WM_KILLFOCUS:
    case WM_MOUSELEAVE:
      m_bDragging = false;
      break;
    default:
      break;
  }
}

void qevFloatVideoShader::InitWindow() {
  m_pLayoutMain = static_cast<DuiLib::CContainerUI*>(m_pm.FindControl(L"layout_main"));
  if (!m_pLayoutMain) return;
  DuiLib::CControlUI* control = CreateShadeItem();
  m_pShadeItem = control ? static_cast<qevVideoShadeItem*>(control->GetInterface(L"VideoShadeItem")) : nullptr;
  if (control && !m_pShadeItem) {
    m_items.erase(control);
    delete control;
  }
  if (m_pShadeItem) {
    m_pShadeItem->SetUserInfo(&m_pm);
    m_pShadeItem->SetFixedXY({0, 0});
    m_pShadeItem->SetAttribute(L"float", L"true");
    m_pShadeItem->SetFixedBackground(CommonInfo::GetInstance()->GetZero());
    m_pShadeItem->SetDoubleClickEnabled(false);
    m_pLayoutMain->Add(m_pShadeItem);
    m_pShadeItem->SetVisible(false);
    SetShowBorder(m_bShowBorder);
  }
  CreateMemberMenu();
}

LRESULT qevFloatVideoShader::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_TIMER && wParam == kHoverTimer) {
    OnHoverTimer();
    return 0;
  }
  if (uMsg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) return 0;
  HandleDragMessage(uMsg, wParam, lParam);
  // The base hands the message to the paint manager: once, so a key acts once.
  return CBaseShader::HandleMessage(uMsg, wParam, lParam);
}

void qevFloatVideoShader::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType == L"click" && msg.pSender && msg.pSender->GetName() == L"btn_more_menu") ShowMemberMenu(msg.pSender);
}

// True over nothing or a passive control (labels, layouts): not over buttons, edits or sliders.
bool qevFloatVideoShader::CanStartDrag() { return IsCursorOverControl(m_hWnd, &m_pm); }

void qevFloatVideoShader::ShowUser(uint64_t userId, int x, int y, int width, int height) {
  if (!m_pShadeItem) return;
  _ShowVideoItem(m_pShadeItem, userId, x, y, x + width, y + height, GetUserNetworkQuality(userId));
}

int qevFloatVideoShader::GetUserNetworkQuality(uint64_t userId) {
  auto members = m_main ? m_main->GetMemberListInfo() : nullptr;
  MemberInfo* m = members ? members->FindUser(userId) : nullptr;
  return m ? m->NetworkQuality : 4;
}

void qevFloatVideoShader::HideShadeItem() {
  if (m_pShadeItem) m_pShadeItem->SetVisible(false);
}

void qevFloatVideoShader::SetShowBorder(bool show) {
  m_bShowBorder = show;
  if (!m_pShadeItem) return;
  if (show) {
    m_pShadeItem->SetAttribute(L"borderpadding", L"2,2,2,2");
    m_pShadeItem->SetAttribute(L"videoShadeBorder", L"2");
    m_pShadeItem->SetAttribute(L"inset", L"2,2,2,2");
  } else {
    m_pShadeItem->SetAttribute(L"borderpadding", L"1,1,1,1");
  }
}

void qevFloatVideoShader::UpdateUserName(uint64_t userId, const std::string& utf8Name) {
  if (m_pShadeItem && m_pShadeItem->GetUserId() == userId) m_pShadeItem->SetUserName(utf8Name);
}

void qevFloatVideoShader::UpdateHostMark(uint64_t) {
  if (m_pShadeItem) m_pShadeItem->SetHostMarkVisible(m_pShadeItem->GetUserId() == CommonInfo::GetInstance()->GetHostId());
}

void qevFloatVideoShader::UpdateUserAudioState(uint64_t userId, bool open) {
  if (m_pShadeItem && m_pShadeItem->IsVisible() && m_pShadeItem->GetUserId() == userId) m_pShadeItem->SetAudioOpen(open);
}

void qevFloatVideoShader::UpdateUserVideoState(uint64_t userId, bool open) {
  if (m_pShadeItem && m_pShadeItem->IsVisible() && m_pShadeItem->GetUserId() == userId) m_pShadeItem->SetVideoOpen(open);
}

DuiLib::CControlUI* qevFloatVideoShader::FindItemUnderCursor(uint64_t userId) {
  if (!m_pShadeItem || !m_pShadeItem->IsVisible() || m_pShadeItem->GetUserId() != userId) return nullptr;
  POINT pt{};
  ::GetCursorPos(&pt);
  ::ScreenToClient(m_hWnd, &pt);
  RECT rc = m_pShadeItem->GetPos();
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom ? m_pShadeItem : nullptr;
}

LRESULT qevPipVideoView::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  HandleDragMessage(uMsg, wParam, lParam);
  return qevParticipateVideoView::HandleMessage(uMsg, wParam, lParam);
}
