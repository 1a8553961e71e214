// Meeting-control requests about other members and the waiting room, and the member events of the
// signalling connection. Requests on the UI thread; the relays on the library's threads. The
// controller keeps no member state: the member model is the foundation's.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "qevsdk/qev_meeting_engine_event.h"

class qevWebsocketWraper;

namespace Halvora {

// Only the keys (user ids) are read here.
using UserIdMap = std::map<uint64_t, QevMemberEntry>;

class IQevMemberController {
 public:
  // Implemented by the hub, which posts each event to the UI thread.
  class CallBack {
   public:
    virtual void OnHostChanged(uint64_t userId) = 0;
    virtual void OnMemberMapChanged(UserIdMap members) = 0;
    virtual void OnHandsUp(uint64_t userId, bool handUp, bool isReject) = 0;
    virtual void OnMemberSignal() = 0;
    virtual void OnMemberNotify(int first, int second, int third) = 0;
    virtual void OnAddMemberToContactsResult(bool isSuccess, int64_t code, const char* message) = 0;
    virtual void OnMemberListReceived(const char* list) = 0;
    virtual void OnMemberChanged(const char* details, const char* status, const char* userId, const char* name) = 0;
    virtual void OnMemberMediaStateChanged(const char* id, const char* name, const char* mediaType,
                                           const char* newStatus) = 0;
    virtual void OnMemberNameChanged(const char* userId, const char* newName, int value) = 0;
    virtual void OnMeetingTimeExtend(int64_t extensionSeconds, int64_t endTime, int value, const char* text) = 0;
    virtual void OnMeetingExtendResult(int isSuccess, int64_t code, const char* text) = 0;
    virtual void OnWaitingRoomSearchResult(const char* result) = 0;
    virtual void OnWaitingRoomJoinMeetingFailed(const char* text) = 0;

   protected:
    ~CallBack() = default;
  };

  virtual void SetCallBack(CallBack* callBack) = 0;
  virtual int SetHost(uint64_t userId) = 0;
  virtual int SetSpeakerLayOut(UserIdMap users) = 0;
  virtual int RemoveMember(uint64_t userId, bool blacklist) = 0;
  virtual int ReName(uint64_t userId, const std::wstring& newName) = 0;
  virtual std::string GetMember(uint64_t userId) = 0;
  virtual int AddToContacts(uint64_t userId) = 0;
  virtual int HandUp(bool isHandup) = 0;
  virtual void CleanHandUp(uint64_t userId, bool isReject) = 0;
  virtual void RejectALLHandUp() = 0;
  virtual void ReservedRequest() = 0;
  virtual void Reset() = 0;
  virtual int StopShareMedia(int, int, int) = 0;
  virtual uint64_t GetHostID() = 0;
  virtual int GetOnlineCount() = 0;
  virtual std::string GetWaitingRoomInfo() = 0;
  virtual std::string GetWaitingMembers() = 0;
  virtual int GetWaitingMemberCount() = 0;
  virtual void RemoveWaitingMember(std::string userId, int removeFlag) = 0;
  virtual void CleanWaitingRoom(int first, int second) = 0;
  virtual void AllowWaitingMemberJoinMeeting(std::string userId, int alwaysApprove) = 0;
  virtual void RemoveMeetingMemberToWaitingRoom(std::string userId) = 0;
  virtual void SearchWaitingRoomMember(const std::string& keyWord) = 0;

 protected:
  // Owned and deleted by the hub through its own type.
  ~IQevMemberController() = default;
};

class qevMemberControllerImpl : public IQevMemberController {
 public:
  void SetCallBack(CallBack* callBack) override { callBack_ = callBack; }
  // Fixed results say nothing about success: requests report nothing.
  int SetHost(uint64_t userId) override;
  int SetSpeakerLayOut(UserIdMap users) override;
  int RemoveMember(uint64_t userId, bool blacklist) override;
  int ReName(uint64_t userId, const std::wstring& newName) override;
  std::string GetMember(uint64_t userId) override;
  int AddToContacts(uint64_t userId) override;
  int HandUp(bool isHandup) override;
  void CleanHandUp(uint64_t userId, bool isReject) override;
  void RejectALLHandUp() override;
  void ReservedRequest() override;
  void Reset() override {}
  int StopShareMedia(int, int, int) override;
  uint64_t GetHostID() override;
  int GetOnlineCount() override;
  std::string GetWaitingRoomInfo() override;
  std::string GetWaitingMembers() override;
  int GetWaitingMemberCount() override;
  void RemoveWaitingMember(std::string userId, int removeFlag) override;
  void CleanWaitingRoom(int first, int second) override;
  void AllowWaitingMemberJoinMeeting(std::string userId, int alwaysApprove) override;
  void RemoveMeetingMemberToWaitingRoom(std::string userId) override;
  void SearchWaitingRoomMember(const std::string& keyWord) override;

  // Relays of the bridge, in the CallBack's order, on the library's thread.
  virtual void OnHostChanged(uint64_t userId);
  virtual void OnMemberMapChanged(UserIdMap members);
  virtual void OnHandsUp(uint64_t userId, bool handUp, bool isReject);
  virtual void OnMemberSignal();
  virtual void OnMemberNotify(int first, int second, int third);
  virtual void OnAddMemberToContactsResult(bool isSuccess, int64_t code, const char* message);
  virtual void OnMemberListReceived(const char* list);
  virtual void OnMemberChanged(const char* details, const char* status, const char* userId, const char* name);
  virtual void OnMemberMediaStateChanged(const char* id, const char* name, const char* mediaType,
                                         const char* newStatus);
  virtual void OnMemberNameChanged(const char* userId, const char* newName, int value);
  virtual void OnMeetingTimeExtend(int64_t extensionSeconds, int64_t endTime, int value, const char* text);
  virtual void OnMeetingExtendResult(int isSuccess, int64_t code, const char* text);
  virtual void OnWaitingRoomSearchResult(const char* result);
  virtual void OnWaitingRoomJoinMeetingFailed(const char* text);

  // Set by the bridge; null detaches.
  void SetWebsocketWraper(qevWebsocketWraper* wraper) { wraper_ = wraper; }

  virtual ~qevMemberControllerImpl() = default;

 private:
  CallBack* callBack_ = nullptr;
  qevWebsocketWraper* wraper_ = nullptr;
};

}  // namespace Halvora
