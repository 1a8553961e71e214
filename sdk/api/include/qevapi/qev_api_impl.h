// The one object behind the SDK's exports: it owns the meeting status, receives the engine's
// callbacks, the service hub's events and the in-meeting windows' UI messages, and reports to the
// host's sink.
//
// Threading: everything runs on the SDK's UI thread (the thread that called InitSDK) except
// onRenderData, which the engine calls on its frame thread, and NotifyHost, which the metrics
// reporter calls on its loop and which posts the event to the UI thread. No locks.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "orvortc/rtc_types.h"
#include "qevmain/base_interface.h"
#include "qevsdk/data_reporter.h"
#include "qevsdk/member_list.h"
#include "qevsdk/qev_meeting_engine_event.h"
#include "qevsdk/qev_sdk_event.h"
#include "qevsdk/rtc_view_controller.h"
#include "qevsdk/sdk_seams.h"
#include "qevsdk/ui_msg_center.h"

class AudioEndpointVolumeMonitor;
class IQevNotificationApi;
struct MeetingMetrics;

class qevMeetingMainWidget;
class qevMeetingEntryWidget;
class qevNotificationWindow;
class qevNotificationPromptWnd;
namespace Json {
class Value;
}

class qevApiImpl : public qevBaseInterface,
                   public RtcViewController,
                   public orvortc::RtcRenderSink,
                   public Halvora::IQevMeetingEngineEvent,
                   public qevUICallBack,
                   public IDataReporterApi,
                   public IQevDocumentReports {
 public:
  static constexpr const char* kSdkVersion = "2.2.01";
  static constexpr int kSdkType = 125;
  static constexpr int kInitialRenderCacheSize = 1920 * 1088 * 3 / 2;  // 3,133,440

  qevApiImpl(qevSdkEventCallBack* sink, std::string appId, std::string serverUrl);
  ~qevApiImpl() override;
  qevApiImpl(const qevApiImpl&) = delete;
  qevApiImpl& operator=(const qevApiImpl&) = delete;

  // Initialisation and release.
  // The folder holding "skin", found by the export before InitSDK.
  void SetResourceFolder(std::string folder) { m_resourceFolder = std::move(folder); }
  void InitSDK();
  bool CanReleaseSDK() const;
  void ClearSDK();
  void EnableAtomSdkMode();

  // What the exports reach beyond initialisation and release.
  void JoinMeeting(const std::string& json);
  int InvokeNativeCmd(const std::string& cmd, void* param);
  int RunSettingCommond(const char* cmd, char* param);
  int SaveCustomBackground(const std::string& url);
  int SetVideoEffect(int beautyNum, int backType, const std::string& img);
  void SetLanguage(const std::string& lang);
  int WirelessScreen(const std::string& json);

  // qevBaseInterface.
  void OnUIExit(int reason) override;
  void OnUIExitWithSdkLeaveReason(int reason, int sdkReason) override;
  void RequestHostPage(int code, intptr_t data) override;
  int PopupMeetingWidget() override;
  int SetMeetingOptionFlag(bool on) override;
  uint64_t GetMeetingNumber() const override;
  // The media switches the main window asks for (1: no meeting window).
  int CloseMicrophone() override;
  int OpenMicrophone() override;
  int CloseAudio() override;
  int OpenAudio() override;
  int CloseVideo() override;
  int OpenVideo(int value) override;
  void SetSelfUserFlag(bool flag) override;

  // The join (JoinMeeting's steps) and the windows it builds.
  void CheckJoinWhileInMeeting(const std::string& json);
  void InitMainMeetingWidget();
  void ShowMeetingEntryWidget(const std::string& creatorName);
  void InitSignal(bool openCamera, bool muteMic);
  qevMeetingMainWidget* MainWidget() const { return m_pMeetinMainWidget; }
  qevMeetingEntryWidget* EntryWidget() const { return m_pEntryWidget; }

  // The meeting's states (engine and UI).
  void HandleMeetingConnecting();
  void HandleMeetingConnected();
  void HandleMeetingError(int code);
  void HandleMeetingClosed();
  int HandleMeetingClosedWithReason(int reason);
  void HandleMeetingEndByHost();
  void Connect2Signal();
  void OnJoinedMeeting();
  void OnLeaveMeeting(int reason);
  void ReadyEntryMeeting();

  // RtcViewController (the media side of the meeting's states, devices, streams, statistics).
  void onMeetingStateChanged(int state, int reason) override;
  void onActiveSpeakerListChanged(const uint64_t* ids, int count) override;
  void onAuthFailure(int result) override;
  void onUserVideoStreamStart(uint64_t userId, int streamId, int value) override;
  void onUserVideoStreamStop(uint64_t userId, int streamId) override;
  void onVideoCaptureStateChanged(int streamId, const std::string& deviceId, int state) override;
  void onVideoStartResult(int streamId, int result) override;
  void onSharingStartResult(bool success) override;
  void onSharingCaptureEnded(int reason) override;
  void onUserSharingStateChanged(uint64_t userId, int state, int value) override;
  void onMeetingCloseResult(int result) override;
  void onAudioDeviceStateChanged(const std::string& deviceId, int deviceType, int deviceState) override;
  void onAudioDefaultDeviceChanged(const std::string& deviceId, int deviceType) override;
  void onVideoDeviceStateChanged(const std::string& deviceId, int deviceType, int deviceState) override;
  void onUserMessage(uint64_t userId, const uint8_t* data, int length) override;
  void onNetworkTestComplete(int, int, int, int) override {}
  void onNetworkQuality(const orvortc::NetworkQualityEntry* entries, int count) override;
  void onMediaStats(const orvortc::MeetingMediaStats* stats) override;
  void onAudioLevels(const orvortc::AudioLevelEntry* entries, int count) override;
  void onTopicMessage(const std::string& topic, uint64_t userId, const std::string& body) override;
  void onScreenCaptureRegionChanged(ScreenCaptureRegion region) override;
  void onEngineError(int code) override;

  // The settings preview (its commands are the setting commands'; the frames come here).
  void SetPreviewState(bool open, const std::string& cameraId, bool mirroring);
  int32_t CameraState() const { return m_cameraState; }

  // Server reports of documents removed: each code with its success (false for a command result
  // whose operatorCode is not 1); elements of another kind are skipped. False when the text is not
  // JSON or is null.
  static bool ReadDocumentRemovals(const std::string& list, bool commandResult,
                                   std::vector<std::pair<std::string, bool>>& out);
  // The "action" of a cloud-recording event (empty when absent); false when the text is not JSON
  // or is null.
  static bool ReadCloudRecordAction(const std::string& text, std::string& action);

  // Member records from the meeting-control library's JSON: one object, or an array.
  static std::vector<MemberInfo> GetMemberInfo(const std::string& json);
  static std::vector<MemberInfo> GetMemberInfoList(const std::string& json);

  // Facts the main window and the metrics reporter ask for.
  std::string GetMeetingIdWhileInMeeting() const;
  bool IsSelfMicrophoneOn() override;
  bool IsUserMicrophoneOn(uint64_t userId) override;
  void NotifyHost(const std::string& text) override;
  void ShowNotificationWindow();
  // The prompt to leave for another meeting, centred over the meeting window (none without one).
  void TransMeetingNotification(const Json::Value& meetingOptions);
  qevNotificationPromptWnd* GetTransferPrompt() const { return m_pNotificationPromptWnd; }

  // IQevDocumentReports: events 22 and 21 for the host.
  void NotifyDocDownloadProgress(const std::string& docCode, int progress, int state) override;
  void NotifyDocOpenResult(const std::string& docCode, bool success, int errorCode) override;
  void SetProxyInfo(const std::string& text);
  qevNotificationWindow* GetNotificationWindow();
  void RecordJoinMetrics();

  // Meeting status.
  int GetStatus() const { return currentStatus; }
  void SubscribeUIMessages();
  static const std::vector<int>& UIMessageIds();

  // Level records of events 9 and 10.
  void ReportPlayoutVolume(const std::wstring& deviceId, float level, bool reportDefault);
  void ReportRecordVolume(const std::wstring& deviceId, float level, bool reportDefault);
  // Builds the 1,024-byte record: level truncated, the id in the system code page, bounded and
  // always terminated.
  static DeviceVolumeReport MakeVolumeReport(const std::string& localeDeviceId, float level);

  // Tests: runs inside InitSDK once the engines hold the object; a throw from it stands for a
  // failure of the initialisation there. Empty: nothing runs. Set it on the thread of InitSDK.
  static void SetInitFaultForTest(std::function<void()> fault);

  // qevUICallBack.
  void OnMsg(int id, void* payload, intptr_t value) override;

  // orvortc::RtcRenderSink.
  int onRenderSetup(int32_t, int32_t) override { return 0; }
  int onRenderData(const uint8_t* data, int length, const orvortc::VideoFrameDesc* desc) override;

  // Halvora::IQevMeetingEngineEvent. The events the API object does not act on are empty: the
  // member signal, the video quality, a vote deleted, ended, cancelled or its publication
  // cancelled, and the service notices.
  using QevMemberMap = Halvora::QevMemberMap;
  void OnHostChanged(int64_t userId) override;
  void OnMemberMapChanged(QevMemberMap members) override;
  void OnUserHandup(int64_t userId, bool handUp, bool rejected) override;
  void OnMemberSignal() override {}
  void onRequestMuteAudioByHost() override;
  void onRequestUnmuteAudioByHost() override;
  void OnRequestMuteVideoByHost() override;
  void OnRequestUnMuteVideoByHost() override;
  void OnMeetingTitleChanged(std::string title) override;
  void OnMeetingConfigUpdate(std::string config) override;
  void OnChatPermissionChanged(int permission) override;
  void OnSharePermissionChanged(int permission) override;
  void OnInvitePermissionChanged(int permission) override;
  void OnVideoQualityChanged(int) override {}
  void OnContentShareChanged(std::string userId, int status, int type, const std::string& reserved,
                             const std::string& content) override;
  void OnWhiteboardShareChanged(std::string userId, int status) override;
  void OnDocumentShareChanged(std::string userId, std::string userName, int status, int type) override;
  void OnSpeakerLayoutChanged(std::string userId, bool open, bool apply) override;
  void OnFocusLayoutChanged(std::string userId, bool open) override;
  void OnConnectedStateChanged(int state, std::string message) override;
  void OnStartShareAnnotation(bool isAllow, int64_t current, int64_t maximum, const std::string& text) override;
  void OnAnnotationConfigUpdate(bool isAllow, bool isShowName) override;
  void OnAddMemberToContactsResult(bool success, int64_t code, std::string message) override;
  void OnBroadcastMessage(std::string senderId, std::string message) override;
  void OnVoteStart(const std::string& text) override;
  void OnVoteAmountChanged(const std::string& text, int64_t amount) override;
  void OnVoteDelete(const std::string&) override {}
  void OnVoteEnd(const std::string&) override {}
  void OnMemberListReceived(const std::string& list) override;
  void OnDocumentListReady(const std::string& list) override;
  void OnDocumentAdded(const std::string& document) override;
  void OnDocumentDeleted(const std::string& list) override;
  void OnCloudRecordEvent(const std::string& text) override;
  void OnDeleteDocumentCommandResult(const std::string& list) override;
  void OnMemberChanged(const std::string& action, const std::string& status, const std::string& userId,
                       const std::string& name) override;
  void OnMemberMediaStateChanged(const std::string& userId, const std::string& name, const std::string& mediaType,
                                 const std::string& newStatus) override;
  void OnMemberNameChanged(const std::string& userId, const std::string& name, int value) override;
  void OnVotePublish(const std::string& text) override;
  void OnVoteCancel(const std::string&) override {}
  void OnVoteCancelPublish(const std::string&) override {}
  void OnStartShareWhiteboardFailed(int64_t code, const std::string& message) override;
  void OnStartShareContentFailed(int64_t code, const std::string& message) override;
  void OnRecordStatusChanged(const std::string& json, int value) override;
  void OnMeetingExtendResult(int success, int64_t code, const std::string& message) override;
  void OnMeetingTimeExtend(int64_t extensionSeconds, int64_t endTime, int value, const std::string& text) override;
  void OnSetRecordResult(int success, const std::string& command, int64_t code, const std::string& value) override;
  void OnBannerStatusChanged(bool start, const std::string& text) override;
  void OnUnifiedLayoutChanged(const std::string& t1, const std::string& t2, const std::string& t3, const std::string& t4,
                              const std::string& t5, const std::string& t6, const std::string& t7) override;
  void OnCancelUnifiedLayout(const std::string& text) override;
  void OnCloseSpeaker() override;
  void OnRequestOpenSpeaker() override;
  void OnRequestFailed(int64_t code, const std::string& message) override;
  void OnMeetingDetailResult(const std::string& json) override;
  void OnCountDownNotify(const std::string& action, const std::string& direction, int minutes, const std::string& scope,
                         int64_t currentMs, int64_t beginMs, const std::string& t4, const std::string& t5) override;
  void OnCleanCountDown(int v1, int64_t v2, int64_t v3, const std::string& t1, const std::string& t2) override;
  void OnMeetingControlSendFailed(const std::string& command, int64_t code, const std::string& message) override;
  void OnWaitingMemberChanged(const std::string& t1, const std::string& t2, const std::string& t3, const std::string& t4,
                              const std::string& t5) override;
  void OnWaitingRoomChanged(const std::string& waiting, const std::string& total) override;
  void OnWaitingRoomOpened(const std::string& text) override;
  void OnWaitingRoomClosed(const std::string& t1, const std::string& t2) override;
  void OnWaitingRoomSearchResult(const std::string& json) override;
  void OnMeetingModeChanged(bool shareTip) override;
  void OnMeetingServiceNotify(const std::string&, const std::string&, const std::string&) override {}
  void OnCheckSensitiveWordsResult(int64_t requestId, const std::string& result) override;
  void OnWaitingRoomJoinMeetingFailed(const std::string& json) override;

 protected:
  // The meeting window the join builds (tests give one of their own).
  virtual qevMeetingMainWidget* NewMainWidget(bool newMeeting);

 private:
  // The two start-share failures (statistics keys differ).
  void StartShareFailed(int64_t code, const std::string& message, const char* event, const char* msgField,
                        const char* codeField);
  // The document events that remove entries (command results and deletions).
  void RemoveDocuments(const std::string& list, bool commandResult);
  int MeetingScheduling(void* param);
  int DocConfigInfo(void* param);
  void SetStatus(int status, int line);
  void DestroyMeetingWindows();
  void ClosedStep(int reason, bool withReason);
  std::string LangUtf8(int id) const;
  void ReportVolume(bool playout, const std::wstring& deviceId, float level, bool reportDefault);
  // Deferred member tasks: run at once on an empty list, else queued behind the others (132278).
  void EnqueueUiTask(std::function<void()> task);
  void StartPreviewOn(const std::string& cameraId);

  qevMeetingMainWidget* m_pMeetinMainWidget = nullptr;
  qevMeetingEntryWidget* m_pEntryWidget = nullptr;
  qevSdkEventCallBack* m_pHostSink = nullptr;
  int currentStatus = 0;
  std::map<std::string, int> m_recordDeviceStates, m_playoutDeviceStates;
  std::list<std::function<void()>> m_uiTaskList;
  std::chrono::steady_clock::time_point m_joinStartTime{};
  std::string m_appId, m_serverUrl;
  std::string m_resourceFolder;
  std::string m_lastMeetingId;
  std::string m_previewCameraId;
  // Frame thread only (onRenderData). Every frame writes the bytes it hands on, so the buffer is
  // not cleared when made (a cleared one costs each API object megabytes of page faults).
  std::unique_ptr<uint8_t[]> m_renderDataCache;
  size_t m_renderDataCacheSize = 0;
  std::vector<orvortc::AudioLevelEntry> m_audioLevels;
  std::unique_ptr<DataReporter> m_pDataReporter;  // created by the metrics commands
  std::shared_ptr<MeetingMetrics> m_meetingMetrics;
  std::shared_ptr<IQevNotificationApi> m_notificationStatus;
  std::string m_customBackgroundPath = "resource/backgroundImage/custom_img.png";
  std::atomic<bool> m_isMirroring{false}, m_previewOpen{false};
  std::atomic<int32_t> m_cameraState{0};
  bool m_playoutTestRunning = false, m_recordTestRunning = false;
  bool m_enableSignalLog = false;
  std::string m_playoutTestDeviceId;
  std::shared_ptr<AudioEndpointVolumeMonitor> m_playoutVolumeMonitor, m_recordVolumeMonitor;
  bool m_endMeetingForAll = false;
  // Commands running a nested loop (the dispatch prompt): the object must outlive them.
  int m_modalCommands = 0;
  std::string m_pendingDispatchText, m_pendingDetailText, m_pendingRejoinText;
  // A join that arrived while a leave ran (status 4) or the end countdown that leaves (status 3):
  // carried out once the leave completed.
  std::optional<std::string> m_joinAfterLeave;
  qevNotificationWindow* m_pNotificationWindow = nullptr;
  qevNotificationPromptWnd* m_pNotificationPromptWnd = nullptr;
  std::chrono::steady_clock::time_point m_mediaJoinStartTime{};
  // Expires with the object: tasks it posted to the UI thread check it before they run.
  std::shared_ptr<void> m_alive = std::make_shared<char>(0);
};
