// The web-render host with the WebProcess stand-in as a real child started from the program
// folder: queueing before the announcement, byte layouts as the child received them, replies to
// callbacks, refusals, and a foreign, silent or crashing peer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "Orvo/H5LogHook.h"
#include "Orvo/IPCHostWindow.h"
#include "Orvo/WebProcessMessage.h"
#include "qev/testsupport/temp_folder.h"
#include "webprocess/copydata_link.h"
#include "win32/user.h"

namespace Orvo {
namespace {

class Log {
public:
  Log() {
    H5LogHook::instance().set([this](std::int32_t level, std::int32_t, const char* text, std::uint64_t) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(std::to_string(level) + " " + text);
    });
  }
  ~Log() { H5LogHook::instance().set(nullptr); }
  bool has(int level, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& l : lines_) {
      if (l.rfind(std::to_string(level) + " ", 0) == 0 && l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  bool any(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& l : lines_) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }

private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Pumps this thread's window messages until `done` holds; the bound only stops a hang.
template <typename P>
bool pumpUntil(P done, int boundMs = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  for (;;) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
}

std::vector<std::vector<std::uint8_t>> recorded(const std::string& path) {
  std::vector<std::vector<std::uint8_t>> out;
  std::ifstream in(path, std::ios::binary);
  std::uint32_t n = 0;
  while (in.read(reinterpret_cast<char*>(&n), sizeof n)) {
    std::vector<std::uint8_t> b(n);
    if (n > 0 && !in.read(reinterpret_cast<char*>(b.data()), n)) break;
    out.push_back(std::move(b));
  }
  return out;
}

std::int32_t typeOf(const std::vector<std::uint8_t>& b) {
  std::int32_t t = -1;
  if (b.size() >= 4) std::memcpy(&t, b.data(), 4);
  return t;
}

struct PageEvents : IWebPageCallback {
  void urlChangeCallback(const std::string& url) override { urls.push_back(url); }
  void snapshotCallback(const std::string& path) override { snapshots.push_back(path); }
  std::vector<std::string> urls, snapshots;
};

struct Startup : IWebPageFactoryCallback {
  void onStartup() override {
    ++count;
    if (!record.empty()) atStartup = recorded(record).size();
  }
  int count = 0;
  std::string record;
  std::size_t atStartup = 0;
};

// Settings the child reads from the environment it inherits, undone after each test.
class HostTest : public ::testing::Test {
protected:
  void SetUp() override {
    record = (dir / "requests.bin").string();
    setenv("QEV_WEBPROCESS_RECORD", record.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QEV_WEBPROCESS_RECORD");
    unsetenv("QEV_WEBPROCESS_MODE");
    unsetenv("QEV_WEBPROCESS_URL");
  }
  qev::testsupport::TempFolder dir;
  std::string record;
  Log log;
};

TEST_F(HostTest, QueuedThenAnnouncedThenDrivenAndClosed) {
  IPCHostWindow host;
  ASSERT_NE(host.windowHandle(), nullptr);
  Startup startup;
  startup.record = record;
  host.setFactoryCallback(&startup);
  host.showWebPage("early");
  host.resizeWebPage("early", 640, 480);
  EXPECT_TRUE(log.has(2, "IPCHostWindow::sendPeerMessage, m_peerWindow is nullptr"));

  ASSERT_TRUE(host.startWebProcess(""));
  EXPECT_TRUE(log.has(3, "startWebProcess, result:1,cmd:"));
  EXPECT_TRUE(log.has(3, "/WebProcess --host=" + std::to_string(host.crossProcessHandle())));
  ASSERT_TRUE(pumpUntil([&] { return startup.count == 1; }));

  // The queue in order, then 13 with the host's stand-in handle, then onStartup.
  auto got = recorded(record);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], encodeIdRequest(kMsgShowWebPage, "early"));
  EXPECT_EQ(got[1], encodeSizeRequest(kMsgResizeWebPage, "early", 640, 480));
  EXPECT_EQ(got[2], encodeHostProcess(static_cast<std::uint64_t>(getpid())));
  EXPECT_EQ(startup.atStartup, 3u);

  // Requests after the announcement go at once; the child answers an open with 32 and 31 while
  // the host waits in its send.
  PageEvents first, second;
  const std::string snap = (dir / "snap.png").string();
  host.openWebPage("p1", "https://h/c?a=1&usewebclient=true&b=2", 77, &first);
  ASSERT_TRUE(pumpUntil([&] { return !first.urls.empty(); }));
  EXPECT_EQ(first.urls, std::vector<std::string>{"orvo_cw://{\"eventType\":\"init\"}"});
  const std::uint64_t handle = host.findPageHandle("p1");
  EXPECT_NE(handle, 0u);
  host.openWebPage("p1", "https://h/c", 78, &second);  // a second 32: the first handle stays
  EXPECT_EQ(host.findPageHandle("p1"), handle);
  ASSERT_TRUE(pumpUntil([&] { return first.urls.size() == 2; }));
  EXPECT_TRUE(second.urls.empty());
  host.hideWebPage("p1");
  host.setContentSize("p1", 1280, 720);
  host.scaleWebPage("p1", 1.5f, 2.0f, -3.0f);
  host.snapshotWebPage("p1", snap, true, 800, 600);
  EXPECT_EQ(first.snapshots, std::vector<std::string>{snap});
  EXPECT_EQ(access(snap.c_str(), F_OK), 0);
  host.evaluateWebPageJavaScript("p1", "window.GotoStep(2,3,1)");
  EXPECT_TRUE(log.has(3, "IPCHostWindow::evaluate p1"));

  // Refused: nothing more reaches the child.
  host.showWebPage(std::string(512, 'i'));
  host.snapshotWebPage("p1", std::string(512, 'p'), false, 1, 1);
  host.evaluateWebPageJavaScript("p1", std::string(1024, 's'));
  EXPECT_TRUE(log.has(2, "showWebPage, id size:512"));
  EXPECT_TRUE(log.has(2, "snapshotWebPage, id size:2,path size:512"));
  EXPECT_TRUE(log.has(2, "evaluateWebPageJavaScript, id size:2,javascript size:1024"));

  host.closeWebPage("p1");
  EXPECT_EQ(host.findPageHandle("p1"), 0u);

  got = recorded(record);
  const std::vector<std::vector<std::uint8_t>> expected = {
      encodeOpenWebPage("p1", "https://h/c?a=1&b=2", 77),
      encodeOpenWebPage("p1", "https://h/c", 78),
      encodeIdRequest(kMsgHideWebPage, "p1"),
      encodeSizeRequest(kMsgSetContentSize, "p1", 1280, 720),
      encodeScaleWebPage("p1", 1.5f, 2.0f, -3.0f),
      encodeSnapshotWebPage("p1", snap, true, 800, 600),
      encodeEvaluateJavaScript("p1", "window.GotoStep(2,3,1)"),
      encodeIdRequest(kMsgCloseWebPage, "p1"),
  };
  ASSERT_EQ(got.size(), 3u + expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[3 + i], expected[i]) << "request " << i;

  const pid_t child = host.processId();
  EXPECT_TRUE(host.closeWebProcess());
  EXPECT_EQ(host.processId(), 0);
  EXPECT_EQ(typeOf(recorded(record).back()), kMsgCloseWebProcess);
  EXPECT_FALSE(log.has(2, "still running"));
  EXPECT_FALSE(log.has(2, "WebProcess gone"));  // an ordinary end is no crash
  EXPECT_NE(kill(child, 0), 0);                  // reaped
}

// Requests queued while no process runs, then a close: the next process gets neither the close
// nor what the closed pages asked for, only what was asked after the close, and keeps running.
TEST_F(HostTest, AProcessStartedAfterACloseGetsOnlyWhatWasAskedAfterIt) {
  IPCHostWindow host;
  ASSERT_NE(host.windowHandle(), nullptr);
  Startup startup;
  host.setFactoryCallback(&startup);
  host.showWebPage("old");
  EXPECT_TRUE(host.closeWebProcess());
  host.showWebPage("new");
  ASSERT_TRUE(host.startWebProcess(""));
  ASSERT_TRUE(pumpUntil([&] { return startup.count == 1; }));
  const auto got = recorded(record);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], encodeIdRequest(kMsgShowWebPage, "new"));
  EXPECT_EQ(got[1], encodeHostProcess(static_cast<std::uint64_t>(getpid())));
  const pid_t child = host.processId();
  ASSERT_GT(child, 0);
  EXPECT_EQ(kill(child, 0), 0) << "still running";
  EXPECT_TRUE(host.closeWebProcess());
  EXPECT_FALSE(log.has(2, "still running"));
}

