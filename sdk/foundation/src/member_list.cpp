#include "qevsdk/member_list.h"

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#include <algorithm>
#include <atomic>

#include "qevsdk/common_info.h"
#include "qevsdk/sdk_hooks.h"

namespace {
std::atomic<uint64_t> g_chatCounter{0};

// The state fields a repeated join announcement refreshes.
void CopyState(MemberInfo& dst, const MemberInfo& src) {
  dst.AudioState = src.AudioState;
  dst.VideoState = src.VideoState;
  dst.SpeakerState = src.SpeakerState;
  dst.AudioOpen = src.AudioOpen;
  dst.VideoOpen = src.VideoOpen;
  dst.SpeakerOpen = src.SpeakerOpen;
  dst.HandsUp = src.HandsUp;
  dst.Status = src.Status;
  dst.IsHost = src.IsHost;
  dst.SortKey = src.SortKey;
}
}  // namespace

struct qevMemberListInfo::OrderTree
    : __gnu_pbds::tree<int64_t, MemberInfo*, std::less<int64_t>, __gnu_pbds::rb_tree_tag,
                       __gnu_pbds::tree_order_statistics_node_update> {};

qevMemberListInfo::qevMemberListInfo() : order_(std::make_unique<OrderTree>()) { byId_.reserve(256); }
qevMemberListInfo::~qevMemberListInfo() = default;

MemberInfo* qevMemberListInfo::FindUser(uint64_t id) {
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second.rec.get();
}

void qevMemberListInfo::IndexName(const std::string& name, uint64_t id) { byName_[name].insert(id); }

void qevMemberListInfo::UnindexName(const std::string& name, uint64_t id) {
  auto it = byName_.find(name);
  if (it == byName_.end()) return;
  it->second.erase(id);
  if (it->second.empty()) byName_.erase(it);
}

void qevMemberListInfo::MoveTo(Entry& e, int64_t pos) {
  order_->erase(e.pos);
  e.pos = pos;
  order_->insert({pos, e.rec.get()});
}

void qevMemberListInfo::AddOrUpdateUser(MemberInfo rec) {
  auto it = byId_.find(rec.Id);
  if (it != byId_.end()) {
    CopyState(*it->second.rec, rec);
    return;
  }
  auto owned = std::make_unique<MemberInfo>(std::move(rec));
  owned->OrderStamp = FreshStamp();
  MemberInfo* p = owned.get();
  int64_t pos = backPos_++;
  byId_.emplace(p->Id, Entry{std::move(owned), pos});
  order_->insert({pos, p});
  IndexName(p->Name, p->Id);
  if (observer_) observer_->OnMemberAdded(*p);
}

void qevMemberListInfo::UpdateUser(MemberInfo rec) {
  auto it = byId_.find(rec.Id);
  if (it == byId_.end()) return;
  MemberInfo& cur = *it->second.rec;
  bool wasOnline = cur.Status == 1;
  bool isOnline = rec.Status == 1;
  uint64_t stamp = cur.OrderStamp;
  uint64_t joinTime = cur.JoinTime;
  if (wasOnline && !isOnline) stamp = 0;
  if (!wasOnline && isOnline) {
    stamp = FreshStamp();
    joinTime = rec.JoinTime;
  }
  if (cur.Name != rec.Name) {
    UnindexName(cur.Name, cur.Id);
    IndexName(rec.Name, rec.Id);
  }
  cur = std::move(rec);
  cur.OrderStamp = stamp;
  cur.JoinTime = joinTime;
  if (observer_) observer_->OnMemberUpdated(cur);
}

void qevMemberListInfo::RemoveUser(uint64_t id) {
  auto it = byId_.find(id);
  if (it == byId_.end()) return;
  order_->erase(it->second.pos);
  UnindexName(it->second.rec->Name, id);
  byId_.erase(it);
  if (observer_) observer_->OnMemberRemoved(id);
}

