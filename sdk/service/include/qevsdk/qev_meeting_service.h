// The meeting-wide part of the service layer: the meeting's settings as the server knows them
// (microphone and speaker rules, chat, share, invite and admission permissions, video quality),
// read from the server's configuration and sent back when the host changes one, and the
// meeting-wide requests (title, layouts, sharing, annotation, countdowns, waiting room).
//
// Threading: requests, setters and getters on the UI thread; the relays on the library's threads.
// A configuration update is applied on the library's thread while the UI reads the settings, so
// the settings are atomics; the wire-text maps are filled once by the constructor and only read.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

class qevWebsocketWraper;

namespace Halvora {

enum ChatPermission : int32_t { kChatOnlyPublic = 0, kChatOnlyToHost = 1, kChatForbid = 2, kChatFree = 3 };
enum SharePermission : int32_t { kShareAll = 1, kShareHostOnly = 2 };
enum InvitePermission : int32_t { kInviteAssign = 0, kInviteAll = 1, kInviteHostOnly = 2 };
enum AllowJoinPermission : int32_t { kJoinFree = 0, kJoinOnlyInvite = 1 };
enum VideoQuality : int32_t { kQuality480P = 0, kQuality720P = 1, kQuality1080P = 2, kQuality4K = 3 };

class IQevMeetingService {
 public:
  // Implemented by the hub, which posts each event to the UI thread.
  class CallBack {
   public:
    virtual void OnMeetingServiceNotify(std::string t1, std::string t2, std::string t3) = 0;
    virtual void OnMeetingTitleChanged(std::string title) = 0;
    virtual void OnMeetingConfigUpdate(std::string config) = 0;
    virtual void OnContentShareChanged(std::string userId, int status, int value, const std::string& text1,
                                       const std::string& text2) = 0;
    virtual void OnWhiteboardShareChanged(std::string userId, std::string userName, int status) = 0;
    virtual void OnDocumentShareChanged(std::string userId, std::string userName, int status, int type) = 0;
    virtual void OnStartShareWhiteboardFailed(int64_t code, const char* message) = 0;
    virtual void OnStartShareContentFailed(int64_t code, const char* message) = 0;
    virtual void OnSpeakerLayoutChanged(std::string userId, bool open, bool apply) = 0;
    virtual void OnFocusLayoutChanged(std::string userId, bool open) = 0;
    virtual void OnConnectedStateChanged(int state, std::string message) = 0;
    virtual void OnChatPermissionChanged(ChatPermission permission) = 0;
    virtual void OnSharePermissionChanged(SharePermission permission) = 0;
    virtual void OnInvitePermissionChanged(InvitePermission permission) = 0;
    virtual void OnVideoQualityChanged(VideoQuality quality) = 0;
    virtual void OnStartShareAnnotation(bool allowed, int64_t current, int64_t maximum, const char* text) = 0;
    virtual void OnAnnotationConfigUpdate(bool allowed, bool showNames) = 0;
    virtual void OnVoteStart(const char* text) = 0;
    virtual void OnVoteAmountChanged(const char* text, int64_t amount) = 0;
    virtual void OnVoteDelete(const char* text) = 0;
    virtual void OnVoteEnd(const char* text) = 0;
    virtual void OnVotePublish(const char* text) = 0;
    virtual void OnVoteCancel(const char* text) = 0;
    virtual void OnVoteCancelPublish(const char* text) = 0;
    virtual void OnRecordStatusChanged(const char* status, int value) = 0;
    virtual void OnMeetingExtendResult(int isSuccess, int64_t code, const char* text) = 0;
    virtual void OnSetRecordResult(int isSuccess, const char* action, int64_t code, const char* message) = 0;
    virtual void OnMeetingTimeExtend(int64_t extensionSeconds, int64_t endTime, int value, const char* text) = 0;
    virtual void OnBannerStatusChanged(bool started, const char* text) = 0;
    virtual void OnUnifiedLayoutChanged(const char* t1, const char* t2, const char* t3, const char* t4,
                                        const char* t5, const char* t6, const char* t7) = 0;
    virtual void OnCancelUnifiedLayout(const char* text) = 0;
    virtual void OnRequestFailed(int64_t code, const char* message) = 0;
    virtual void OnMeetingDetailResult(const char* text) = 0;
    virtual void OnCountDownNotify(const char* t1, const char* t2, int v1, const char* t3, int64_t v2, int64_t v3,
                                   const char* t4, const char* t5) = 0;
    virtual void OnCleanCountDown(int v1, int64_t v2, int64_t v3, const char* t1, const char* t2) = 0;
    virtual void OnMeetingControlSendFailed(const char* method, int64_t errorCode, const char* message) = 0;
    virtual void OnWaitingMemberChanged(const char* t1, const char* t2, const char* t3, const char* t4,
                                        const char* t5) = 0;
    virtual void OnWaitingRoomChanged(const char* t1, const char* t2) = 0;
    virtual void OnWaitingRoomOpened(const char* text) = 0;
    virtual void OnWaitingRoomClosed(const char* t1, const char* t2) = 0;
    virtual void OnMeetingModeChanged(bool mode) = 0;
    virtual void OnDocumentListReady(const char* text) = 0;
    virtual void OnDocumentAdded(const char* text) = 0;
    virtual void OnDocumentDeleted(const char* text) = 0;
    virtual void OnDeleteDocumentCommandResult(const char* text) = 0;
    virtual void OnCloudRecordEvent(const char* text) = 0;

