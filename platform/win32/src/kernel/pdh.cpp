// "GPU Engine" counters over the DRM engine times of /proc/<pid>/fdinfo, or a test's table.
#include "win32/pdh.h"

#include "win32/clock.h"
#include "win32/system_test.h"
#include "win32/text.h"

#include <dirent.h>

#include <cstring>
#include <cwchar>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Counter {
  std::wstring instance;
  int samples = 0;
  unsigned long long lastBusyNs = 0, lastWallNs = 0;
  double value = 0;
  bool haveValue = false;
};

struct Query {
  std::vector<std::shared_ptr<Counter>> counters;
};

struct PdhState {
  std::mutex mu;
  bool testMode = false;
  std::vector<qev::win32::os::GpuEngineCounter> testCounters;
  qev::win32::os::PdhStep failStep = qev::win32::os::PdhStep::NoFailure;
  int failAfter = 0;
  std::map<std::uintptr_t, Query> queries;
  std::map<std::uintptr_t, std::shared_ptr<Counter>> counters;
  std::uintptr_t next = 0x90010;
};

PdhState& st() {
  static auto* s = new PdhState;
  return *s;
}

// Fails the step once its allowance of successful calls is used up (mu held).
bool failsLocked(qev::win32::os::PdhStep step) {
  PdhState& s = st();
  if (s.failStep != step) return false;
  if (s.failAfter > 0) {
    --s.failAfter;
    return false;
  }
  return true;
}

// Busy nanoseconds per engine of one process, from its DRM file descriptors.
std::map<std::string, unsigned long long> engineTimes(const std::string& pid) {
  std::map<std::string, unsigned long long> out;
  const std::string dir = "/proc/" + pid + "/fdinfo";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  std::map<std::string, bool> seenClients;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + e->d_name);
    std::string line, client;
    std::map<std::string, unsigned long long> times;
    while (std::getline(in, line)) {
      if (line.rfind("drm-client-id:", 0) == 0) client = line.substr(14);
      if (line.rfind("drm-engine-", 0) == 0 && line.find("drm-engine-capacity") == std::string::npos) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        times[line.substr(11, colon - 11)] = std::strtoull(line.c_str() + colon + 1, nullptr, 10);
      }
    }
    // A client shared by several descriptors counts once.
    if (times.empty() || seenClients[client]) continue;
    seenClients[client] = true;
    for (auto& [engine, ns] : times) out[engine] += ns;
  }
  closedir(d);
  return out;
}

std::wstring instanceName(const std::string& pid, int index, const std::string& engine) {
  return qev::text::toWide("pid_" + pid + "_luid_0x00000000_0x00000000_phys_0_eng_" + std::to_string(index) +
                           "_engtype_" + engine);
}

std::vector<std::wstring> realInstances() {
  std::vector<std::wstring> out;
  DIR* d = opendir("/proc");
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    int index = 0;
    for (auto& [engine, ns] : engineTimes(e->d_name)) out.push_back(instanceName(e->d_name, index++, engine));
  }
  closedir(d);
  return out;
}

// The busy time of a real instance now.
bool realBusy(const std::wstring& instance, unsigned long long& busyNs) {
  const std::string name = qev::text::toUtf8(instance);
  if (name.rfind("pid_", 0) != 0) return false;
  const std::string pid = name.substr(4, name.find('_', 4) - 4);
  const std::size_t t = name.find("_engtype_");
  if (t == std::string::npos) return false;
  const auto times = engineTimes(pid);
  auto it = times.find(name.substr(t + 9));
  if (it == times.end()) return false;
  busyNs = it->second;
  return true;
}

std::vector<std::wstring> instancesLocked() {
  PdhState& s = st();
  if (!s.testMode) return realInstances();
  std::vector<std::wstring> out;
  for (auto& c : s.testCounters) out.push_back(c.instance);
  return out;
}

std::wstring multiSz(const std::vector<std::wstring>& names) {
  std::wstring out;
  for (auto& n : names) {
    out += n;
    out.push_back(L'\0');
  }
  out.push_back(L'\0');
  return out;
}

}  // namespace

PDH_STATUS PdhEnumObjectItemsW(LPCWSTR, LPCWSTR, LPCWSTR object, LPWSTR counterList, LPDWORD counterLen,
                               LPWSTR instanceList, LPDWORD instanceLen, DWORD, DWORD) {
  if (object == nullptr || counterLen == nullptr || instanceLen == nullptr) return PDH_INVALID_ARGUMENT;
  std::lock_guard lock(st().mu);
  const bool sizeQuery = counterList == nullptr || instanceList == nullptr;
  if (failsLocked(sizeQuery ? qev::win32::os::PdhStep::EnumSize : qev::win32::os::PdhStep::Enum))
    return PDH_CSTATUS_NO_OBJECT;
  if (std::wcscmp(object, L"GPU Engine") != 0) return PDH_CSTATUS_NO_OBJECT;
  const std::wstring counters = multiSz({L"Running Time", L"Utilization Percentage"});
  const std::wstring instances = multiSz(instancesLocked());
  if (sizeQuery || *counterLen < counters.size() || *instanceLen < instances.size()) {
    *counterLen = static_cast<DWORD>(counters.size());
    *instanceLen = static_cast<DWORD>(instances.size());
    return PDH_MORE_DATA;
  }
  std::wmemcpy(counterList, counters.data(), counters.size());
  std::wmemcpy(instanceList, instances.data(), instances.size());
  *counterLen = static_cast<DWORD>(counters.size());
  *instanceLen = static_cast<DWORD>(instances.size());
  return PDH_CSTATUS_VALID_DATA;
}

