// Zip archives the transcoder's whiteboard resources unpack: whatever the entry names say, nothing
// may be written outside the target folder. A second pass runs with bounds the archive may pass,
// and what an archive refused for them undoes stays inside the target too.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../fuzz_temp_dir.h"
#include "transc/unzip.h"

namespace {
namespace fs = std::filesystem;

// Unpacks into dir/a/b/<name> (made by the extraction) and aborts when anything but the archive, the
// kept file and the target's own tree is found, or the kept file went.
void Unpack(const fs::path& dir, const std::string& name) {
  const fs::path target = dir / "a" / "b" / name;
  fs::create_directories(target.parent_path());
  ktc::unzipToFolder((dir / "in.zip").string(), target.string());
  const std::string own = "a/b/" + name;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string r = fs::relative(e.path(), dir).string();
    if (r == "in.zip" || r == "keep" || r == "a" || r == "a/b" || r == own || r.rfind(own + "/", 0) == 0) continue;
    std::abort();  // an entry escaped the target folder
  }
  if (!fs::exists(dir / "keep")) std::abort();  // something outside was removed
  std::error_code ec;
  fs::remove_all(target, ec);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto dir = qevfuzz::FreshDir("transcoder_unzip");
  qevfuzz::WriteBytes(dir / "in.zip", data, size);
  std::ofstream(dir / "keep") << "k";
  Unpack(dir, "out");
  const ktc::UnzipBounds saved = ktc::unzipBounds();
  ktc::setUnzipBounds(ktc::UnzipBounds{size / 2, 4});
  Unpack(dir, "bounded");
  ktc::setUnzipBounds(saved);
  return 0;
}
