// Media addresses come from other participants' shapes: whatever the address, the player may open
// only an http or https address with web protocols, or a file inside its media folder.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../fuzz_temp_dir.h"
#include "mediaplayer/player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  static const fs::path dir = [] {
    const fs::path d = qevfuzz::FreshDir("media");
    fs::create_directories(d / "cache");
    fs::create_directories(d / "outside");
    qevfuzz::WriteBytes(d / "cache" / "clip.wav", reinterpret_cast<const uint8_t*>("RIFF"), 4);
    std::error_code ec;
    fs::create_directory_symlink(d / "outside", d / "cache" / "out", ec);  // a link leading out
    return d;
  }();
  const fs::path cache = dir / "cache";
  std::string address(reinterpret_cast<const char*>(data), size);
  // An odd first byte makes the rest a name under the cache folder.
  if (size > 0 && (data[0] & 1) != 0) address = cache.string() + "/" + address.substr(1);
  std::string target, protocols, why;
  if (!qev::mediaplayer::allowedAddress(address, cache.string(), target, protocols, why)) return 0;
  if (target.find('\0') != std::string::npos) std::abort();
  if (protocols == "http,https,tcp,tls") {
    std::string low;
    for (char c : target.substr(0, 8)) low += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (low.rfind("http://", 0) != 0 && low.rfind("https://", 0) != 0) std::abort();
    return 0;
  }
  if (protocols != "file" || target.rfind("file:", 0) != 0) std::abort();
  std::error_code ec;
  // The player's answer is already canonical; resolving it again catches a link it missed. A name
  // too long to resolve (no file can have it) is judged by its text.
  fs::path real = fs::weakly_canonical(fs::path(target.substr(5)), ec);
  if (ec) real = fs::path(target.substr(5)).lexically_normal();
  const fs::path root = fs::canonical(cache, ec);
  const fs::path rel = real.lexically_relative(root);
  if (rel.empty() || rel == "." || *rel.begin() == "..") std::abort();  // outside the media folder
  return 0;
}
