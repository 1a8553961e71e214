// Cloud recording's pop-ups: the start and stop prompts, the stay-or-leave prompt and the
// recording-finished tip at the top right of the video or of the shared screen. The main window
// makes each anew when its occasion arises and re-places them when it moves.
//
// Threading: UI thread only.
#pragma once

#include <qevsdk/common_info.h>
#include <qevsdk/ui_msg_center.h>

#include <string>

#include "qevframe/base_wnd.h"
#include "qevframe/frame_hooks.h"

namespace qev::frame {
// Window messages the prompts post to the main window.
constexpr UINT kMsgLeaveMeeting = WM_USER + 552;       // 1576
constexpr UINT kMsgCloseStayLeave = WM_USER + 558;     // 1582
}  // namespace qev::frame

// What the three confirmation prompts share: hidden centring over the main window at creation and
// the show command stored for later re-placing.
class qevRecordPromptBase : public qevShadeTransWnd {
 public:
  // Stores the command; 5 shows the window with the focus.
  virtual void Show(int command);
  int GetShowCommand() const { return m_showCommand; }

 protected:
  explicit qevRecordPromptBase(IQevMainWindow* owner) : m_owner(owner) {}
  // Measures the client size, drops the caption and centres hidden; false when the client
  // rectangle cannot be read.
  bool CentreHidden(HWND insertAfter);
  void Centre(HWND insertAfter, UINT flags);
  void SetText(const wchar_t* name, int langId);
  void Hide() { ShowWindow(false, true); }

  IQevMainWindow* m_owner;
  int m_width = 0, m_height = 0;
  int m_showCommand = SWP_HIDEWINDOW;
};

class qevStartRecordWidget : public qevRecordPromptBase {
 public:
  explicit qevStartRecordWidget(IQevMainWindow* owner) : qevRecordPromptBase(owner) {}
  void UpdatePosition() { Centre(HWND_TOP, UINT(m_showCommand)); }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/meetingui_startRecord_frame.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
};

class qevStopRecordWidget : public qevRecordPromptBase {
 public:
  explicit qevStopRecordWidget(IQevMainWindow* owner) : qevRecordPromptBase(owner) {}
  void UpdatePosition() { Centre(HWND_NOTOPMOST, UINT(m_showCommand)); }
  // "[" + the recording owner's name (9 characters at most, then "...") + "]", centred with its
  // lead-in text in "creatorLayout".
  void FillRecorderName();

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/meetingui_stopRecord_frame.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
};

class qevRecordingStayLeaveWidget : public qevRecordPromptBase, public qevUICallBack {
 public:
  explicit qevRecordingStayLeaveWidget(IQevMainWindow* owner);
  ~qevRecordingStayLeaveWidget() override;
  // 5 shows it; anything else closes it.
  void Show(int command) override;
  void OnMsg(int, void*, intptr_t) override {}

 protected:
  DuiLib::CDuiString GetSkinFile() override {
    return L"./skin/layout/meeting_recording_member_stay_leave_frame.xml";
  }
  void InitWindow() override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
};

// The tip that a recording finished: kind 2 for members (names the recording's owner), kind 3 for
// the owner. Hides itself 5 s after StartAutoHide.
class qevTopRightTipsWidget : public qevShadeTransWnd, public qevUICallBack {
 public:
  static constexpr UINT_PTR kHideTimer = 10001;
  qevTopRightTipsWidget(int kind, IQevMainWindow* owner);
  ~qevTopRightTipsWidget() override;
  void SetShareState(bool selfShare, ShareSourceInfo share);
  void StartAutoHide();
  void SetCreatorName(const std::string& utf8Name);
  void UpdatePosition() { Reposition(); }
  void Reposition();
  void OnMsg(int id, void* payload, intptr_t value) override;

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/topRightTipsWidget.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  int m_kind;
  IQevMainWindow* m_owner;
  bool m_selfShare = false;
  ShareSourceInfo m_share;
};
