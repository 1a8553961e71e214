// The pair of capture hosts: master ids, start options, a slot that cannot start, a host's death,
// the crash path, host verification, and handler replacement while events and frames flow.
#include "jix/ipc/screen_share_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ipc/channel.h"
#include "jix/capture_options.h"
#include "jix/ipc/frames_channel.h"
#include "jix/ipc/records.h"
#include "pair_fixture.h"

using pairtest::eventually;
using pairtest::FakePair;

namespace {

struct Events {
  std::mutex lock;
  std::vector<std::pair<int32_t, bool>> seen;
  void install(ScreenShareClient& c) {
    c.setEventHandler([this](jix::ipc::Event& e, bool hq) {
      std::lock_guard hold(lock);
      seen.emplace_back(e.type, hq);
    });
  }
  size_t count(int32_t type, bool hq) {
    std::lock_guard hold(lock);
    size_t n = 0;
    for (auto& s : seen) n += s.first == type && s.second == hq ? 1 : 0;
    return n;
  }
};

TEST(ScreenShareClient, MasterIdsAndStartOptionsOfBothSlots) {
  FakePair pair;
  jix::GlobalCaptureOptions& opts = jix::GlobalCaptureOptions::instance();
  struct Case {
    int32_t preferred;
    bool log;
    int32_t mid0;
    bool hdx;
  } cases[] = {{0, true, 1, false}, {2, false, 3, true}, {1, true, 5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preferred);
    opts.magPreferredMode.store(c.preferred);
    ASSERT_TRUE(pair.client.start(c.log));  // each start restarts both hosts
    EXPECT_FALSE(pair.client.isStopped());
    EXPECT_EQ(pair.client.agent(true).masterId(), c.mid0);
    EXPECT_EQ(pair.client.agent(false).masterId(), c.mid0 + 1);
    const std::wstring pid = std::to_wstring(getpid());
    const std::wstring hdx = c.hdx ? L" HDX=1" : L"";
    const std::wstring log = c.log ? L" LOG=1" : L"";
    EXPECT_EQ(pair.client.agent(true).lastArguments(),
              L"PID=" + pid + L" MID=" + std::to_wstring(c.mid0) + L" DPI=1" + log + hdx);
    EXPECT_EQ(pair.client.agent(false).lastArguments(),
              L"PID=" + pid + L" MID=" + std::to_wstring(c.mid0 + 1) + L" DPI=0" + log + hdx);
    EXPECT_EQ(pair.client.getHostCrashFilePath(true),
              (pair.crashDir / ("jixhost_crash_" + std::to_string(getpid()) + "_" + std::to_string(c.mid0) + "_" +
                                std::to_string(pair.client.agent(true).hostProcessId()) + ".txt"))
                  .string());
  }
  opts.magPreferredMode.store(0);
  pair.client.stop();
  EXPECT_TRUE(pair.client.isStopped());
}

TEST(ScreenShareClient, SlotOneUnableToOpenItsChannelsStopsSlotZero) {
  FakePair pair;
  // The event channel of master id 2 exists already, too small for the channel.
  const std::string name = jix::ipc::makeIpcId(true, std::to_string(getpid()), "2") + "_EVENT_shm";
  HANDLE squatter = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
  ASSERT_NE(squatter, nullptr);
  EXPECT_FALSE(pair.client.start(true));
  CloseHandle(squatter);
  EXPECT_TRUE(pair.client.agent(true).idle());
  EXPECT_TRUE(pair.client.agent(false).idle());
  EXPECT_TRUE(pair.client.isStopped());
  // The host of slot 0 is gone: told to end, and ended by force when it did not within its short
  // grace period (on a loaded machine it may not even have read the command by then).
  const pid_t host0 = static_cast<pid_t>(pair.client.agent(true).hostProcessId());
  ASSERT_GT(host0, 0);
  EXPECT_TRUE(eventually([&] {
    std::ifstream stat("/proc/" + std::to_string(host0) + "/stat");
    std::string pid, name, state;
    return !(stat >> pid >> name >> state) || state == "Z";
  }));
}

TEST(ScreenShareClient, DeathOfSlotOneIsReportedOnceWhileSlotZeroKeepsDeliveringFrames) {
  FakePair pair;
  Events events;
  events.install(pair.client);
  std::atomic<int> frames{0};
  pair.client.setFrameHandler([&](const jix::ipc::FrameBase& f, const uint8_t*) {
    if (f.width == 64) ++frames;
  });
  ASSERT_TRUE(pair.client.start(false));
  ASSERT_EQ(kill(static_cast<pid_t>(pair.client.agent(false).hostProcessId()), SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return events.count(jix::ipc::kEvtIpcHostDied, false) == 1; }));
  EXPECT_TRUE(pair.client.isStopped());
  EXPECT_EQ(events.count(jix::ipc::kEvtIpcHostDied, true), 0u);
  // The test writes into slot 0's frame channel as its host would.
  jix::ipc::CFramesIpcChannel<1> writer;
  ASSERT_TRUE(writer.open(jix::ipc::makeIpcId(true, std::to_string(getpid()), "1") + "_FRAME"));
  for (int i = 1; i <= 3; ++i) {
    // One at a time: the channel has two slots and a writer overwrites the oldest unread frame.
    ASSERT_TRUE(writer.putFrame("", [](jix::ipc::FrameBase& f) {
      f.type = 4;
      f.width = 64;
      f.height = 2;
      f.stride[0] = 256;
      f.size = 512;
    }));
    EXPECT_TRUE(eventually([&] { return frames.load() == i; }));
  }
  pair.client.stop();
  EXPECT_EQ(events.count(jix::ipc::kEvtIpcHostDied, false), 1u);
  EXPECT_EQ(events.count(jix::ipc::kEvtIpcHostDied, true), 0u);
}

