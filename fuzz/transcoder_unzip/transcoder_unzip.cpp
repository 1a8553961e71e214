// Zip archives the transcoder's whiteboard resources unpack: whatever the entry names say, nothing
// may be written outside the target folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../fuzz_temp_dir.h"
#include "transc/unzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  const auto dir = qevfuzz::FreshDir("transcoder_unzip");
  qevfuzz::WriteBytes(dir / "in.zip", data, size);
  const fs::path target = dir / "a" / "b" / "out";
  fs::create_directories(target.parent_path());
  ktc::unzipToFolder((dir / "in.zip").string(), target.string());
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string r = fs::relative(e.path(), dir).string();
    if (r == "in.zip" || r == "a" || r == "a/b" || r == "a/b/out" || r.rfind("a/b/out/", 0) == 0) continue;
    std::abort();  // an entry escaped the target folder
  }
  return 0;
}
