// Proxy setting texts as the browser settings hold them: the input gives the registry values
// (enable flag, proxy server list, bypass list, script address and the binary connection
// settings), which are read as the proxy manager does; each "scheme=host:port" of the list then
// becomes a proxy entry.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rthttpproxy.h"
#include "rtregistry.h"
#include "rtthreadmanager.h"

namespace {
const char kIE[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The next field of the input, up to a 0x01 byte.
std::string Field(const uint8_t*& p, const uint8_t* end) {
  const uint8_t* s = p;
  while (p < end && *p != 0x01) ++p;
  std::string out(reinterpret_cast<const char*>(s), static_cast<size_t>(p - s));
  if (p < end) ++p;
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CRtThreadManager::Instance();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  CRtRegistry& reg = CRtRegistry::Instance();
  reg.Clear();
  const uint8_t* p = data + 1;
  const uint8_t* end = data + size;
  reg.SetString(CRtRegistry::ROOT_CLASSES, "http\\shell\\open\\command", "", Field(p, end));
  reg.SetDword(CRtRegistry::ROOT_CURRENT_USER, kIE, "ProxyEnable", data[0] & 1);
  reg.SetString(CRtRegistry::ROOT_CURRENT_USER, kIE, "ProxyServer", Field(p, end));
  reg.SetString(CRtRegistry::ROOT_CURRENT_USER, kIE, "ProxyOverride", Field(p, end));
  reg.SetString(CRtRegistry::ROOT_CURRENT_USER, kIE, "AutoConfigURL", Field(p, end));
  reg.SetValue(CRtRegistry::ROOT_CURRENT_USER, std::string(kIE) + "\\Connections", "DefaultConnectionSettings",
               std::vector<uint8_t>(p, end));
  CRtHttpProxySettingWin32 setting;
  std::string wpad, script, manual, bypass;
  int browser = 0;
  setting.Init();
  setting.GetProxySetting(wpad, script, manual, bypass, browser);
  // "http=a:80;https=b:443" or a bare "host:port".
  IRtHttpProxyInfoGetter* none[3] = {nullptr, nullptr, nullptr};
  CRtHttpProxyManager manager(none);
  size_t at = 0;
  while (at <= manual.size()) {
    size_t semi = manual.find(';', at);
    if (semi == std::string::npos) semi = manual.size();
    std::string item = manual.substr(at, semi - at);
    const size_t eq = item.find('=');
    int type = 0;
    if (eq != std::string::npos) {
      const std::string scheme = item.substr(0, eq);
      type = scheme == "https" ? 1 : scheme == "socks" ? 3 : 0;
      item = item.substr(eq + 1);
    }
    CRtHttpProxyInfo* info = nullptr;
    if (manager.CreateProxyInfo(item, type, info) && info) {
      info->GetHost();
      info->ReleaseReference();
    }
    at = semi + 1;
  }
  manager.GetProxyCount();
  return 0;
}