   protected:
    ~CallBack() = default;
  };

  virtual void SetCallBack(CallBack* callBack) = 0;
  virtual void Reset() = 0;
  virtual void SetTopic(const std::string& topic) = 0;
  virtual void SetConnectTimeout(int seconds) = 0;
  virtual void UploadSettings() = 0;
  virtual std::string GetMeetingConfig() = 0;
  virtual void SetSpeakerLayOut(const std::string& userId, bool apply) = 0;
  virtual void SetFocusLayout(const std::string& userId) = 0;
  virtual void CancelSpeakerLayout(const std::string& userId) = 0;
  virtual void CancelFocusLayout(const std::string& userId) = 0;
  virtual void StartShareContent(const std::string& userId, int value, const std::string& first,
                                 const std::string& second) = 0;
  virtual void StartShareWhiteboard(const std::string& userId) = 0;
  virtual void StopShareMedia() = 0;
  virtual void CleanShareMedia() = 0;
  virtual void SetChatPermission(ChatPermission permission) = 0;
  virtual ChatPermission GetChatPermission() = 0;
  virtual void SetSharePermission(SharePermission permission) = 0;
  virtual SharePermission GetSharePermission() = 0;
  virtual void SetInvitePermission(InvitePermission permission) = 0;
  virtual InvitePermission GetInvitePermission() = 0;
  virtual void SetCloseMicWhenJoin(bool value) = 0;
  virtual bool GetCloseMicWhenJoin() = 0;
  virtual void SetOpenMicBySelf(bool value) = 0;
  virtual bool GetOpenMicBySelf() = 0;
  virtual bool GetCloseSpeakerWhenJoin() = 0;
  virtual bool GetOpenSpeakerBySelf() = 0;
  virtual VideoQuality GetVideoQuality() = 0;
  virtual int GetMeetingCreateType() = 0;
  virtual void GetMeetingDetail() = 0;
  virtual void StartAnnotation() = 0;
  virtual void StopAnnotation() = 0;
  virtual void SetShareAnnotationConfig(bool allowAnnotation, bool showAnnotationName) = 0;
  virtual bool IsLongTermMeeting() = 0;
  virtual void SetAllowJoinPermission(AllowJoinPermission permission) = 0;
  virtual AllowJoinPermission GetAllowJoinPermission() = 0;
  virtual void SetCountdown(const std::string& action, const std::string& countType, int minutes,
                            const std::string& scope) = 0;
  virtual void CleanCountdown() = 0;
  virtual void OpenWaitingRoom(int alwaysApprove) = 0;
  virtual void CloseWaitingRoom(int operation) = 0;
  virtual void EndMeetingExt(int value) = 0;