TEST(ScreenShareClient, HostVerificationRefusesProgramsOthersCouldReplace) {
  qev::testsupport::TempFolder dir;
  const auto program = dir / "jixhost";
  std::filesystem::copy_file(pairtest::binDir() / "jix_fake_host", program);
  struct Case {
    mode_t mode;
    bool trusted;
  } cases[] = {{0755, true}, {0700, true}, {0775, false}, {0757, false}};
  for (const Case& c : cases) {
    chmod(program.c_str(), c.mode);
    EXPECT_EQ(isTrustedHostProgram(program.wstring()), c.trusted) << std::oct << c.mode;
  }
  EXPECT_FALSE(isTrustedHostProgram(dir.path().wstring()));  // not a regular file
  EXPECT_FALSE(isTrustedHostProgram(L""));
  // With the option on, start refuses the program and launches nothing.
  chmod(program.c_str(), 0777);
  setShareHostDirForTest(dir.path().wstring());
  jix::GlobalCaptureOptions::instance().ipcHostVerification.store(true);
  ScreenShareClient client;
  EXPECT_FALSE(client.start(false));
  EXPECT_EQ(client.agent(true).hostProcessId(), 0u);
  chmod(program.c_str(), 0755);
  EXPECT_TRUE(client.start(false));
  client.stop();
  jix::GlobalCaptureOptions::instance().ipcHostVerification.store(false);
  setShareHostDirForTest(L"");
}

// Handlers are replaced while two threads deliver events and frames: once a set returns, the
// replaced handler is never called again.
TEST(ScreenShareClient, ReplacedHandlersAreNeverCalledAfterTheSetReturns) {
  ScreenShareClient client;
  std::atomic<int> retiredEvent{-1}, retiredFrame{-1};
  std::atomic<int> lateCalls{0};
  std::atomic<bool> run{true};
  std::atomic<int> rounds[2] = {0, 0};  // deliveries each feeder has finished
  std::vector<std::thread> feeders;
  for (int t = 0; t < 2; ++t) {
    feeders.emplace_back([&, t] {
      jix::ipc::Event e{};
      jix::ipc::FrameBase f{};
      while (run.load()) {
        client.onEvent(e, t == 0);
        client.onFrame(f, nullptr);
        ++rounds[t];
      }
    });
  }
  for (int generation = 0; generation < 300; ++generation) {
    client.setEventHandler([&, generation](jix::ipc::Event&, bool) {
      if (generation <= retiredEvent.load()) ++lateCalls;
    });
    retiredEvent.store(generation - 1);
    client.setFrameHandler([&, generation](const jix::ipc::FrameBase&, const uint8_t*) {
      if (generation <= retiredFrame.load()) ++lateCalls;
    });
    retiredFrame.store(generation - 1);
  }
  client.setEventHandler(nullptr);
  client.setFrameHandler(nullptr);
  retiredEvent.store(1 << 30);
  retiredFrame.store(1 << 30);
  // Each feeder finishes two more deliveries, so at least one began after the last set returned.
  const int from[2] = {rounds[0].load(), rounds[1].load()};
  for (int t = 0; t < 2; ++t)
    while (rounds[t].load() < from[t] + 2) std::this_thread::yield();
  run.store(false);
  for (auto& f : feeders) f.join();
  EXPECT_EQ(lateCalls.load(), 0);
}

}  // namespace
