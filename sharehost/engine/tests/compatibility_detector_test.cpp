#include "jix/compatibility_detector.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jix/host_helpers.h"
#include "log_capture.h"
#include "qev/testsupport/temp_folder.h"
#include "voz/trace.h"
#include "win32/clock.h"

namespace fs = std::filesystem;

namespace {

// Results as the engine receives them.
struct Results : jix::CompatibilityDetector::Callback {
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> got;
  void onCompatibilityDetectResult(int result) override {
    {
      std::lock_guard<std::mutex> hold(m);
      got.push_back(result);
    }
    cv.notify_all();
  }
  bool waitCount(std::size_t n) {
    std::unique_lock<std::mutex> hold(m);
    return cv.wait_for(hold, std::chrono::seconds(60), [&] { return got.size() >= n; });
  }
  std::size_t count() {
    std::lock_guard<std::mutex> hold(m);
    return got.size();
  }
};

bool waitUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Whether the process has ended (gone, or a zombie nobody reaped yet).
bool processEnded(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all;
  if (!in || !std::getline(in, all)) return true;
  const auto close = all.rfind(')');
  return close == std::string::npos || close + 2 >= all.size() || all[close + 2] == 'Z' || all[close + 2] == 'X';
}

// Each case waits for the hosts it started: the next case's fresh client names its host's channels
// as this one did, and a host still running would take them.
::testing::AssertionResult hostEnded(pid_t pid) {
  if (pid <= 0) return ::testing::AssertionFailure() << "no host";
  if (waitUntil([&] { return processEnded(pid); })) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "host " << pid << " still runs";
}

TEST(CompatibilityDetector, ThirtyMinuteGateOnTheProjectClock) {
  qev::win32::clock::ManualScope manual;
  IpcClient client;
  jix::CompatibilityDetector detector(client);
  Results results;
  ASSERT_TRUE(detector.start(&results));  // the first start in a process always passes
  EXPECT_FALSE(client.agent().idle());
  const pid_t host = static_cast<pid_t>(client.agent().hostProcessId());
  ASSERT_TRUE(results.waitCount(1));

  qev::win32::clock::advance(std::chrono::minutes(29));
  EXPECT_FALSE(detector.start(&results));  // within the gate: false, nothing sent
  qev::win32::clock::advance(std::chrono::minutes(1));
  EXPECT_TRUE(detector.start(&results));   // past it while started: true, nothing sent again
  EXPECT_FALSE(detector.start(&results));  // the gate counts from the call that passed it

  // A marker command: its answer comes after any answer to an earlier command.
  ASSERT_TRUE(client.sendCompatibilityCommand("", false));
  ASSERT_TRUE(results.waitCount(2));
  EXPECT_EQ(results.count(), 2u);

  detector.stop();
  EXPECT_TRUE(client.agent().idle());
  EXPECT_FALSE(detector.started());
  // A result after stop reaches no callback.
  jix::ipc::Event late{};
  late.type = jix::ipc::kEvtCompatibilityResult;
  detector.onEvent(late);
  EXPECT_EQ(results.count(), 2u);
  EXPECT_TRUE(hostEnded(host));
}

// A capture parent beside code that a test steps by hand keeps real time: stepping the project
// clock past the gate does not start another detection.
TEST(CompatibilityDetector, TheGateOfAParentOnTheRealClockIgnoresTheSteppedProjectClock) {
  qev::win32::clock::ManualScope manual;
  jix::followRealClock(true);
  IpcClient client;
  jix::CompatibilityDetector detector(client);
  Results results;
  ASSERT_TRUE(detector.start(&results));
  const pid_t host = static_cast<pid_t>(client.agent().hostProcessId());
  qev::win32::clock::advance(std::chrono::minutes(31));
  EXPECT_FALSE(detector.start(&results));
  jix::followRealClock(false);
  detector.stop();
  EXPECT_TRUE(hostEnded(host));
}

// The engine stops the detection from the result's callback, on the client's event thread, while
// its own stop, on another thread, ends that thread: neither waits for the other.
TEST(CompatibilityDetector, AStopFromTheResultsCallbackDuringAnotherStopEndsBoth) {
  IpcClient client;
  jix::CompatibilityDetector detector(client);
  struct StopsOnResult : jix::CompatibilityDetector::Callback {
    jix::CompatibilityDetector* detector = nullptr;
    jix::testing::LogCapture log;
    std::mutex m;
    std::condition_variable cv;
    bool arrived = false, go = false;
    void onCompatibilityDetectResult(int) override {
      {
        std::unique_lock<std::mutex> hold(m);
        arrived = true;
        cv.notify_all();
        cv.wait(hold, [&] { return go; });
      }
      // The other stop has taken the detector (it logs once it holds it) and goes on to end this
      // thread.
      EXPECT_TRUE(waitUntil([&] { return log.count("CompatibilityDetector::stop") == 1; }));
      detector->stop();
    }
  } callback;
  callback.detector = &detector;
  ASSERT_TRUE(detector.start(&callback));
  const pid_t host = static_cast<pid_t>(client.agent().hostProcessId());
  {
    std::unique_lock<std::mutex> hold(callback.m);
    ASSERT_TRUE(callback.cv.wait_for(hold, std::chrono::seconds(60), [&] { return callback.arrived; }));
    callback.go = true;
    callback.cv.notify_all();
  }
  auto stopped = std::async(std::launch::async, [&] { detector.stop(); });
  if (stopped.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    std::fprintf(stderr, "the two stops wait for each other\n");
    std::_Exit(1);
  }
  EXPECT_FALSE(detector.started());
  EXPECT_TRUE(client.agent().idle());
  EXPECT_TRUE(hostEnded(host));
}

TEST(D3D11CompatibilityCheck, RealNoCaptureHostAnswersAndLaterStartsNeedNoHost) {
  IpcClient client;
  D3D11CompatibilityCheck check(client);
  EXPECT_EQ(check.result(), -1);
  ASSERT_TRUE(check.start());
  const pid_t host = static_cast<pid_t>(client.agent().hostProcessId());
  // The host creates a Direct3D 11 device: error code 0.
  ASSERT_TRUE(waitUntil([&] { return check.result() != -1; }));
  EXPECT_EQ(check.result(), 0);
  // The check stops itself, on its own thread.
  ASSERT_TRUE(waitUntil([&] { return client.agent().idle() && !client.agent().running(); }));
  EXPECT_TRUE(check.start());
  EXPECT_TRUE(client.agent().idle());  // answered at once, no host started
  EXPECT_TRUE(hostEnded(host));
}

TEST(D3D11CompatibilityCheck, HostKilledDuringTheCheckReadsAsOne) {
  // A host that answers the handshake but never the check.
  qev::testsupport::TempFolder dir;
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  fs::create_symlink(bin / "jix_fake_host", dir / "jixhost");
  setShareHostDirForTest(dir.path().wstring());
  setenv("FAKE_HOST_PID_DELTA", "0", 1);
  IpcClient client;
  D3D11CompatibilityCheck check(client);
  ASSERT_TRUE(check.start());
  unsetenv("FAKE_HOST_PID_DELTA");
  setShareHostDirForTest(L"");
  const pid_t pid = static_cast<pid_t>(client.agent().hostProcessId());
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_TRUE(waitUntil([&] { return check.result() != -1; }));
  EXPECT_EQ(check.result(), 1);
  EXPECT_TRUE(check.start());  // a result is there: answered at once
  check.stop();
  EXPECT_TRUE(client.agent().idle());
  EXPECT_TRUE(hostEnded(pid));
}

}  // namespace
