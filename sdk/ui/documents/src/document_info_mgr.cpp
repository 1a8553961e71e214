#include "qevdocuments/document_info.h"

#include <algorithm>
#include <cstdint>

#include <json/value.h>

#include "document_json.h"
#include "qevsdk/common_info.h"
#include "qevsdk/leveldb_manager.h"
#include "qevsdk/sdk_log.h"

namespace {
constexpr const char* kDatabase = "document";

bool Holds(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}
}  // namespace

qevDocumentInfoMgr& qevDocumentInfoMgr::Instance() {
  static qevDocumentInfoMgr mgr;
  return mgr;
}

qevDocumentInfoMgr::qevDocumentInfoMgr() {
  auto ldb = LevelDBManager::Instance();
  db_ = ldb->OpenDataBase(kDatabase);
  if (!db_) {
    LOGE << "document db open failed";
    (void)ldb->DestroyDataBase(kDatabase);
    db_ = ldb->OpenDataBase(kDatabase);
  }
}

qevDocumentInfoMgr::~qevDocumentInfoMgr() = default;

std::string qevDocumentInfoMgr::CurrentMeetingKey() {
  const auto ci = CommonInfo::GetInstance();
  return std::to_string(ci->GetNativeSessionValue());
}

int32_t qevDocumentInfoMgr::GetDocumentType(const std::string& typeText) {
  std::string t = typeText;
  for (char& c : t) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (t == "word") return kDocTypeWord;
  if (t == "ppt") return kDocTypePpt;
  if (t == "excel") return kDocTypeExcel;
  if (t == "pdf") return kDocTypePdf;
  if (t == "online") return kDocTypeOnline;
  return kDocTypeWord;
}

void qevDocumentInfoMgr::AddToList(const std::string& meetingKey, const std::string& id) {
  auto& ids = meetings_[meetingKey];
  if (!Holds(ids, id)) ids.push_back(id);
}

qevDocumentInfoPtr qevDocumentInfoMgr::LoadDocumentInfo(const std::string& id) {
  if (!db_) return nullptr;
  std::string value;
  if (db_->Get(id, value) != 0) return nullptr;
  Json::Value v;
  if (!qevdoc::ParseJson(value, v) || v.isNull()) return nullptr;
  return qevdoc::ReadRecord(v);
}

void qevDocumentInfoMgr::SerializeDocumentInfo(const qevDocumentInfo& info) {
  if (!db_) return;
  (void)db_->Put(info.id, qevdoc::WriteRecord(info));
}

qevDocumentInfoPtr qevDocumentInfoMgr::BuildDocumentInfo(const void* object, const std::string& meetingKey) {
  const auto& o = *static_cast<const Json::Value*>(object);
  const std::string id = qevdoc::ReadText(o, "code");
  qevDocumentInfoPtr info = LoadDocumentInfo(id);
  if (!info) {
    info = qevdoc::RecordFromService(o, meetingKey);
    SerializeDocumentInfo(*info);
  } else if (info->mid.empty()) {
    // A stored record keeps its state, path and texts; it only gains a meeting.
    info->mid = meetingKey;
    SerializeDocumentInfo(*info);
  }
  AddToList(meetingKey, info->id);
  cache_[info->id] = info;
  return info;
}

bool qevDocumentInfoMgr::ParseAndCache(const std::string& json, std::vector<qevDocumentInfoPtr>* out) {
  const std::string k = CurrentMeetingKey();
  Json::Value v;
  if (!qevdoc::ParseJson(json, v)) {
    LOGE << "parse json failed," << json;
    return false;
  }
  if (!v.isArray()) {
    LOGE << "object is not array, " << json;
    return false;
  }
  for (const Json::Value& e : v) {
    auto info = BuildDocumentInfo(&e, k);
    if (out) out->push_back(std::move(info));
  }
  return true;
}

std::vector<qevDocumentInfoPtr> qevDocumentInfoMgr::ParseDocumentJsonAndCache(const std::string& json) {
  std::vector<qevDocumentInfoPtr> out;
  ParseAndCache(json, &out);
  return out;
}

void qevDocumentInfoMgr::ClearMeetingCache(const std::string& meetingKey) {
  auto it = meetings_.find(meetingKey);
  if (it == meetings_.end()) return;
  for (const std::string& id : it->second) cache_.erase(id);
  meetings_.erase(it);
}

std::vector<std::string> qevDocumentInfoMgr::LoadMeetingDocIds(const std::string& meetingKey) {
  if (!db_) return {};
  std::string value;
  if (db_->Get(meetingKey, value) != 0) return {};
  return qevdoc::ReadIdList(value);
}

void qevDocumentInfoMgr::RemoveStaleDocuments(const std::string& meetingKey) {
  const std::vector<std::string> stored = LoadMeetingDocIds(meetingKey);
  for (const std::string& id : stored) {
    const auto it = meetings_.find(meetingKey);
    if (it != meetings_.end() && Holds(it->second, id)) continue;
    DeleteDocumentInfo(id);
  }
}

