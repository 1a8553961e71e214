// Test support: a ScreenShareClient of the test's own over two fake hosts that record every
// command they receive (sharehost/ipc/tests/peer/fake_host.cpp), found as "jixhost" in a folder of
// the test's; crash reports go to a private temporary folder.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "jix/ipc/host_agent.h"
#include "jix/ipc/packet.h"
#include "jix/ipc/screen_share_client.h"
#include "qev/testsupport/temp_folder.h"

namespace pairtest {

namespace fs = std::filesystem;

inline fs::path binDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// Polls until the condition holds; the limit only bounds a hang.
inline bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

class FakePair {
 public:
  explicit FakePair(const char* program = "jix_fake_host") {
    fs::create_symlink(binDir() / program, hostDir / "jixhost");
    fs::permissions(crashDir.path(), fs::perms::owner_all, fs::perm_options::replace);
    setShareHostDirForTest(hostDir.path().wstring());
    setenv("FAKE_HOST_RECORD_DIR", recordDir.path().c_str(), 1);
    setenv("JIX_CRASH_DIR", crashDir.path().c_str(), 1);
  }
  ~FakePair() {
    client.setEventHandler(nullptr);
    client.setFrameHandler(nullptr);
    client.stop();
    setShareHostDirForTest(L"");
    // Not left pointing at the folders that go with the pair: a later host would make them again.
    unsetenv("FAKE_HOST_RECORD_DIR");
    unsetenv("JIX_CRASH_DIR");
  }

  // Every command the host of master id mid has received so far.
  std::vector<jix::ipc::CommandPacket> commands(int32_t mid) const {
    std::vector<jix::ipc::CommandPacket> out;
    std::ifstream in(recordDir / (std::to_string(mid) + ".cmd"), std::ios::binary);
    jix::ipc::CommandPacket p{};
    while (in.read(reinterpret_cast<char*>(&p), sizeof p)) out.push_back(p);
    return out;
  }
  // Waits for the n-th command of a type at the host of mid (from 1); false when it never comes.
  bool waitCommand(int32_t mid, int32_t type, jix::ipc::CommandPacket& out, int n = 1) const {
    return eventually([&] {
      int seen = 0;
      for (const auto& p : commands(mid)) {
        if (p.payload.type == type && ++seen == n) {
          out = p;
          return true;
        }
      }
      return false;
    });
  }
  int countCommands(int32_t mid, int32_t type) const {
    int n = 0;
    for (const auto& p : commands(mid)) n += p.payload.type == type ? 1 : 0;
    return n;
  }

  qev::testsupport::TempFolder hostDir;
  qev::testsupport::TempFolder recordDir;
  qev::testsupport::TempFolder crashDir;
  ScreenShareClient client;
};

}  // namespace pairtest
