// The main meeting toolbar along the bottom edge of the meeting window: the microphone, speaker and
// camera buttons with their drop-downs, share, invite, documents, recording, hand, members, chat,
// more and leave. A top-level pop-up that the main window creates, places, shows, hides and deletes;
// a second instance takes over the first one's state while the local user shares.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/base_wnd.h>
#include <qevframe/kit_controls.h>
#include <qevmain/main_children.h>
#include <qevsdk/ui_msg_center.h>
#include <win32/clock.h>

#include <memory>
#include <string>

#include "qevtoolbar/toolbar_host.h"

class qevBubbleWindow;
class qevCustomizeTooltip;
class qevNoPermitOpenMic;

// Kind of a media button.
enum ToolButtonType { kToolButtonMic = 0, kToolButtonSound = 1, kToolButtonVideo = 2 };

class qevMeetingUIToolbar : public qevBaseWndImpl,
                            public qevUICallBack,
                            public qev::mainui::qevMeetingUIToolbarApi {
 public:
  static constexpr UINT_PTR kPositionTimer = 1234;
  // The UI messages the toolbar receives, in registration order.
  static const std::vector<int>& UIMessageIds();

  qevMeetingUIToolbar(std::shared_ptr<qevToolbarHost> owner, bool ignored, bool newMeeting, bool micMuted,
                      bool speakerOff, bool cameraOff, bool handUp);
  ~qevMeetingUIToolbar() override;

  // qevMainChild
  HWND CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) override;
  HWND GetHWND() const override { return m_hWnd; }

  // Placement and visibility.
  void UpdatePosition(int left, int top, int right, int bottom);
  void SetToolbarVisbile(bool visible) override;
  bool IsToolbarVisible() const;
  void SyncFrom(qevMeetingUIToolbar* old);
  void OnHostChanged();
  void OnInvitePermissionChanged(int permission);
  void UpdateRecordButtonVisibility();
  void UpdateParticipantCount(int count) override;
  void SetChatUnreadMark(bool show);
  void ShowChatBubble(bool show);
  void ShowParticipantMark();
  void SetPanelShown(bool shown);
  HWND GetShareToolbarHwnd() override;

  // Media buttons.
  void UpdateButtonState(int kind, bool off) override;
  void SetButtonIcon(DuiLib::CControlUI* button, const std::wstring& file);
  void UpdateMicLevel(int level) override;
  void SetMicMuted(bool muted) override;
  void ShowDeviceNotice(int kind);
  void _AudioButtonClicked(bool viaPushToTalk, bool byRequest);
  void DoAudioStateChange(bool byRequest);
  void OnAudioStateChanged(bool muted, bool byRequest);
  void DoSoundStateChange();
  void DoSetSoundState(bool off, bool unmuteAllowed);
  void OnSoundStateChanged(bool off);
  void DoVideoStateChange(bool shortNotice, bool byRequest);
  void OnVideoStateChanged(bool off, bool byRequest);
  void OnSpaceKey(bool down);
  // The media half of a signalling-connection change (meeting entry).
  void ReportMediaOnEntry();

  // Commands.
  void ShowAudioMenu();
  void ShowSoundMenu();
  void ShowCameraMenu();
  void ShowMoreMenu();
  void ShowShareMoreMenu();
  void ShowInviteMoreMenu();
  void ShowRecordMenu(int status);
  void OnRecordClicked();
  void DoHandUpClicked();
  void OnHandStateChanged(uint64_t userId, bool raised);
  void RequestInvite();
  void OnInvite(const RECT* rc, HWND parent);
  void SetShareToolbarCompact(bool compact);
  void DoShowParticipateWindow(int page);
  void onDoShowChatWnd();
  void DoExitMeetingBtnClickEvent();
  DuiLib::CWindowWnd* GetPopupMenu() const { return m_popupMenu; }
  DuiLib::CWindowWnd* GetRecordPrompt() const { return m_recordPrompt; }
  qevCustomizeTooltip* GetMicTooltip() const { return m_micTooltip; }
  qevCustomizeTooltip* GetRecordTooltip() const { return m_toolTip; }
  bool IsHandUp() const { return m_bHandUp; }
  bool IsAnonymous() const { return m_bAnonymous; }
  int GetParticipantTab() const { return m_participantTab; }

  // qevMeetingUIToolbarApi, mapped onto the operations above.
  void UpdatePosition(const RECT& rc) override { UpdatePosition(rc.left, rc.top, rc.right, rc.bottom); }
  void StopSelfShare() override;
  void StopShare() override;
  void SetUnreadChatCount(int count) override { SetChatUnreadMark(count != 0); }
  void SetMemberButtonState(bool pressed) override { SetPanelShown(pressed); }
  void SetShareBarMode(bool projection) override;
  void SetInvitePermission(int permission) override { OnInvitePermissionChanged(permission); }
  void UpdateHandButton(uint64_t userId, bool handup) override { OnHandStateChanged(userId, handup); }
  void OnHostChanged(uint64_t) override { OnHostChanged(); }
  void DoSetSoundState(int state, int flag) override { DoSetSoundState(state != 0, flag != 0); }
  void OnAudioStateChanged(bool muted, int flag) override { OnAudioStateChanged(muted, flag != 0); }
  void OnVideoStateChanged(bool muted, int flag) override { OnVideoStateChanged(muted, flag != 0); }
  void InitMoreMenu() override;
  void SyncFrom(qevMeetingUIToolbarApi* other) override {
    SyncFrom(dynamic_cast<qevMeetingUIToolbar*>(other));
  }

  void OnMsg(int id, void* payload, intptr_t value) override;

  // State for the windows around it and for tests.
  bool IsAudioMuted() const { return m_bAudioStateMute; }
  bool IsSoundMuted() const { return m_bSoundStateMute; }
  bool IsVideoMuted() const { return m_bVideoStateMute; }
  bool IsPushToTalk() const { return m_bPushToTalk; }
  bool IsPushToTalkOff() const { return m_bPushToTalkOff; }
  int GetParticipantCount() const { return m_participantCount; }
  RECT GetToolbarRect() const { return m_toolbarRect; }
  bool IsPosVisible() const { return m_posVisible; }
  qevShareUIToolbarApi* GetShareToolbar() const { return m_shareToolbar; }
  DuiLib::CWindowWnd* GetRequestMicPrompt() const { return m_requestMicPrompt; }
  DuiLib::CWindowWnd* GetNoPermitMicWnd() const;
  qevBubbleWindow* GetBubble() const { return m_bubbleWnd; }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }
  // The audio-dump file for a meeting id at a local time.
  static std::string AudioDumpPath(const std::string& meetingId, time_t when);
  // Tests: the first device notice of the process shows at once again.
  static void ResetFirstNotice();

 protected:
  DuiLib::CDuiString GetSkinFile() override;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND) override {}
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  void OnTimer(UINT_PTR id);
  bool InviteHidden() const;
  bool SelfMayRecord();
  std::wstring CountText(int textId, int count) const;
  void SendAtOnce(int id) { qevUIMsgCenter::GetInstance().SendMsg(id, nullptr, 0, true, 0); }
  void ShowNotice(int textId, int durationMs, int toastId, int flag);
  void DestroyPopupMenu();
  void OpenMenu(int kind, DuiLib::CControlUI* anchor, const wchar_t* name, bool show);
  void SetRecordLook(int textId, const wchar_t* image, bool idle);
  void ShowButtonTooltip(DuiLib::CControlUI* button, qevCustomizeTooltip*& tip, const wchar_t* name, bool margins,
                         int dx);
  void CreateShareToolbar(const ShareSourceInfo* source);
  void RemoveShareToolbar();

  std::shared_ptr<qevToolbarHost> m_owner;
  CButtonLayout* m_audioContainer = nullptr;
  DuiLib::CButtonUI* m_audioBtn = nullptr;
  DuiLib::CButtonUI* m_audioMoreBtn = nullptr;
  CButtonLayout* m_soundContainer = nullptr;
  DuiLib::CButtonUI* m_soundBtn = nullptr;
  DuiLib::CButtonUI* m_soundMoreBtn = nullptr;
  CButtonLayout* m_videoContainer = nullptr;
  DuiLib::CButtonUI* m_videoBtn = nullptr;
  DuiLib::CButtonUI* m_videoMoreBtn = nullptr;
  CButtonLayout* m_shareContainer = nullptr;
  DuiLib::CButtonUI* m_shareBtn = nullptr;
  DuiLib::CButtonUI* m_shareMoreBtn = nullptr;
  DuiLib::CControlUI* m_recordContainer = nullptr;
  DuiLib::CButtonUI* m_recordBtn = nullptr;
  DuiLib::CButtonUI* m_documentBtn = nullptr;
  CButtonLayout* m_inviteContainer = nullptr;
  DuiLib::CButtonUI* m_inviteBtn = nullptr;
  DuiLib::CButtonUI* m_inviteMoreBtn = nullptr;
  DuiLib::CButtonUI* m_handupBtn = nullptr;
  DuiLib::CButtonUI* m_chatBtn = nullptr;
  DuiLib::CButtonUI* m_participantBtn = nullptr;
  DuiLib::CControlUI* m_moreContainer = nullptr;
  DuiLib::CControlUI* m_handupContainer = nullptr;
  DuiLib::CButtonUI* m_moreMenuBtn = nullptr;
  DuiLib::CButtonUI* m_exitBtn = nullptr;
  DuiLib::CLabelUI* m_recordHintLabel = nullptr;
  bool m_bAudioStateMute = false;
  bool m_bSoundStateMute = false;
  bool m_bSoundUnmuteAllowed = true;
  bool m_bVideoStateMute = false;
  bool m_bHandUp = false;
  DuiLib::CWindowWnd* m_popupMenu = nullptr;
  qevShareUIToolbarApi* m_shareToolbar = nullptr;
  DuiLib::CWindowWnd* m_requestMicPrompt = nullptr;
  qevBubbleWindow* m_bubbleWnd = nullptr;
  qevCustomizeTooltip* m_micTooltip = nullptr;
  qevCustomizeTooltip* m_toolTip = nullptr;
  bool m_bNewMeeting = false;
  int m_muteClickCount = 0;
  UINT_PTR m_positionTimer = 1001;
  bool m_bPushToTalk = false;
  bool m_bPushToTalkOff = false;
  qev::win32::clock::Duration m_lastNoticeTime{};
  bool m_bAnonymous = false;
  RECT m_toolbarRect{0, 0, 0, 0};  // x, y, width, height
  bool m_posVisible = false;
  bool m_bPanelShown = false;
  int m_participantTab = 0;
  int m_participantCount = 0;
  DuiLib::CWindowWnd* m_recordPrompt = nullptr;
  qevNoPermitOpenMic* m_noPermitMicWnd = nullptr;
};
