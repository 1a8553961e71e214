#include <pthread.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "transc/orvo_transcoding.h"
#include "transc/transcoder_log.h"

namespace {
std::mutex g_hookLock;
std::function<void(const std::string&)> g_openFolderHook;
}  // namespace

bool isDirectory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

bool isFile(const std::string& path) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  return std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  // The file system decides: the same name under another case, a link or a second hard link all
  // name the same file, and a name that does not exist names no file.
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

void splitPath(const std::string& path, std::string& folder, std::string& stem) {
  std::size_t sep = path.rfind('/');
  if (sep == std::string::npos) sep = path.rfind('\\');
  std::string name;
  if (sep == std::string::npos) {
    folder = ".";
    name = path;
  } else {
    folder = path.substr(0, sep);
    name = path.substr(sep + 1);
  }
  const std::size_t dot = name.rfind('.');
  stem = dot == std::string::npos ? name : name.substr(0, dot);
}

void setOpenFolderHook(std::function<void(const std::string&)> hook) {
  std::lock_guard<std::mutex> lock(g_hookLock);
  g_openFolderHook = std::move(hook);
}

void openFolder(const std::string& path) {
  if (!isDirectory(path)) return;
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard<std::mutex> lock(g_hookLock);
    hook = g_openFolderHook;
  }
  if (hook) {
    hook(path);
  } else {
    TRANSC_LOG(transc::kLogInfo, "openFolder, path=" << path);
  }
}

void setCurrentThreadName(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