 protected:
  // Owned and deleted by the hub through its own type.
  ~IQevMeetingService() = default;
};

class qevMeetingServiceImpl : public IQevMeetingService {
 public:
  qevMeetingServiceImpl();
  virtual ~qevMeetingServiceImpl() = default;

  void SetCallBack(CallBack* callBack) override { callBack_ = callBack; }
  void Reset() override;
  void SetTopic(const std::string& topic) override;
  void SetConnectTimeout(int seconds) override;
  void UploadSettings() override;
  std::string GetMeetingConfig() override;
  void SetSpeakerLayOut(const std::string& userId, bool apply) override;
  void SetFocusLayout(const std::string& userId) override;
  void CancelSpeakerLayout(const std::string& userId) override;
  void CancelFocusLayout(const std::string& userId) override;
  void StartShareContent(const std::string& userId, int value, const std::string& first,
                         const std::string& second) override;
  void StartShareWhiteboard(const std::string& userId) override;
  void StopShareMedia() override;
  void CleanShareMedia() override;
  void SetChatPermission(ChatPermission permission) override;
  ChatPermission GetChatPermission() override { return ChatPermission(chatPermission_.load()); }
  void SetSharePermission(SharePermission permission) override;
  SharePermission GetSharePermission() override { return SharePermission(sharePermission_.load()); }
  void SetInvitePermission(InvitePermission permission) override;
  InvitePermission GetInvitePermission() override { return InvitePermission(invitePermission_.load()); }
  void SetCloseMicWhenJoin(bool value) override { closeMicWhenJoin_ = value; }
  bool GetCloseMicWhenJoin() override { return closeMicWhenJoin_; }
  void SetOpenMicBySelf(bool value) override { openMicBySelf_ = value; }
  bool GetOpenMicBySelf() override { return openMicBySelf_; }
  bool GetCloseSpeakerWhenJoin() override { return closeSpeakerWhenJoin_; }
  bool GetOpenSpeakerBySelf() override { return openSpeakerBySelf_; }
  VideoQuality GetVideoQuality() override { return VideoQuality(videoQuality_.load()); }
  int GetMeetingCreateType() override;
  void GetMeetingDetail() override;
  void StartAnnotation() override;
  void StopAnnotation() override;
  void SetShareAnnotationConfig(bool allowAnnotation, bool showAnnotationName) override;
  bool IsLongTermMeeting() override;
  void SetAllowJoinPermission(AllowJoinPermission permission) override;
  AllowJoinPermission GetAllowJoinPermission() override { return AllowJoinPermission(allowJoinPermission_.load()); }
  void SetCountdown(const std::string& action, const std::string& countType, int minutes,
                    const std::string& scope) override;
  void CleanCountdown() override;
  void OpenWaitingRoom(int alwaysApprove) override;
  void CloseWaitingRoom(int operation) override;
  void EndMeetingExt(int value) override;