// A page that reports its address while its open is still being sent (WebProcess handles the open
// and reports before the host's send returns): the report reaches the page's callback. Addresses are
// logged without their query and fragment, where signed addresses carry their secrets.
TEST_F(HostTest, AddressReportedDuringTheOpenReachesThePageAndIsLoggedWithoutItsQuery) {
  setenv("QEV_WEBPROCESS_MODE", "eager", 1);
  setenv("QEV_WEBPROCESS_URL", "https://h/page?token=secret#frag", 1);
  IPCHostWindow host;
  Startup startup;
  host.setFactoryCallback(&startup);
  ASSERT_TRUE(host.startWebProcess(""));
  ASSERT_TRUE(pumpUntil([&] { return startup.count == 1; }));
  PageEvents events;
  host.openWebPage("p", "https://h/c?sig=secret&usewebclient=true#frag", 0, &events);
  EXPECT_EQ(events.urls, std::vector<std::string>{"https://h/page?token=secret#frag"});
  EXPECT_TRUE(log.has(3, "openWebPage, id:p,url:https://h/c\n"));
  EXPECT_TRUE(log.has(5, "handleUrlCallbackMessage, id:p,url:https://h/page\n"));
  EXPECT_FALSE(log.any("secret"));
  EXPECT_FALSE(log.any("frag"));
  EXPECT_TRUE(host.closeWebProcess());
}

