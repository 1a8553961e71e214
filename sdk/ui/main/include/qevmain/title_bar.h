// The caption strip at the top of the main meeting window: the topic, the minimise,
// maximise/restore and close buttons, dragging the window by the strip and maximising on a double
// click.
//
// Threading: UI thread only.
#pragma once

#include <qevsdk/ui_msg_center.h>

#include <string>

#include "qevframe/base_wnd.h"

class qevMeetingMainWidget;

class qevTitleUIToolbar : public qevBaseWndImpl, public qevUICallBack {
 public:
  static constexpr int kMsgToggleMax = 9216;

  explicit qevTitleUIToolbar(qevMeetingMainWidget* owner);
  ~qevTitleUIToolbar() override;

  void SetBarPosition(int left, int top, int right, int bottom, bool updateIcon);
  // Placement by the main window: the top of `rc`, full width.
  void UpdatePosition(const RECT& rc, bool restoreRectClamped);
  void SetMeetingName(const std::string& utf8);
  void SetTitleAlignment(bool centred);
  void OnMaxButtonClicked();
  void UpdateMaxButton();
  void OnMsg(int id, void* payload, intptr_t value) override;

  DuiLib::CPaintManagerUI& PaintManager() { return m_pm; }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/meetingui_title_frame.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  qevMeetingMainWidget* m_owner;
  DuiLib::CButtonUI* m_closeButton = nullptr;
  DuiLib::CButtonUI* m_maxButton = nullptr;
  DuiLib::CButtonUI* m_minButton = nullptr;
  DuiLib::CLabelUI* m_meetingInfo = nullptr;
  DuiLib::CControlUI* m_meetingInfoLeft = nullptr;
  bool m_initialised = false;
};
