// A received Digest challenge ("WWW-Authenticate" / "Proxy-Authenticate" value) through the
// challenge parser.
#include <cstdint>
#include <string>

#include "rthttpauth.h"
#include "rtthreadmanager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CRtThreadManager::Instance();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string challenge(reinterpret_cast<const char*>(data), size);
  std::string realm, nonce, opaque;
  uint16_t algorithm = 0, qop = 0;
  if (CRtHttpDigestAuth::ParseChallenge(challenge.c_str(), realm, nonce, opaque, algorithm, qop) &&
      realm.size() + nonce.size() + opaque.size() > challenge.size())
    __builtin_trap();  // values come from the challenge only
  return 0;
}