TEST_F(HostTest, ShortReplyIsDropped) {
  IPCHostWindow host;
  Startup startup;
  host.setFactoryCallback(&startup);
  ASSERT_TRUE(host.startWebProcess(""));
  ASSERT_TRUE(pumpUntil([&] { return startup.count == 1; }));
  PageEvents events;
  host.openWebPage("short-reply-1", "https://h/", 0, &events);
  EXPECT_TRUE(log.has(2, "onCopyData, dropped type:32,size:12"));
  EXPECT_EQ(host.findPageHandle("short-reply-1"), 0u);
  EXPECT_TRUE(host.closeWebProcess());
}

// A child that never announces itself: another local process cannot take its place, and closing
// ends the child after the bound instead of waiting for good.
TEST_F(HostTest, ForeignPeerRefusedAndSilentChildEnded) {
  setenv("QEV_WEBPROCESS_MODE", "silent", 1);
  IPCHostWindow host;
  Startup startup;
  host.setFactoryCallback(&startup);
  ASSERT_TRUE(host.startWebProcess(""));
  host.showWebPage("queued");

  const int forged = qev::webprocess::connectTo(host.crossProcessHandle());
  ASSERT_GE(forged, 0);
  ASSERT_TRUE(pumpUntil([&] { return log.has(2, "onAccept, refused process:" + std::to_string(getpid())); }));
  const std::int32_t peer = kMsgPeerWindow;
  const auto sent = qev::webprocess::sendAndServe(forged, 99, peer, &peer, sizeof peer, nullptr, 2000);
  EXPECT_NE(sent, qev::webprocess::SendResult::kAcked);
  close(forged);
  EXPECT_EQ(startup.count, 0);

  const pid_t child = host.processId();
  EXPECT_TRUE(host.closeWebProcess());
  EXPECT_TRUE(log.has(2, "closeWebProcess, still running after 5000 ms, ended"));
  EXPECT_NE(kill(child, 0), 0);
  EXPECT_TRUE(recorded(record).empty());
}

TEST_F(HostTest, CrashedChildNoticed) {
  setenv("QEV_WEBPROCESS_MODE", "crash", 1);
  IPCHostWindow host;
  Startup startup;
  host.setFactoryCallback(&startup);
  ASSERT_TRUE(host.startWebProcess(""));
  ASSERT_TRUE(pumpUntil([&] { return startup.count == 1; }));
  PageEvents events;
  host.openWebPage("p", "https://h/", 0, &events);  // the child dies on it
  EXPECT_TRUE(log.has(2, "onPeerClosed, WebProcess gone"));
  EXPECT_TRUE(events.urls.empty());
  host.showWebPage("p");  // waits for the next WebProcess
  EXPECT_TRUE(log.has(2, "sendPeerMessage, m_peerWindow is nullptr"));
  EXPECT_TRUE(host.closeWebProcess());
  EXPECT_FALSE(log.has(2, "still running"));
}

TEST_F(HostTest, UnknownRepliesAndNoProcess) {
  IPCHostWindow host;
  // Without a started process nothing may connect, and closing returns at once.
  const std::int32_t other[2] = {16, 0};
  host.onCopyData(reinterpret_cast<HWND>(8), other, sizeof other);
  EXPECT_TRUE(host.closeWebProcess());
  EXPECT_TRUE(log.has(2, "sendPeerMessage, m_peerWindow is nullptr"));
  EXPECT_FALSE(host.startWebProcess("no-folder-here"));
  EXPECT_TRUE(log.has(3, "startWebProcess, result:0"));
}

}  // namespace
}  // namespace Orvo