  // Relays of the bridge, on the library's thread (texts valid during the call only).
  virtual void OnMeetingServiceNotify(const char* t1, const char* t2, const char* t3);
  virtual void OnMeetingTitleChanged(std::string title);
  virtual void OnMeetingConfigUpdate(std::string config);
  virtual void OnContentShareChanged(std::string userId, int status, int value, const std::string& text1,
                                     const std::string& text2);
  virtual void OnDocumentShareChanged(std::string userId, std::string userName, int status, int type);
  virtual void OnWhiteboardShareChanged(std::string userId, std::string userName, int status);
  virtual void OnStartShareWhiteboardFailed(int64_t code, const char* message);
  virtual void OnStartShareContentFailed(int64_t code, const char* message);
  virtual void OnSpeakerLayoutChanged(std::string userId, bool open, bool apply);
  virtual void OnFocusLayoutChanged(std::string userId, bool open);
  virtual void OnConnectedStateChanged(int state, std::string message);
  virtual void OnStartShareAnnotation(bool allowed, int64_t current, int64_t maximum, const char* text);
  virtual void OnAnnotationConfigUpdate(bool allowed, bool showNames);
  virtual void OnVoteStart(const char* text);
  virtual void OnVoteAmountChanged(const char* text, int64_t amount);
  virtual void OnVoteDelete(const char* text);
  virtual void OnVoteEnd(const char* text);

  void OnBannerStatusChanged(bool started, const char* text);
  void OnCancelUnifiedLayout(const char* text);
  void OnCleanCountDown(int v1, int64_t v2, int64_t v3, const char* t1, const char* t2);
  void OnCloudRecordEvent(const char* text);
  void OnCountDownNotify(const char* t1, const char* t2, int v1, const char* t3, int64_t v2, int64_t v3,
                         const char* t4, const char* t5);
  void OnDeleteDocumentCommandResult(const char* text);
  void OnDocumentAdded(const char* text);
  void OnDocumentDeleted(const char* text);
  void OnDocumentListReady(const char* text);
  void OnMeetingControlSendFailed(const char* method, int64_t errorCode, const char* message);
  void OnMeetingDetailResult(const char* text);
  void OnRecordStatusChanged(const char* status, int value);
  void OnRequestFailed(int64_t code, const char* message);
  void OnSetRecordResult(int isSuccess, const char* action, int64_t code, const char* message);
  void OnUnifiedLayoutChanged(const char* t1, const char* t2, const char* t3, const char* t4, const char* t5,
                              const char* t6, const char* t7);
  void OnVoteCancel(const char* text);
  void OnVoteCancelPublish(const char* text);
  void OnVotePublish(const char* text);
  void OnWaitingMemberChanged(const char* t1, const char* t2, const char* t3, const char* t4, const char* t5);
  void OnWaitingRoomChanged(const char* t1, const char* t2);
  void OnWaitingRoomClosed(const char* t1, const char* t2);
  void OnWaitingRoomOpened(const char* text);

  // Set by the bridge; null detaches.
  void SetWebsocketWraper(qevWebsocketWraper* wraper) { wraper_ = wraper; }
  // Applies the members a configuration text holds; a member that is missing or of the wrong type
  // leaves its setting alone. Reports the permissions and quality read (with notify), a change of
  // the meeting mode (always), then the whole text (with notify). Never throws.
  void ApplyMeetingConfig(std::string config, bool notify);

 private:
  std::atomic<bool> openMicBySelf_{false};
  std::atomic<bool> closeMicWhenJoin_{false};
  std::atomic<bool> openSpeakerBySelf_{false};
  std::atomic<bool> closeSpeakerWhenJoin_{false};
  std::atomic<int32_t> chatPermission_{0};
  std::map<std::string, ChatPermission> chatPermissionTexts_;
  std::map<std::string, SharePermission> sharePermissionTexts_;
  std::map<std::string, InvitePermission> invitePermissionTexts_;
  std::map<std::string, VideoQuality> videoQualityTexts_;
  std::map<std::string, AllowJoinPermission> allowJoinPermissionTexts_;
  std::atomic<int32_t> sharePermission_{0};
  std::atomic<int32_t> invitePermission_{0};
  std::atomic<int32_t> allowJoinPermission_{0};
  std::atomic<int32_t> videoQuality_{0};
  qevWebsocketWraper* wraper_ = nullptr;
  CallBack* callBack_ = nullptr;
};

}  // namespace Halvora
