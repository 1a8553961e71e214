// A folder of the fuzz process's own under the temporary folder, emptied for each input.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace qevfuzz {

inline std::filesystem::path FreshDir(const char* name) {
  namespace fs = std::filesystem;
  static const fs::path base = [] {
    static fs::path b = fs::temp_directory_path() / ("qevfuzz_" + std::to_string(getpid()));
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(b, ec);
    });
    return b;
  }();
  const fs::path dir = base / name;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  return dir;
}

inline void WriteBytes(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                static_cast<std::streamsize>(size));
}

}  // namespace qevfuzz
