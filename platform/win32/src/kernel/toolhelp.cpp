// Process snapshots over /proc and thread creation times.
#include "win32/toolhelp.h"

#include "objects.h"
#include "win32/process.h"
#include "win32/system_test.h"
#include "win32/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace qev::win32::detail {
namespace {

std::atomic<bool> g_ownChildrenOnly{false};

struct ProcessRow {
  DWORD pid;
  DWORD parent;
  DWORD threads;
  std::wstring name;
};

class Snapshot : public KObject {
 public:
  Snapshot() : KObject(Kind::Snapshot) {}
  std::vector<ProcessRow> rows;
  std::size_t next = 0;
};

class ThreadRef : public KObject {
 public:
  ThreadRef(int pid, int tid) : KObject(Kind::ThreadRef), pid(pid), tid(tid) {}
  int pid;
  int tid;
};

// The whole file ("" when it can't be read). Files of /proc give no size ahead; a snapshot reads
// a few of every process, so this stays one open and a read or two.
std::string readFile(const std::string& path) {
  std::string out;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return out;
}

std::string baseName(std::string p) {
  const std::size_t slash = p.rfind('/');
  if (slash != std::string::npos) p.erase(0, slash + 1);
  return p;
}

// The fields of /proc/.../stat after the command (which may hold blanks and parentheses).
std::vector<std::string> statFields(const std::string& stat) {
  std::vector<std::string> out;
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return out;
  std::size_t at = close + 1;
  while (at < stat.size()) {
    while (at < stat.size() && std::isspace(static_cast<unsigned char>(stat[at]))) ++at;
    const std::size_t start = at;
    while (at < stat.size() && !std::isspace(static_cast<unsigned char>(stat[at]))) ++at;
    if (at > start) out.emplace_back(stat, start, at - start);
  }
  return out;  // out[0] is field 3 (state)
}

// False when the process is gone, or (ownChildrenOnly) neither this process nor a child of it.
bool readProcess(DWORD pid, ProcessRow& row, bool ownChildrenOnly) {
  const std::string dir = "/proc/" + std::to_string(pid);
  const std::string stat = readFile(dir + "/stat");
  const auto fields = statFields(stat);
  if (fields.size() < 18) return false;
  row.pid = pid;
  row.parent = static_cast<DWORD>(std::strtoul(fields[1].c_str(), nullptr, 10));
  if (ownChildrenOnly && row.pid != GetCurrentProcessId() && row.parent != GetCurrentProcessId()) return false;
  row.threads = static_cast<DWORD>(std::strtoul(fields[17].c_str(), nullptr, 10));
  // The executable's file name; a process whose image can't be read (another user's, a kernel
  // thread) is named from its command line, else from its command.
  char exe[4096];
  const ssize_t n = readlink((dir + "/exe").c_str(), exe, sizeof exe - 1);
  std::string name;
  if (n > 0) {
    name = baseName(std::string(exe, static_cast<std::size_t>(n)));
    const std::string deleted = " (deleted)";
    if (name.size() > deleted.size() && name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
      name.resize(name.size() - deleted.size());
  } else {
    const std::string cmd = readFile(dir + "/cmdline");
    name = baseName(cmd.substr(0, cmd.find('\0')));
    if (name.empty()) {
      const std::size_t open = stat.find('('), close = stat.rfind(')');
      if (open != std::string::npos && close > open) name = stat.substr(open + 1, close - open - 1);
    }
  }
  row.name = qev::text::toWide(name);
  return true;
}

void fill(PROCESSENTRY32W* e, const ProcessRow& r) {
  e->cntUsage = 0;
  e->th32ProcessID = r.pid;
  e->th32DefaultHeapID = 0;
  e->th32ModuleID = 0;
  e->cntThreads = r.threads;
  e->th32ParentProcessID = r.parent;
  e->pcPriClassBase = 8;
  e->dwFlags = 0;
  const std::size_t n = std::min<std::size_t>(r.name.size(), MAX_PATH - 1);
  std::wmemcpy(e->szExeFile, r.name.data(), n);
  e->szExeFile[n] = 0;
}

BOOL step(HANDLE h, LPPROCESSENTRY32W e, bool first) {
  auto obj = std::static_pointer_cast<Snapshot>(lookup(h, Kind::Snapshot));
  if (!obj) return FALSE;
  if (e == nullptr || e->dwSize < sizeof(PROCESSENTRY32W)) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  if (first) obj->next = 0;
  if (obj->next >= obj->rows.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  fill(e, obj->rows[obj->next++]);
  return TRUE;
}

// Seconds since the epoch when the machine booted.
long long bootTime() {
  std::istringstream in(readFile("/proc/stat"));
  std::string key;
  while (in >> key) {
    if (key == "btime") {
      long long t = 0;
      in >> t;
      return t;
    }
  }
  return 0;
}

}  // namespace
}  // namespace qev::win32::detail

using namespace qev::win32::detail;

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
  if (!(flags & TH32CS_SNAPPROCESS)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  auto snap = std::make_shared<Snapshot>();
  snap->rows.push_back(ProcessRow{qev::win32::kSystemProcessId, 0, 1, L"System"});
  DIR* d = opendir("/proc");
  if (d == nullptr) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<DWORD> pids;
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    const unsigned long pid = std::strtoul(e->d_name, &end, 10);
    if (end != e->d_name && *end == 0) pids.push_back(static_cast<DWORD>(pid));
  }
  closedir(d);
  std::sort(pids.begin(), pids.end());
  const bool ownChildrenOnly = g_ownChildrenOnly.load();
  for (DWORD pid : pids) {
    ProcessRow row;
    if (!readProcess(pid, row, ownChildrenOnly)) continue;  // gone meanwhile (or not listed): left out
    snap->rows.push_back(std::move(row));
  }
  return addHandle(snap);
}

