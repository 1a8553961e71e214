// The meeting's member model: records by id, a list order, and one observer.
//
// Threading: UI thread only (one owner); the observer is called inside the changing call.
// Complexity: find, add, update, remove, swap and positional access are O(log n).
// Record pointers stay valid until the member is removed or the model is cleared.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

struct MemberInfo {
  uint64_t Id = 0;
  std::string Name{};  // UTF-8
  uint64_t JoinTime = 0;
  int32_t IsHost = 0;
  uint64_t OrderStamp = 0;  // model-assigned
  int AudioState = 0, VideoState = 0, SpeakerState = 0;  // 4 when "close"
  uint8_t AudioOpen = 0, VideoOpen = 0, SpeakerOpen = 0;
  bool HandsUp = false;
  int32_t Status = 0;  // 1 online, 0 offline, 2 other
  bool IsAnonymous = false;
  std::string Platform{};
  int64_t OId = 0, OuId = 0;
  int32_t MemberType = 1;
  std::string OuPath{}, Version{}, OName{}, OuName{};
  std::string StreamVersion = "2.0";
  int32_t NetworkQuality = 4;
  bool InAddressBook = false;
  int64_t SortKey = 0;  // caller-set: join time, -1 or -2
};

class qevMemberObserver {
 public:
  virtual void OnMemberAdded(MemberInfo) {}
  virtual void OnMemberRemoved(uint64_t) {}
  virtual void OnMemberUpdated(MemberInfo) {}

 protected:
  virtual ~qevMemberObserver() = default;
};

class qevMemberListInfo {
 public:
  static constexpr uint64_t kHostStamp = 4294967295ull;

  qevMemberListInfo();
  ~qevMemberListInfo();
  qevMemberListInfo(const qevMemberListInfo&) = delete;
  qevMemberListInfo& operator=(const qevMemberListInfo&) = delete;

  MemberInfo* FindUser(uint64_t id);
  void AddOrUpdateUser(MemberInfo rec);
  void UpdateUser(MemberInfo rec);
  void RemoveUser(uint64_t id);
  void SetUserAudio(uint64_t id, bool on);
  void SetUserVideo(uint64_t id, bool on);
  bool IsUserAudioOn(uint64_t id);
  void SetUserNetworkQuality(uint64_t id, int32_t q);
  std::string GetUserName(uint64_t id);
  uint64_t FindUserIdByName(const std::string& utf8Name);
  int GetUserCount() const;
  MemberInfo* GetUserAt(int index);
  int GetOnlineCount() const;
  // `selfId`: the local user (CommonInfo's by default).
  uint64_t GetFirstRemoteUserId();
  uint64_t GetFirstRemoteUserId(uint64_t selfId);
  std::vector<MemberInfo> GetSortedUsers() const;
  void TouchChatPartner(uint64_t id);
  void SwapHost(uint64_t oldHost, uint64_t newHost);
  void SetObserver(qevMemberObserver* observer);
  void Clear();
  // The records in list order.
  std::vector<MemberInfo*> Self() const;

 private:
  // The records by list position, with the rank of each (member_list.cpp).
  struct OrderTree;
  struct Entry {
    std::unique_ptr<MemberInfo> rec;
    int64_t pos;
  };
  uint64_t FreshStamp() { return nextStamp_--; }
  void IndexName(const std::string& name, uint64_t id);
  void UnindexName(const std::string& name, uint64_t id);
  void MoveTo(Entry& e, int64_t pos);

  std::unordered_map<uint64_t, Entry> byId_;
  std::unique_ptr<OrderTree> order_;
  std::unordered_map<std::string, std::set<uint64_t>> byName_;
  qevMemberObserver* observer_ = nullptr;
  int64_t backPos_ = 0;   // next position at the back
  int64_t frontPos_ = 0;  // last position used at the front
  uint64_t nextStamp_ = kHostStamp - 1;
};

using MemberList = qevMemberListInfo;
