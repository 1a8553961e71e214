// Sessions of the simulated library: threads, order, handles and closing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "recording_table.h"
#include "sessionkit/sk_sim.h"
#include "win32/clock.h"

using namespace std::chrono_literals;
using sessionkit::sim::Value;

namespace {

// A user made before the library's first call (a global, as a program's singleton may be) that
// closes its session from its own destructor at exit, after the library's exit work: the call
// must still reach the server (closed handle, call logged). Checked at exit, where a failure ends
// the process with status 1 (and the sanitizer build reports a freed server).
struct ClosesAtExit {
  std::atomic<mc_handle> handle{0};
  ~ClosesAtExit() {
    const mc_handle h = handle.load();
    if (!h) return;
    const int closed = mc_close(h);
    const int logged = sessionkit::sim::countCalls("mc_close", h);
    if (closed != MC_OK || logged < 1) {
      std::fprintf(stderr, "mc_close at exit: result %d, %d calls logged\n", closed, logged);
      std::_Exit(1);
    }
  }
} g_closesAtExit;

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { sessionkit::sim::reset(); }
  void TearDown() override { sessionkit::sim::reset(); }
  EventCallBackTable table_ = sktest::RecordingTable::make();
  sktest::Recorder rec_;
};

TEST_F(SessionTest, CallbacksRunInOrderOnTheSessionsOwnThread) {
  const mc_handle a = mc_new_controlSignal(), b = mc_new_controlSignal();
  sktest::Recorder recB;
  ASSERT_EQ(mc_set_eventCallBack(a, &table_, &rec_), MC_OK);
  ASSERT_EQ(mc_set_eventCallBack(b, &table_, &recB), MC_OK);
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(sessionkit::sim::inject(a, 10, {std::to_string(i)}));
    ASSERT_TRUE(sessionkit::sim::inject(b, 10, {std::to_string(i)}));
  }
  ASSERT_TRUE(rec_.waitCount(200));
  ASSERT_TRUE(recB.waitCount(200));
  const auto lines = rec_.lines();
  for (int i = 0; i < 200; ++i) EXPECT_EQ(lines[i], "10(\"" + std::to_string(i) + "\")");
  const auto threadsA = rec_.threads(), threadsB = recB.threads();
  const std::set<std::thread::id> ta(threadsA.begin(), threadsA.end());
  const std::set<std::thread::id> tb(threadsB.begin(), threadsB.end());
  ASSERT_EQ(ta.size(), 1u);
  ASSERT_EQ(tb.size(), 1u);
  EXPECT_NE(*ta.begin(), std::this_thread::get_id());
  EXPECT_NE(*ta.begin(), *tb.begin());
  mc_close(b);  // before recB goes: its last callback may still be running
}

TEST_F(SessionTest, UnknownAndClosedHandlesAreRefused) {
  EXPECT_EQ(mc_setTitle(0, "x"), MC_ERR_HANDLE);
  EXPECT_EQ(mc_setTitle(0x1234, "x"), MC_ERR_HANDLE);
  const mc_handle h = mc_new_controlSignal();
  EXPECT_NE(h, 0);
  EXPECT_EQ(mc_setLocalCameraMicrophoneStatus(h, "open", "close"), MC_OK);
  EXPECT_EQ(mc_close(h), MC_OK);
  EXPECT_EQ(mc_close(h), MC_OK);  // idempotent
  EXPECT_EQ(mc_setLocalCameraMicrophoneStatus(h, "open", "close"), MC_ERR_HANDLE);
  EXPECT_EQ(mc_set_eventCallBack(h, &table_, &rec_), MC_ERR_HANDLE);
  EXPECT_FALSE(sessionkit::sim::inject(h, 10, {std::string("late")}));
  EXPECT_EQ(mc_close(h + 1000), MC_ERR_HANDLE);  // never issued
  char buf[16] = "untouched";
  EXPECT_EQ(mc_getHostId(h, buf, sizeof buf), MC_ERR_HANDLE);
  EXPECT_STREQ(buf, "untouched");
}

TEST_F(SessionTest, InjectedValuesMustFitTheEntry) {
  const mc_handle h = mc_new_controlSignal();
  EXPECT_FALSE(sessionkit::sim::inject(h, 76, {}));
  EXPECT_FALSE(sessionkit::sim::inject(h, 2, {1, std::string("int instead of int64")}));
  EXPECT_FALSE(sessionkit::sim::inject(h, 10, {}));
  EXPECT_TRUE(sessionkit::sim::inject(h, 10, {nullptr}));
  EXPECT_TRUE(sessionkit::sim::inject(h, 75, {uint64_t{7}, std::string("r")}));
}

