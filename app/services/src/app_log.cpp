#include "app/app_log.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include <windows.h>

#include "app/client_app_config.h"
#include "helpers/log.h"
#include "helpers/text.h"

namespace client {
namespace {

constexpr std::size_t kLogBytes = 6000000;
constexpr std::size_t kRolledFiles = 2;  // with the current file, three

// Start of the local day six days ago: a file changed before it was last changed on or before the
// date seven days ago.
std::time_t AgeLimit() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  tm.tm_mday -= 6;
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

int DeleteMatching(const std::string& folder, const char* mask, bool aged, std::time_t limit) {
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) return 0;
  DIR* d = ::fdopendir(dirFd);
  if (!d) {
    ::close(dirFd);
    return 0;
  }
  int deleted = 0;
  while (dirent* e = ::readdir(d)) {
    if (::fnmatch(mask, e->d_name, 0) != 0) continue;
    struct stat st {};
    if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (aged && st.st_mtim.tv_sec >= limit) continue;
    if (::unlinkat(dirFd, e->d_name, 0) == 0) ++deleted;
  }
  ::closedir(d);
  return deleted;
}

std::string LocalAppData() {
  char path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, path))) return {};
  return path;
}

}  // namespace

void InitLogging() { InitLogging(ClientAppConfig::GetInstance()); }

void InitLogging(ClientAppConfig& config) {
  std::string path = GetLogFilePath("meeting");
  int level = config.GetInt("logLevel");
  if (level <= 0) {  // nothing is written, and no file is made
    qevlog::SetMaxSeverity(qevlog::none);
    return;
  }
  if (level > qevlog::verbose) level = qevlog::verbose;
  qevlog::InitFile(path, static_cast<qevlog::Severity>(level), kLogBytes, kRolledFiles, true, true);
}

int BackupLog() { return qevlog::FlushAndBackup(); }

int DeleteExpiredLogFiles() {
  const std::time_t limit = AgeLimit();
  const std::string log = GetModuleDirectory(false) + "log";
  const std::string local = LocalAppData();
  int deleted = 0;
  if (!local.empty()) deleted += DeleteMatching(local + "/Temp/orvo_logs", "OrvoMeet*.log", true, limit);
  deleted += DeleteMatching(log + "/meeting", "*.log", true, limit);
  deleted += DeleteMatching(log + "/qevsdk", "*.log", true, limit);
  deleted += DeleteMatching(log, "*.dmp", true, limit);
  deleted += DeleteMatching(log, "OrvoMeet*", false, limit);
  return deleted;
}

}  // namespace client
