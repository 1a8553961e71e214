// The page proxies over the web-render host with the WebProcess stand-in: inert pages without a
// host, forwarding by id, the empty operations, release closing the page, two startups.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "Orvo/H5LogHook.h"
#include "Orvo/WebProcessMessage.h"
#include "Orvo/WinWebPage.h"
#include "qev/testsupport/temp_folder.h"
#include "win32/user.h"

namespace Orvo {
namespace {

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

struct Events : IWebPageCallback {
  void urlChangeCallback(const std::string& url) override { urls.push_back(url); }
  void snapshotCallback(const std::string&) override {}
  std::vector<std::string> urls;
};

struct Startup : IWebPageFactoryCallback {
  void onStartup() override { ++count; }
  int count = 0;
};

class Lines {
public:
  Lines() {
    H5LogHook::instance().set([this](std::int32_t, std::int32_t, const char* text, std::uint64_t) {
      std::lock_guard<std::mutex> lock(mutex_);
      all_.push_back(text);
    });
  }
  ~Lines() { H5LogHook::instance().set(nullptr); }
  int count(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const std::string& l : all_) n += l.find(text) != std::string::npos;
    return n;
  }

private:
  std::mutex mutex_;
  std::vector<std::string> all_;
};

TEST(WinWebPage, WithoutHostInert) {
  Lines lines;
  WinWebPageFactory factory;
  Events events;
  auto page = factory.createPage("w0", "https://h/", 1, &events);
  ASSERT_NE(page, nullptr);
  page->show();
  page->resize(10, 10);
  page->evaluateJavaScript("x");
  EXPECT_EQ(page->getHandle(), 0u);
  EXPECT_FALSE(factory.cleanup());
  page.reset();
  EXPECT_EQ(lines.count("IPCHostWindow::"), 0);
}

TEST(WinWebPage, ForwardsByIdAndClosesOnRelease) {
  qev::testsupport::TempFolder dir;
  const std::string record = (dir / "requests.bin").string();
  setenv("QEV_WEBPROCESS_RECORD", record.c_str(), 1);
  Lines lines;
  {
    WinWebPageFactory factory;
    Startup startup;
    ASSERT_TRUE(factory.startup("ignored", ""));
    factory.setCallback(&startup);
    Events events;
    auto page = factory.createPage("w1", "https://h/c?usewebclient=true", 9, &events);
    // The open waits in the queue until WebProcess announces itself.
    ASSERT_TRUE(pumpUntil([&] { return startup.count == 1 && !events.urls.empty(); }));
    EXPECT_NE(page->getHandle(), 0u);

    const std::size_t before = recorded(record).size();
    page->refresh();
    page->setUIResponse(true);
    page->reserved();
    EXPECT_EQ(recorded(record).size(), before);
    page->show();
    page->evaluateJavaScript("window.CenterSlide()");
    page.reset();
    auto got = recorded(record);
    ASSERT_EQ(got.size(), before + 3);
    EXPECT_EQ(got[before], encodeIdRequest(kMsgShowWebPage, "w1"));
    EXPECT_EQ(got[before + 1], encodeEvaluateJavaScript("w1", "window.CenterSlide()"));
    EXPECT_EQ(got[before + 2], encodeIdRequest(kMsgCloseWebPage, "w1"));
    EXPECT_EQ(got[0], encodeOpenWebPage("w1", "https://h/c?", 9));

    // Every startup starts another WebProcess under the one host; cleanup ends them all.
    IPCHostWindow* host = factory.host();
    const pid_t first = host->processId();
    ASSERT_TRUE(factory.startup("", ""));
    EXPECT_EQ(factory.host(), host);
    const pid_t second = host->processId();
    EXPECT_NE(first, second);
    EXPECT_EQ(lines.count("startWebProcess, result:1"), 2);
    EXPECT_TRUE(factory.cleanup());
    EXPECT_NE(kill(first, 0), 0);
    EXPECT_NE(kill(second, 0), 0);
  }
  unsetenv("QEV_WEBPROCESS_RECORD");
}

}  // namespace
}  // namespace Orvo
