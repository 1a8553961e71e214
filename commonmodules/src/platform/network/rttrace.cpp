#include "rttrace.h"

#include <windows.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "rtlog.h"

namespace {
char g_szConfigPath[512] = "NULL";
char g_szHomePath[512] = "ORVO_HOME";
char g_szModuleDir[512] = "";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string ConfigFilePath() {
  if (strcmp(g_szConfigPath, "NULL") != 0) return g_szConfigPath;
  std::string dir = GetModuleDir();
  if (dir.empty()) return "./config.ini";
  if (dir.back() != '/' && dir.back() != '\\') dir += '/';
  return dir + "config.ini";
}

// Looks the key up in the first section of that name; true with the value when present.
bool LookUp(const char* aPath, const char* aSection, const char* aKey, std::string& aValue) {
  FILE* f = fopen(aPath, "r");
  if (!f) return false;
  char line[2048];
  bool inSection = false;
  bool found = false;
  while (fgets(line, sizeof(line), f)) {
    if (IsCommentLine(line)) continue;
    char* open = strchr(line, '[');
    char* close = open ? strchr(open, ']') : nullptr;
    if (open && close) {
      if (inSection) break;  // the next section ends the search
      *close = '\0';
      if (strcasecmp(TrimBlanks(open + 1), aSection) == 0) inSection = true;
      continue;
    }
    if (!inSection) continue;
    char* eq = strchr(line, '=');
    if (!eq) continue;
    *eq = '\0';
    if (strcasecmp(TrimBlanks(line), aKey) != 0) continue;
    char* value = TrimBlanks(eq + 1);
    size_t len = strlen(value);
    if (len >= 2 && (value[0] == '"' || value[0] == '\'') && value[len - 1] == value[0]) {
      value[len - 1] = '\0';
      value = TrimBlanks(value + 1);
    }
    aValue = value;
    found = true;
    break;
  }
  fclose(f);
  if (found && !aValue.empty() && aValue.back() == ';') aValue.pop_back();
  return found;
}
}  // namespace

void SetConfigFilePath(const char* aPath) {
  g_szConfigPath[0] = '\0';
  if (!aPath) return;
  snprintf(g_szConfigPath, sizeof(g_szConfigPath), "%s", aPath);
}

bool GetConfigString(const char* aSection, const char* aKey, char* aOut, uint32_t aSize) {
  if (!aOut || aSize == 0) return false;
  aOut[0] = '\0';
  std::string value;
  if (!aSection || !aKey || !LookUp(ConfigFilePath().c_str(), aSection, aKey, value)) return false;
  snprintf(aOut, aSize, "%s", value.c_str());
  return aOut[0] != '\0';
}

int GetConfigInt(const char* aSection, const char* aKey) {
  char buf[256];
  int v = 0;
  if (GetConfigString(aSection, aKey, buf, sizeof(buf))) sscanf(buf, "%d", &v);
  return v;
}

int GetConfigIntValue(const char* aSection, const char* aKey) { return GetConfigInt(aSection, aKey); }

unsigned int GetConfigUInt(const char* aSection, const char* aKey) {
  char buf[256];
  unsigned int v = 0;
  if (GetConfigString(aSection, aKey, buf, sizeof(buf))) sscanf(buf, "%u", &v);
  return v;
}

bool GetConfigBool(const char* aSection, const char* aKey, bool aDefault) {
  char buf[256];
  if (!GetConfigString(aSection, aKey, buf, sizeof(buf))) return aDefault;
  return strcasecmp(buf, "true") == 0;
}

int GetConfigIntFromFile(const char* aSection, const char* aKey, int aDefault, const char* aPath) {
  std::string value;
  if (!aPath || !aSection || !aKey || !LookUp(aPath, aSection, aKey, value)) return aDefault;
  int v = aDefault;
  sscanf(value.c_str(), "%d", &v);
  return v;
}

const char* GetModulePath() {
  static char s_path[1024] = "";
  static std::once_flag s_once;
  std::call_once(s_once, [] {
    DWORD n = ::GetModuleFileNameA(nullptr, s_path, sizeof(s_path));
    if (n == 0 || n >= sizeof(s_path)) s_path[0] = '\0';
  });
  return s_path;
}

