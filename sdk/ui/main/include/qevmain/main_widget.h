// The main meeting window: the one native window of a running meeting. It owns every child window
// of the meeting, keeps the computer awake while it exists and answers the getters other windows
// ask for.
//
// Threading: UI thread only, except the multimedia timer's procedure (its own thread, reaches the
// window only by posting) and the worker loop "mainwidget_event_loop".
#pragma once

#include <qevsdk/common_info.h>
#include <qevsdk/event_loop.h>
#include <qevsdk/member_list.h>
#include <qevsdk/notify_message_manager.h>
#include <qevsdk/ui_msg_center.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qevframe/base_wnd.h"
#include "qevframe/frame_hooks.h"
#include "qevframe/view_frame.h"
#include "qevmain/base_interface.h"
#include "qevmain/main_children.h"
#include "qevmain/leave_end.h"
#include "qevmain/title_bar.h"

class qevMeetingMessageWidget;
class qevMeetingTipsFrame;
class qevAudioFaultFeedbackWidget;
class qevAudioFaultConfirmWnd;

class qevSdkEventCallBack;
class qevCountdownTips;
class qevCountdownWidget;
class qevCountdownFloatWnd;
class qevCountdownHourFloatWnd;
class qevPartCountdownFloatWnd;
class qevPartCountdownHourFloatWnd;
class qevFinishCountdownWidget;
class qevStartRecordWidget;
class qevStopRecordWidget;
class qevRecordingStayLeaveWidget;
class qevTopRightTipsWidget;
class qevTipsWidget;
class qevNetworkErrorPromptWidget;
namespace orvortc {
struct NetworkQualityEntry;
struct MeetingMediaStats;
}

// UI event 2 (votes) to the API object: the vote and what to do with it ("3", "5" or empty).
struct VoteEventRecord {
  std::string voteId;
  std::string action;
};

// A speaker or focus layout change of the service: member id text, open, apply (speaker only).
struct LayoutChangeRecord {
  std::string userId;
  bool open = false;
  bool isApply = false;
};

// A toast the service asks for: the flag picks the language text, else the text itself.
struct ServiceToastRecord {
  bool flag = false;
  std::string utf8Text;
};

namespace qev::mainui {
// A member's report that the local user's audio is faulty, as a meeting broadcast carries it.
struct AudioReport {
  uint64_t senderUserId = 0;  // written as a number by the sender; a text is read as well. Only
                              // a check: the sender is the one the signalling server names.
  std::string senderUserName;
  std::vector<std::string> userList;
};
// False when the text is not JSON, has another method or no usable parameters.
bool ParseAudioReport(const std::string& utf8Json, AudioReport& out);
}  // namespace qev::mainui

// A member's share to show: user, whiteboard or screen, the share state, and whether CommonInfo
// records it as the current share.
struct ShareSubscribeRecord {
  uint64_t userId = 0;
  bool whiteboard = false;
  int32_t state = 0;
  bool record = false;
};

