// The host as the log sink and the signal thread reach it while main ends it: a call inside the host
// holds its end back; once it is cleared, no call reaches it.
#include "jix/host_program.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>

#include "qev/testsupport/eventually.h"

namespace {

using qev::testsupport::eventually;

// Only its address is handed around: the calls never touch a host.
jix::ScreenShareHost* fakeHost() {
  static int place = 0;
  return reinterpret_cast<jix::ScreenShareHost*>(&place);
}

// A call holds inside the host (a log line on its way to the parent) while main clears it: clear
// returns only after the call left, and a later call finds no host.
TEST(HostReach, ClearWaitsForTheCallInsideTheHostAndLaterCallsFindNone) {
  jix::HostReach reach;
  reach.set(fakeHost());
  std::latch inside(1), release(1);
  std::atomic<bool> callDone{false};
  auto call = std::async(std::launch::async, [&] {
    return reach.use([&](jix::ScreenShareHost& h) {
      EXPECT_EQ(&h, fakeHost());
      inside.count_down();
      release.wait();  // the hold: main ends the host meanwhile
      callDone = true;
    });
  });
  inside.wait();
  std::atomic<bool> clearReturned{false};
  auto clearing = std::async(std::launch::async, [&] {
    reach.clear();
    clearReturned = true;
    return callDone.load();  // what clear found when it returned
  });
  // Main has taken the host away and waits for the call.
  ASSERT_TRUE(eventually([&] { return reach.clearing() || clearReturned.load(); }));
  EXPECT_FALSE(clearReturned.load()) << "clear returned with a call still inside the host";
  int later = 0;
  EXPECT_FALSE(reach.use([&](jix::ScreenShareHost&) { ++later; }));
  release.count_down();
  EXPECT_TRUE(call.get());
  EXPECT_TRUE(clearing.get()) << "clear returned before the call inside the host ended";
  EXPECT_EQ(later, 0);
  EXPECT_FALSE(reach.clearing());
}

// A call made from inside a call (a line logged while a line is sent) reaches the host too, and
// clearing a reach no call is inside returns at once.
TEST(HostReach, NestedCallsReachTheHostAndAnIdleClearReturns) {
  jix::HostReach reach;
  EXPECT_FALSE(reach.use([](jix::ScreenShareHost&) {}));
  reach.set(fakeHost());
  int calls = 0;
  EXPECT_TRUE(reach.use([&](jix::ScreenShareHost&) {
    ++calls;
    EXPECT_TRUE(reach.use([&](jix::ScreenShareHost&) { ++calls; }));
  }));
  EXPECT_EQ(calls, 2);
  reach.clear();
  EXPECT_FALSE(reach.use([&](jix::ScreenShareHost&) { ++calls; }));
  EXPECT_EQ(calls, 2);
}

}  // namespace