BOOL Process32FirstW(HANDLE h, LPPROCESSENTRY32W e) { return step(h, e, true); }
BOOL Process32NextW(HANDLE h, LPPROCESSENTRY32W e) { return step(h, e, false); }

HANDLE OpenThread(DWORD, BOOL, DWORD tid) {
  // The thread's process: its thread-group id.
  const std::string status = readFile("/proc/" + std::to_string(tid) + "/status");
  const std::size_t at = status.find("\nTgid:");
  if (tid == 0 || at == std::string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const int pid = static_cast<int>(std::strtol(status.c_str() + at + 6, nullptr, 10));
  return addHandle(std::make_shared<ThreadRef>(pid, static_cast<int>(tid)));
}

BOOL GetThreadTimes(HANDLE h, LPFILETIME creation, LPFILETIME exitTime, LPFILETIME kernel, LPFILETIME user) {
  auto obj = std::static_pointer_cast<ThreadRef>(lookup(h, Kind::ThreadRef));
  if (!obj) return FALSE;
  if (creation == nullptr || exitTime == nullptr || kernel == nullptr || user == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto fields =
      statFields(readFile("/proc/" + std::to_string(obj->pid) + "/task/" + std::to_string(obj->tid) + "/stat"));
  if (fields.size() < 20) {
    SetLastError(ERROR_INVALID_HANDLE);  // the thread is gone
    return FALSE;
  }
  // Field 22: start time in clock ticks after boot.
  const unsigned long long ticks = std::strtoull(fields[19].c_str(), nullptr, 10);
  const long long hz = sysconf(_SC_CLK_TCK);
  const unsigned long long epoch1601 = 116444736000000000ULL;  // 1970 in 100 ns since 1601
  const unsigned long long t =
      epoch1601 + static_cast<unsigned long long>(bootTime()) * 10000000ULL + ticks * (10000000ULL / static_cast<unsigned long long>(hz));
  creation->dwLowDateTime = static_cast<DWORD>(t);
  creation->dwHighDateTime = static_cast<DWORD>(t >> 32);
  *exitTime = FILETIME{0, 0};
  *kernel = FILETIME{0, 0};
  *user = FILETIME{0, 0};
  return TRUE;
}

namespace qev::win32::os {
void limitProcessListToOwnChildren(bool on) { qev::win32::detail::g_ownChildrenOnly.store(on); }
}  // namespace qev::win32::os
