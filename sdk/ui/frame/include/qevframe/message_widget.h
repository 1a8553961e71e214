// The meeting's prompt-and-confirm dialog, opened by message type: which part of its one layout
// shows, its texts, size, place, timer, the UI messages that close it and what its buttons do.
// Buttons act themselves (a service request or a UI message) and close the dialog; nothing is
// handed back to the opener.
//
// Threading: UI thread only.
#pragma once

#include <qevsdk/ui_msg_center.h>

#include <cstdint>
#include <string>

#include "qevframe/base_wnd.h"
#include "qevframe/frame_hooks.h"

enum qevMessageType : int {
  OpenAudioRequest = 0,
  OpenVideoRequest = 1,
  MuteAll = 4,
  RemoveMember = 5,
  StopOtherShare = 7,
  RequestOpenMic = 9,
  ContinueRequestOpenMic = 10,
  RecycleHost = 11,
  ExtendMeetingTime = 12,
  CancelWirelessScreen = 13,
  StopSpeakerLayoutSetFocus = 14,
  StopFocusLayoutSetSpeaker = 15,
  WaitingRoomRemove = 16,
  WaitingRoomRemoveAll = 17,
  CloseWaitingRoom = 18,
  WaitingRoomAllowAll = 19,
  HandoverHost = 20,
  CloudRecordLimitTips = 21,
  AdvancedControlLimitTips = 22,
  EndMeetingCountdown = 23,
  DeviceSleep = 24,
  CarefulInfoLeak = 25,
  ExtendedMeetingEndAlert = 26,
  LocalSetHostTips = 27,
  RecordTranscriptMinuteLaunched = 28,
};

class qevMeetingMessageWidget : public qevShadeTransWnd, public qevUICallBack {
 public:
  static constexpr UINT_PTR kRequestTimer = 10000, kExtendTimer = 10001, kEndTimer = 10002, kLeakTimer = 10003,
                            kAlertTimer = 10004;
  // Longest name shown whole by the cut rule.
  static constexpr size_t kNameCut = 10;

  qevMeetingMessageWidget(int type, IQevMainWindow* owner);
  qevMeetingMessageWidget(uint64_t userId, RECT refRect, int type, IQevMainWindow* owner);
  ~qevMeetingMessageWidget() override;

  void SetUserInfo(uint64_t userId, const std::string& utf8Name);
  // The owner window is going while the dialog stays (the device-sleep prompt outlives the meeting
  // window): from now on the dialog acts as one without owner. Another window's going changes nothing.
  void ForgetOwner(const IQevMainWindow* gone) {
    if (m_owner == gone) m_owner = nullptr;
  }
  void Reposition();
  void OnMsg(int id, void* payload, intptr_t value) override;
  int GetType() const { return m_type; }

  // The type's size before scaling; {0, 0} when the type keeps the layout's.
  static SIZE TypeSize(int type, bool forReposition);

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/window_tips_frame.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  void Init();
  void CloseSelf();
  void SizeAndPlace(bool forReposition);
  void PlaceInWorkArea(int width, int height);
  void TypeStep();
  using qevShadeTransWnd::OnClick;  // the kit's click routing, beside the button handler below
  void OnClick(const std::wstring& name);
  void OnRadio(DuiLib::CControlUI* sender);
  void UpdateRemainingTime();
  void UpdateAlertCountdown();
  std::wstring NameOf(uint64_t id);
  int ScaledByKit(int v);
  bool Checked(const wchar_t* name);
  void Show(const wchar_t* name);
  void SetText(const wchar_t* name, const std::wstring& text);
  void Fit(const wchar_t* name);

  int m_type;
  IQevMainWindow* m_owner;
  uint64_t m_userId = 0;
  RECT m_refRect{0, 0, 0, 0};
  bool m_fromRect = false;
  std::string m_userName;
  bool m_removeAllSelected = false;
  bool m_allowAllSelected = false;
  int m_endCountdown = 5;
  int m_infoLeakCountdown = 10;
};
