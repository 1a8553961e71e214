// A received challenge header value ("WWW-Authenticate" / "Proxy-Authenticate", lines joined by
// "\n") through what the client reads from it: the scheme of each line, the realm shown to the
// user, and, for NTLM, the server's token fed to the second step of a real handshake (base64
// decoding, then the NTLM mechanism's challenge parser).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "rtbase.h"
#include "rthttpauth.h"
#include "rthttpauthinfo.h"
#include "rthttpproxy.h"
#include "rtthreadmanager.h"
#include "sspi_test.h"

// The NTLM mechanism (gss-ntlmssp) never frees some digests of each exchange: its allocations
// are left out of the leak check (weak: present only in sanitizer builds).
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));
namespace {
struct MechanismLeaksIgnored {
  MechanismLeaksIgnored() {
    if (__lsan_disable) __lsan_disable();
  }
  ~MechanismLeaksIgnored() {
    if (__lsan_enable) __lsan_enable();
  }
};
}  // namespace

namespace {
class ShowRecorder : public IRtHttpAuthInfoGetter {
 public:
  int GetAuthInfoBlocked(const std::string& aShow, int, std::string&, std::string&, IRtObserver*) override {
    show = aShow;
    return AUTH_CANCELLED;
  }
  void InterruptGetAuthInfoBlocked(IRtObserver*) override {}
  std::string show;
};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CRtThreadManager::Instance();
  static char path[] = "/tmp/qev-fuzz-ntlm-XXXXXX";
  int fd = mkstemp(path);
  if (fd >= 0) {
    // The user file goes with the process.
    std::atexit([] { unlink(path); });
    const char line[] = "CORP:fuzz:pw\n";
    (void)!write(fd, line, sizeof(line) - 1);
    close(fd);
    qev::sspi::test::setLoggedOnUserFile(path);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string all(reinterpret_cast<const char*>(data), size);
  static IRtHttpProxyInfoGetter* const none[3] = {nullptr, nullptr, nullptr};
  static CRtHttpProxyManager manager(none);
  static ShowRecorder recorder;
  manager.SetAuthInfoGetterForTest(&recorder);
  CRtHttpProxyInfo pi;
  pi.Init("proxy:8080", CRtHttpProxyInfo::HTTP_PROXY);
  size_t start = 0;
  while (start <= all.size()) {
    size_t lf = all.find('\n', start);
    std::string line = all.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    std::string scheme = IRtHttpAuthenticator::GetSchemeFromChallenge(line);
    if (scheme.size() > line.size()) __builtin_trap();
    recorder.show.clear();
    manager.GetAuthInfoFromDialog(line, &pi, nullptr);
    // The realm shown comes from the line.
    const std::string prefix = "proxy:8080\n";
    if (!recorder.show.empty() &&
        (recorder.show.compare(0, prefix.size(), prefix) != 0 || line.find(recorder.show.substr(prefix.size())) == std::string::npos))
      __builtin_trap();
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  // The bytes as the server's NTLM token.
  MechanismLeaksIgnored ignored;
  CRtHttpNTLMAuth auth;
  IRtChannelHttpClient* channel = reinterpret_cast<IRtChannelHttpClient*>(&auth);
  if (auth.GenerateCredentials(channel, "NTLM", "", nullptr).empty()) return 0;
  std::string encoded;
  Base64EncodeToString(data, static_cast<int>(size), encoded);
  std::string challenge = "NTLM " + encoded;
  auth.GenerateCredentials(channel, challenge.c_str(), "", nullptr);
  // The text itself as a challenge line of that scheme.
  CRtHttpNTLMAuth raw;
  if (!raw.GenerateCredentials(channel, "NTLM", "", nullptr).empty()) raw.GenerateCredentials(channel, all.c_str(), "", nullptr);
  return 0;
}