PDH_STATUS PdhOpenQueryW(LPCWSTR, DWORD_PTR, PDH_HQUERY* query) {
  if (query == nullptr) return PDH_INVALID_ARGUMENT;
  std::lock_guard lock(st().mu);
  if (failsLocked(qev::win32::os::PdhStep::OpenQuery)) return PDH_INVALID_HANDLE;
  const std::uintptr_t h = st().next;
  st().next += 4;
  st().queries[h] = Query{};
  *query = reinterpret_cast<PDH_HQUERY>(h);
  return PDH_CSTATUS_VALID_DATA;
}

PDH_STATUS PdhAddCounterW(PDH_HQUERY query, LPCWSTR path, DWORD_PTR, PDH_HCOUNTER* counter) {
  if (path == nullptr || counter == nullptr) return PDH_INVALID_ARGUMENT;
  std::lock_guard lock(st().mu);
  auto q = st().queries.find(reinterpret_cast<std::uintptr_t>(query));
  if (q == st().queries.end()) return PDH_INVALID_HANDLE;
  if (failsLocked(qev::win32::os::PdhStep::AddCounter)) return PDH_CSTATUS_BAD_COUNTERNAME;
  const std::wstring p = path;
  const std::wstring head = L"\\GPU Engine(", tail = L")\\Utilization Percentage";
  if (p.rfind(head, 0) != 0 || p.size() <= head.size() + tail.size() ||
      p.compare(p.size() - tail.size(), tail.size(), tail) != 0)
    return PDH_CSTATUS_BAD_COUNTERNAME;
  auto c = std::make_shared<Counter>();
  c->instance = p.substr(head.size(), p.size() - head.size() - tail.size());
  const std::uintptr_t h = st().next;
  st().next += 4;
  st().counters[h] = c;
  q->second.counters.push_back(c);
  *counter = reinterpret_cast<PDH_HCOUNTER>(h);
  return PDH_CSTATUS_VALID_DATA;
}

PDH_STATUS PdhCollectQueryData(PDH_HQUERY query) {
  std::lock_guard lock(st().mu);
  PdhState& s = st();
  auto q = s.queries.find(reinterpret_cast<std::uintptr_t>(query));
  if (q == s.queries.end()) return PDH_INVALID_HANDLE;
  if (failsLocked(qev::win32::os::PdhStep::Collect)) return PDH_NO_DATA;
  const auto wallNs = static_cast<unsigned long long>(qev::win32::clock::now().count());
  for (auto& c : q->second.counters) {
    ++c->samples;
    if (s.testMode) {
      c->haveValue = false;
      for (auto& t : s.testCounters)
        if (t.instance == c->instance) {
          c->value = t.value;
          c->haveValue = true;
        }
      continue;
    }
    unsigned long long busy = 0;
    if (!realBusy(c->instance, busy)) {
      c->haveValue = false;
      continue;
    }
    if (c->samples > 1 && wallNs > c->lastWallNs) {
      c->value = 100.0 * static_cast<double>(busy - c->lastBusyNs) / static_cast<double>(wallNs - c->lastWallNs);
      c->haveValue = true;
    }
    c->lastBusyNs = busy;
    c->lastWallNs = wallNs;
  }
  return PDH_CSTATUS_VALID_DATA;
}

PDH_STATUS PdhGetFormattedCounterValue(PDH_HCOUNTER counter, DWORD format, LPDWORD type, PPDH_FMT_COUNTERVALUE value) {
  if (value == nullptr) return PDH_INVALID_ARGUMENT;
  std::lock_guard lock(st().mu);
  auto it = st().counters.find(reinterpret_cast<std::uintptr_t>(counter));
  if (it == st().counters.end()) return PDH_INVALID_HANDLE;
  if (failsLocked(qev::win32::os::PdhStep::Format)) return PDH_INVALID_DATA;
  const Counter& c = *it->second;
  if (c.samples < 2 || !c.haveValue) {
    value->CStatus = static_cast<DWORD>(PDH_INVALID_DATA);
    return PDH_INVALID_DATA;
  }
  if (type != nullptr) *type = 0;
  value->CStatus = PDH_CSTATUS_VALID_DATA;
  if (format & PDH_FMT_DOUBLE) value->doubleValue = c.value;
  else if (format & PDH_FMT_LARGE) value->largeValue = static_cast<LONGLONG>(c.value);
  else value->longValue = static_cast<LONG>(c.value);
  return PDH_CSTATUS_VALID_DATA;
}

PDH_STATUS PdhCloseQuery(PDH_HQUERY query) {
  std::lock_guard lock(st().mu);
  auto q = st().queries.find(reinterpret_cast<std::uintptr_t>(query));
  if (q == st().queries.end()) return PDH_INVALID_HANDLE;
  for (auto it = st().counters.begin(); it != st().counters.end();) {
    bool mine = false;
    for (auto& c : q->second.counters) mine = mine || c == it->second;
    it = mine ? st().counters.erase(it) : std::next(it);
  }
  st().queries.erase(q);
  return PDH_CSTATUS_VALID_DATA;
}

namespace qev::win32::os {
void setGpuEngineCounters(const std::vector<GpuEngineCounter>& counters) {
  std::lock_guard lock(st().mu);
  st().testMode = true;
  st().testCounters = counters;
}
void clearGpuEngineCounters() {
  std::lock_guard lock(st().mu);
  st().testMode = false;
  st().testCounters.clear();
}
void setPdhFailure(PdhStep step, int after) {
  std::lock_guard lock(st().mu);
  st().failStep = step;
  st().failAfter = after;
}
int openPdhQueries() {
  std::lock_guard lock(st().mu);
  return static_cast<int>(st().queries.size());
}
}  // namespace qev::win32::os