void qevMemberListInfo::SetUserAudio(uint64_t id, bool on) {
  if (MemberInfo* m = FindUser(id)) m->AudioOpen = on;
}
void qevMemberListInfo::SetUserVideo(uint64_t id, bool on) {
  if (MemberInfo* m = FindUser(id)) m->VideoOpen = on;
}
bool qevMemberListInfo::IsUserAudioOn(uint64_t id) {
  MemberInfo* m = FindUser(id);
  return m && m->AudioOpen;
}
void qevMemberListInfo::SetUserNetworkQuality(uint64_t id, int32_t q) {
  if (MemberInfo* m = FindUser(id)) m->NetworkQuality = q;
}
std::string qevMemberListInfo::GetUserName(uint64_t id) {
  MemberInfo* m = FindUser(id);
  return m ? m->Name : std::string();
}

uint64_t qevMemberListInfo::FindUserIdByName(const std::string& utf8Name) {
  auto it = byName_.find(utf8Name);
  return it == byName_.end() || it->second.empty() ? 0 : *it->second.begin();
}

int qevMemberListInfo::GetUserCount() const { return static_cast<int>(byId_.size()); }

MemberInfo* qevMemberListInfo::GetUserAt(int index) {
  if (index < 0 || index >= static_cast<int>(order_->size())) return nullptr;
  return order_->find_by_order(static_cast<size_t>(index))->second;
}

int qevMemberListInfo::GetOnlineCount() const {
  auto hooks = qev::sdk::GetHooks();
  return hooks.onlineCount ? hooks.onlineCount() : 0;
}

uint64_t qevMemberListInfo::GetFirstRemoteUserId() {
  return GetFirstRemoteUserId(CommonInfo::GetInstance()->GetSelfUserId());
}

uint64_t qevMemberListInfo::GetFirstRemoteUserId(uint64_t selfId) {
  MemberInfo* found[2] = {nullptr, nullptr};
  int n = 0;
  for (auto it = order_->begin(); it != order_->end() && n < 2; ++it) {
    MemberInfo* m = it->second;
    if (m->Status == 1 && m->Id != selfId) found[n++] = m;
  }
  if (n == 0) return 0;
  if (n == 1) return found[0]->Id;
  return found[1]->JoinTime < found[0]->JoinTime ? found[1]->Id : found[0]->Id;
}

std::vector<MemberInfo> qevMemberListInfo::GetSortedUsers() const {
  std::vector<MemberInfo> out;
  out.reserve(order_->size());
  for (auto& [pos, m] : *order_) out.push_back(*m);
  std::stable_sort(out.begin(), out.end(),
                   [](const MemberInfo& a, const MemberInfo& b) { return a.OrderStamp > b.OrderStamp; });
  return out;
}

void qevMemberListInfo::TouchChatPartner(uint64_t id) {
  MemberInfo* m = FindUser(id);
  if (!m) return;
  m->OrderStamp = m->IsHost ? kHostStamp : (++g_chatCounter) + 4294967296ull;
}

void qevMemberListInfo::SwapHost(uint64_t oldHost, uint64_t newHost) {
  if (oldHost == newHost) return;
  auto nh = byId_.find(newHost);
  auto oh = byId_.find(oldHost);
  uint64_t formerStamp = nh != byId_.end() ? nh->second.rec->OrderStamp : FreshStamp();
  int64_t formerPos = nh != byId_.end() ? nh->second.pos : 0;
  if (nh != byId_.end()) {
    nh->second.rec->IsHost = 1;
    nh->second.rec->OrderStamp = kHostStamp;
    MoveTo(nh->second, --frontPos_);
  }
  if (oh != byId_.end()) {
    oh->second.rec->IsHost = 0;
    oh->second.rec->OrderStamp = formerStamp;
    if (nh != byId_.end()) MoveTo(oh->second, formerPos);
  }
}

void qevMemberListInfo::SetObserver(qevMemberObserver* observer) { observer_ = observer; }

void qevMemberListInfo::Clear() {
  order_->clear();
  byName_.clear();
  byId_.clear();
}

std::vector<MemberInfo*> qevMemberListInfo::Self() const {
  std::vector<MemberInfo*> out;
  out.reserve(order_->size());
  for (auto& [pos, m] : *order_) out.push_back(m);
  return out;
}
