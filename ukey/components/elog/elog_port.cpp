// The logging kit's port: locks, time/process/thread texts and the rotating log file.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "ukey_log.h"
#include <windows.h>

namespace {

std::mutex g_outputLock;
std::mutex g_fileLock;
bool g_fileInited = false;
FILE* g_stream = nullptr;
int g_fd = -1;
char g_fullName[512];  // at most 511 characters
long g_maxSize = ukey::kLogMaxSize;
int g_rotations = ukey::kLogRotations;

char g_time[64];
char g_pinfo[10];
char g_tinfo[10];

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// Log files are the user's own: no one else may read them.
FILE* OpenAppend(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "a+");
  if (!f) close(fd);
  return f;
}

std::string ResolveFolder() {
  ukey::DebugOut("start get APPDATA path ...\n");
  char path[MAX_PATH] = {};
  if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, path)) && path[0] == '/') {
    ukey::DebugOut("get APPDATA path succ\n");
    return std::string(path) + "/plovk-app/logs/vlklog/";
  }
  ukey::DebugOut("get AppData/Roaming directory failed,now try to get with other fun!");
  const char* env = std::getenv("APPDATA");
  if (env && std::strlen(env) >= 1 && std::strlen(env) <= 259 && env[0] == '/') {
    ukey::DebugOut("Get APPDATA path with  EnvironmentVariable succ\n");
    return std::string(env) + "/plovk-app/logs/vlklog/";
  }
  char exe[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
  std::string full(exe, n < sizeof exe ? n : 0);
  size_t slash = full.rfind('/');
  if (slash != std::string::npos) return full.substr(0, slash) + "/log/";
  // No shared fallback folder: without a folder of the user's own the lines are dropped.
  ukey::DebugOut("get exec fullpath failed,use default log path!\n");
  return {};
}

void Rotate() {
  for (int k = g_rotations - 1; k >= 0; k--) {
    std::string base = g_fullName;
    std::string from = k == 0 ? base : base + "." + std::to_string(k - 1);
    std::string to = base + "." + std::to_string(k);
    std::rename(from.c_str(), to.c_str());
  }
}

bool Reopen() {
  FILE* f = OpenAppend(g_fullName);
  if (!f) return false;
  if (g_stream) std::fclose(g_stream);
  g_stream = f;
  g_fd = fileno(f);
  return true;
}

}  // namespace

namespace ukey {

void DebugOut(const char* text) {
  if (std::getenv("QEV_DEBUG_OUTPUT")) std::fputs(text, stderr);
}

void LogStart() {
  elog_init();
  elog_set_fmt(ELOG_LVL_ASSERT, ELOG_FMT_LVL | ELOG_FMT_TAG | ELOG_FMT_TIME | ELOG_FMT_P_INFO | ELOG_FMT_T_INFO);
  elog_set_fmt(ELOG_LVL_ERROR, ELOG_FMT_LVL | ELOG_FMT_TAG | ELOG_FMT_TIME);
  elog_set_fmt(ELOG_LVL_WARN, ELOG_FMT_LVL | ELOG_FMT_TAG | ELOG_FMT_TIME);
  elog_set_fmt(ELOG_LVL_INFO, ELOG_FMT_LVL | ELOG_FMT_TAG | ELOG_FMT_TIME);
  elog_set_fmt(ELOG_LVL_DEBUG, ELOG_FMT_LVL | ELOG_FMT_TAG | ELOG_FMT_TIME | ELOG_FMT_P_INFO | ELOG_FMT_T_INFO);
  elog_set_fmt(ELOG_LVL_VERBOSE, ELOG_FMT_LVL | ELOG_FMT_TAG | ELOG_FMT_TIME | ELOG_FMT_P_INFO | ELOG_FMT_T_INFO);
  elog_set_filter_lvl(ELOG_LVL_DEBUG);
  elog_start();
}

void LogStop() { elog_deinit(); }

std::string LogFilePath() {
  std::lock_guard<std::mutex> lock(g_fileLock);
  return g_fd >= 0 ? std::string(g_fullName) : std::string();
}

}  // namespace ukey