// A callback that closes its own session gets control back at once; nothing queued after it runs.
TEST_F(SessionTest, CloseFromInsideACallbackReturnsAtOnce) {
  struct Ctx {
    mc_handle h = 0;
    std::atomic<int> closeResult{99};
    sktest::Recorder rec;
  } ctx;
  EventCallBackTable t{};
  t.OnMeetingControlSendSuccess = [](const char* m, void* user) {
    auto* c = static_cast<Ctx*>(user);
    c->rec.add(m);
    if (std::string(m) == "close") {
      c->closeResult = mc_close(c->h);
      c->rec.add("closed");
    }
  };
  ctx.h = mc_new_controlSignal();
  mc_set_eventCallBack(ctx.h, &t, &ctx);
  sessionkit::sim::inject(ctx.h, 8, {std::string("first")});
  sessionkit::sim::inject(ctx.h, 8, {std::string("close")});
  sessionkit::sim::inject(ctx.h, 8, {std::string("after")});
  ASSERT_TRUE(ctx.rec.waitFor("closed"));
  EXPECT_EQ(ctx.closeResult.load(), MC_OK);
  EXPECT_EQ(mc_close(ctx.h), MC_OK);  // from outside: waits for the callback that closed it
  EXPECT_EQ(ctx.rec.lines(), (std::vector<std::string>{"first", "close", "closed"}));
  EXPECT_EQ(sessionkit::sim::openSessions(), 0);
}

TEST_F(SessionTest, AUserMadeBeforeTheLibraryMayCloseItsSessionAtExit) {
  const mc_handle h = mc_new_controlSignal();
  ASSERT_EQ(mc_set_eventCallBack(h, &table_, &rec_), MC_OK);
  g_closesAtExit.handle = h;  // closed at exit (see ClosesAtExit)
}

// From outside, mc_close waits for the running callback and no callback starts afterwards.
TEST_F(SessionTest, CloseFromOutsideWaitsForTheRunningCallback) {
  struct Ctx {
    std::atomic<bool> entered{false}, release{false}, finished{false};
  } ctx;
  EventCallBackTable t{};
  t.OnMeetingTitleChanged = [](const char*, void* user) {
    auto* c = static_cast<Ctx*>(user);
    c->entered = true;
    while (!c->release) std::this_thread::sleep_for(1ms);
    c->finished = true;
  };
  const mc_handle h = mc_new_controlSignal();
  mc_set_eventCallBack(h, &t, &ctx);
  sessionkit::sim::inject(h, 10, {std::string("slow")});
  sessionkit::sim::inject(h, 10, {std::string("never")});
  while (!ctx.entered) std::this_thread::sleep_for(1ms);
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    mc_close(h);
    closed = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(closed.load());  // still inside the callback
  ctx.release = true;
  closer.join();
  EXPECT_TRUE(ctx.finished.load());
}

// Many sessions closed with events in flight; a late callback would touch a dead stack object
// (the sanitizer build catches that) or bump the counter after close.
TEST_F(SessionTest, NoCallbackAfterCloseUnderLoad) {
  for (int round = 0; round < 40; ++round) {
    struct Counter {
      std::atomic<int> n{0};
    };
    auto counter = std::make_unique<Counter>();
    EventCallBackTable t{};
    t.OnBroadcastMessage = [](const char*, const char*, void* user) { ++static_cast<Counter*>(user)->n; };
    const mc_handle h = mc_new_controlSignal();
    mc_set_eventCallBack(h, &t, counter.get());
    std::atomic<bool> stop{false};
    std::thread producer([&] {
      while (!stop && sessionkit::sim::inject(h, 21, {std::string("1"), std::string("x")})) {
      }
    });
    while (counter->n < round) std::this_thread::yield();
    mc_close(h);
    const int atClose = counter->n;
    stop = true;
    producer.join();
    EXPECT_EQ(counter->n.load(), atClose);
    counter.reset();  // freed: any later callback is a use after free
  }
}

