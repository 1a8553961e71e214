// Zip archives unpacked by the SDK and the application (downloaded packages, the skin archive): whatever the entry names say, nothing
// may be written outside the destination folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../fuzz_temp_dir.h"
#include "helpers/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  const auto dir = qevfuzz::FreshDir("zip");
  qevfuzz::WriteBytes(dir / "in.zip", data, size);
  const fs::path dest = dir / "a" / "b" / "out";
  fs::create_directories(dest);
  ExtractZipArchive((dir / "in.zip").string(), dest.string());
  UnzipToFolder((dir / "in.zip").string(), dest.string());
  // Only the archive and the destination's own folders may exist beside it.
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const fs::path rel = fs::relative(e.path(), dir);
    const std::string r = rel.string();
    if (r == "in.zip" || r == "a" || r == "a/b" || r == "a/b/out" || r.rfind("a/b/out/", 0) == 0) continue;
    std::abort();  // an entry escaped the destination folder
  }
  return 0;
}
