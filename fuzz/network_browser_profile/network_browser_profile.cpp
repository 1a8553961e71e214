// Browser registry files and prefs.js lines: any bytes give an answer (a corrupt node chain ends,
// a text is never longer than its entry allows), and a recognised preference line gives the value
// that follows its key.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../fuzz_temp_dir.h"
#include "rthttpmozilla.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto dir = qevfuzz::FreshDir("network_browser_profile");
  const std::string file = (dir / "registry.dat").string();
  qevfuzz::WriteBytes(file, data, size);
  {
    CRtHttpMozillaProfile profile(CRtHttpProxySettingWin32::BROWSER_NETSCAPE6);
    std::string text;
    if (profile.OpenRegFile(file)) {
      profile.GetCurrentProfileDirectory(text);
      if (text.size() > 2046) abort();
      uint32_t key = 0;
      if (profile.GetKey(CRtHttpMozillaProfile::ROOTKEY_COMMON, "Profiles", key)) {
        profile.GetEntryString(key, "CurrentProfile", text);
        if (text.size() > 2046) abort();
      }
    }
  }
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t pos = 0;
  while (pos <= input.size()) {
    size_t end = input.find('\n', pos);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(pos, end - pos);
    pos = end + 1;
    std::string value;
    const int key = CRtHttpProxySettingWin32::CNetscapePrefGet::ParsePrefLine(line.c_str(), value);
    if (key >= 0 && line.find(value) == std::string::npos) abort();
    if (key >= CRtHttpProxySettingWin32::CNetscapePrefGet::KEY_COUNT) abort();
  }
  return 0;
}
