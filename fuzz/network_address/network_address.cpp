// Address texts as they come from settings and servers ("ip:port", "[v6]:port", a bare address or
// a host name), read by the network framework's address class. Names are never looked up here:
// the resolver answers every name with a failure.
#include <netdb.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "rtdnsmanager.h"
#include "rtinetaddr.h"
#include "rtthreadmanager.h"

namespace {
int NoName(const char*, const char*, const addrinfo*, addrinfo**) { return EAI_NONAME; }
void FreeNothing(addrinfo*) {}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CRtThreadManager::Instance();
  CRtDnsManager::SetResolver(&NoName, &FreeNothing);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 300) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* c = text.c_str();
  CRtInetAddr byText(c);
  byText.GetIpAndPortString();
  byText.GetIpDisplayName();
  CRtInetAddr a;
  a.Set(c);
  if (!text.empty() && text[0] == '[') a.SetV6(c);
  a.GetIpAndPortString();
  CRtInetAddr ip;
  if (ip.SetIpAddr(c) == 0) {
    ip.GetIpDisplayName();
    ip.GetSize();
  }
  CRtInetAddr::IsDottedQuad(c);
  (void)(byText == a);
  (void)(byText < a);
  return 0;
}
