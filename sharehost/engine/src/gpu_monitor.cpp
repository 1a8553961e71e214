#include "jix/gpu_monitor.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jix/host_log.h"

namespace GPUMonitor {

namespace {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

std::mutex g_slotMutex;
StopFlag g_slot;  // the running monitor's stop flag; empty: none

struct CounterSet {
  PDH_HQUERY query = nullptr;
  std::vector<PDH_HCOUNTER> counters;
};

std::string handleText(const void* h) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", h);
  return buf;
}

CounterSet buildCounterSet(int32_t pid) {
  CounterSet set;
  DWORD counterLen = 0, instanceLen = 0;
  if (PdhEnumObjectItemsW(nullptr, nullptr, L"GPU Engine", nullptr, &counterLen, nullptr, &instanceLen,
                          PERF_DETAIL_WIZARD, 0) != PDH_MORE_DATA)
    return set;
  std::vector<wchar_t> counterBuf(counterLen + 1), instanceBuf(instanceLen + 1);
  if (PdhEnumObjectItemsW(nullptr, nullptr, L"GPU Engine", counterBuf.data(), &counterLen, instanceBuf.data(),
                          &instanceLen, PERF_DETAIL_WIZARD, 0) != PDH_CSTATUS_VALID_DATA)
    return set;
  const std::wstring prefix = L"pid_" + std::to_wstring(pid) + L"_";
  std::vector<std::wstring> kept;
  for (const wchar_t* p = instanceBuf.data(); *p != 0; p += std::wcslen(p) + 1)
    if (std::wstring(p).rfind(prefix, 0) == 0) kept.emplace_back(p);
  if (kept.empty()) return set;
  PDH_HQUERY query = nullptr;
  if (PdhOpenQueryW(nullptr, 0, &query) != PDH_CSTATUS_VALID_DATA) return set;
  std::vector<PDH_HCOUNTER> counters;
  for (const auto& instance : kept) {
    PDH_HCOUNTER c = nullptr;
    const std::wstring path = L"\\GPU Engine(" + instance + L")\\Utilization Percentage";
    if (PdhAddCounterW(query, path.c_str(), 0, &c) != PDH_CSTATUS_VALID_DATA) {
      PdhCloseQuery(query);
      return set;
    }
    counters.push_back(c);
  }
  set.query = query;
  set.counters = std::move(counters);
  return set;
}

void sample(const CounterSet& set, int32_t intervalMs, const StopFlag& stop) {
  if (PdhCollectQueryData(set.query) != PDH_CSTATUS_VALID_DATA) return;
  for (;;) {
    Sleep(static_cast<DWORD>(intervalMs));
    if (stop->load()) return;
    if (PdhCollectQueryData(set.query) != PDH_CSTATUS_VALID_DATA) return;
    double usage = 0.0;
    for (PDH_HCOUNTER c : set.counters) {
      PDH_FMT_COUNTERVALUE v{};
      if (PdhGetFormattedCounterValue(c, PDH_FMT_DOUBLE, nullptr, &v) != PDH_CSTATUS_VALID_DATA) return;
      usage = std::max(usage, v.doubleValue);
    }
    if (jix::hostLogEnabled(3)) {
      std::ostringstream text;
      text << "GPUMonitor usage: " << usage;
      jix::hostLog(3, text.str());
    }
    if (stop->load()) return;
  }
}

void run(int32_t pid, int32_t intervalMs, StopFlag stop) {
  const CounterSet set = buildCounterSet(pid);
  JIX_LOG(3, "GPUMonitor inited, hQuery=" + handleText(set.query) + ", sz=" + std::to_string(set.counters.size()));
  if (set.query == nullptr) return;
  sample(set, intervalMs, stop);
  PdhCloseQuery(set.query);
  JIX_LOG(3, "GPUMonitor thread exit");
}

}  // namespace

bool start(int32_t pid, int32_t intervalMs) {
  StopFlag flag;
  {
    std::lock_guard lock(g_slotMutex);
    if (g_slot && !g_slot->load()) return true;
    flag = std::make_shared<std::atomic<bool>>(false);
    g_slot = flag;
  }
  JIX_LOG(3, "GPUMonitor start, pid=" + std::to_string(pid) + ", ms=" + std::to_string(intervalMs));
  std::thread(run, pid, intervalMs, std::move(flag)).detach();
  return true;
}

void stop() {
  JIX_LOG(3, "GPUMonitor stop");
  std::lock_guard lock(g_slotMutex);
  if (g_slot) {
    g_slot->store(true);
    g_slot.reset();
  }
}

}  // namespace GPUMonitor
