#include "qevshare/view_share_menu.h"

#include <helpers/window.h>
#include <qevsdk/common_info.h>
#include <qevsdk/ui_msg_center.h>

#include "share_log.h"

namespace {

void Queue(int id, intptr_t payload) {
  qevUIMsgCenter::GetInstance().SendMsg(id, reinterpret_cast<void*>(payload), 0, false, 10);
}

void SetShown(DuiLib::CControlUI* c, bool shown) {
  if (c) c->SetVisible(shown);
}

}  // namespace

qevViewShareMenu::qevViewShareMenu(int left, int top, int right, int bottom, int mode)
    : m_rcAnchor{left, top, right, bottom}, m_nMode(mode) {}

qevViewShareMenu::~qevViewShareMenu() { m_pLastZoom = nullptr; }

void qevViewShareMenu::InitWindow() {
  auto option = [this](const wchar_t* name) {
    auto* c = m_pm.FindControl(name);
    return c ? static_cast<DuiLib::COptionUI*>(c->GetInterface(L"Option")) : nullptr;
  };
  m_pMenuContainer = m_pm.FindControl(L"menu_container");
  m_pViewShareMore = m_pm.FindControl(L"view_share_more");
  m_pBtnAdaptScreen = option(L"btn_adapt_screen");
  m_pBtnActualSize = option(L"btn_actual_size");
  m_pBtnHalfSize = option(L"btn_half_size");
  m_pBtnOneHalfSize = option(L"btn_one_half_size");
  m_pBtnDoubleSize = option(L"btn_double_size");
  m_pBtnTripleSize = option(L"btn_triple_size");
  m_pBtnAnnotation = m_pm.FindControl(L"btn_annotation");
  m_pAnnotationSetting = m_pm.FindControl(L"annotation_setting");
  m_pAnnotationSettingSharer = m_pm.FindControl(L"annotation_setting1");
  m_pBtnAllowOtherAnnotation = option(L"btn_allow_other_annotation");
  m_pBtnShowAnnotationName = option(L"btn_show_annotation_name");
  m_pLabelShareMenuTips = m_pm.FindControl(L"share_menu_tips");
  m_pLabelAnnotationTips = m_pm.FindControl(L"annotation_tips");

  auto ci = CommonInfo::GetInstance();
  const std::pair<DuiLib::CControlUI*, int> texts[] = {
      {m_pLabelShareMenuTips, 320}, {m_pBtnAdaptScreen, 321}, {m_pBtnActualSize, 322},
      {m_pBtnAnnotation, 323},      {m_pLabelAnnotationTips, 324}, {m_pBtnShowAnnotationName, 325}};
  for (const auto& [control, id] : texts)
    if (control) control->SetText(ci->GetLangText(id).c_str());
  Place(m_rcAnchor.left, m_rcAnchor.top, m_rcAnchor.right, m_rcAnchor.bottom);
}

void qevViewShareMenu::Reposition(int left, int top, int right, int bottom, int mode) {
  m_nMode = mode;
  Place(left, top, right, bottom);
}

void qevViewShareMenu::Place(int left, int top, int right, int bottom) {
  m_rcAnchor = {left, top, right, bottom};
  int w = 0, h = 0;
  if (m_nMode == 0) {
    SetShown(m_pAnnotationSettingSharer, false);
    SetShown(m_pAnnotationSetting, false);
    SetShown(m_pViewShareMore, true);
    if (!m_pViewShareMore) return;
    // Always seven option rows, whatever height the layout gives the part (already in pixels).
    h = 7 * (m_pBtnAdaptScreen ? m_pBtnAdaptScreen->GetFixedHeight() : 0);
    m_pViewShareMore->SetFixedHeight(h);
    w = m_pViewShareMore->GetFixedWidth();
  } else if (m_nMode == 1) {
    SetShown(m_pViewShareMore, false);
    if (CommonInfo::GetInstance()->IsSelfSharing()) {
      SetShown(m_pAnnotationSettingSharer, true);
      if (m_pAnnotationSettingSharer && m_pAnnotationSettingSharer->IsVisible()) {
        w += m_pAnnotationSettingSharer->GetFixedWidth();
        h += m_pAnnotationSettingSharer->GetFixedHeight();
      }
    } else {
      SetShown(m_pAnnotationSetting, true);
      if (m_pAnnotationSetting) {
        w = m_pAnnotationSetting->GetFixedWidth();
        h += m_pAnnotationSetting->GetFixedHeight();
      }
    }
  } else {
    return;
  }
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, m_rcAnchor.left, m_rcAnchor.bottom + qev::frame::Scaled(4), w, h, 0);
  ShowWindow(true, true);
}

void qevViewShareMenu::SetAnnotationOptions(bool allowOthers, bool showNames) {
  if (m_pBtnShowAnnotationName) m_pBtnShowAnnotationName->Selected(showNames, false);
  if (m_pBtnAllowOtherAnnotation) {
    m_pBtnAllowOtherAnnotation->Selected(allowOthers, false);
    m_pBtnAllowOtherAnnotation->SetVisible(false);
  }
}

void qevViewShareMenu::Hide() { ::ShowWindow(m_hWnd, SW_HIDE); }

void qevViewShareMenu::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (!msg.pSender) return;
  if (msg.sType == L"click") {
    if (msg.pSender == m_pBtnAnnotation) {
      Queue(132143, 0);
      Hide();
    }
    return;
  }
  if (msg.sType != L"selectchanged") return;
  const std::pair<DuiLib::COptionUI*, int> zoom[] = {{m_pBtnAdaptScreen, 0}, {m_pBtnHalfSize, 1},
                                                     {m_pBtnActualSize, 2},  {m_pBtnOneHalfSize, 3},
                                                     {m_pBtnDoubleSize, 4},  {m_pBtnTripleSize, 5}};
  auto valueOf = [&zoom](DuiLib::CControlUI* c) {
    for (const auto& [option, value] : zoom)
      if (option && option == c) return value;
    return -1;
  };
  if (const int value = valueOf(msg.pSender); value >= 0) {
    auto* chosen = static_cast<DuiLib::COptionUI*>(msg.pSender);
    // The option its group deselected quietly reports first, so the last message is the choice.
    const std::wstring_view group = chosen->GetGroup() ? chosen->GetGroup() : L"";
    if (chosen->IsSelected() && m_pLastZoom && m_pLastZoom != chosen && !m_pLastZoom->IsSelected() &&
        !group.empty() && m_pLastZoom->GetGroup() && group == m_pLastZoom->GetGroup())
      Queue(132253, valueOf(m_pLastZoom));
    if (chosen->IsSelected()) m_pLastZoom = chosen;
    Queue(132253, value);
  } else if (msg.pSender == m_pBtnAllowOtherAnnotation) {
    Queue(132193, m_pBtnAllowOtherAnnotation->IsSelected() ? 1 : 0);
  } else if (msg.pSender == m_pBtnShowAnnotationName) {
    Queue(132160, m_pBtnShowAnnotationName->IsSelected() ? 1 : 0);
  }
}

LRESULT qevViewShareMenu::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_NCCALCSIZE) return 0;
  if (uMsg == WM_KILLFOCUS && ShouldCloseOnKillFocus(reinterpret_cast<HWND>(wParam), m_hWnd)) {
    Hide();
    return 0;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}
