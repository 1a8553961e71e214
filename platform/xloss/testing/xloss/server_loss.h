// Tests of X connections that outlive their server: the server killed under a call, and the case
// run where Xlib's way with a lost server (exit()) or a call that waits for ever ends only a child.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "qev/testsupport/display.h"
#include "qev/testsupport/eventually.h"

namespace qev::xloss::testing {

// Runs `call` on a thread of its own while `server` is stopped (its requests go unanswered), kills
// the server once that thread waits in poll() for the answer, and returns when the call did, the
// server reaped. False when the thread was never seen waiting (the server is killed all the same).
inline bool killUnderACall(qev::testsupport::Xvfb& server, const std::function<void()>& call) {
  if (kill(server.pid(), SIGSTOP) != 0) return false;
  std::atomic<pid_t> caller{0};
  std::thread thread([&] {
    caller = gettid();
    call();
  });
  const bool waiting =
      qev::testsupport::eventually([&] { return caller != 0 && qev::testsupport::waitsInPoll(caller); });
  kill(server.pid(), SIGKILL);
  server.stop();
  thread.join();
  return waiting;
}

// Runs `body` in a child process of its own (the test program started afresh: no fork of
// threads), bounded by an alarm, and expects the child to reach its end without a failure: a
// process that Xlib ended, or a call that waited for ever, ends the child short of it.
inline void expectTheProcessGoesOn(const std::function<void()>& body) {
  const auto style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(120);  // a hang ends the child (death by SIGALRM) instead of the run
        body();
        std::exit(::testing::Test::HasFailure() ? 3 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace qev::xloss::testing
