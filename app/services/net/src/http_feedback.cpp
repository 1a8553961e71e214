#include "app/http_feedback.h"

#include <json/json.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "app/app_base_info.h"
#include "app/app_log.h"
#include "app/proxy_setting.h"
#include "app/system_info.h"
#include "helpers/log.h"
#include "helpers/text.h"
#include "helpers/zip.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kImageBuffer = 12582912;

bool CopyReplacing(const std::string& from, const std::string& to) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(from, ec)) || fs::is_symlink(fs::symlink_status(to, ec))) {
    errno = ELOOP;
    return false;
  }
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) {
    errno = ec.value();
    return false;
  }
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, ec);
  return true;
}

bool Parse(const std::string& text, Json::Value& root) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  std::string errors;
  std::istringstream in(text);
  try {
    return Json::parseFromStream(builder, in, &root, &errors);
  } catch (const Json::Exception&) {  // nested too deep
    return false;
  }
}

// Members of another type read as empty (jsoncpp would throw).
std::string Str(const Json::Value& root, const char* name) {
  const Json::Value& v = root[name];
  return v.isConvertibleTo(Json::stringValue) && !v.isNull() ? v.asString() : std::string();
}
int Int(const Json::Value& root, const char* name, int fallback) {
  const Json::Value& v = root[name];
  return v.isConvertibleTo(Json::intValue) && !v.isNull() ? v.asInt() : fallback;
}

std::string LocalStampName(const char* prefix) {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char name[64];
  std::snprintf(name, sizeof name, "%s%04d%02d%02d_%02d%02d%02d.zip", prefix, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return name;
}

std::string NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return std::to_string(static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

// A folder of its own (0700) in the program folder for one upload, with its trailing separator;
// empty when it cannot be made.
std::string MakeUploadFolder(const std::string& moduleDir) {
  std::string pattern = moduleDir + "upload_XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    qevlog::Write(qevlog::error, "MakeUploadFolder", __LINE__,
                  "upload folder not made in " + moduleDir + " , " + std::to_string(errno));
    return {};
  }
  return pattern + "/";
}

void UseStoredProxy(HttpRequest& request, bool clearOtherwise) {
  if (std::shared_ptr<ProxyInfo> proxy = qevProxySetting::GetInstance()->GetCurrentProxy())
    request.SetProxy(*proxy);
  else if (clearOtherwise)
    request.ClearProxy();
}

}  // namespace

void CopyAppointedRangeDateFileToCrashDirInHttpFeedback(const std::string& sourceDir, const std::string& destDir,
                                                        const std::string& pattern, std::vector<std::string>& copied,
                                                        const std::string& beginDate, const std::string& endDate) {
  std::vector<std::string> names;
  if (!AppBaseInfo::GetInstance().FindAppointedRangeDateFile(names, pattern, beginDate, endDate)) return;
  for (const auto& name : names) {
    const std::string from = sourceDir + "/" + name, to = destDir + "/" + name;
    if (CopyReplacing(from, to))
      copied.push_back(to);
    else
      qevlog::Write(qevlog::error, "CopyAppointedRangeDateFileToCrashDirInHttpFeedback", __LINE__,
                    "copy file error: " + from + " -> " + to + " , " + std::to_string(errno));
  }
}

bool ZipAppointedRangeDateCrashInfoInHttpFeedback(const std::string& moduleDir, const std::string& workDir,
                                                  const std::string& archiveName, const std::string& beginDate,
                                                  const std::string& endDate) {
  if (workDir.empty()) return false;
  const std::string staging = workDir + "feedback";
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(staging, ec))) {
    for (const auto& e : fs::directory_iterator(staging, ec))
      if (!e.is_directory(ec) || e.is_symlink(ec)) fs::remove(e.path(), ec);
  } else {
    fs::remove(staging, ec);
    ::mkdir(staging.c_str(), 0700);
  }
  std::vector<std::string> copied;
  const std::string log = moduleDir + "log";
  CopyAppointedRangeDateFileToCrashDirInHttpFeedback(log, staging, log + "/*.dmp", copied, beginDate, endDate);
  CopyAppointedRangeDateFileToCrashDirInHttpFeedback(log + "/meeting", staging, log + "/meeting/meeting*", copied,
                                                     beginDate, endDate);
  CopyAppointedRangeDateFileToCrashDirInHttpFeedback(log + "/qevsdk", staging, log + "/qevsdk/qevsdk*", copied,
                                                     beginDate, endDate);
  std::string engineDir;
  std::vector<std::string> engine;
  if (AppBaseInfo::GetInstance().FindEngineLogsInRange(engineDir, engine, beginDate, endDate)) {
    for (const auto& name : engine)
      if (CopyReplacing(engineDir + name, staging + "/" + name)) copied.push_back(staging + "/" + name);
  } else {
    qevlog::Write(qevlog::error, "ZipAppointedRangeDateCrashInfoInHttpFeedback", __LINE__,
                  "find engine log files failed");
  }
  const bool zipped = ZipWholeFolder(workDir, "feedback", archiveName);
  for (const auto& p : copied) fs::remove(p, ec);
  fs::remove(staging, ec);
  return zipped;
}

