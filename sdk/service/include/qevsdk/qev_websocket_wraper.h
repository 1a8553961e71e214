// The signalling wrapper: the one object through which the SDK talks to the meeting-control
// library. Each request makes one library call; the library's events come back through the callback
// table that Connect2WSS registers and go, converted, to the receiver (the bridge).
//
// Threading: requests are made on the SDK's UI thread; CloseConnect also from the library's thread
// (inside an event). The table's functions and the log function run on the library's thread and
// hand each event on synchronously. m_isConnected and the ending state are written on both sides,
// so they are atomics. The table and the wrapper's address are handed to the library: the wrapper
// must outlive every session it opened (the hub keeps it for the life of the SDK).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "qevsdk/qev_websocket_callback.h"
#include "sessionkit/sessionkit.h"

class qevWebsocketWraper {
 public:
  qevWebsocketWraper();
  ~qevWebsocketWraper();
  qevWebsocketWraper(const qevWebsocketWraper&) = delete;
  qevWebsocketWraper& operator=(const qevWebsocketWraper&) = delete;

  // ---- connection ----
  // Closes a session still open, creates the next and sends the camera and microphone status.
  int Init(bool openCamera, bool muteMic);
  // -1 without a session; otherwise the library's result.
  int SetLocalCameraMicrophoneStatus(bool cameraOpen, bool micMuted);
  // Meeting id, user id, signalling address, token; passed to the library unchanged. -1 when
  // already connected or without a session; otherwise the result of mc_connect.
  int Connect2WSS(const char* text1, const char* text2, const char* text3, const char* text4);
  void CloseConnect();
  void CloseMeeting();
  void LeaveMeeting();
  void LeaveMeetingWithReason(int reason);
  void SetConnectTimeout(int timeoutSec);
  // Closes the session whatever its state (teardown): once it returns, the library calls back no
  // more. Not from inside one of the session's own events.
  void CloseSession();
  void RegisterCallBack(qevWebsocketCallBack* callBack);

  // ---- actions: dropped silently without a connected session ----
  void AddToContacts(const std::string& text);
  void AllowWaitingMemberJoinMeeting(std::string userId, int alwaysApprove);
  void BroadcastMessage(const std::string& text);
  void CancelFocusLayout(const std::string& userid);
  void CancelSpeakerLayout(const std::string& userid);
  void CheckSensitiveWords(uint64_t requestId, int kind, const std::string& text);
  void CleanCountdown();
  void CleanHandUp(const std::string& userId, bool isReject);
  void CleanShareMedia();
  void CleanWaitingRoom(int first, int second);
  void CloseSpeaker(const std::string& userId);
  void CloseSpeakerAll();
  void CloseWaitingRoom(int operation);
  void EndMeetingExt(int value);
  void ExtendMeetingTime(int32_t first, int32_t second);
  void HandUp(bool isHandup);
  void GetMeetingDetail();
  void MuteAllAudioStreams();
  void MuteAudioStream(const std::string& userid);
  void MuteVideoStream(const std::string& userid);
  void OpenSpeakerAll();
  void OpenWaitingRoom(int alwaysApprove);
  void PauseRecord();
  void ReName(const std::string& userid, const std::string& strName);
  void RejectALLHandUp();
  void RemoveDocument(const std::string& text);
  void RemoveMeetingMemberToWaitingRoom(std::string userId);
  void RemoveMember(const std::string& userid, bool blacklist);
  void RemoveWaitingMember(std::string userId, int removeFlag);
  void RequestOpenCamera(const std::string& userid);
  void RequestOpenMicphone(const std::string& userid);
  void ResumeRecord();
  void SearchWaitingRoomMember(const std::string& keyWord);
  void SetCountdown(const std::string& action, const std::string& countType, int minutes, const std::string& scope);
  void SetFocusLayout(const std::string& userid);
  void SetHost(const std::string& userid);
  void SetProperty(const std::string& text);
  void SetShareAnnotationConfig(bool isAllowAnnotation, bool isShowAnnotationName);
  void SetSpeakerLayOut(const std::string& userId, bool flag);
  void SetTopic(const std::string& topic);
  void StartAnnotation();
  void StartRecord();
  void StartShareContent(const std::string& userid, int value, const std::string& first, const std::string& second);
  void StartShareWhiteboard(const std::string& userid);
  void StopAnnotation();
  void StopRecord();
  void StopShareMedia();
  void UnMuteAllAudioStreams();
  void UploadCameraStatus(const std::string& status, int streamid);
  void UploadMicrophoneStatus(const std::string& status);
  void UploadSpeakerStatus(const std::string& status);

  // ---- queries: "", 0 or false without a connected session ----
  // The text queries but the host's id are asked with a first buffer and, while the answer does
  // not fit (it fills the buffer, or the library answers the size it needs), again with a buffer
  // twice as large (or the size asked for, when larger) up to a last one, whose text is handed over
  // as far as it came.
  std::string GetHostID();
  static constexpr size_t kConfigBuffer = 4096;
  static constexpr size_t kMaxConfig = 1024 * 1024;
  std::string GetMeetingConfig();
  // The member's record.
  static constexpr size_t kMemberRecordBuffer = 1024;
  static constexpr size_t kMaxMemberRecord = 64 * 1024;
  std::string GetMember(const std::string& userId);
  static constexpr size_t kRecordInfoBuffer = 2048;
  static constexpr size_t kMaxRecordInfo = 64 * 1024;
  std::string GetRecordInfo();
  // The waiting list (about 60 bytes a member) and the waiting room's information.
  static constexpr size_t kWaitingBuffer = 4096;
  static constexpr size_t kMaxWaiting = 8 * 1024 * 1024;
  std::string GetWaitingMembers();
  std::string GetWaitingRoomInfo();
  int GetMeetingCreateType();
  int GetOnlineCount();
  int64_t GetServerTimeDifference();
  int GetVoteAmount();
  int GetWaitingMemberCount();
  bool IsAnonymous();
  bool IsLongTermMeeting();

  // Does nothing at all.
  void ReservedRequest();

 private:
  struct Table;  // the C functions of the callback table (event_table_generated.cpp)

  bool Ready() const { return m_wssHandle != 0 && m_isConnected.load(); }
  // An ending request or CloseConnect may go out: connected, or an ending request already went.
  bool EndingAllowed() const { return m_wssHandle != 0 && (m_isConnected.load() || m_ending.load()); }
  void LogDoNothing(const char* name);
  void FillEventTable();
  template <std::size_t N>
  std::string BufferQuery(int (*fn)(mc_handle, char*, int));
  // `ask(buffer, size)` is one library query; see the text queries above.
  static std::string GrowingQuery(size_t first, size_t last, const std::function<int(char*, int)>& ask);

  // Connection events (entries 0, 2, 25).
  void OnConnectSuccess();
  void OnDisConnect(int64_t errcode, const char* msg);
  void OnReconnectSuccess();
  static void OnLogInfo_internal(void* ignored, const char* level, const char* message);

  mc_handle m_wssHandle = 0;
  EventCallBackTable m_eventCallBack{};
  mc_log_callback m_logCallBack = nullptr;
  qevWebsocketCallBack* m_callBack = nullptr;
  std::atomic<bool> m_isConnected{false};
  // Set when an ending request went out; cleared when the session is closed or reported lost.
  std::atomic<bool> m_ending{false};
};
