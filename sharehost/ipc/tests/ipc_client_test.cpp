#include "jix/ipc/ipc_client.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "agent_support.h"

using agenttest::LogCapture;

namespace {

TEST(IpcClient, RestartEndsTheFirstHostAndStartsTheNextMasterId) {
  LogCapture log;
  IpcClient client;
  client.stop();  // idle: nothing logged
  EXPECT_EQ(log.count({"IpcClient::stop"}), 0);
  EXPECT_EQ(log.count({"IpcHostAgent::stop, mid=0, wait=0, stop=1"}), 1);
  EXPECT_FALSE(client.sendCompatibilityCommand("", false));

  ASSERT_TRUE(client.start());
  const pid_t first = static_cast<pid_t>(client.agent().hostProcessId());
  EXPECT_EQ(client.agent().masterId(), 1);
  // The host's command line is its own once it has answered (before, it may still be starting).
  ASSERT_TRUE(log.waitFor({"IpcHostAgent::onInitConfirm", "pid=" + std::to_string(first) + ","}));
  auto args = agenttest::procList(first, "cmdline");
  EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end()),
            (std::vector<std::string>{"PID=" + std::to_string(getpid()), "MID=1", "DPI=1", "LOG=1", "NCAP=1"}));
  ASSERT_TRUE(client.start());
  EXPECT_EQ(log.count({"IpcClient::stop, stopped=0"}), 1);
  EXPECT_TRUE(agenttest::waitEnded(first));
  const pid_t second = static_cast<pid_t>(client.agent().hostProcessId());
  EXPECT_NE(second, first);
  EXPECT_EQ(client.agent().masterId(), 2);
  ASSERT_TRUE(log.waitFor({"IpcHostAgent::onInitConfirm", "pid=" + std::to_string(second) + ","}));
  args = agenttest::procList(second, "cmdline");
  ASSERT_GE(args.size(), 3u);
  EXPECT_EQ(args[2], "MID=2");
  client.stop();
  EXPECT_TRUE(agenttest::waitEnded(second));
}

TEST(IpcClient, HostDeathReachesTheHandlerOnce) {
  LogCapture log;
  IpcClient client;
  std::atomic<int> deaths{0};
  client.setEventHandler([&](jix::ipc::Event& e) {
    if (e.type == jix::ipc::kEvtIpcHostDied) ++deaths;
  });
  ASSERT_TRUE(client.start());
  const pid_t pid = static_cast<pid_t>(client.agent().hostProcessId());
  ASSERT_TRUE(log.waitFor({"IpcHostAgent::onInitConfirm"}));
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_TRUE(log.waitFor({"IpcHostAgent::onProcessDied"}));
  EXPECT_TRUE(agenttest::waitEnded(pid));
  // The line comes before the handler's call on the monitor thread: wait for the call itself (a
  // stop before it would rightly drop it).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (deaths.load() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  client.stop();
  EXPECT_EQ(deaths.load(), 1);
}

TEST(IpcClient, ReplacedHandlerIsNeverCalledAfterTheSetReturns) {
  IpcClient client;
  ASSERT_TRUE(client.start());
  std::atomic<bool> flowing{true};
  std::thread sender([&] {
    while (flowing.load()) (void)client.sendCompatibilityCommand("", false);
  });
  std::atomic<int> results{0};
  for (int round = 0; round < 200; ++round) {
    auto retired = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> lateCalls{0};
    client.setEventHandler([retired, &lateCalls, &results](jix::ipc::Event& e) {
      if (retired->load()) ++lateCalls;
      if (e.type == jix::ipc::kEvtCompatibilityResult) ++results;
    });
    std::this_thread::yield();
    client.setEventHandler([&results](jix::ipc::Event& e) {
      if (e.type == jix::ipc::kEvtCompatibilityResult) ++results;
    });
    retired->store(true);
    // Give the flow a chance to reach the retired handler if it still could.
    const int before = results.load();
    for (int spin = 0; spin < 1000 && results.load() == before; ++spin) std::this_thread::yield();
    EXPECT_EQ(lateCalls.load(), 0) << "round " << round;
  }
  // The host's first answer may come late (its check probes the graphics libraries): wait for one,
  // bounded against a hang.
  for (int i = 0; i < 2000 && results.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  flowing = false;
  sender.join();
  client.setEventHandler(nullptr);
  const pid_t host = static_cast<pid_t>(client.agent().hostProcessId());
  client.stop();
  EXPECT_GT(results.load(), 0);  // events did flow
  // Gone before the next case: a client made afresh names its host's channels as this one did.
  EXPECT_TRUE(agenttest::waitEnded(host));
}

}  // namespace
