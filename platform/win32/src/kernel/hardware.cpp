// Processor facts of the stand-in: GetSystemInfo and PowrProf's CallNtPowerInformation.
#include "win32/hardware.h"
#include "win32/process.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

namespace {

std::mutex factsMutex;
std::optional<qev::win32::hardware::Facts> testFacts;
std::atomic<int> calls{0};

qev::win32::hardware::Facts current() {
  std::lock_guard lock(factsMutex);
  if (testFacts) return *testFacts;
  return qev::win32::hardware::machineFacts();
}

NTSTATUS WINAPI callNtPowerInformation(POWER_INFORMATION_LEVEL level, PVOID, ULONG, PVOID out, ULONG outLength) {
  ++calls;
  if (level != ProcessorInformation) return STATUS_INVALID_PARAMETER;
  const auto f = current();
  if (f.failWith != 0) return f.failWith;
  const ULONG records = f.recordsNeeded != 0 ? f.recordsNeeded : f.processors;
  if (static_cast<std::uint64_t>(outLength) < std::uint64_t{records} * sizeof(PROCESSOR_POWER_INFORMATION))
    return STATUS_BUFFER_TOO_SMALL;
  auto* rec = static_cast<PROCESSOR_POWER_INFORMATION*>(out);
  for (ULONG i = 0; i < records; ++i) {
    PROCESSOR_POWER_INFORMATION r{};
    r.Number = i;
    r.MaxMhz = f.maxMhz;
    r.CurrentMhz = f.maxMhz;
    r.MhzLimit = f.maxMhz;
    std::memcpy(rec + i, &r, sizeof r);
  }
  return STATUS_SUCCESS;
}

void* resolvePowrProf(const char* name) {
  if (std::strcmp(name, "CallNtPowerInformation") == 0) return reinterpret_cast<void*>(&callNtPowerInformation);
  return nullptr;
}

[[maybe_unused]] const bool registered = [] {
  qev::win32::registerBuiltinModule("PowrProf", resolvePowrProf);
  return true;
}();

}  // namespace

qev::win32::hardware::Facts qev::win32::hardware::machineFacts() {
  Facts f;
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  f.processors = n > 0 ? static_cast<DWORD>(n) : 1;
  // cpuinfo_max_freq is in kHz; virtual machines often lack it, then /proc/cpuinfo's "cpu MHz".
  std::ifstream khz("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
  unsigned long long k = 0;
  if (khz >> k && k > 0) {
    f.maxMhz = static_cast<ULONG>(k / 1000);
    return f;
  }
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  while (std::getline(info, line)) {
    if (line.compare(0, 7, "cpu MHz") != 0) continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) break;
    try {
      f.maxMhz = static_cast<ULONG>(std::stod(line.substr(colon + 1)));
    } catch (...) {
    }
    break;
  }
  return f;
}

void qev::win32::hardware::setFacts(const Facts& f) {
  std::lock_guard lock(factsMutex);
  testFacts = f;
}

void qev::win32::hardware::reset() {
  std::lock_guard lock(factsMutex);
  testFacts.reset();
  calls = 0;
}

int qev::win32::hardware::powerCalls() { return calls; }

void GetSystemInfo(LPSYSTEM_INFO info) {
  if (info == nullptr) return;
  std::memset(info, 0, sizeof *info);
  const auto f = current();
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  const long page = sysconf(_SC_PAGESIZE);
  info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  info->dwAllocationGranularity = 65536;
  info->dwNumberOfProcessors = f.processors;
  info->dwActiveProcessorMask = f.processors >= 64 ? ~ULONG_PTR{0} : ((ULONG_PTR{1} << f.processors) - 1);
}
