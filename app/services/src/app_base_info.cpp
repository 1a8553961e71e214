#include "app/app_base_info.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include <json/json.h>
#include <windows.h>

#include "helpers/log.h"
#include "helpers/text.h"

namespace {

constexpr char kProtocolPrefix[] = "halvora2.0://";
std::atomic<bool> g_lastWriteAsCreation{false};

std::string LocalAppData() {
  char path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, path))) return {};
  return path;
}

struct Found {
  std::string name;
  int64_t created;
};

// Every entry of the pattern's folder whose name matches its mask, in byte order of the names.
std::vector<Found> Matching(const std::string& pattern) {
  std::size_t cut = pattern.find_last_of("/\\");
  std::string folder = cut == std::string::npos ? "." : pattern.substr(0, cut);
  if (folder.empty()) folder = "/";
  std::string mask = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  std::vector<Found> out;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return out;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (::fnmatch(mask.c_str(), n.c_str(), 0) == 0) names.push_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  for (auto& n : names) out.push_back({n, AppBaseInfo::CreationTime(folder + "/" + n)});
  return out;
}

bool ReadJson(const std::string& path, Json::Value& root) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  Json::CharReaderBuilder builder;
  builder["collectComments"] = true;
  std::string errors;
  try {
    return Json::parseFromStream(builder, in, &root, &errors);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

AppBaseInfo& AppBaseInfo::GetInstance() {
  static AppBaseInfo* instance = new AppBaseInfo();  // lives until the process ends
  return *instance;
}

void AppBaseInfo::ParseProtocolArgument() {
  LPCWSTR line = GetCommandLineW();
  ParseProtocolArgument(line ? std::wstring(line) : std::wstring());
}

void AppBaseInfo::ParseProtocolArgument(const std::wstring& commandLine) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(commandLine.c_str(), &argc);
  std::wstring arg1 = argv && argc >= 2 ? std::wstring(argv[1]) : std::wstring();
  if (argv) LocalFree(reinterpret_cast<HLOCAL>(argv));
  std::lock_guard<std::mutex> lock(mu_);
  if (argc < 2) {
    protocolLink_.clear();
    return;
  }
  std::string text = UnicodeToLocaleString(arg1);
  std::size_t at = text.find(kProtocolPrefix);
  if (at == std::string::npos) return;
  std::string link = text.substr(at + sizeof kProtocolPrefix - 1);
  if (!link.empty() && link.back() == '/') link.pop_back();
  protocolLink_ = link;
}

std::string AppBaseInfo::GetProtocolArgument() const {
  std::lock_guard<std::mutex> lock(mu_);
  return protocolLink_;
}

void AppBaseInfo::SetAppLanguage(const std::string& language) {
  std::lock_guard<std::mutex> lock(mu_);
  language_ = language;
}
std::string AppBaseInfo::GetAppLanguage() const {
  std::lock_guard<std::mutex> lock(mu_);
  return language_;
}
void AppBaseInfo::SetCrashServers(const std::vector<CrashServerEntry>& servers) {
  std::vector<CrashServerEntry> copy = servers;
  std::lock_guard<std::mutex> lock(mu_);
  crashServers_.swap(copy);
}
std::vector<CrashServerEntry> AppBaseInfo::GetCrashServers() const {
  std::lock_guard<std::mutex> lock(mu_);
  return crashServers_;
}
void AppBaseInfo::SetLoginState(bool login) {
  std::lock_guard<std::mutex> lock(mu_);
  login_ = login;
  if (!login) nid_.clear();
}
bool AppBaseInfo::IsLogin() const {
  std::lock_guard<std::mutex> lock(mu_);
  return login_;
}
void AppBaseInfo::SetNid(const std::string& nid) {
  std::lock_guard<std::mutex> lock(mu_);
  nid_ = nid;
}
std::string AppBaseInfo::GetNid() const {
  std::lock_guard<std::mutex> lock(mu_);
  return nid_;
}
void AppBaseInfo::SetBaseUrl(const std::string& url) {
  std::lock_guard<std::mutex> lock(mu_);
  baseUrl_ = url;
}
std::string AppBaseInfo::GetBaseUrl() const {
  std::lock_guard<std::mutex> lock(mu_);
  return baseUrl_;
}

