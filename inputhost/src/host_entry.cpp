#include "fenn/host_entry.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "jix/cmdline.h"
#include "jix/crash_report.h"
#include "jix/host_helpers.h"

namespace fenn {

std::string getCmdLineValue(const std::string& key, const std::string& line) {
  // Split at spaces only: tabs, quotes and other characters stay in the token they stand in.
  return jix::getCmdLineValue(key, jix::splitCmdLine(line, " "));
}

bool isValidIdValue(const std::string& value, std::size_t maxDigits) {
  if (value.size() > maxDigits) return false;
  for (char c : value)
    if (c < '0' || c > '9') return false;
  return true;
}

bool logForwardingOn(const std::string& value) {
  if (value.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(value.c_str(), &end, 10);
  // No digits, or a number outside int32: off.
  if (end == value.c_str() || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  return v == 1;
}

std::string makeChannelId(const std::string& pid, const std::string& mid) {
  std::string id = "fenn_host";
  if (!pid.empty()) id += "_" + pid;
  if (!mid.empty()) id += "_" + mid;
  return id;
}

std::wstring exceptionCodeName(uint32_t code) { return jix::utf8ToWstring(jix::crash::exceptionCodeName(code)); }

std::string getCrashReportPath() { return jix::crash::reportPath(); }

}  // namespace fenn
