#include "qevdocuments/document_downloader.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

#include "qevsdk/common_info.h"
#include "qevsdk/file_downloader.h"
#include "qevsdk/sdk_log.h"
#include "qevsdk/ui_task_dispatcher.h"
#include "win32/folders.h"
#include "win32/text.h"

DownloaderCallback::DownloaderCallback(qevDocumentDownloaderMgr* mgr, std::weak_ptr<int> alive)
    : mgr_(mgr), alive_(std::move(alive)) {}

void DownloaderCallback::OnProgress(const std::string& path, uint64_t downloaded, uint64_t total) {
  const int percent = total == 0 ? 0 : static_cast<int>(downloaded * 100 / total);
  Post([path, percent](qevDocumentDownloaderMgr* m) { m->OnProgress(path, percent); });
}
void DownloaderCallback::OnCompleted(const std::string& path) {
  Post([path](qevDocumentDownloaderMgr* m) { m->OnStateChanged(path, 2); });
}
void DownloaderCallback::OnStopped(const std::string& path) {
  Post([path](qevDocumentDownloaderMgr* m) { m->OnStateChanged(path, 1); });
}
void DownloaderCallback::OnCancelled(const std::string& path) {
  Post([path](qevDocumentDownloaderMgr* m) { m->OnStateChanged(path, 0); });
}
void DownloaderCallback::OnError(const std::string& path, FileDownloadError error) {
  const int code = static_cast<int>(error);
  Post([path, code](qevDocumentDownloaderMgr* m) { m->OnError(path, code); });
}
void DownloaderCallback::Post(std::function<void(qevDocumentDownloaderMgr*)> f) {
  UiTaskDispatcher::Instance().Post([mgr = mgr_, alive = alive_, f = std::move(f)] {
    if (alive.lock()) f(mgr);
  });
}

