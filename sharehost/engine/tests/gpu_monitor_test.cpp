// The GPU monitor over the stand-in's "GPU Engine" counters, on the manual clock.
#include "jix/gpu_monitor.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "log_capture.h"
#include "win32/clock.h"
#include "win32/system_test.h"

namespace {

using namespace std::chrono_literals;
namespace os = qev::win32::os;
namespace clk = qev::win32::clock;

template <typename F>
[[nodiscard]] bool eventually(F f) {
  for (int i = 0; i < 5000; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return f();
}

std::wstring Instance(int pid, int engine) {
  return L"pid_" + std::to_wstring(pid) + L"_luid_0x00000000_0x0000D1F2_phys_0_eng_" + std::to_wstring(engine) +
         L"_engtype_3D";
}

class GpuMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::setGpuEngineCounters({{Instance(1234, 0), 10.0}, {Instance(12345, 0), 90.0}, {Instance(1234, 1), 30.5}});
  }
  void TearDown() override {
    GPUMonitor::stop();
    // Let a monitor that still sleeps see its flag before the counters go.
    for (int i = 0; i < 20; ++i) clk::advanceMs(1000);
    EXPECT_TRUE(eventually([] { return os::openPdhQueries() == 0; })) << "a counter query left open";
    os::reset();
  }
  // Advances the clock one interval at a time until `done` holds (bounded); returns the advances.
  template <class Done>
  int advanceUntil(Done done, int intervalMs) {
    int advances = 0;
    for (int i = 0; i < 2000 && !done(); ++i) {
      clk::advanceMs(static_cast<std::uint64_t>(intervalMs));
      ++advances;
      std::this_thread::sleep_for(2ms);
    }
    return advances;
  }
  int advanceUntilUsageLines(std::size_t lines, int intervalMs) {
    return advanceUntil([&] { return log_.count("GPUMonitor usage: ") >= static_cast<int>(lines); }, intervalMs);
  }
  // The monitor sees its stop flag after the sleep it is in, which ends only as the manual clock
  // moves: the clock goes on until the thread has left.
  void advanceUntilThreadExit(int intervalMs) {
    advanceUntil([&] { return log_.count("GPUMonitor thread exit") != 0; }, intervalMs);
  }
  clk::ManualScope clock_;
  jix::testing::LogCapture log_;
};

TEST_F(GpuMonitorTest, KeepsItsProcessInstancesAndLogsTheBusiestEngineEachInterval) {
  EXPECT_TRUE(GPUMonitor::start(1234, 1000));
  ASSERT_TRUE(eventually([&] { return log_.count("GPUMonitor inited, hQuery=") == 1; }));
  const int advances = advanceUntilUsageLines(3, 1000);
  auto usage = log_.takeStarting("GPUMonitor");
  std::vector<std::string> lines;
  for (auto& l : usage)
    if (l.rfind("GPUMonitor usage: ", 0) == 0) lines.push_back(l);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_LE(static_cast<int>(lines.size()), advances) << "at most one line per interval";
  EXPECT_EQ(lines[0], "GPUMonitor usage: 30.5") << "pid_12345_ is another process";
  EXPECT_EQ(usage[0], "GPUMonitor start, pid=1234, ms=1000");
  EXPECT_NE(usage[1].find(", sz=2"), std::string::npos) << usage[1];
  GPUMonitor::stop();
  advanceUntilThreadExit(1000);
  ASSERT_TRUE(eventually([&] { return log_.count("GPUMonitor thread exit") == 1; }));
  EXPECT_EQ(os::openPdhQueries(), 0);
}

TEST_F(GpuMonitorTest, StartTwiceRunsOneMonitorAndStopWithoutOneOnlyLogs) {
  GPUMonitor::stop();
  EXPECT_EQ(log_.takeStarting("GPUMonitor"), std::vector<std::string>{"GPUMonitor stop"});
  EXPECT_TRUE(GPUMonitor::start(1234, 1000));
  EXPECT_TRUE(GPUMonitor::start(1234, 1000));
  ASSERT_TRUE(eventually([&] { return log_.count("GPUMonitor inited") == 1; }));
  GPUMonitor::stop();
  advanceUntilThreadExit(1000);
  ASSERT_TRUE(eventually([&] { return log_.count("GPUMonitor thread exit") == 1; }));
  EXPECT_EQ(log_.count("GPUMonitor start"), 1);
  EXPECT_EQ(log_.count("GPUMonitor inited"), 1);
}

TEST_F(GpuMonitorTest, EveryPdhFailureEndsQuietly) {
  struct Case {
    os::PdhStep step;
    int after;
    bool query;  // a query existed: the exit line comes
  } cases[] = {
      {os::PdhStep::EnumSize, 0, false}, {os::PdhStep::Enum, 0, false},    {os::PdhStep::OpenQuery, 0, false},
      {os::PdhStep::AddCounter, 1, false}, {os::PdhStep::Collect, 0, true}, {os::PdhStep::Collect, 1, true},
      {os::PdhStep::Format, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step) * 10 + c.after);
    log_.take();
    os::setPdhFailure(c.step, c.after);
    GPUMonitor::start(1234, 1000);
    ASSERT_TRUE(eventually([&] { return log_.count("GPUMonitor inited") == 1; }));
    if (c.query) {
      advanceUntilThreadExit(1000);
      EXPECT_EQ(log_.count("GPUMonitor thread exit"), 1);
    } else {
      const auto lines = log_.takeStarting("GPUMonitor inited");
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find(", sz=0"), std::string::npos) << lines[0];
    }
    GPUMonitor::stop();
    EXPECT_EQ(log_.count("GPUMonitor usage"), 0);
    EXPECT_TRUE(eventually([] { return os::openPdhQueries() == 0; })) << "a query is always closed";
    os::setPdhFailure(os::PdhStep::NoFailure);
  }
}

TEST_F(GpuMonitorTest, AProcessWithoutInstancesGetsNoSet) {
  GPUMonitor::start(777, 1000);
  ASSERT_TRUE(eventually([&] { return log_.count("GPUMonitor inited") == 1; }));
  const auto lines = log_.takeStarting("GPUMonitor inited");
  EXPECT_NE(lines[0].find(", sz=0"), std::string::npos);
}

}  // namespace
