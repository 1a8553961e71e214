// The leave/end dialog: leave the meeting or, for the host, end it for everyone. It never leaves
// by itself: it posts its choice to the main window.
//
// Threading: UI thread only.
#pragma once

#include <qevsdk/ui_msg_center.h>

#include "qevframe/base_wnd.h"

class qevMeetingMainWidget;

namespace qev::mainui {
constexpr UINT kMsgLeave = WM_USER + 552;        // 1576
constexpr UINT kMsgEndForAll = WM_USER + 553;    // 1577
constexpr UINT kMsgCloseLeaveEnd = WM_USER + 556;  // 1580
}  // namespace qev::mainui

class qevLeaveEndMeetingWidget : public qevShadeTransWnd, public qevUICallBack {
 public:
  explicit qevLeaveEndMeetingWidget(qevMeetingMainWidget* owner);
  ~qevLeaveEndMeetingWidget() override;

  // 5: host/participant parts, shown with the focus; anything else closes the dialog.
  void SetMode(int mode);
  void UpdateParts();
  void CenterOnOwner();
  int GetPlacementFlags() const { return m_placementFlags; }
  void OnMsg(int id, void* payload, intptr_t value) override;

  DuiLib::CPaintManagerUI& PaintManager() { return m_pm; }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/meeting_end_leave_frame.xml"; }
  void InitWindow() override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  qevMeetingMainWidget* m_owner;
  int m_placementFlags = SWP_HIDEWINDOW;
  bool m_leaveSelected = true;
  bool m_endSelected = false;
  int m_width = 0, m_height = 0;
  DuiLib::CCheckBoxUI* m_leaveBox = nullptr;
  DuiLib::CCheckBoxUI* m_endBox = nullptr;
};