int DecodeBase64Buffer(const char* text, int length, unsigned char* out, std::size_t capacity, int* outLength) {
  if (text == nullptr || out == nullptr || outLength == nullptr || length <= 0) return -1;
  if (length % 4 != 0) return -2;
  std::size_t written = 0;
  unsigned value = 0;
  int inGroup = 0, padding = 0;
  for (int i = 0; i < length && text[i] != '\0'; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '\n' || c == '\r' || c == ' ') continue;
    else if (c == '=') { v = 0; ++padding; }
    else return -1;
    value = (value << 6) | static_cast<unsigned>(v);
    if (++inGroup < 4) continue;
    const std::size_t bytes = padding >= 2 ? 1 : padding == 1 ? 2 : 3;
    if (written + bytes > capacity) return -1;
    out[written++] = static_cast<unsigned char>(value >> 16);
    if (bytes > 1) out[written++] = static_cast<unsigned char>(value >> 8);
    if (bytes > 2) out[written++] = static_cast<unsigned char>(value);
    value = 0;
    inGroup = 0;
  }
  *outLength = static_cast<int>(written);
  return 0;
}

HttpFeedback::~HttpFeedback() {
  std::error_code ec;
  if (!workDir_.empty()) fs::remove_all(workDir_, ec);  // no link inside is followed
}

const std::string& HttpFeedback::WorkFolder() {
  if (workDir_.empty()) workDir_ = MakeUploadFolder(AppBaseInfo::GetInstance().GetModuleDir());
  return workDir_;
}

void HttpFeedback::AssembleFeedbackData(const std::string& json) {
  Json::Value root;
  if (!Parse(json, root) || !root.isObject()) return;
  token_ = Str(root, "token");
  lng_ = Str(root, "lng");
  version_ = Str(root, "version");
  zone_ = Int(root, "zone", 0);
  vendor_ = Str(root, "vendor");
  uri_ = Str(root, "uri");
  devID_ = Str(root, "devID");
  devType_ = Str(root, "devType");
  sysVersion_ = Str(root, "sysVersion");
  content_ = Str(root, "content");
  contactCode_ = Str(root, "contactCode");
  type_ = Int(root, "type", -1);

  const std::string& workDir = WorkFolder();
  const Json::Value& images = root["imgFileList"];
  if (images.isArray() && !workDir.empty()) {
    for (Json::ArrayIndex i = 0; i < images.size(); ++i) {
      if (!images[i].isString()) continue;
      const std::string element = images[i].asString();
      // The second non-empty comma piece is the payload.
      std::vector<std::string> pieces;
      std::size_t at = 0;
      while (at <= element.size()) {
        const std::size_t comma = element.find(',', at);
        const std::string piece = element.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (!piece.empty()) pieces.push_back(piece);
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
      if (pieces.size() < 2) continue;
      const std::string& payload = pieces[1];
      std::unique_ptr<unsigned char[]> buffer(new unsigned char[kImageBuffer]());
      int decoded = 0;
      const int rc = DecodeBase64Buffer(payload.c_str(), static_cast<int>(payload.size()), buffer.get(), kImageBuffer,
                                        &decoded);
      std::cout << "HttpFeedback::AssembleFeedbackData" << ":imageBinLen:" << decoded << std::endl;
      if (rc != 0) continue;
      std::string ext = "png";
      if (element.find("png") != std::string::npos) ext = "png";
      if (element.find("jpg") != std::string::npos || element.find("jpeg") != std::string::npos) ext = "jpg";
      if (element.find("gif") != std::string::npos) ext = "gif";
      const std::string path = workDir + imageBase_ + std::to_string(i) + "." + ext;
      std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(buffer.get()), decoded);
      imageFiles_.push_back(path);
    }
  }
  const std::string archive = LocalStampName("log_");
  client::BackupLog();
  ZipFeedbackLogs(archive);
  if (!workDir.empty()) logArchive_ = workDir + archive;
}

