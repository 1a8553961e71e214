// The hub's member controller with every request passed on to the hub's own (its reset aside): a
// test's controller answers only the queries it takes from fixtures.
#pragma once

#include <qevsdk/qev_meeting_engine.h>
#include <qevsdk/qev_member_controller.h>

#include <cstdint>
#include <string>
#include <utility>

namespace qevtestbed {

class ForwardingMemberController : public Halvora::IQevMemberController {
 public:
  static Halvora::IQevMemberController* Hub() {
    return Halvora::qevMeetingEngine::GetInstance()->GetMemberController();
  }
  std::string GetMember(uint64_t u) override { return Hub()->GetMember(u); }
  std::string GetWaitingRoomInfo() override { return Hub()->GetWaitingRoomInfo(); }
  std::string GetWaitingMembers() override { return Hub()->GetWaitingMembers(); }
  void SetCallBack(CallBack* c) override { Hub()->SetCallBack(c); }
  int SetHost(uint64_t u) override { return Hub()->SetHost(u); }
  int SetSpeakerLayOut(Halvora::UserIdMap u) override { return Hub()->SetSpeakerLayOut(std::move(u)); }
  int RemoveMember(uint64_t u, bool b) override { return Hub()->RemoveMember(u, b); }
  int ReName(uint64_t u, const std::wstring& n) override { return Hub()->ReName(u, n); }
  int AddToContacts(uint64_t u) override { return Hub()->AddToContacts(u); }
  int HandUp(bool h) override { return Hub()->HandUp(h); }
  void CleanHandUp(uint64_t u, bool r) override { Hub()->CleanHandUp(u, r); }
  void RejectALLHandUp() override { Hub()->RejectALLHandUp(); }
  void ReservedRequest() override { Hub()->ReservedRequest(); }
  void Reset() override {}
  int StopShareMedia(int a, int b, int c) override { return Hub()->StopShareMedia(a, b, c); }
  uint64_t GetHostID() override { return Hub()->GetHostID(); }
  int GetOnlineCount() override { return Hub()->GetOnlineCount(); }
  int GetWaitingMemberCount() override { return Hub()->GetWaitingMemberCount(); }
  void RemoveWaitingMember(std::string u, int f) override { Hub()->RemoveWaitingMember(std::move(u), f); }
  void CleanWaitingRoom(int a, int b) override { Hub()->CleanWaitingRoom(a, b); }
  void AllowWaitingMemberJoinMeeting(std::string u, int a) override {
    Hub()->AllowWaitingMemberJoinMeeting(std::move(u), a);
  }
  void RemoveMeetingMemberToWaitingRoom(std::string u) override {
    Hub()->RemoveMeetingMemberToWaitingRoom(std::move(u));
  }
  void SearchWaitingRoomMember(const std::string& k) override { Hub()->SearchWaitingRoomMember(k); }
};

}  // namespace qevtestbed