std::string AppBaseInfo::GetModuleDir() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!moduleDir_.empty()) return moduleDir_;
  }
  std::string dir = GetModuleDirectory(false);
  std::size_t cut = dir.find_last_of("/\\");
  if (cut == std::string::npos || cut == 0) return {};
  dir.resize(cut + 1);
  std::lock_guard<std::mutex> lock(mu_);
  if (moduleDir_.empty()) moduleDir_ = dir;
  return moduleDir_;
}

std::wstring AppBaseInfo::GetModuleDirW() { return Utf8ToUnicode(GetModuleDir()); }

std::wstring AppBaseInfo::JoinModulePathW(const std::wstring& relative) { return GetModuleDirW() + relative; }

std::wstring AppBaseInfo::GetLogDir() { return GetModuleDirW() + L"log"; }

std::string AppBaseInfo::GetVersionJson() {
  Json::Value root;
  if (!ReadJson(GetModuleDir() + "config/version.json", root)) return {};
  return root.toStyledString();
}

std::string AppBaseInfo::GetVersionBit() {
  Json::Value root;
  if (!ReadJson(GetModuleDir() + "config/version.json", root)) return {};
  try {
    return root["version"].asString() + ":" + root["bit"].asString();
  } catch (const std::exception&) {  // not an object, or members that are no scalars
    return {};
  }
}

int64_t AppBaseInfo::ParseDateTime(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = 0;
  return static_cast<int64_t>(std::mktime(&tm));
}

int64_t AppBaseInfo::CreationTime(const std::string& path) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) return 0;
  if (!g_lastWriteAsCreation && (sx.stx_mask & STATX_BTIME)) return sx.stx_btime.tv_sec;
  return sx.stx_mtime.tv_sec;
}

void AppBaseInfo::UseLastWriteAsCreationTime(bool on) { g_lastWriteAsCreation = on; }

bool AppBaseInfo::FindAppointedRangeDateFile(std::vector<std::string>& names, const std::string& pattern,
                                             const std::string& beginDate, const std::string& endDate) {
  std::vector<Found> found = Matching(pattern);
  if (found.empty()) {
    LOGE << "not found file: " << pattern << "," << errno;
    return false;
  }
  const int64_t begin = ParseDateTime(beginDate + " 00:00:00");
  const int64_t end = ParseDateTime(endDate + " 23:59:59");
  for (const Found& f : found)
    if (f.created >= begin && f.created <= end) names.push_back(f.name);
  return true;
}

bool AppBaseInfo::FindLastestFile(std::string& name, const std::string& pattern) {
  std::vector<Found> found = Matching(pattern);
  if (found.empty()) {
    LOGE << "not found file: " << pattern << "," << errno;
    return false;
  }
  const Found* best = &found[0];
  for (const Found& f : found)
    if (f.created > best->created) best = &f;
  name = best->name;
  return true;
}

std::string AppBaseInfo::GetLatestEngineLogPath(std::string& name) {
  const std::string folder = LocalAppData() + "/Temp/orvo_logs/";
  std::string found;
  if (!FindLastestFile(found, folder + "OrvoMeet*")) return {};
  name = found;
  return folder + found;
}

bool AppBaseInfo::FindEngineLogsInRange(std::string& folder, std::vector<std::string>& names,
                                        const std::string& beginDate, const std::string& endDate) {
  folder = LocalAppData() + "/Temp/orvo_logs/";
  return FindAppointedRangeDateFile(names, folder + "OrvoMeet*", beginDate, endDate);
}
