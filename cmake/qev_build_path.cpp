#include "qev_build_path.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

fs::path BuildRoot() {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    for (fs::path dir = program.parent_path(); !dir.empty(); dir = dir.parent_path()) {
      if (fs::exists(dir / "CMakeCache.txt", ec)) return dir;
      if (dir == dir.root_path()) break;
    }
  }
  // Every caller is a program of the build tree; anywhere else its data cannot be found.
  std::fprintf(stderr, "qev_build_path: no build folder above %s\n", program.c_str());
  std::abort();
}

}  // namespace

extern "C" const char* qev_build_path(const char* relative) {
  static const fs::path root = BuildRoot();
  static auto* mutex = new std::mutex;
  // Never freed: callers keep the pointers in statics that outlive every destructor.
  static auto* texts = new std::map<std::string, std::string>;
  std::lock_guard<std::mutex> lock(*mutex);
  auto [it, added] = texts->try_emplace(relative);
  if (added) {
    std::error_code ec;
    fs::path joined = root / relative;
    fs::path resolved = fs::weakly_canonical(joined, ec);
    it->second = (ec ? joined.lexically_normal() : resolved).string();
    while (it->second.size() > 1 && it->second.back() == '/') it->second.pop_back();
  }
  return it->second.c_str();
}