const char* GetModuleDir() {
  const char* path = GetModulePath();
  const char* slash = strrchr(path, '/');
  const char* back = strrchr(path, '\\');
  if (back > slash) slash = back;
  size_t len = slash ? static_cast<size_t>(slash - path) : 0;
  if (len >= sizeof(g_szModuleDir)) len = sizeof(g_szModuleDir) - 1;
  memcpy(g_szModuleDir, path, len);
  g_szModuleDir[len] = '\0';
  return g_szModuleDir;
}

const char* GetProgramFileName() {
  const char* path = GetModulePath();
  if (!*path) return "rt_log";
  const char* slash = strrchr(path, '/');
  const char* back = strrchr(path, '\\');
  if (back > slash) slash = back;
  return slash ? slash + 1 : path;
}

const char* GetProcessName() {
  const char* path = GetModulePath();
  if (!*path) return "defproc";
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

const char* GetAppDataDir() {
  static char s_dir[MAX_PATH] = "";
  static std::once_flag s_once;
  std::call_once(s_once, [] {
    if (FAILED(::SHGetFolderPathA(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, s_dir)))
      snprintf(s_dir, sizeof(s_dir), "C:");
  });
  return s_dir;
}

void SetHomePath(const char* aPath) {
  if (!aPath || strlen(aPath) > 510) return;
  snprintf(g_szHomePath, sizeof(g_szHomePath), "%s", aPath);
}

void SetHomePathAny(const char* aPath) {
  if (!aPath) return;
  snprintf(g_szHomePath, sizeof(g_szHomePath), "%s", aPath);
}

const char* GetHomePath() { return g_szHomePath; }

RtResult CreateDirectoryEx(const char* aDir) {
  RT_INFO_TRACE("CreateDirectoryEx pDir = " << aDir);
  RT_ASSERTE_RETURN(NULL != aDir, RT_ERROR_NULL_POINTER);
  std::string path = aDir;
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/' && path[i] != '\\') continue;
    std::string part = path.substr(0, i);
    struct stat st;
    if (stat(part.c_str(), &st) != 0 && mkdir(part.c_str(), 0755) != 0) return RT_ERROR_FAILURE;
  }
  if (mkdir(path.c_str(), 0755) != 0) {
    RT_INFO_TRACE("CreateDirectoryEx ERROR INFO: " << strerror(errno));
    return static_cast<RtResult>(-1);
  }
  return RT_OK;
}

void RemoveDirectoryFiles(const char* aDir) {
  if (!aDir || !*aDir) return;
  DIR* d = opendir(aDir);
  if (d) {
    while (struct dirent* e = readdir(d)) {
      if (strchr(e->d_name, '.') && strlen(e->d_name) > 2)
        unlink((std::string(aDir) + "/" + e->d_name).c_str());
    }
    closedir(d);
  }
  rmdir(aDir);
}

std::string ReadFileHead(const char* aPath) {
  char buf[513] = {};
  FILE* f = aPath ? fopen(aPath, "rb") : nullptr;
  if (!f) return std::string();
  size_t n = fread(buf, 1, 512, f);
  fclose(f);
  buf[n] = '\0';
  return std::string(buf);
}

RtResult WriteTextFile(const char* aPath, const std::string& aText) {
  FILE* f = aPath ? fopen(aPath, "wb") : nullptr;
  if (!f) return RT_ERROR_FAILURE;
  fwrite(aText.data(), 1, aText.size(), f);
  fclose(f);
  return RT_OK;
}

char* TrimBlanks(char* aText) {
  RT_ASSERTE_RETURN(aText && "str", aText);
  while (IsBlank(*aText)) ++aText;
  size_t len = strlen(aText);
  while (len > 0 && IsBlank(aText[len - 1])) aText[--len] = '\0';
  return aText;
}

bool IsCommentLine(const char* aLine) {
  if (!aLine) return false;
  while (IsBlank(*aLine)) ++aLine;
  return *aLine == '#';
}
