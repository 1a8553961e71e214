#include "qevdocuments/document_h5_helper.h"

#include <windows.h>

#include <algorithm>
#include <sys/stat.h>

#include "document_json.h"
#include "qevsdk/sdk_log.h"
#include "qevsdk/sdk_seams.h"
#include "win32/shell.h"
#include "win32/text.h"

namespace {

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool IsOpenableDocumentFile(const std::string& path) {
  // Word-processor, presentation, spreadsheet, PDF and plain-text types; none that carries macros.
  static const char* const kTypes[] = {"doc", "docx", "dot", "dotx", "ppt", "pptx", "pps", "ppsx", "pot",
                                       "potx", "xls", "xlsx", "xlt", "xltx", "pdf", "rtf", "txt", "csv",
                                       "odt", "ods", "odp", "wps", "et", "dps"};
  const size_t slash = path.find_last_of('/');
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = Lower(file.substr(dot + 1));
  if (std::none_of(std::begin(kTypes), std::end(kTypes), [&](const char* t) { return ext == t; })) return false;
  return IsRegularFile(path);
}

bool IsOpenableDocumentAddress(const std::string& url) {
  const std::string l = Lower(url);
  return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0;
}

bool OpenDocumentWithDefaultProgram(const std::string& target, bool isAddress, int* error) {
  const bool allowed = isAddress ? IsOpenableDocumentAddress(target) : IsOpenableDocumentFile(target);
  if (!allowed) {
    LOGW << "refused to open:" << target;
    if (error) *error = ERROR_ACCESS_DENIED;
    return false;
  }
  const std::wstring file = qev::text::toWide(target);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_DEFAULT;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  SetLastError(0);
  if (ShellExecuteExW(&info)) {
    if (error) *error = 0;
    return true;
  }
  if (error) *error = static_cast<int>(GetLastError());
  return false;
}

qevDocumentH5Helper::qevDocumentH5Helper(qevDocumentInfoMgr& store, qevDocumentDownloaderMgr& downloads,
                                         std::function<IQevDocumentReports*()> reports)
    : store_(store), downloads_(downloads), reports_(std::move(reports)) {}

qevDocumentH5Helper::~qevDocumentH5Helper() { downloads_.RemoveCallbackEverywhere(this); }

void qevDocumentH5Helper::ReportOpen(const std::string& id, bool success, int error) {
  IQevDocumentReports* r = reports_ ? reports_() : nullptr;
  if (!r) {
    LOGW << "no document reports: open result of " << id << " dropped";
    return;
  }
  r->NotifyDocOpenResult(id, success, error);
}

void qevDocumentH5Helper::ReportProgress(const std::string& id, int progress, int state) {
  IQevDocumentReports* r = reports_ ? reports_() : nullptr;
  if (!r) {
    LOGW << "no document reports: progress of " << id << " dropped";
    return;
  }
  r->NotifyDocDownloadProgress(id, progress, state);
}

void qevDocumentH5Helper::OpenFile(const std::string& json) {
  Json::Value v;
  if (!qevdoc::ParseJson(json, v) || v.isNull()) {
    LOGE << "parse param error," << json;
    return;
  }
  const std::string id = qevdoc::ReadText(v, "doc_code");
  const std::string uploadPath = qevdoc::ReadText(v, "uploadPath");
  if (!uploadPath.empty() && IsRegularFile(uploadPath)) {
    int error = 0;
    const bool ok = OpenDocumentWithDefaultProgram(uploadPath, false, &error);
    LOGI << "open file:" << uploadPath << "," << ok;
    if (ok) {
      ReportOpen(id, true, 0);
      return;
    }
  }
  const std::string meetingId = qevdoc::ReadText(v, "meeting_id");
  qevDocumentInfoPtr info = store_.GetDocumentInfo(id);
  if (!info) {
    info = std::make_shared<qevDocumentInfo>();
    info->id = id;
    info->sig = qevdoc::ReadText(v, "sha_sig");
    info->mid = meetingId;
    info->extname = qevdoc::ReadText(v, "ext_name");
    info->url = qevdoc::ReadText(v, "online_doc_url");
    info->dlurl = qevdoc::ReadText(v, "dlurl");
    info->name = qevdoc::ReadText(v, "name");
    info->size = qevdoc::ReadInt64(v, "size");
    info->type = qevDocumentInfoMgr::GetDocumentType(qevdoc::ReadText(v, "type"));
    info->state = kDocNotDownloaded;
    store_.CacheDocumentInfo(info);
  }
  if (info->mid.empty()) {
    info->mid = meetingId;
    store_.CacheDocumentInfo(info);
  }
  if (info->url.empty()) {
    if (!IsRegularFile(info->path)) {
      if (info->dlurl.empty()) {
        LOGE << "not found download url:" << info->id << "," << info->name;
        ReportOpen(id, false, -1);
        return;
      }
      pending_.push_back(info);
      downloads_.StartDownload(info, this);
      return;
    }
  }
  const bool online = info->type == kDocTypeOnline;
  const std::string target = online ? info->url : info->path;
  int error = 0;
  const bool ok = OpenDocumentWithDefaultProgram(target, online, &error);
  ReportOpen(id, ok, error);
  LOGI << "open file:" << info->url << "," << ok;
  if (info->url.empty() && info->state != kDocDownloaded) {
    store_.UpdateDocumentInfo(info->id, kDocDownloaded, info->path);
  }
}

void qevDocumentH5Helper::NotifyOpenDocList(const std::string& json) {
  Json::Value v;
  if (!qevdoc::ParseJson(json, v) || v.isNull()) {
    LOGE << "parse param error";
    return;
  }
  static constexpr char kDocInfo[] = "doc_info";
  const Json::Value* list = v.isObject() ? v.find(kDocInfo, kDocInfo + sizeof(kDocInfo) - 1) : nullptr;
  if (!list || !list->isArray()) {
    LOGE << "not found doc info";
    return;
  }
  for (const Json::Value& e : *list) {
    auto info = store_.GetDocumentInfo(qevdoc::ReadText(e, "doc_code"));
    if (info && info->state == kDocDownloading) downloads_.StartDownload(info, this);
  }
}

void qevDocumentH5Helper::UploadFileHadSaved(const std::string& savedPath, const std::string& json) {
  LOGI << "save upload file to:" << savedPath;
  Json::Value v;
  if (!qevdoc::ParseJson(json, v) || v.isNull()) {
    LOGE << "parse param error," << json;
    return;
  }
  auto info = std::make_shared<qevDocumentInfo>();
  info->id = qevdoc::ReadText(v, "code");
  info->state = kDocDownloaded;
  info->name = qevdoc::ReadText(v, "name");
  info->extname = qevdoc::ReadText(v, "docExt");
  info->type = qevDocumentInfoMgr::GetDocumentType(qevdoc::ReadText(v, "type"));
  info->size = qevdoc::ReadInt64(v, "size");
  info->dlurl = qevdoc::ReadText(v, "downloadUrl");
  info->time = qevdoc::ReadText(v, "createTime");
  info->sig = qevdoc::ReadText(v, "sign");
  info->path = savedPath;
  store_.CacheDocumentInfo(info);
}

void qevDocumentH5Helper::OnProgress(const std::string& id, int percent) { ReportProgress(id, percent, 1); }

void qevDocumentH5Helper::OnStateChanged(const std::string& id, int endState) {
  if (endState == 2) ReportProgress(id, 0, 2);
  const auto it = std::find_if(pending_.begin(), pending_.end(), [&](const qevDocumentInfoPtr& p) { return p->id == id; });
  if (it == pending_.end()) return;
  const std::string path = (*it)->path;
  pending_.erase(it);
  if (path.empty()) return;
  int error = 0;
  const bool ok = OpenDocumentWithDefaultProgram(path, false, &error);
  ReportOpen(id, ok, error);
  LOGI << "open file:" << id << "," << path << "," << ok;
}

void qevDocumentH5Helper::OnError(const std::string& id, int /*errorCode*/) { ReportProgress(id, 0, 3); }
