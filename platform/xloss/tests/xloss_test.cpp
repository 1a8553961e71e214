// A registered connection outlives its server; every other connection's loss still goes to the
// I/O error handler that was there before.
#include "xloss/xloss.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "xloss/server_loss.h"

// Last: the X headers define names (None, Status) that the headers above use otherwise.
#include <X11/Xlib.h>

namespace {

using qev::testsupport::Xvfb;
using qev::xloss::testing::expectTheProcessGoesOn;
using qev::xloss::testing::killUnderACall;

// How the registered connection meets the loss: at its next call, on the thread that used it
// before; or under a call on another thread, with the next calls and the close on this one.
enum class Loss { AtTheNextCall, UnderACallElsewhere };

// What the handler installed before ours saw, and the connection that is none of ours.
std::atomic<int> g_seenByTheFormer{0};
std::atomic<int> g_oursSeenByTheFormer{0};
Display* g_ours = nullptr;
int formerHandler(Display* d) {
  ++(d == g_ours ? g_oursSeenByTheFormer : g_seenByTheFormer);
  return 0;
}
// Where Xlib would end the process for the other connection: the child goes on to tell.
void otherExit(Display* d, void*) { XUnlockDisplay(d); }

void outliveTheServer(Loss loss) {
  Xvfb xvfb;
  QEV_START_XVFB(xvfb);
  XSetIOErrorHandler(formerHandler);  // before the first connection of ours in this process
  Display* other = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(other, nullptr);
  XSetIOErrorExitHandler(other, otherExit, nullptr);
  g_ours = qev::xloss::openDisplay(xvfb.display().c_str());
  ASSERT_NE(g_ours, nullptr);
  std::atomic<int> noted{0};
  qev::xloss::surviveLoss(g_ours, [](void* n) { ++*static_cast<std::atomic<int>*>(n); }, &noted);
  XSync(g_ours, False);
  EXPECT_FALSE(qev::xloss::lost(g_ours));

  if (loss == Loss::AtTheNextCall) {
    xvfb.stop();
  } else {
    ASSERT_TRUE(killUnderACall(xvfb, [] { XSync(g_ours, False); })) << "the call never waited for the server";
  }
  XSync(g_ours, False);  // with the loss met elsewhere: waits for ever unless the lock was given back
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(g_ours, &focus, &revert);
  EXPECT_TRUE(qev::xloss::lost(g_ours));
  EXPECT_EQ(noted.load(), 1);
  qev::xloss::closeDisplay(g_ours);

  XSync(other, False);  // meets the loss too: the former handler's to answer
  EXPECT_EQ(g_seenByTheFormer.load(), 1);
  EXPECT_EQ(g_oursSeenByTheFormer.load(), 0);
  XCloseDisplay(other);
}

TEST(XLossDeathTest, ARegisteredConnectionOutlivesItsServerAndOthersGoToTheFormerHandler) {
  ASSERT_EQ(access(qev::testsupport::xvfbPath().c_str(), X_OK), 0)
      << "Xvfb is not installed (Debian package xvfb, tools/packages.txt)";
  for (const Loss loss : {Loss::AtTheNextCall, Loss::UnderACallElsewhere}) {
    SCOPED_TRACE(loss == Loss::AtTheNextCall ? "at the next call" : "under a call on another thread");
    expectTheProcessGoesOn([loss] { outliveTheServer(loss); });
  }
}

}  // namespace