bool elog_createDir(const char* path) {
  std::string p(path);
  if (p.size() >= 256) return false;
  for (size_t i = 1; i < p.size(); i++) {
    if (p[i] != '/') continue;
    std::string prefix = p.substr(0, i);
    if (!Exists(prefix) && mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

void log_file_config(const char* name, long maxSize, int rotations) {
  ukey::DebugOut("log file config start ...\n");
  std::lock_guard<std::mutex> lock(g_fileLock);
  if (g_stream) {
    std::fclose(g_stream);
    g_stream = nullptr;
    g_fd = -1;
  }
  g_maxSize = maxSize;
  g_rotations = rotations;
  std::string folder = ResolveFolder();
  if (folder.empty()) {
    g_fullName[0] = 0;
    return;
  }
  std::snprintf(g_fullName, sizeof g_fullName, "%s%s", folder.c_str(), name);
  ukey::DebugOut(g_fullName);
  if (!Exists(folder)) {
    ukey::DebugOut("store log file path not exist ,now start create it\n");
    elog_createDir(folder.c_str());
    if (!Exists(folder)) {
      ukey::DebugOut("Auto create store log file path failed!\n");
      ukey::DebugOut(folder.c_str());
      return;
    }
    ukey::DebugOut("store log file path create success");
  } else {
    ukey::DebugOut("plovk ukeylog file path already exist,no need to create\n");
  }
  g_stream = OpenAppend(g_fullName);
  if (g_stream) {
    ukey::DebugOut("plovk ukey log_file_config: fopen success\n");
    g_fd = fileno(g_stream);
  } else {
    ukey::DebugOut("plovk log_file_config: fopen err\n");
    ukey::DebugOut(g_fullName);
    g_fd = -1;
  }
}

void log_file_init() {
  if (g_fileInited) return;
  log_file_config(ukey::kLogFileName, ukey::kLogMaxSize, ukey::kLogRotations);
  ukey::DebugOut("log file init succ!\n");
  g_fileInited = true;
}

void log_file_deinit() {
  std::lock_guard<std::mutex> lock(g_fileLock);
  if (g_stream) std::fclose(g_stream);
  g_stream = nullptr;
  g_fd = -1;
  g_fileInited = false;
  ukey::DebugOut("[log_file_deinit] relsease elog file lock end!\n");
}

void log_file_write(const char* log, size_t size) {
  std::lock_guard<std::mutex> lock(g_fileLock);
  if (g_fd < 0 || !g_stream) return;
  struct stat st {};
  if (fstat(g_fd, &st) == 0 && st.st_size > g_maxSize) {
    struct stat named {};
    if (stat(g_fullName, &named) == 0 && named.st_size > g_maxSize) Rotate();
    if (!Reopen()) return;
  }
  std::fwrite(log, 1, size, g_stream);
  std::fflush(g_stream);
}

ElogErrCode elog_port_init() {
  log_file_init();
  return ELOG_NO_ERR;
}

void elog_port_deinit() { log_file_deinit(); }

void elog_port_output(const char* log, size_t size) { log_file_write(log, size); }
void elog_port_output_lock() { g_outputLock.lock(); }
void elog_port_output_unlock() { g_outputLock.unlock(); }

const char* elog_port_get_time() {
  auto now = std::chrono::system_clock::now();
  time_t t = std::chrono::system_clock::to_time_t(now);
  int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  struct tm tm {};
  localtime_r(&t, &tm);
  std::snprintf(g_time, sizeof g_time, "%4d-%02d-%02d %02d:%02d:%02d:%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return g_time;
}

const char* elog_port_get_p_info() {
  std::snprintf(g_pinfo, sizeof g_pinfo, "pid:%04d", static_cast<int>(getpid()));
  return g_pinfo;
}

const char* elog_port_get_t_info() {
  std::snprintf(g_tinfo, sizeof g_tinfo, " tid:%04ld", static_cast<long>(syscall(SYS_gettid)));
  return g_tinfo;
}
