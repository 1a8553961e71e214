// The courseware end to end over the web-render host with the WebProcess stand-in as a real child:
// an opened page reaches WebProcess, a step jump arrives as the slide script, the page's messages
// come back to the controller, and a closed page only logs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <fstream>
#include <mutex>
#include <thread>

#include "Orvo/WebProcessMessage.h"
#include "qev/testsupport/temp_folder.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraWbCourseware.h"

namespace quira {
namespace {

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

bool waitFor(const std::function<bool()>& cond) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class Lines : public IQuiraLogSink {
public:
  Lines() { setSink(this); }
  ~Lines() override { setSink(nullptr); }
  void onLog(int, int, const char* text) override {
    std::lock_guard<std::mutex> l(m);
    lines.emplace_back(text);
  }
  int count(const std::string& part) {
    std::lock_guard<std::mutex> l(m);
    int n = 0;
    for (const auto& s : lines) n += s.find(part) != std::string::npos;
    return n;
  }
  std::mutex m;
  std::vector<std::string> lines;
};

class Controller : public IQuiraWebPage::Callback {
public:
  void onH5Inited(const std::string& f, int total, int w, int h, bool init, bool ext) override {
    add("inited " + f + " " + std::to_string(total) + " " + std::to_string(w) + "x" + std::to_string(h) + " " +
        std::to_string(init) + std::to_string(ext));
  }
  void onH5Progress(const std::string& f, int, int, bool, int) override { add("progress " + f); }
  void onH5MediaState(const std::string& f, const std::string&, bool, double) override { add("media " + f); }
  void onH5Trigger(const std::string& f, int) override { add("trigger " + f); }
  void onH5Snapshot(const std::string& f, const std::string& p) override { add("snapshot " + f + " " + p); }
  void onH5CustomMessage(const std::string& f, const std::string& m) override { add("custom " + f + " " + m); }
  void add(const std::string& s) {
    std::lock_guard<std::mutex> l(m);
    seen.push_back(s);
  }
  std::vector<std::string> get() {
    std::lock_guard<std::mutex> l(m);
    return seen;
  }
  std::mutex m;
  std::vector<std::string> seen;
};

std::int32_t typeOf(const std::vector<std::uint8_t>& b) {
  std::int32_t t = -1;
  if (b.size() >= 4) std::memcpy(&t, b.data(), 4);
  return t;
}

TEST(CoursewareWebProcess, PageOpensJumpsReportsAndCloses) {
  qev::testsupport::TempFolder dir;
  const std::string record = (dir / "requests.bin").string();
  setenv("QEV_WEBPROCESS_RECORD", record.c_str(), 1);
  setenv("QEV_WEBPROCESS_URL",
         "about:blank#orvo_cw://{\"eventType\":\"external-h5\",\"payload\":{\"event\":\"init\",\"totalPages\":5,"
         "\"width\":1280,\"height\":720}}\n"
         "orvo_cw://{\"eventType\":\"external-h5\",\"payload\":{\"event\":\"loadEnd\"}}",
         1);
  Lines log;
  IQuiraCourseWare* cw = createQuiraWbCourseWare("", "");
  ASSERT_NE(cw, nullptr);
  Controller controller;
  void* container = reinterpret_cast<void*>(0x5501);
  IQuiraWebPagePtr page = cw->openWebPage("wb-1-f9", "http://127.0.0.1/deck.html", container);
  ASSERT_NE(page, nullptr);
  page->setCallback(&controller);
  page->jumpTo(3, 2);
  ASSERT_TRUE(waitFor([&] { return controller.get().size() >= 1; }));
  EXPECT_EQ((std::vector<std::string>{"inited f9 5 1280x720 11"}), controller.get());

  const Orvo::WebProcessBytes open = Orvo::encodeOpenWebPage("wb-1-f9", "http://127.0.0.1/deck.html", 0x5501);
  const Orvo::WebProcessBytes jump = Orvo::encodeEvaluateJavaScript("wb-1-f9", "window.GotoStep(2,3,1)");
  ASSERT_TRUE(waitFor([&] {
    auto got = recorded(record);
    return std::find(got.begin(), got.end(), jump) != got.end();
  }));
  auto got = recorded(record);
  const auto openAt = std::find(got.begin(), got.end(), open);
  ASSERT_NE(openAt, got.end()) << "message 1 with the id, address and container";
  EXPECT_LT(openAt, std::find(got.begin(), got.end(), jump));

  // Closed: the page goes in WebProcess, and a later jump only logs.
  cw->closeWebPage("wb-1-f9");
  page->jumpTo(4, 1);
  ASSERT_TRUE(waitFor([&] { return log.count("QuiraWebPage::jumpTo 4,1") == 1; }));
  got = recorded(record);
  EXPECT_NE(std::find(got.begin(), got.end(), Orvo::encodeIdRequest(Orvo::kMsgCloseWebPage, "wb-1-f9")), got.end());
  for (const auto& m : got) EXPECT_NE(m, Orvo::encodeEvaluateJavaScript("wb-1-f9", "window.GotoStep(1,4,1)"));
  page.reset();

  destroyQuiraWbCourseWare(cw);
  EXPECT_EQ(cw, nullptr);
  got = recorded(record);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(12, typeOf(got.back())) << "WebProcess was told to end";
  unsetenv("QEV_WEBPROCESS_RECORD");
  unsetenv("QEV_WEBPROCESS_URL");
}

}  // namespace
}  // namespace quira