void qevDocumentInfoMgr::SerializeMeetingDocIds(const std::string& meetingKey) {
  if (!db_) return;
  (void)db_->Put(meetingKey, qevdoc::WriteIdList(meetings_[meetingKey]));
}

void qevDocumentInfoMgr::UpdateDocumentList(const std::string& json) {
  const std::string k = CurrentMeetingKey();
  ClearMeetingCache(k);
  std::lock_guard lk(mu_);
  // A text that is no list says nothing about which documents are gone: keep what is stored.
  if (!ParseAndCache(json, nullptr)) return;
  RemoveStaleDocuments(k);
  SerializeMeetingDocIds(k);
}

qevDocumentInfoPtr qevDocumentInfoMgr::AddDocumentInfo(const std::string& json) {
  std::lock_guard lk(mu_);
  const std::string k = CurrentMeetingKey();
  Json::Value v;
  if (!qevdoc::ParseJson(json, v)) {
    LOGE << "parse json failed," << json;
    return nullptr;
  }
  auto info = BuildDocumentInfo(&v, k);
  SerializeMeetingDocIds(k);
  return info;
}

void qevDocumentInfoMgr::DeleteDocumentInfo(const std::string& id) {
  LOGI << "delete doc info:" << id;
  std::lock_guard lk(mu_);
  if (cache_.erase(id) == 0) LOGW << "not found doc id:" << id;
  const auto it = meetings_.find(CurrentMeetingKey());
  if (it != meetings_.end()) {
    auto& ids = it->second;
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
  }
  if (db_) (void)db_->Delete(id);
}

qevDocumentInfoPtr qevDocumentInfoMgr::GetDocumentInfo(const std::string& id) {
  qevDocumentInfoPtr info = LoadDocumentInfo(id);
  if (!info) return nullptr;
  AddToList(info->mid, id);
  cache_[id] = info;
  return info;
}

void qevDocumentInfoMgr::CacheDocumentInfo(const qevDocumentInfoPtr& info) {
  if (!info) return;
  AddToList(info->mid, info->id);
  cache_[info->id] = info;
  SerializeDocumentInfo(*info);
}

void qevDocumentInfoMgr::UpdateDocumentInfo(const std::string& id, int32_t state, const std::string& path) {
  LOGI << "update doc info:" << id << "," << state << "," << path;
  std::lock_guard lk(mu_);
  const auto it = cache_.find(id);
  if (it == cache_.end()) {
    LOGE << "not found doc info:" << id;
    return;
  }
  it->second->path = path;
  it->second->state = state;
  SerializeDocumentInfo(*it->second);
}

std::vector<qevDocumentInfoPtr> qevDocumentInfoMgr::GetDocumentInfoList(const std::string& meetingKey) {
  std::lock_guard lk(mu_);
  std::vector<qevDocumentInfoPtr> out;
  const auto it = meetings_.find(meetingKey);
  if (it == meetings_.end()) {
    LOGE << "not found docs:" << meetingKey;
    return out;
  }
  for (const std::string& id : it->second) {
    const auto c = cache_.find(id);
    if (c == cache_.end()) {
      LOGE << "not found doc info:" << id;
      continue;
    }
    out.push_back(c->second);
  }
  return out;
}

int qevDocumentInfoMgr::GetDocCount() {
  const auto it = meetings_.find(CurrentMeetingKey());
  if (it == meetings_.end()) {
    LOGE << "no doc";
    return 0;
  }
  return static_cast<int>(it->second.size());
}

bool qevDocumentInfoMgr::LoadProcessWndNames(const std::string& url) {
  if (!db_) return false;
  std::string value;
  if (db_->Get(url, value) != 0) return false;
  std::map<std::string, std::string> names;
  if (!qevdoc::ReadWndNames(value, names)) return false;
  wndNames_[url] = std::move(names);
  return true;
}

std::string qevDocumentInfoMgr::GetProcessWndName(const std::string& url, const std::string& processName) {
  auto it = wndNames_.find(url);
  if (it == wndNames_.end()) {
    if (!LoadProcessWndNames(url)) {
      LOGW << "not found process wnd name cache";
      return {};
    }
    it = wndNames_.find(url);
  }
  const auto p = it->second.find(processName);
  if (p == it->second.end()) {
    LOGW << "not found process wnd name cache from prcess map";
    return {};
  }
  return p->second;
}

void qevDocumentInfoMgr::SaveProcessWndName(const std::string& url, const std::string& processName,
                                            const std::string& windowTitle) {
  if (!GetProcessWndName(url, processName).empty()) return;
  wndNames_[url][processName] = windowTitle;
  SerializeProcessWndName(url);
}

void qevDocumentInfoMgr::SerializeProcessWndName(const std::string& url) {
  if (!db_) return;
  const auto it = wndNames_.find(url);
  if (it == wndNames_.end()) {
    LOGE << "not found process wnd name info";
    return;
  }
  (void)db_->Put(url, qevdoc::WriteWndNames(it->second));
}

void qevDocumentInfoMgr::ClearCache() {
  meetings_.clear();
  cache_.clear();
}

void qevDocumentInfoMgr::CloseDatabase() {
  (void)LevelDBManager::Instance()->CloseDataBase(kDatabase);
}