namespace {

bool EnsureFolder(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (mkdir(path.c_str(), 0700) == 0) return true;
  LOGE << "create dir falied:" << path << "," << errno;
  return false;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

qevDocumentDownloaderMgr& qevDocumentDownloaderMgr::Instance() {
  static qevDocumentDownloaderMgr mgr(qevDocumentInfoMgr::Instance());
  return mgr;
}

qevDocumentDownloaderMgr::qevDocumentDownloaderMgr(qevDocumentInfoMgr& store)
    : store_(store), alive_(std::make_shared<int>(0)) {
  callback_ = std::make_shared<DownloaderCallback>(this, alive_);
}

qevDocumentDownloaderMgr::~qevDocumentDownloaderMgr() {
  alive_.reset();
  StopAllDownloads();
}

std::string qevDocumentDownloaderMgr::GetDownloadSystemDir() {
  LPWSTR w = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &w);
  std::string dir;
  if (SUCCEEDED(hr) && w) dir = qev::text::toUtf8(w);
  CoTaskMemFree(w);
  if (dir.empty()) LOGE << "not found download path:" << hr;
  return dir;
}

std::string qevDocumentDownloaderMgr::FileName(const qevDocumentInfo& info, const std::string& folder) {
  const std::string name = SanitizeDownloadSegment(info.name);
  const std::string ext = info.extname.empty() ? std::string() : SanitizeDownloadSegment(info.extname);
  const std::string plain = folder + "/" + name + "." + ext;
  if (info.mid.empty()) return plain;  // a folder of its own
  // Another document of the meeting with the same file name keeps the plain name when it comes
  // first in the meeting's list or already downloads there.
  bool clash = false;
  const auto reg = docs_.find(plain);
  if (reg != docs_.end() && reg->second->id != info.id) clash = true;
  if (!clash) {
    for (const auto& other : store_.GetDocumentInfoList(info.mid)) {
      if (other->id == info.id) break;
      if (other->name == info.name && other->extname == info.extname) {
        clash = true;
        break;
      }
    }
  }
  if (!clash) return plain;
  return folder + "/" + name + "_" + SanitizeDownloadSegment(info.id) + "." + ext;
}

std::string qevDocumentDownloaderMgr::GetDownloadPath(const qevDocumentInfoPtr& info) {
  if (!info) return {};
  std::string path = GetDownloadSystemDir();
  if (path.empty()) return {};
  path += "/QEDownloadFile";
  if (!EnsureFolder(path)) return {};
  if (info->mid.empty()) {
    path += "/uploadfile";
    if (!EnsureFolder(path)) return {};
    path += "/" + SanitizeDownloadSegment(info->id);
  } else {
    path += "/" + SanitizeDownloadSegment(info->mid);
  }
  if (!EnsureFolder(path)) return {};
  return FileName(*info, path);
}

std::string qevDocumentDownloaderMgr::GetDownloadUrl(const qevDocumentInfoPtr& info) {
  const auto ci = CommonInfo::GetInstance();
  return BuildDownloadUrl(info->dlurl, ci->GetBaseUrl(), ci->GetToken());
}

void qevDocumentDownloaderMgr::StartDownload(const qevDocumentInfoPtr& info, DocumentDownloadCallback* listener) {
  if (!info) return;
  const std::string path = GetDownloadPath(info);
  if (path.empty()) return;
  const std::string address = GetDownloadUrl(info);
  if (address.empty()) {
    LOGE << "not found download url";
    return;
  }
  docs_.emplace(path, info);
  if (const auto it = listeners_.find(path); it != listeners_.end()) {
    auto& list = it->second;
    if (listener && std::find(list.begin(), list.end(), listener) == list.end()) list.push_back(listener);
    return;
  }
  auto& list = listeners_[path];
  if (listener) list.push_back(listener);
  auto dl = std::make_shared<FileDownloader>(address, path, callback_, kProgressIntervalMs, info->sig);
  // A member announces the document with its size: a body that grows past it is not the document.
  if (info->size > 0) dl->SetMaxBytes(static_cast<uint64_t>(info->size));
  const auto proxy = CommonInfo::GetInstance()->GetProxyInfo();
  if (proxy && !proxy->ip.empty()) {
    dl->SetProxyInfo(proxy->type, proxy->ip, proxy->port, proxy->username, proxy->password);
  } else {
    dl->ResetProxyInfo();
  }
  downloaders_[info->id] = dl;

  bool fromZero = info->state == kDocNotDownloaded;
  if (IsFile(path)) {
    // Only a file that is provably the document counts; a stale, cut or planted one is replaced.
    if (info->sig.empty() || FileSha256Hex(path) == info->sig) {
      LOGW << path << " file has exists, database maybe deleted";
      OnStateChanged(path, 2);
      return;
    }
    LOGW << path << " file has exists but does not match, downloading again";
    fromZero = true;
  }
  if (fromZero) {
    dl->Restart();
  } else {
    dl->Start();
  }
  store_.UpdateDocumentInfo(info->id, kDocDownloading, path);
}

void qevDocumentDownloaderMgr::OnProgress(const std::string& path, int percent) {
  const auto doc = docs_.find(path);
  if (doc == docs_.end()) {
    LOGE << "not found doc info:" << path;
    return;
  }
  const std::string id = doc->second->id;
  const auto it = listeners_.find(path);
  if (it == listeners_.end()) return;
  const auto copy = it->second;
  for (DocumentDownloadCallback* l : copy) l->OnProgress(id, percent);
}

void qevDocumentDownloaderMgr::OnStateChanged(const std::string& path, int endState) {
  HandleDownloaded(false, path, endState, 0);
}

void qevDocumentDownloaderMgr::OnError(const std::string& path, int errorCode) {
  HandleDownloaded(true, path, 0, errorCode);
}

void qevDocumentDownloaderMgr::HandleDownloaded(bool isError, const std::string& path, int endState, int errorCode) {
  const auto doc = docs_.find(path);
  if (doc == docs_.end()) {
    LOGE << "not found doc info:" << path;
    return;
  }
  const qevDocumentInfoPtr info = doc->second;
  if (isError) {
    store_.UpdateDocumentInfo(info->id, kDocNotDownloaded, "");
  } else if (endState == 2) {
    store_.UpdateDocumentInfo(info->id, kDocDownloaded, path);
  }
  // Every registration goes before the listeners hear the end, so a listener may start the
  // document again from its call.
  std::vector<DocumentDownloadCallback*> listeners;
  if (const auto it = listeners_.find(path); it == listeners_.end()) {
    LOGE << "not found callback:" << path;
  } else {
    listeners = std::move(it->second);
    listeners_.erase(it);
  }
  docs_.erase(doc);
  std::shared_ptr<FileDownloader> finished;
  if (const auto d = downloaders_.find(info->id); d == downloaders_.end()) {
    LOGE << "not found downloader:" << path;
  } else {
    finished = std::move(d->second);
    downloaders_.erase(d);
  }
  finished.reset();  // waits for its thread, which has ended
  for (DocumentDownloadCallback* l : listeners) {
    if (isError) {
      l->OnError(info->id, errorCode);
    } else {
      l->OnStateChanged(info->id, endState);
    }
  }
}

void qevDocumentDownloaderMgr::StopDownload(const qevDocumentInfoPtr& info, DocumentDownloadCallback* listener) {
  if (!info) return;
  if (info->path.empty()) {
    LOGE << "downloader not start:" << info->id << "," << info->name;
    return;
  }
  const auto d = downloaders_.find(info->id);
  if (d == downloaders_.end()) {
    LOGE << "not found downloader:" << info->id << "," << info->name;
    return;
  }
  const std::string path = d->second->GetFilePath();
  const auto it = listeners_.find(path);
  // Only a listener of the transfer may end it, and only as its last one: a caller that never
  // joined (a list row of the same document) leaves the others' transfer running.
  if (it == listeners_.end() || std::find(it->second.begin(), it->second.end(), listener) == it->second.end()) {
    LOGW << "stop by a caller that does not listen:" << info->id << "," << info->name;
    return;
  }
  auto& list = it->second;
  if (list.size() == 1) {
    d->second->Stop(false);
    return;
  }
  list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

void qevDocumentDownloaderMgr::RemoveCallback(const qevDocumentInfoPtr& info, DocumentDownloadCallback* listener) {
  if (!info || info->path.empty()) return;
  const auto it = listeners_.find(info->path);
  if (it == listeners_.end()) return;
  auto& list = it->second;
  const auto pos = std::find(list.begin(), list.end(), listener);
  if (pos == list.end()) {
    LOGW << "not found callback pointer:" << info->path;
    return;
  }
  list.erase(pos);
  // The document stays registered: the end of the transfer is still recorded in the store, and a
  // later start of the document joins and hears it.
}

void qevDocumentDownloaderMgr::RemoveCallbackEverywhere(DocumentDownloadCallback* listener) {
  for (auto& [path, list] : listeners_) {
    list.erase(std::remove(list.begin(), list.end(), listener), list.end());
  }
}

void qevDocumentDownloaderMgr::StopAllDownloads() {
  listeners_.clear();
  docs_.clear();
  for (auto& [id, dl] : downloaders_) dl->Stop(false);
  auto stopping = std::move(downloaders_);
  downloaders_.clear();
  stopping.clear();  // each waits for its thread
}