bool HttpFeedback::ZipFeedbackLogs(const std::string& archiveName) {
  const std::time_t now = std::time(nullptr), before = now - 604800;
  auto date = [](std::time_t when) {
    std::tm t{};
    localtime_r(&when, &t);
    char text[32];
    std::snprintf(text, sizeof text, "%4d-%2d-%2d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return std::string(text);
  };
  return ZipAppointedRangeDateCrashInfoInHttpFeedback(AppBaseInfo::GetInstance().GetModuleDir(), WorkFolder(),
                                                      archiveName, date(before), date(now));
}

std::string HttpFeedback::SendFeedback() {
  const Headers headers = {"time:" + std::to_string(GetTimestampMs()), "zone:" + std::to_string(zone_),
                           "vendor:" + vendor_, "clientType:windows", "version:" + version_, "lng:" + lng_,
                           "token:" + token_};
  Form form;
  form.emplace("devID", devID_);
  form.emplace("devType", devType_);
  form.emplace("sysVersion", sysVersion_);
  form.emplace("content", content_);
  form.emplace("contactCode", contactCode_);
  form.emplace("type", std::to_string(type_));
  for (const auto& f : imageFiles_) form.emplace("imgFile", f);
  form.emplace("logFile", logArchive_);
  UseStoredProxy(*this, true);
  return postRequestMultipartFormData(uri_, form, headers, 10, 300);
}

bool HttpFeedback::CheckSendState(const std::string& reply) {
  Json::Value root;
  if (Parse(reply, root) && !root.isNull()) return !root.isObject() || root.get("code", Json::Value()).isNull();
  qevlog::Write(qevlog::error, "static bool HttpFeedback::CheckSendState(const std::string&)", __LINE__,
                "parse json error");
  return false;
}

void HttpFeedback::RetrievalCrashLogInHttpFeedback(const std::string& json) {
  const char* where = "void HttpFeedback::RetrievalCrashLogInHttpFeedback(const std::string&)";
  qevlog::Write(qevlog::info, where, __LINE__, "retrieval crash log begin");
  Json::Value root;
  if (!Parse(json, root) || !root.isObject()) return;
  const std::string name = Str(root, "username"), code = Str(root, "retrievalCode"), cid = Str(root, "cid"),
                    nid = Str(root, "nid"), platform = Str(root, "platform"), uri = Str(root, "uri");
  CrashServerEntry entry;
  for (const auto& e : AppBaseInfo::GetInstance().GetCrashServers())
    if (e.status == "enable") {
      entry = e;
      break;
    }
  const std::string archive = LocalStampName("log_");
  const std::string& workDir = WorkFolder();
  ZipAppointedRangeDateCrashInfoInHttpFeedback(AppBaseInfo::GetInstance().GetModuleDir(), workDir, archive,
                                               Str(root, "beginTime"), Str(root, "endTime"));
  const std::string time = NowMs(), product = "HALVORA2.0", system = GetWindowsVersionName(),
                    version = AppBaseInfo::GetInstance().GetVersionBit();
  MD5 md5(cid + "#" + nid + "#" + time + "#" + platform + "#" + version + "#" + product + "#" + system + "#" +
          entry.appSecretKey);
  Form form;
  form.emplace("QEV-SUPPORT-RETRIEVAL", "1");
  form.emplace("QEV-SUPPORT-NAME", name);
  form.emplace("QEV-SUPPORT-RETRIEVALCODE", code);
  form.emplace("QEV-SUPPORT-TOKEN", md5.ToString());
  form.emplace("QEV-SUPPORT-CID", cid);
  form.emplace("QEV-SUPPORT-NID", nid);
  form.emplace("QEV-SUPPORT-TYPE", "LOG");
  form.emplace("QEV-SUPPORT-LEVEL", "ERROR");
  form.emplace("QEV-SUPPORT-TIME", time);
  form.emplace("QEV-SUPPORT-FILENAME", archive);
  form.emplace("QEV-SUPPORT-PLATFORM", platform);
  form.emplace("QEV-SUPPORT-VERSION", version);
  form.emplace("QEV-SUPPORT-PRODUCT", product);
  form.emplace("QEV-SUPPORT-SYSVERSION", system);
  form.emplace("upload_file_log", workDir + archive);
  HttpRequest request;
  UseStoredProxy(request, false);
  bool sent = false;
  if (!uri.empty()) sent = CheckSendState(request.postRequestMultipartFormData(uri, form, {}, 30, 30));
  for (std::size_t i = 0; !sent && i < entry.urls.size(); ++i)
    sent = CheckSendState(request.postRequestMultipartFormData(entry.urls[i] + "/log/file/upload", form, {}, 30, 30));
  if (!sent) qevlog::Write(qevlog::info, where, __LINE__, " all retrieval Failed");
  std::error_code ec;
  if (!workDir_.empty()) fs::remove_all(workDir_, ec);
  workDir_.clear();
}