class qevMeetingMainWidget : public qevBaseWndImpl,
                             public qevClientRegion,
                             public qevUICallBack,
                             public IQevMainWindow {
 public:
  // The 58 UI messages the window receives, in registration order.
  static const std::vector<int>& UIMessageIds();

  qevMeetingMainWidget(bool newMeeting, qevSdkEventCallBack* hostSink);
  ~qevMeetingMainWidget() override;

  // One-time kit set-up before any window exists.
  static void InitUIlib();
  void SetSdkMode(int mode) { m_sdkMode = mode; }
  void CreateMeetingMainWidget(qevBaseInterface* owner);
  // Switches the display and the system sleep off, and the screen saver (remembered).
  void KeepAwake();

  void AddViewFrame(qevBaseViewFrame* frame);
  int RemoveViewFrame(qevBaseViewFrame* frame);
  void UpdateMinTrackWidth(bool panelFloating, int panelWidth);
  // Narrows the window by a side window's width when that window is not visible.
  void ShrinkForClosedPanel(HWND side);
  // Tasks waiting for a member who is not in the meeting yet, run in order when the member comes.
  void RunPendingUserTasks(uint64_t userId);
  // Moves the open page of a member panel between the docked panel and the floating one.
  void DockOrFloatPanel(qev::mainui::qevParticipateListApi* panel, bool toFloat);
  void AddPendingUserTask(uint64_t userId, std::function<void()> task) {
    m_pendingUserTasks[userId].push_back(std::move(task));
  }
  // Work for the moment the member list is complete (runs once).
  void SetOnMemberListReady(std::function<void()> task) { m_onMemberListReady = std::move(task); }
  bool IsMemberListReady() const { return m_bMemberListReady; }

  // Member events (a batch is a vector of records).
  void OnMemeberLists(std::vector<MemberInfo> batch);
  void OnMemeberListsReady();
  void OnUserJoined(std::vector<MemberInfo> batch);
  void UserUpdate(std::vector<MemberInfo> batch);
  void UserRemove(std::vector<MemberInfo> batch);
  // `name`: the member's name read before their panel row went; null reads it from the panel.
  void UserLeave(uint64_t userId, const std::string* name = nullptr);
  void UpdateParticipateList(const MemberInfo& member);
  void OnMemberNameChanged(const std::string& userId, const std::string& utf8Name, bool showToast);
  void onUpdateMeetingHostFlag(uint64_t previousHost, uint64_t newHost);
  virtual void OnHostChanged(uint64_t userId);
  void UpdateSpeakerTipsVisibility(bool force);
  void ShowJoinAlert(const MemberInfo& member);
  void UpdateSelfMemberInfo(const MemberInfo& member);
  void ShowHostChangeTip(uint64_t previousHost, uint64_t newHost);
  void SetMemberCount(int count);
  // A name of more than 14 UTF-16 units as its first 12 and "...".
  static std::string CutName(const std::string& utf8Name);
 private:
  void AudioDeviceStateChanged(const std::string& id, bool active, bool microphone);
 public:
  void FilterActiveSpeakers();
  void RefreshActiveSpeakers();
  bool IsSelfAudioOn();
  bool IsUserAudioOn(uint64_t userId);
  void OnVoteAmountChanged(int32_t a, const std::string& text, int32_t b);
  void OnVotePublished(const std::string& voteJson);
  void OnVoteStarted(const std::string& voteJson);
  void OnVoteDeleted(const std::string&) {}
  qevMeetingTipsFrame* GetHostTip() { return m_hostTip; }
  void SetSpeakerTipsNeedPlace() { m_bSpeakerTipsNeedPlace = true; }
  const std::vector<uint64_t>& GetFilteredActiveSpeakers() const { return m_filteredActiveSpeakers; }

  // Media states and video selection.
  void UpdateUserAudioStates(uint64_t userId, bool open);
  void UpdateUserVideoStates(uint64_t userId, int32_t streamId, bool open, bool force);
  void OnMemberDeviceStatusChanged(const std::string& userId, int32_t kind, bool on);
  void UnSubscribeUserAudio(uint64_t userId);
  int StartAudioStream();
  bool StartSelfVideo(bool unused = false);
  void StopSelfVideo();
  void UserAudioStateMute(uint64_t userId);
  void UserAudioStateUnMute();
  void UserVideoStateMute(uint64_t userId);
  void UserVideoStateUnMute();
  void onDoChangeAudioState(bool isMute);
  void onDoChangeVideoState(bool isMute);
  void SelectVideo(uint64_t userId);
  void OnCloseSpeaker();
  qevMeetingTipsFrame* GetAudioTips() { return m_audioTips; }
  qevMeetingTipsFrame* GetVideoTips() { return m_videoTips; }
  const std::map<uint64_t, int32_t>& GetVideoStreams() const { return m_videoStreams; }

  // Engine reports.
  void SetActiveSpeakers(std::vector<uint64_t> ids);
  void UpdateUserAudioLevels(const qevAudioLevelRecord* levels, int count);
  struct VideoStateRecord {
    int32_t value = 0;
    std::string text;
    int32_t state = 0;
  };
  void OnVideoStateReport(VideoStateRecord record);

  // Getters.
  HWND GetMainHwnd() override { return GetHWND(); }
  std::shared_ptr<qevMemberListInfo> GetMemberListInfo() override { return m_memberList; }
  uint64_t GetSelfUserId();
  HWND GetVideoViewHwnd() override { return m_videoHwnd; }
  RECT GetVideoRegionRect() override { return GetVideoRegionRect(true); }
  RECT GetVideoRegionRect(bool clientCoordinates);
  RECT GetVideoViewRect();
  void GetClientRect(RECT& rect, bool clientCoordinates) override;
  RECT GetSizeBox() override;
  HWND GetShareToolbarHwnd() override;
  qevNetWorkStatistics* GetNetWorkStatisticsWnd(bool create) override;
  int GetMemberCount();
  std::string FormatUserIdAndName(uint64_t userId);
  void RefreshParticipateLists();
  std::string GetUserName(uint64_t userId);
  bool IsSelfHost() { return CommonInfo::GetInstance()->IsHost(); }
  bool IsCursorInWindow();
  bool IsCursorOverToolbarBand();
  bool IsMemberInMeeting(uint64_t userId);
  bool IsCameraListed(const std::string& id);
  std::string GetDeviceName(const std::string& id, int kind);
  bool IsHandRaised() const { return m_bHandRaised; }
  int GetHandState() const { return m_handState; }
  void ClearHandState() { m_handState = 0; }
  int GetSdkMode() const { return m_sdkMode; }
  bool IsInMeeting() const { return m_bIsInMeeting; }
  int GetDefaultWidth() const { return m_defaultWidth; }
  int GetDefaultHeight() const { return m_defaultHeight; }
  RECT GetRestoreRect() const { return m_restorRect; }
  // Set on SIZE_MAXIMIZED, cleared on SIZE_RESTORED (kept while minimised).
  bool IsMaximized() const { return m_bMaximized; }
  bool IsRestoreRectClamped() const { return m_bRestoreRectClamped; }
  int64_t GetLastMsgTime() const { return m_lastMsgTime; }
  bool IsNewMeeting() const { return m_bNewMeeting; }

  // Device lists (kinds: 0 camera, 1 microphone, 2 speaker), read from the engine.
  static void EnumAudioDevices(std::vector<MediaDeviceInfo>& list);
  static void EnumLounderDevices(std::vector<MediaDeviceInfo>& list);
  static void EnumVideoDevices(std::vector<MediaDeviceInfo>& list);
  // Filter 0 all, 1 cameras, 2 speakers, 3 microphones; the maps hold volumes 0..1 by device id
  // (and "default"). Styled JSON text.
  static std::string BuildDeviceListJson(int filter, const std::map<std::wstring, float>& micVolumes,
                                         const std::map<std::wstring, float>& speakerVolumes);
  void ShowDeviceSwitchedTip(const std::string& id, int kind);
  void ShowDeviceSwitchedTipNamed(const std::string& utf8Name, int kind);
  // Checks the selected microphone and speaker at entry (on the worker loop).
  void StartLocalAudio();
  // Runs on the worker loop with its own copies of the microphone and speaker lists.
  void AsynStartAduio(bool micOpen, bool notify, const std::vector<MediaDeviceInfo>& microphones,
                      const std::vector<MediaDeviceInfo>& speakers);
  void CreateLocalVideoStream();
  void AudioRecordDeviceStateChanged(const std::string& id, bool active);
  void AudioPlayoutDeviceStateChanged(const std::string& id, bool active);
  void VideoCaptureDeviceStateChange(const std::string& id, bool added);
  void SetWirelessScreenMode(int mode) {
    m_wirelessScreenMode = mode;
    CommonInfo::GetInstance()->SetWirelessScreenMode(mode);
  }
  int GetWirelessScreenMode() const { return m_wirelessScreenMode; }
  const std::string& GetCurrentCameraId() const { return m_currentCameraId; }
  // Display name of the selected speaker device.
  std::string GetSelectedSpeakerName();
  // The kit's shadow window shown or hidden; nothing before it exists.
  void EnableShadow(bool on);
  // Stops watching a member's share (the share-watching behaviour connects it).
  virtual void UnSubscribeUserShare(uint64_t userId, int clear);

  // Operations the API object calls that no behaviour of the window specifies further.
  void PrepareShow() {}
  void RestoreFromMinView() {}
  void SetUniformPicture(int) {}
  int GetStatsTag() const { return m_statsTag; }
  qev::mainui::qevMainChild* GetDocumentWnd() { return m_documentWnd; }
  void OnAddMemberToContactsResult() {}
  void OnMemberIdSetChanged() {}

  // Window behaviour.
  virtual void onSize(const RECT& rc);
  virtual void onMove();
  virtual void onDestroyed();
  virtual void onClose() { ShowEndMeetingWidget(true); }
  virtual void onShowMin();
  virtual void onShowRestored();
  virtual void onShowMax();
  virtual void onShowWindow(bool show);
  void maxorrestorWindow();
  // Tests: the maximise hint shows again as if the process had just started.
  static void ResetFirstMaximiseHint();
  void minSizeWindow();
  void StartWindowDrag();
  void RestoreIfMinimized();
  int PopupMeetingWidget();
  // Shows the device-sleep prompt (kept in CommonInfo, replacing an earlier one).
  void DeviceSleep();
  void OnTimer(UINT id, LPARAM lParam);
  void UpdateRestoreRect(const RECT& area);
  // Opens (true) or closes the leave/end dialog.
  void ShowEndMeetingWidget(bool show) override;
  qevLeaveEndMeetingWidget* CreateEndMeetingWidget();
  qevLeaveEndMeetingWidget* GetEndMeetingWidget() { return m_endMeetingWidget; }
  int GetLastCreateError() const { return m_lastCreateError; }

  // The meeting road.
  void EntryMeeting();
  void ExitMeeting(int reason);
  void _DelayExitMeeting(int reason, unsigned delayMs);
  // false when it showed the meeting-end dialog now, true when it had been shown before. A dialog
  // that cannot be made queues its closing message (132338) at once, so the meeting still ends.
  bool MeetingEnd();
  void OnKickOff();
  void RejectByServer();
  void RemovedByHost();
  void RemoveToWaitingroom();
  virtual void OnMeetingTitleChanged(std::string topic);
  void OnOtherConnectionState(int code, const std::string& text);
  void EnableMeetingWindows(bool enable);
  // Waiting room (the host's), meeting detail and banner events of the meeting service.
  void OnWaitingMemberChanged(const std::string& action, const std::string& userId, const std::string& name,
                              const std::string& unused1, const std::string& unused2);
  void OnWaitingRoomJoinMeetingFailed(const std::string& json);
  void OnWaitingListChanged(int, int);
  void OnWaitingRoomOpened();
  void OnWaitingRoomClosed();
  void OnWaitingRoomSearchResult(const std::string& json);
  void OnMeetingDetailResult(const std::string& json);
  void ShowBanner(bool show, const std::string& utf8Text);
  void BringShaderToTop();
  void HideDocumentWnd();
  // Tests and the entering road: the meeting flag that lets onSize place the children.
  void SetInMeeting(bool in) { m_bIsInMeeting = in; }
  void AddExitTask(std::function<void()> task) { m_lstTasks.push_back(std::move(task)); }

  // Children (null when absent).
  qevTitleUIToolbar* GetTitleBar() { return m_titleBar; }
  qev::mainui::qevMenuUIToolbarApi* GetMenuBar() { return m_menuBar; }
  qev::mainui::qevVideoViewFrameApi* GetVideoViewFrame() { return m_videoViewFrame; }
  qev::mainui::qevVideoShadeFrameApi* GetVideoShader() { return m_videoShader; }
  qev::mainui::qevMeetingUIToolbarApi* GetMeetingToolbar() { return m_meetingToolbar; }
  qev::mainui::qevParticipateListApi* GetParticipateList() { return m_participateList; }
  qev::mainui::qevParticipateListApi* GetSecondParticipateList() { return m_secondParticipateList; }
  qevBaseViewFrameCollection* GetViewFrames() { return m_viewFrames; }
  qev::mainui::qevSpeakerTipsApi* GetSpeakerTips() { return m_speakerTips; }
  qev::mainui::qevVoteListApi* GetLaunchVoteList() { return m_launchVoteList; }
  qev::mainui::qevVoteListApi* GetPublishVoteList() { return m_publishVoteList; }
  qev::mainui::qevShareViewerToolBarApi* GetShareViewerToolbar() { return m_shareViewerToolbar; }
  qev::mainui::qevVoteListApi* CreateLaunchVoteList();
  qev::mainui::qevVoteListApi* CreatePublishVoteList();
  qev::mainui::qevShareViewerToolBarApi* CreateShareViewerToolBar();
  // Children made when first needed (each once while it exists).
  qev::mainui::qevMinVideoFrameApi* CreateMinVideoFrame();
  qev::mainui::qevSpeakerManListApi* CreateSpeakerManList();
  qev::mainui::qevShareSelectWidgetApi* CreateShareSelectWidget(HWND parent, bool show);
  void DestroyShareSelectWidget();
  // Only toasts while a fault window is collecting.
  qevAudioFaultFeedbackWidget* CreateAudioFaultFeedbackWidget();
  void CreateSpeakerTips(HWND parent);
  // Swaps the bottom toolbar for its sharing variant unless the local user shares or two screens
  // are used (force overrides); `out` gets the toolbar's handle either way.
  void CreateSharingMeetingUIToolbar(HWND parent, HWND* out, bool force);
  void CloseExtendMeetingTime();
  void UpdateMinVideoVisibility();
  void RefreshPipLstVideo();
  void CreatePipLstVideo(HWND owner);
  void DestoryPipLstVideo();
  void UpdatePipVideoFrame();
  void CreateSharingLstVideo();
  void DestorySharingLstVideo();
  void UpdateSharingVideoFrame();
  qev::mainui::qevTabVideoFrameApi* GetSharingLstVideo() { return m_sharingLstVideo; }
  // Re-owns the pop-ups that follow the video when it moves to another window.
  void SetPopupOwner(HWND owner);
  qev::mainui::qevMinVideoFrameApi* GetMinVideo() { return m_minVideo; }
  qev::mainui::qevSpeakerManListApi* GetSpeakerManList() { return m_speakerManList; }
  qev::mainui::qevShareSelectWidgetApi* GetShareSelectWidget() { return m_shareSelectWidget; }
  qev::mainui::qevTabVideoFrameApi* GetPipLstVideo() { return m_pipLstVideo; }
  qevAudioFaultFeedbackWidget* GetAudioFaultFeedback() { return m_audioFaultFeedback; }
  // Made by the meeting-time behaviour; closed here.
  void SetExtendMeetingTimePrompt(qevMeetingMessageWidget* w) { m_extendMeetingTime = w; }
  qevMeetingMessageWidget* GetExtendMeetingTimePrompt() { return m_extendMeetingTime; }
  void SetAudioFaultConfirm(qevAudioFaultConfirmWnd* w) { m_audioFaultConfirm = w; }
  const std::vector<uint64_t>& GetActiveSpeakers() const { return m_activeSpeakers; }

  void OnMsg(int id, void* payload, intptr_t value) override;
  // A meeting broadcast; senderId: the sender as the signalling server names it.
  void OnBroadcastMessage(uint64_t senderId, const std::string& utf8Json);
  virtual void OnServiceNotice(const std::string&) {}
  virtual void OnChatPermissionChanged(int permission);
  virtual void OnSharePermissionChanged(int) {}
  virtual void OnInvitePermissionChanged(int permission);
  virtual void OnShareStateChanged();
  virtual void OnUserHandup(uint64_t userId, bool handup, bool reject);
  virtual void OnSpeakerLayoutChanged(const LayoutChangeRecord& rec);
  virtual void OnFocusLayoutChanged(const LayoutChangeRecord& rec);
  virtual void OnShowServiceToast(const ServiceToastRecord& rec);
  void OnCancelUnifiedLayout(int mode);
  void OnCheckSensitiveWordsResult(const std::string& item, int result, const std::string& text);
  void OnOpenSpeakerRequest();
  void onMeetingChatMessage(const std::string& meetingId, int64_t a, int64_t b, const std::string& text);
  void onEngineChatMessage(int64_t a, int64_t b, const char* text);
  void SendMeetingTopic(const std::string& utf8Topic);
  qevMeetingMessageWidget* GetStopOtherShareWnd() { return m_stopOtherShareWnd; }
  qevMeetingMessageWidget* GetAdvancedLimitWnd() { return m_advancedLimitWnd; }
  qevAudioFaultConfirmWnd* GetAudioFaultConfirm() { return m_audioFaultConfirm; }

  // Local sharing and view modes.
  // `allowed`: may the local user share at all; the result: may the share start now.
  bool CheckSharePermission(bool& allowed);
  // True once per installation (the first call writes the time it was asked).
  bool IsFirstShareInfoLeakWarning();
  void FirstTimeStartShare();
  void DoSelfStartShare(ShareSourceInfo source);
  void AdjustShareMainWindow();
  void NotifySelfSharedSuccess();
  void OnSharingStartResult(bool success);
  void RecreateShareSelectWidget();
  void CloseShareSelectAndStopShare();
  void ApplyShareViewOption(int option);
  void ApplyTilesPerPage(int count);
  void OnUnifiedLayoutChanged(const std::string& t1, const std::string& t2, const std::string& t3,
                              const std::string& t4, const std::string& t5, const std::string& t6,
                              const std::string& t7);
  bool doExchangeVideoMode(unsigned mode);
  void onScreenCaptureRegionChanged(const RECT& rc);
  void NotifyAnnotationConfigSuccess(bool isAllow, bool isShowName);
  void OnStartShareAnnotationResult(bool isAllow, uint64_t current, uint64_t maximum, const std::string& text);
  RECT GetShareRegion() const { return m_shareRegion; }
  bool IsSelfShareRequested() const { return m_bSelfShareRequested; }
  const ShareSourceInfo& GetSelfShareSource() const { return m_selfShareSource; }
  qevMeetingMessageWidget* GetShareLeakWarning() { return m_shareLeakWarning; }
  bool HasAfterShareTask() const { return bool(m_afterShareTask); }

  // Watching other members' shares.
  void SubscribeUserShare(const ShareSubscribeRecord& rec);
  void OnUserShareStateChanged(uint64_t userId, int32_t state);
  virtual void OnUserSharedWhiteBoard(uint64_t userId, bool open);
  void OnDoubleScreenSettingChanged(bool enable);
  void OnWirelessScreenModeChanged(bool on);
  void OnOtherSideEndWirelessCast();
  void ShowAfterJoin(bool keepShadow);
  void ShowMaximizedAfterJoin();
  HWND GetShareViewHwnd() const { return m_shareViewHwnd; }

  // Meeting countdown (service events and the countdown windows' messages).
  void OnCountDownNotify(const std::string& action, const std::string& countType, int32_t minutes,
                         const std::string& scope, int64_t currentTimeMs, int64_t beginTimeMs,
                         const std::string& unused, const std::string& operatorName);
  void OnCleanCountDown(const std::string&, const std::string&, const std::string&, const std::string&,
                        const std::string&, const std::string&, const std::string& operatorName);
  void OnMeetingControlSendFailed(const std::string& methodName, int32_t errcode, int32_t unused,
                                  const std::string& msg);
  void RecreateCountdownWindows(HWND owner);
  void SwitchToHostCountdown();
  void SwitchToParticipantCountdown();
  uint64_t GetCountdownRemainSeconds() const { return m_countdownRemainSeconds; }
  int32_t GetCountdownMinutes() const { return m_countdownMinutes; }
  bool IsCountdownRunning() const { return m_bCountdownRunning; }
  qevCountdownFloatWnd* GetCountdownFloat() { return m_countdownFloat; }
  qevCountdownHourFloatWnd* GetCountdownHourFloat() { return m_countdownHourFloat; }
  qevPartCountdownFloatWnd* GetPartCountdownFloat() { return m_partCountdownFloat; }
  qevPartCountdownHourFloatWnd* GetPartCountdownHourFloat() { return m_partCountdownHourFloat; }
  qevCountdownWidget* GetCountdownWidget() { return m_countdownWidget; }
  qevFinishCountdownWidget* GetFinishCountdownWidget() { return m_finishCountdownWidget; }
  // Tests: the extension toasts shown so far (process-wide).
  static void ClearExtensionToasts();

  // Meeting end reminder and time extension.
  bool IsMeetingEndNear();
  void CheckMeetingEndReminder();
  void AlertExtendMeetingEnd();
  void ShowCountdownTips();
  void CloseCountdownTips();
  void ShowExtendMeetingTime();
  void OnMeetingTimeExtend(int64_t extendSecond, int64_t endTime, int32_t finished, int32_t unused);
  void OnMeetingExtendResult(int32_t isSuccess, int32_t code, int32_t unused, const std::string& msg);
  void AutoMeetingEnd();
  qevCountdownTips* GetCountdownTips() { return m_countdownTips; }
  qevMeetingMessageWidget* GetExtendEndAlert() { return m_extendEndAlert; }

  // Recording.
  void OnRecordStatusChanged(const std::string& newStatus, const std::string& extraOperation, int64_t timestamp,
                             int64_t cumulativeSeconds, int32_t code, const std::string& creatorId);
  void ShowRecordingStayLeaveWidget(bool show);
  qevRecordingStayLeaveWidget* CreateRecordingStayLeaveWidget();
  void FirstTimeNotifyRecordTranscriptMinuteLaunched();
  bool NeedNotifyRecordTranscriptMinuteLaunched();
  void OnRecordOperationFailed(int32_t code, int32_t value, const std::string& operation);
  qevStartRecordWidget* GetStartRecordWidget() { return m_startRecordWidget; }
  qevStopRecordWidget* GetStopRecordWidget() { return m_stopRecordWidget; }
  qevRecordingStayLeaveWidget* GetRecordingStayLeave() { return m_recordingStayLeave; }
  qevTopRightTipsWidget* GetTopRightTips() { return m_topRightTips; }
  qevTipsWidget* GetTipsWidget() { return m_tipsWidget; }
  qevMeetingMessageWidget* GetTranscriptHint() { return m_transcriptHint; }

  // Network state.
  void SetNetworkState(bool connected);
  void UpdateUserNetWorkQuality(const orvortc::NetworkQualityEntry* records, int count);
  void UpdateMeetingStats(const orvortc::MeetingMediaStats& stats);
  bool IsNetworkConnected() const { return m_bNetworkConnected; }
  int GetLocalNetworkLevel() const { return m_localNetLevel; }
  int GetDisconnectTicks() const { return m_disconnectTicks; }
  qevNetworkErrorPromptWidget* GetNetworkErrorPrompt() { return m_networkErrorPrompt; }
  // One tick of the connection watch (the multimedia timer's thread calls it every 2000 ms).
  void NetworkWatchTick();

  // Panel commands: open or close the chat page, the member page, the raised-hands list.
  void onDoShowChatWnd();
  // Hands the invite on to the SDK's host (code 1 with the text).
  void ShowInvite(HWND, const RECT&, const std::wstring& text) {
    if (m_owner) m_owner->RequestHostPage(1, reinterpret_cast<intptr_t>(text.c_str()));
  }
  void onDoShowParticipateList();
  void onDoShowhandupList();
  int GetUnreadChatCount() const { return m_unreadChatCount; }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/meetingui_main.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void RegisterUIMessages();
  // The pop-ups of sharing, countdown, recording and meeting time (destructor).
  void DestroyOwnPopups();
  // The countdown's and the meeting time's UI messages; false for other ids.
  bool OnCountdownMsg(int id);
  bool OnMeetingTimeMsg(int id);
  bool OnRecordMsg(int id);
  void _UpdateUserNetWorkQuality(const orvortc::NetworkQualityEntry* records, int count, bool fromLocalData);
  void ShowNetworkErrorPrompt();
  // The countdown's windows follow the main window (settings, the four floating ones, finish).
  void PlaceCountdownWindows();
  void OnChatNotice(uint64_t time);
  void OnDeviceChosen(int id, const char* deviceId, intptr_t value);
  void OnAdvancedControl();
  void OnShareStopped(bool payloadFlag, bool valueFlag);
  void OnShareEnded();
  void OpenShareChooser(HWND parent);
  void ShowAudioFaultConfirm(const std::wstring& reporter);
  void OpenCountdownSettings();
  void CreateChildren();
  void CreateTitleUIToolbar(const std::wstring& title);
  void ToolbarTick();
  void PrepareExitMeeting();
  void ReportHostEvent(int code);
  bool HasCursorMoved();
  qev::mainui::qevVoteListApi* CreateVoteList(qev::mainui::qevVoteListApi*& member, qev::mainui::ChildKind kind,
                                                const wchar_t* name);
  // The main window's rectangle, or the desktop's while the window is hidden or minimised.
  RECT PopupReferenceRect();
  void ShowRequestTip(qevMeetingTipsFrame*& tip, int kind, const wchar_t* name);
  static void CALLBACK MmTimerProc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
  static LRESULT CALLBACK GetMessageHook(int code, WPARAM wParam, LPARAM lParam);

  qevBaseInterface* m_owner = nullptr;
  qev::mainui::qevVideoViewFrameApi* m_videoViewFrame = nullptr;
  qev::mainui::qevParticipateListApi* m_participateList = nullptr;
  qev::mainui::qevParticipateListApi* m_secondParticipateList = nullptr;
  qevBaseViewFrameCollection* m_viewFrames = nullptr;
  std::vector<MediaDeviceInfo> m_cameras, m_microphones, m_speakers;
  bool m_bIsInMeeting = false;
  qev::mainui::qevMeetingUIToolbarApi* m_meetingToolbar = nullptr;
  bool m_bSharingToolbar = false;
  qevTitleUIToolbar* m_titleBar = nullptr;
  qev::mainui::qevMenuUIToolbarApi* m_menuBar = nullptr;
  qev::mainui::qevVideoShadeFrameApi* m_videoShader = nullptr;
  qev::mainui::qevSpeakerTipsApi* m_speakerTips = nullptr;
  qev::mainui::qevDocumentWndApi* m_documentWnd = nullptr;
  qevLeaveEndMeetingWidget* m_endMeetingWidget = nullptr;
  qevMeetingMessageWidget* m_meetingCountDownWnd = nullptr;
  int m_lastCreateError = 0;
  bool m_bMeetingEndShown = false;
  bool m_bMemberListReady = false;
  std::shared_ptr<qevMemberListInfo> m_memberList;
  int m_sdkMode = 0;
  bool m_bMinimizedFlag = false;
  bool m_bIconicOrZoomed = false;
  bool m_bMaximized = false;
  // Shared with the multimedia timer's thread.
  std::atomic<bool> m_bNetworkConnected{true};
  std::atomic<int> m_disconnectTicks{0};
  std::atomic<int> m_localNetLevel{4};
  qevNetworkErrorPromptWidget* m_networkErrorPrompt = nullptr;
  // Lives as long as the window: a task posted from the timer thread checks it before it runs.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  POINT m_lastCursorPos{};
  bool m_bToolbarHover = false;
  int m_toolbarHideTicks = 0;
  HWND m_videoHwnd = nullptr;
  UINT m_mmTimerId = 0;
  int m_defaultWidth = 0, m_defaultHeight = 0;
  qevSdkEventCallBack* m_hostSink = nullptr;
  int64_t m_lastMsgTime = 0;
  bool m_bNewMeeting = false;
  bool m_bScreenSaverWasOn = false;
  std::list<std::function<void()>> m_lstTasks;
  std::map<uint64_t, std::list<std::function<void()>>> m_pendingUserTasks;
  std::function<void()> m_onMemberListReady;
  uint64_t m_selfJoinTime = 0;
  // Project-clock milliseconds of the last sounds (none yet: unset).
  std::optional<uint64_t> m_lastJoinSoundTime, m_lastLeaveSoundTime;
  std::vector<uint64_t> m_filteredActiveSpeakers;
  bool m_bSpeakerTipsNeedPlace = true;
  qev::mainui::qevVoteListApi* m_launchVoteList = nullptr;
  qev::mainui::qevVoteListApi* m_publishVoteList = nullptr;
  qev::mainui::qevShareViewerToolBarApi* m_shareViewerToolbar = nullptr;
  qevMeetingTipsFrame* m_hostTip = nullptr;
  qevMeetingTipsFrame* m_audioTips = nullptr;
  qevMeetingTipsFrame* m_videoTips = nullptr;
  std::map<uint64_t, int32_t> m_videoStreams;
  std::string m_voteAmountText;
  qev::mainui::qevMinVideoFrameApi* m_minVideo = nullptr;
  qev::mainui::qevSpeakerManListApi* m_speakerManList = nullptr;
  qev::mainui::qevShareSelectWidgetApi* m_shareSelectWidget = nullptr;
  qev::mainui::qevTabVideoFrameApi* m_pipLstVideo = nullptr;
  qev::mainui::qevTabVideoFrameApi* m_sharingLstVideo = nullptr;
  qevAudioFaultFeedbackWidget* m_audioFaultFeedback = nullptr;
  qevAudioFaultConfirmWnd* m_audioFaultConfirm = nullptr;
  qevNetWorkStatistics* m_networkStatistics = nullptr;
  qevMeetingMessageWidget* m_extendMeetingTime = nullptr;
  int m_wirelessScreenMode = 0;
  std::string m_currentCameraId;  // payload of the queued 132201
  int m_monitorCount = 1;
  RECT m_restorRect{};
  std::shared_ptr<comm::EventLoop> m_eventLoop;
  RECT m_lastSizeRect{};
  bool m_bRestoreRectClamped = false;
  std::vector<uint64_t> m_activeSpeakers;
  bool m_bHandRaised = false;
  int m_handState = 0;
  int m_statsTag = 0;
  void* m_powerNotify = nullptr;
  std::function<void()> m_exitCallback;
  // Local sharing.
  RECT m_shareRegion{};
  bool m_bFirstModeChange = true;
  bool m_bSelfShareRequested = false;
  ShareSourceInfo m_selfShareSource;
  std::function<void()> m_afterShareTask;
  qevMeetingMessageWidget* m_shareLeakWarning = nullptr;
  int m_unreadChatCount = 0;
  HWND m_shareViewHwnd = nullptr;
  // Dispatch.
  qevMeetingMessageWidget* m_stopOtherShareWnd = nullptr;
  qevMeetingMessageWidget* m_advancedLimitWnd = nullptr;
  std::unique_ptr<qev::mainui::qevPresentationWatcherApi> m_wpsShareLogic;
  HWND m_lastVideoHwnd = nullptr;
  HWND m_popupOwner = nullptr;
  // Recording.
  qevStartRecordWidget* m_startRecordWidget = nullptr;
  qevStopRecordWidget* m_stopRecordWidget = nullptr;
  qevRecordingStayLeaveWidget* m_recordingStayLeave = nullptr;
  qevTopRightTipsWidget* m_topRightTips = nullptr;
  qevTipsWidget* m_tipsWidget = nullptr;
  qevMeetingMessageWidget* m_transcriptHint = nullptr;
  // Countdown.
  int32_t m_countdownMinutes = 0;
  uint64_t m_countdownRemainSeconds = 0;  // the windows count this one down
  bool m_bCountdownRunning = false;
  bool m_bCountdownElapsedApplied = false;
  qevCountdownWidget* m_countdownWidget = nullptr;
  qevCountdownFloatWnd* m_countdownFloat = nullptr;
  qevCountdownHourFloatWnd* m_countdownHourFloat = nullptr;
  qevPartCountdownFloatWnd* m_partCountdownFloat = nullptr;
  qevPartCountdownHourFloatWnd* m_partCountdownHourFloat = nullptr;
  qevFinishCountdownWidget* m_finishCountdownWidget = nullptr;
  // Meeting end.
  qevCountdownTips* m_countdownTips = nullptr;
  qevMeetingMessageWidget* m_extendEndAlert = nullptr;
  bool m_bSuppressExtendToast = false;
};
