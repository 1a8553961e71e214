#include "qevwhiteboard/scale_tool_wnd.h"

#include <windows.h>

#include <qevframe/kit_controls.h>
#include <qevgallery/shade_item.h>
#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/sdk_log.h>
#include <qevsdk/ui_msg_center.h>
#include <qevtiles/name_labels.h>
#include <qevtiles/whiteboard_tools.h>

#include <cmath>
#include <cstdio>

#include "board.h"

using namespace DuiLib;
using qev::whiteboard::Board;

qevWhiteBoardScaleToolWnd::qevWhiteBoardScaleToolWnd(HWND owner) : CBaseShader(nullptr), m_owner(owner) {}

qevWhiteBoardScaleToolWnd::~qevWhiteBoardScaleToolWnd() = default;

CControlUI* qevWhiteBoardScaleToolWnd::CreateControl(LPCTSTR pstrClass) {
  const std::wstring c = pstrClass;
  if (c == L"WidthSlider") return new CWidthSlider();
  if (c == L"MenuLayout") return new CMenuLayout();
  if (c == L"VideoShadeItem") return new qevVideoShadeItem();
  if (c == L"ShadeAudioButton") return new CShadeAudioLevelButton();
  if (c == L"UserShareStateImg") return new CUserShareStateImg();
  return nullptr;
}

LRESULT qevWhiteBoardScaleToolWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_NCCALCSIZE || uMsg == WM_NCPAINT) return 0;  // no frame
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

void qevWhiteBoardScaleToolWnd::FollowOwner() {
  if (!m_hWnd || !::IsWindow(m_owner)) return;
  RECT rc{};
  ::GetWindowRect(m_owner, &rc);
  ::MoveWindow(m_hWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
}

void qevWhiteBoardScaleToolWnd::InitWindow() {
  m_slider = static_cast<CSliderUI*>(m_pm.FindControl(L"slider_scale") ? m_pm.FindControl(L"slider_scale")->GetInterface(L"Slider") : nullptr);
  m_scaleButton = m_pm.FindControl(L"btn_scale_num");
  m_scaleLabel = m_pm.FindControl(L"lbl_scale");
  m_menu = m_pm.FindControl(L"layout_menu");
  if (CControlUI* c = m_pm.FindControl(L"shade_item")) m_plate = static_cast<qevVideoShadeItem*>(c->GetInterface(L"VideoShadeItem"));
  FollowOwner();

  auto ci = CommonInfo::GetInstance();
  if (!ci->IsSelfSharing()) {
    auto* container = static_cast<CContainerUI*>(
        m_pm.FindControl(L"shade_item_container") ? m_pm.FindControl(L"shade_item_container")->GetInterface(L"Container") : nullptr);
    if (m_plate) m_plate->SetVisible(true);
    if (container) {
      CControlUI* built = CreateShadeItem();
      auto* plate = built ? static_cast<qevVideoShadeItem*>(built->GetInterface(L"VideoShadeItem")) : nullptr;
      if (!plate) {
        delete built;
        return;
      }
      m_plate = plate;
      plate->SetUserInfo(&m_pm);
      container->Add(plate);
      MemberInfo* member = nullptr;
      uint64_t sharer = ci->GetShareUserId();
      qevUIMsgCenter::GetInstance().SendMsg(132213, &member, reinterpret_cast<intptr_t>(&sharer), true, 0);
      if (!member) return;
      plate->SetDoubleClickEnabled(false);
      plate->SetUserId(sharer);
      plate->SetUserName(member->Name);
      plate->SetTerminalModel(member->StreamVersion);
      plate->SetTerminalType(member->Platform);
      plate->SetAudioOpen(member->AudioOpen != 0);
      plate->SetVideoOpen(true);
      plate->SetHostMarkVisible(sharer == ci->GetHostId());
      plate->SetSpeakerMarkVisible(sharer == ci->GetSpeakerViewUserId());
      plate->SetNetworkQuality(4);
      plate->SetVisible(false);
    }
  }
  if (auto* board = Board()) UpdateScale(board->getZoomScale());
}

void qevWhiteBoardScaleToolWnd::UpdateScale(float factor) {
  orvortc::RtcWhiteboard* board = Board();
  if (!board) return;
  const float x = factor * 100;
  if (x < 10) {
    board->setZoomScale(0.1f);  // the engine reports the corrected factor back
    return;
  }
  if (!m_slider) return;
  m_slider->SetMinValue(int(board->getMinZoomScale() * 100));
  m_slider->SetMaxValue(int(board->getMaxZoomScale() * 100));
  wchar_t text[64];
  std::swprintf(text, 64, L"%d%%", int(x));
  if (m_scaleButton) m_scaleButton->SetText(text);
  if (m_scaleLabel) m_scaleLabel->SetText(text);
  if (m_sliderChange) {
    m_sliderChange = false;  // the slider asked for this factor: it stays where the user left it
  } else if (m_slider->GetValue() != int(x)) {
    m_slider->SetValue(qev::whiteboard::ClampToRange(int(x), m_slider->GetMinValue(), m_slider->GetMaxValue()));
  }
}

void qevWhiteBoardScaleToolWnd::HandleNotify(TNotifyUI& msg) {
  if (!msg.pSender) return;
  const std::wstring type = msg.sType.GetData();
  const std::wstring name = msg.pSender->GetName().GetData();
  if (type == L"click" && name == L"btn_scale_num") {
    if (m_menu) m_menu->SetVisible(!m_menu->IsVisible());
  } else if (type == L"valuechanged" && name == L"slider_scale" && m_slider) {
    orvortc::RtcWhiteboard* board = Board();
    if (!board) return;
    const float c = float(m_slider->GetValue()) / 100;
    if (std::fabs(double(c) - double(board->getZoomScale())) > 0.01) {
      m_sliderChange = true;
      board->setZoomScale(c);
    }
  }
}

void qevWhiteBoardScaleToolWnd::UpdateUserName(uint64_t userId, const std::string& utf8Name) {
  if (m_plate && m_plate->GetUserId() == userId) m_plate->SetUserName(utf8Name);
}

void qevWhiteBoardScaleToolWnd::UpdateUserAudio(uint64_t userId, bool audioOpen) {
  if (m_plate && m_plate->GetUserId() == userId) m_plate->SetAudioOpen(audioOpen);
}

CControlUI* qevWhiteBoardScaleToolWnd::GetItemRectByUserId(uint64_t userId) {
  if (!m_plate || !m_plate->IsVisible() || m_plate->GetUserId() != userId) return nullptr;
  POINT pt{};
  ::GetCursorPos(&pt);
  ::ScreenToClient(m_hWnd, &pt);
  const RECT r = m_plate->GetPos();
  return qev::whiteboard::Inside(r, pt) ? m_plate : nullptr;
}