TEST_F(SessionTest, DelaysRunOnTheProjectClock) {
  qev::win32::clock::ManualScope manual;
  const mc_handle h = mc_new_controlSignal();
  mc_set_eventCallBack(h, &table_, &rec_);
  sessionkit::sim::inject(h, 10, {std::string("late")}, 500);
  sessionkit::sim::inject(h, 10, {std::string("early")}, 100);
  sessionkit::sim::inject(h, 10, {std::string("now")});
  ASSERT_TRUE(rec_.waitCount(1));
  qev::win32::clock::advanceMs(100);
  ASSERT_TRUE(rec_.waitCount(2));
  EXPECT_EQ(rec_.lines().size(), 2u);
  qev::win32::clock::advanceMs(400);
  ASSERT_TRUE(rec_.waitCount(3));
  EXPECT_EQ(rec_.lines(), (std::vector<std::string>{"10(\"now\")", "10(\"early\")", "10(\"late\")"}));
}

TEST_F(SessionTest, CallLogProgrammedResultsAndAnswers) {
  const mc_handle h = mc_new_controlSignal();
  sessionkit::sim::setNextResult("mc_connect", -3);
  EXPECT_EQ(mc_connect(h, "log-room", "5", "wss://signal.test/ws", "secret-token"), -3);
  EXPECT_EQ(sessionkit::sim::session(h).state, "new");  // the programmed call did nothing
  ASSERT_EQ(mc_connect(h, "log-room", "5", "wss://signal.test/ws", "secret-token"), MC_OK);
  EXPECT_EQ(mc_cleanWaitingRoom(h, 3, 4, 0), MC_OK);
  EXPECT_EQ(mc_uploadCameraStatus(h, "open", -1), MC_OK);
  const auto calls = sessionkit::sim::calls(h);
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[1].fn, "mc_connect");
  EXPECT_EQ(calls[1].args, "\"log-room\", \"5\", \"wss://signal.test/ws\", <secret>");
  EXPECT_EQ(calls[2].args, "3, 4, 0");
  EXPECT_EQ(calls[3].args, "\"open\", -1");

  // A 300-byte answer into 128 bytes fills the buffer without a terminator.
  sessionkit::sim::setNextAnswer("mc_getHostId", std::string(300, 'h'));
  char buf[128];
  EXPECT_EQ(mc_getHostId(h, buf, sizeof buf), MC_OK);
  EXPECT_EQ(std::string(buf, sizeof buf), std::string(128, 'h'));
  // The room's own answer is cut and terminated.
  char small[2];
  EXPECT_EQ(mc_getHostId(h, small, sizeof small), MC_OK);
  EXPECT_STREQ(small, "5");
}

TEST_F(SessionTest, LogLinesReachTheLogFunctionOnTheSessionThreadWithoutSecrets) {
  struct Logs {
    std::mutex mu;
    std::vector<std::string> lines;
    std::thread::id thread;
  } logs;
  mc_log_callback fn = [](void* user, const char* level, const char* msg) {
    auto* l = static_cast<Logs*>(user);
    std::lock_guard lock(l->mu);
    l->lines.push_back(std::string(level) + "," + msg);
    l->thread = std::this_thread::get_id();
  };
  const mc_handle h = mc_new_controlSignal();
  ASSERT_EQ(mc_setLogCallBck(h, &fn, &logs), MC_OK);
  mc_set_eventCallBack(h, &table_, &rec_);
  mc_init(h, "windows", "en", "intl", "8", "dev", "1.0", R"({"proxyServerPassword":"pw-SECRET"})");
  mc_connect(h, "log-room", "5", "wss://signal.test/ws", "tok-SECRET");
  ASSERT_TRUE(rec_.waitFor("0()"));
  sessionkit::sim::injectLog(h, "D", "debug line");
  const auto end = std::chrono::steady_clock::now() + 20s;
  auto sawDebug = [&] {
    std::lock_guard lock(logs.mu);
    return !logs.lines.empty() && logs.lines.back() == "D,debug line";
  };
  while (!sawDebug() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  mc_close(h);
  ASSERT_TRUE(sawDebug());
  std::lock_guard lock(logs.mu);
  EXPECT_NE(logs.thread, std::this_thread::get_id());
  for (const auto& l : logs.lines) EXPECT_EQ(l.find("SECRET"), std::string::npos) << l;
  for (const auto& l : sessionkit::sim::logLines()) EXPECT_EQ(l.find("SECRET"), std::string::npos) << l;
  for (const auto& c : sessionkit::sim::calls()) EXPECT_EQ(c.args.find("SECRET"), std::string::npos) << c.args;
}

}  // namespace
