// The process's resident memory and its high-water mark, from /proc/self/status; `reset` starts a
// new high-water mark at the current size (clear_refs 5), so that `peakGrowth` is what the code
// run since then took at its peak.
#pragma once

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

namespace quira::test {

class PeakResident {
public:
  // False when the kernel does not let the mark be reset.
  bool reset() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    f.flush();
    start_ = field("VmRSS:");
    return static_cast<bool>(f) && start_ > 0;
  }
  // Bytes the high-water mark has grown past the size at `reset`.
  std::size_t peakGrowth() const {
    const std::size_t peak = field("VmHWM:");
    return peak > start_ ? peak - start_ : 0;
  }

private:
  static std::size_t field(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(name, 0) != 0) continue;
      std::istringstream in(line.substr(std::string(name).size()));
      std::size_t kib = 0;
      in >> kib;
      return kib * 1024;
    }
    return 0;
  }
  std::size_t start_ = 0;
};

}  // namespace quira::test
