// The H5 log hook and the page message handler: one table of addresses against the events they
// give, over both message families.
#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Orvo/H5LogHook.h"
#include "Orvo/JavaScriptMessageHandler.h"

namespace Orvo {
namespace {

struct Line {
  int level;
  int reserved;
  std::string text;
  std::uint64_t length;
};

// Installs a recording function for the test's life; the hook outlives it with an empty function.
class HookCapture {
public:
  HookCapture() {
    H5LogHook::instance().set([this](std::int32_t level, std::int32_t reserved, const char* text, std::uint64_t n) {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back({level, reserved, std::string(text), n});
    });
  }
  ~HookCapture() { H5LogHook::instance().set(nullptr); }
  bool has(int level, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const Line& l : lines) {
      if (l.level == level && l.text.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::mutex mutex;
  std::vector<Line> lines;
};

TEST(H5LogHookTest, WritesWholeLinesOnlyOnceAFunctionIsSet) {
  H5LogHook::instance().set(nullptr);
  int self = 0;
  ORVO_H5_LOG(5, &self, "Probe", "dropped");  // nothing set: no effect
  HookCapture capture;
  ORVO_H5_LOG(5, &self, "Probe", "value:" << 12 << "," << true << "," << 1.23456789);
  ASSERT_EQ(capture.lines.size(), 1u);
  const Line& l = capture.lines[0];
  std::ostringstream want;
  want << "[H5] [" << static_cast<const void*>(&self) << "]Probe::value:12,1,1.23457\n";
  EXPECT_EQ(l.level, 5);
  EXPECT_EQ(l.reserved, 0);
  EXPECT_EQ(l.text, want.str());
  EXPECT_EQ(l.length, want.str().size()) << "the newline counts";
}

class Recorder : public IPPTWebPageCallback {
public:
  void onLoadEnd(const PPTPageInfo& i) override {
    add("loadEnd " + std::to_string(i.totalPages) + "," + std::to_string(i.width) + "," + std::to_string(i.height) +
        "," + std::to_string(i.initialized) + "," + std::to_string(i.isExternalH5));
  }
  void onPageChanged(const PPTProgressInfo& p) override {
    add("page " + std::to_string(p.actionType) + "," + std::to_string(p.page) + "," + std::to_string(p.step) + "," +
        std::to_string(p.stepValid));
  }
  void onMediaState(const PPTMediaState& s) override {
    std::ostringstream os;
    os << "media " << s.selector << "," << s.isPlaying << "," << s.position;
    add(os.str());
  }
  void onTrigger(std::int32_t id) override { add("trigger " + std::to_string(id)); }
  void onSnapshot(const std::string& path) override { add("snapshot " + path); }
  void onCustomMessage(const std::string& m) override { add("custom " + m); }
  void onPageRects(const std::vector<PageRectI>& r, std::int64_t v, std::int32_t a, std::int32_t b) override {
    add("rects " + std::to_string(r.size()) + "," + std::to_string(r.at(0).bottom) + "," + std::to_string(v) + "," +
        std::to_string(a) + "," + std::to_string(b));
  }
  void OnAudioStreamStarted() override { add("audioStarted"); }
  void onAudioStreamData(std::int64_t a, std::int32_t b, std::int64_t c) override {
    add("audio " + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c));
  }
  void OnAudioStreamStopped() override { add("audioStopped"); }
  void add(const std::string& e) { events.push_back(e); }
  std::vector<std::string> events;
};

const std::string kUrl = "https://pages.example/cw/index.html#orvo_cw://";

std::string ext(const std::string& payload) { return kUrl + R"({"eventType":"external-h5","payload":)" + payload + "}"; }

TEST(JavaScriptMessageHandlerTest, AddressesGiveTheirPageEvents) {
  struct Row {
    const char* name;
    std::vector<std::string> urls;
    std::vector<std::string> events;
  } rows[] = {
      {"external init then loadEnd",
       {ext(R"({"event":"init","totalPages":5,"width":1280.7,"height":720})"), ext(R"({"event":"loadEnd"})")},
       {"loadEnd 5,1280,720,1,1"}},
      {"init defaults", {ext(R"({"event":"init"})"), ext(R"({"event":"loadEnd"})")}, {"loadEnd -1,0,0,1,1"}},
      {"loadEnd before any start", {ext(R"({"event":"loadEnd"})")}, {"loadEnd 0,0,0,0,0"}},
      {"sizes of other kinds keep the stored ones",
       {ext(R"({"event":"init","totalPages":2,"width":800,"height":600})"),
        ext(R"({"event":"init","totalPages":"3","width":"9","height":true})"), ext(R"({"event":"loadEnd"})")},
       {"loadEnd -1,800,600,1,1"}},
      {"mediaState", {ext(R"({"event":"mediaState","selector":"#v","isPlaying":true,"position":12.5})")},
       {"media #v,1,12.5"}},
      {"isPlaying given as 1", {ext(R"({"event":"mediaState","selector":"#v","isPlaying":1,"position":3})")},
       {"media #v,0,3"}},
      {"mediaState defaults", {ext(R"({"event":"mediaState"})")}, {"media ,0,0"}},
      {"trigger", {ext(R"({"event":"trigger","id":7})")}, {"trigger 7"}},
      {"pageChanged", {ext(R"({"event":"pageChanged","pageIndex":2,"step":1})")}, {"page 0,2,1,1"}},
      {"pageChanged defaults", {ext(R"({"event":"pageChanged"})")}, {"page 0,-1,-1,1"}},
      {"customMessage", {ext(R"({"event":"customMessage","message":"hello"})")}, {"custom hello"}},
      {"unknown event", {ext(R"({"event":"other"})"), ext(R"({"nothing":1})"), ext("[1]")}, {}},
      {"slide init then load end",
       {kUrl + R"({"type":1,"total_slides":12,"width":960,"height":540.9})", kUrl + R"({"type":3})"},
       {"loadEnd 12,960,540,1,0"}},
      {"slide init keeps the external flag",
       {ext(R"({"event":"init"})"), kUrl + R"({"type":1,"total_slides":4})", kUrl + R"({"type":3})"},
       {"loadEnd 4,0,0,1,1"}},
      {"slide progress", {kUrl + R"({"type":14,"slide":3,"step":2,"report_progress":true,"actionType":1})"},
       {"page 1,3,2,1"}},
      {"slide progress defaults", {kUrl + R"({"type":14})"}, {"page 0,0,0,0"}},
      {"slide media", {kUrl + R"({"type":12,"id":"a1","is_play":true,"pos":2})"}, {"media a1,1,2"}},
      {"slide media without an id", {kUrl + R"({"type":12,"is_play":true})", kUrl + R"({"type":12,"id":5})"}, {}},
      {"slide trigger", {kUrl + R"({"type":13,"id":9})"}, {"trigger 9"}},
      {"integers keep their low 32 bits", {kUrl + R"({"type":13,"id":4294967297})"}, {"trigger 1"}},
      {"ignored types",
       {kUrl + R"({"type":0})", kUrl + R"({"type":2})", kUrl + R"({"type":15})", kUrl + R"({"type":-3})",
        kUrl + R"({"slide":1})", kUrl + R"({"type":"14"})", kUrl + R"({"type":14.0})"},
       {}},
      {"eventType compared exactly",
       {kUrl + R"({"eventType":"External-H5","type":13,"id":2,"payload":{"event":"trigger","id":3}})"},
       {"trigger 2"}},
      {"text before the marker and a second marker",
       {"x orvo_cw://" + std::string(R"({"type":13,"id":4,"u":"orvo_cw://"})")}, {"trigger 4"}},
      {"malformed or absent",
       {kUrl, kUrl + " ", "https://no-marker/", kUrl + R"({"type":13,"id":1}#frag)",
        kUrl + "%7B%22type%22%3A13%7D", kUrl + "{", kUrl + "13", kUrl + "\"s\"", kUrl + std::string(5000, '[')},
       {}},
      {"whitespace around the value", {kUrl + " \n{\"type\":13,\"id\":6} "}, {"trigger 6"}},
      {"string up to its first zero byte", {ext(R"({"event":"customMessage","message":"ab\u0000cd"})")},
       {"custom ab"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Recorder rec;
    JavaScriptMessageHandler handler(&rec);
    for (const std::string& url : row.urls) handler.urlChangeCallback(url);
    EXPECT_EQ(rec.events, row.events);
  }
}

TEST(JavaScriptMessageHandlerTest, TheNextAnimationGoesOnlyToStandardOutput) {
  Recorder rec;
  JavaScriptMessageHandler handler(&rec);
  testing::internal::CaptureStdout();
  handler.urlChangeCallback(kUrl + R"({"type":6,"step":4})");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "MsgType::kPPTMovToNxtAnim 4");
  EXPECT_TRUE(rec.events.empty());
}

TEST(JavaScriptMessageHandlerTest, LogsAndRelaysTheOtherReports) {
  HookCapture log;
  Recorder rec;
  JavaScriptMessageHandler handler(&rec);
  handler.urlChangeCallback(ext(R"({"event":"init","totalPages":5,"width":1280.7,"height":720})"));
  handler.urlChangeCallback(kUrl + R"({"type":14,"slide":3,"step":2,"report_progress":true})");
  handler.snapshotCallback("/tmp/s.png");
  handler.onPageRects({{1, 2, 3, 4}}, 9, 10, 11);
  handler.OnAudioStreamStarted();
  handler.onAudioStreamData(1, 2, 3);
  handler.OnAudioStreamStopped();
  EXPECT_EQ(rec.events, (std::vector<std::string>{"page 0,3,2,1", "snapshot /tmp/s.png", "rects 1,4,9,10,11",
                                                  "audioStarted", "audio 1,2,3", "audioStopped"}));
  // The address without its query and fragment: a signed page address keeps its secret there.
  EXPECT_TRUE(log.has(5, "]JavaScriptMessageHandler::urlChangeCallback, url:https://pages.example/cw/index.html\n"));
  handler.urlChangeCallback("https://pages.example/cw/index.html?X-Amz-Signature=5ecret#orvo_cw://" +
                            std::string(R"({"type":13,"id":2})"));
  EXPECT_EQ(rec.events.back(), "trigger 2");
  EXPECT_TRUE(log.has(3, "JavaScriptMessageHandler::urlChangeCallback, init 1280,720,5\n"));
  EXPECT_TRUE(log.has(5, "JavaScriptMessageHandler::urlChangeCallback, kPPTProgressInfo, page:3,step:2,stepValid:1\n"));
  EXPECT_TRUE(log.has(3, "JavaScriptMessageHandler::snapshotCallback /tmp/s.png\n"));
  EXPECT_TRUE(log.has(3, "JavaScriptMessageHandler::OnAudioStreamStopped\n"));

  // Without a callback: logged, never parsed.
  JavaScriptMessageHandler alone(nullptr);
  alone.urlChangeCallback(ext(R"({"event":"init","totalPages":5})"));
  alone.snapshotCallback("/tmp/t.png");
  alone.OnAudioStreamStarted();
  EXPECT_EQ(alone.pageInfo().totalPages, 0);
  EXPECT_TRUE(log.has(3, "JavaScriptMessageHandler::snapshotCallback /tmp/t.png\n"));
  std::lock_guard<std::mutex> lock(log.mutex);
  for (const Line& l : log.lines) {
    EXPECT_EQ(l.text.find("5ecret"), std::string::npos) << l.text;
    EXPECT_EQ(l.text.find("orvo_cw"), std::string::npos) << l.text;
  }
}

}  // namespace
}  // namespace Orvo
