// The H5/PPT pages and their factory over a recording web page layer: the scripts of both kinds of
// page (texts as valid literals), what reaches the web page, and the factory's handler table.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Orvo/H5LogHook.h"
#include "Orvo/PPTWebPage.h"

namespace Orvo {
namespace {

class HookLines {
public:
  HookLines() {
    H5LogHook::instance().set([this](std::int32_t level, std::int32_t, const char* text, std::uint64_t) {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(std::to_string(level) + " " + text);
    });
  }
  ~HookLines() { H5LogHook::instance().set(nullptr); }
  // Lines without their "[H5] [address]" part.
  std::vector<std::string> texts() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> out;
    for (const auto& l : lines) {
      const std::size_t at = l.find(']', l.find("[H5] [") + 6);
      out.push_back(l.substr(0, 2) + l.substr(at + 1, l.size() - at - 2));
    }
    return out;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex);
    lines.clear();
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

class RecordingWebPage : public IWebPage {
public:
  void show() override { calls.push_back("show"); }
  void hide() override { calls.push_back("hide"); }
  void close() override { calls.push_back("close"); }
  void resize(std::int32_t w, std::int32_t h) override {
    calls.push_back("resize " + std::to_string(w) + "," + std::to_string(h));
  }
  void scale(float, float, float) override { calls.push_back("scale"); }
  void reserved() override { calls.push_back("reserved"); }
  void snapshot(const std::string& p, bool, std::int32_t, std::int32_t) override { calls.push_back("snapshot " + p); }
  void refresh() override { calls.push_back("refresh"); }
  void setContentSize(std::int32_t, std::int32_t) override { calls.push_back("setContentSize"); }
  void setUIResponse(bool) override { calls.push_back("setUIResponse"); }
  std::uint64_t getHandle() override { return 0x1234; }
  void evaluateJavaScript(const std::string& s) override { calls.push_back("js " + s); }
  std::vector<std::string> calls;
};

class RecordingFactory : public IWebPageFactory {
public:
  bool startup(const std::string& a, const std::string& b) override {
    calls.push_back("startup " + a + "|" + b);
    return true;
  }
  bool cleanup() override {
    calls.push_back("cleanup");
    return true;
  }
  void setCallback(IWebPageFactoryCallback* cb) override { callback = cb; }
  std::shared_ptr<IWebPage> createPage(const std::string& id, const std::string& url, std::uint64_t container,
                                       IWebPageCallback* cb) override {
    calls.push_back("create " + id + "|" + url + "|" + std::to_string(container));
    lastCallback = cb;
    if (!makePages) return nullptr;
    last = std::make_shared<RecordingWebPage>();
    return last;
  }
  std::vector<std::string> calls;
  IWebPageFactoryCallback* callback = nullptr;
  IWebPageCallback* lastCallback = nullptr;
  std::shared_ptr<RecordingWebPage> last;
  bool makePages = true;
};

class Events : public IPPTWebPageCallback {
public:
  void onLoadEnd(const PPTPageInfo& i) override { seen.push_back("load " + std::to_string(i.totalPages)); }
  void onPageChanged(const PPTProgressInfo&) override { seen.push_back("page"); }
  void onMediaState(const PPTMediaState&) override { seen.push_back("media"); }
  void onTrigger(std::int32_t) override { seen.push_back("trigger"); }
  void onSnapshot(const std::string& p) override { seen.push_back("snapshot " + p); }
  void onCustomMessage(const std::string& m) override { seen.push_back("custom " + m); }
  std::vector<std::string> seen;
};

struct Opened {
  std::shared_ptr<RecordingFactory> web = std::make_shared<RecordingFactory>();
  std::unique_ptr<IPPTWebPageFactory> factory{createPPTWebPageFactory(nullptr, web)};
  Events events;
  std::shared_ptr<IPPTWebPage> page;
  Opened() { factory->openWebPage(page, "wb-1-f9", "http://127.0.0.1/p.html", 77, &events); }
  ~Opened() { page.reset(); }
};

// The text a JavaScript string literal stands for (JSON is a subset of its literals).
bool decodesTo(const std::string& literal, const std::string& text) {
  rapidjson::Document d;
  d.Parse(literal.c_str(), literal.size());
  return !d.HasParseError() && d.IsString() && std::string(d.GetString(), d.GetStringLength()) == text;
}

TEST(PPTWebPageTest, ScriptTable) {
  const std::string env = "window.postMessage(JSON.stringify({type:\"external-h5\",payload:{";
  const std::string end = "},version:1}), \"*\")";
  struct Case {
    bool external;
    std::function<void(IPPTWebPage&)> op;
    const char* log;     // the level-5 or level-3 line, empty for none
    std::string script;  // empty: nothing evaluated
  };
  const Case cases[] = {
      {false, [](IPPTWebPage& p) { p.centerSlide(true, false); }, "5 PPTWebPage::CenterSlide, js:window.CenterSlide(true,false)",
       "window.CenterSlide(true,false)"},
      {true, [](IPPTWebPage& p) { p.centerSlide(true, false); }, "", ""},
      {false, [](IPPTWebPage& p) { p.jumpTo(3, 2); }, "3 PPTWebPage::jumpTo, page:3,step:2", "window.GotoStep(2,3,1)"},
      {true, [](IPPTWebPage& p) { p.jumpTo(3, 2); }, "3 PPTWebPage::jumpTo, page:3,step:2",
       env + "command:\"changePageState\",pageIndex:3,step:2" + end},
      {false, [](IPPTWebPage& p) { p.jumpTo(-1, -1); }, "3 PPTWebPage::jumpTo, page:-1,step:-1",
       "window.GotoStep(-1,-1,1)"},
      {false, [](IPPTWebPage& p) { p.setMediaState("#v1", false, 12.5); },
       "5 PPTWebPage::setMediaState, js:window.SetMediaState(\"#v1\",0,12.5)", "window.SetMediaState(\"#v1\",0,12.5)"},
      {true, [](IPPTWebPage& p) { p.setMediaState("#v1", false, 12.5); }, "",
       env + "command:\"changeMediaState\",isPlaying:false,selector:\"#v1\",position:12.5" + end},
      {false, [](IPPTWebPage& p) { p.setMediaState("a", true, 1234567); }, "",
       "window.SetMediaState(\"a\",1,1.23457e+06)"},
      {false, [](IPPTWebPage& p) { p.pauseAllMedias(); }, "5 PPTWebPage::pauseAllMedias, js:window.pauseAllMedias()",
       "window.pauseAllMedias()"},
      {true, [](IPPTWebPage& p) { p.pauseAllMedias(); }, "", ""},
      {false, [](IPPTWebPage& p) { p.runTrigger(-1); }, "5 PPTWebPage::runTrigger, js:Presentation.RunTrigger(-1)",
       "Presentation.RunTrigger(-1)"},
      {true, [](IPPTWebPage& p) { p.runTrigger(4); }, "", ""},
      {false, [](IPPTWebPage& p) { p.nextStep(); }, "5 PPTWebPage::nextStep, js:Presentation.Next()", "Presentation.Next()"},
      {true, [](IPPTWebPage& p) { p.nextStep(); }, "", env + "command:\"goNextStep\"" + end},
      {false, [](IPPTWebPage& p) { p.prevStep(); }, "5 PPTWebPage::prevStep, js:Presentation.Prev()", "Presentation.Prev()"},
      {true, [](IPPTWebPage& p) { p.prevStep(); }, "", env + "command:\"goPrevStep\"" + end},
      {false, [](IPPTWebPage& p) { p.sendCustomMessage("hi"); }, "", ""},
      {true, [](IPPTWebPage& p) { p.sendCustomMessage("hi"); }, "",
       env + "command:\"customMessageReceived\",message:\"hi\"" + end},
      // Texts that would end their literal are escaped.
      {false, [](IPPTWebPage& p) { p.setMediaState("a\");alert(1);(\"", true, 0); }, "",
       "window.SetMediaState(\"a\\\");alert(1);(\\\"\",1,0)"},
      {true, [](IPPTWebPage& p) { p.sendCustomMessage("x\\\"}});alert(1)//"); }, "",
       env + "command:\"customMessageReceived\",message:\"x\\\\\\\"}});alert(1)//\"" + end},
      {true, [](IPPTWebPage& p) { p.setMediaState("line\xE2\x80\xA8sep\n", false, 1); }, "",
       env + "command:\"changeMediaState\",isPlaying:false,selector:\"line\\u2028sep\\n\",position:1" + end},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(row++);
    HookLines hook;
    Opened o;
    o.page->setExternal(c.external);
    hook.clear();
    o.web->last->calls.clear();
    c.op(*o.page);
    const auto& calls = o.web->last->calls;
    const auto lines = hook.texts();
    if (c.script.empty()) {
      EXPECT_TRUE(calls.empty());
      if (std::string(c.log).empty()) {
        EXPECT_TRUE(lines.empty()) << "no trace at all";
      }
    } else {
      ASSERT_EQ(1u, calls.size());
      EXPECT_EQ("js " + c.script, calls[0]);
    }
    if (!std::string(c.log).empty()) {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(c.log, lines[0]);
    }
  }
}

TEST(PPTWebPageTest, LiteralsDecodeToTheirText) {
  const std::string texts[] = {"", "plain #sel", "q\"uote", "back\\slash", "nl\nret\r\ttab", std::string("nul\0x", 5),
                               "\x01\x1f\x7f", "ls\xE2\x80\xA8ps\xE2\x80\xA9", "\xE2\x80\xA7 near", "\xE2\x80"};
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    const std::string lit = jsStringLiteral(t);
    EXPECT_TRUE(decodesTo(lit, t)) << lit;
    EXPECT_EQ(std::string::npos, lit.find("\xE2\x80\xA8"));
    EXPECT_EQ(std::string::npos, lit.find('\n'));
  }
  EXPECT_EQ("\"plain #sel\"", jsStringLiteral("plain #sel"));
}

TEST(PPTWebPageTest, RelaysCloseAndMissingWebPage) {
  HookLines hook;
  Opened o;
  EXPECT_EQ((std::vector<std::string>{"create wb-1-f9|http://127.0.0.1/p.html|77"}), o.web->calls);
  o.page->show();
  o.page->resize(640, 480);
  o.page->snapshot("/tmp/s.png", true, 1, 2);
  EXPECT_EQ(0x1234u, o.page->getHandle());
  o.page->snapshotCallback("/tmp/s.png");
  EXPECT_EQ((std::vector<std::string>{"snapshot /tmp/s.png"}), o.events.seen);
  o.page->close();
  o.page->urlCallback("x orvo_cw://{\"eventType\":\"loadEnd\"}");
  o.page->snapshotCallback("/tmp/t.png");
  EXPECT_EQ(1u, o.events.seen.size()) << "a closed page's handler is detached";
  o.page->show();
  auto web = o.web->last;
  EXPECT_EQ((std::vector<std::string>{"show", "resize 640,480", "snapshot /tmp/s.png", "close", "show"}), web->calls);
  o.page.reset();
  EXPECT_EQ("close", web->calls.back()) << "destruction closes again";
  const auto lines = hook.texts();
  EXPECT_EQ("3 PPTWebPage::PPTWebPage wb-1-f9", lines.front());
  EXPECT_EQ("3 PPTWebPage::close wb-1-f9", lines.back());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "3 PPTWebPage::~PPTWebPage wb-1-f9"), lines.end());

  // Without a web page every operation still logs and does nothing else.
  hook.clear();
  o.web->makePages = false;
  o.factory->openWebPage(o.page, "bare", "u", 0, &o.events);
  ASSERT_NE(o.page, nullptr);
  o.page->show();
  o.page->nextStep();
  EXPECT_EQ(0u, o.page->getHandle());
  const auto bare = hook.texts();
  EXPECT_NE(std::find(bare.begin(), bare.end(), "3 PPTWebPage::show"), bare.end());
  EXPECT_NE(std::find(bare.begin(), bare.end(), "5 PPTWebPage::nextStep, js:Presentation.Next()"), bare.end());
}

class StartupCount : public IPPTWebPageFactoryCallback {
public:
  void onStartup() override { ++n; }
  int n = 0;
};

TEST(PPTWebPageFactoryTest, HandlersBridgeAndNoUnderlyingFactory) {
  auto web = std::make_shared<RecordingFactory>();
  std::unique_ptr<IPPTWebPageFactory> factory(createPPTWebPageFactory(nullptr, web));
  auto* impl = static_cast<PPTWebPageFactory*>(factory.get());
  EXPECT_TRUE(factory->startup("p", "/base"));
  StartupCount c;
  factory->setCallback(&c);
  factory->setCallback(nullptr);
  ASSERT_NE(web->callback, nullptr);
  web->callback->onStartup();
  EXPECT_EQ(1, c.n) << "a null callback keeps the bridge's target";

  Events events;
  std::shared_ptr<IPPTWebPage> page;
  factory->openWebPage(page, "a", "u", 1, &events);
  JavaScriptMessageHandler* first = impl->handler("a");
  EXPECT_EQ(first, web->lastCallback);
  page->close();
  page.reset();
  factory->openWebPage(page, "a", "u", 1, &events);
  EXPECT_EQ(1u, impl->handlerCount());
  EXPECT_EQ(impl->handler("a"), web->lastCallback) << "the entry holds the new handler";
  page->urlCallback("orvo_cw://{\"eventType\":\"external-h5\",\"payload\":{\"event\":\"customMessage\",\"message\":\"m\"}}");
  EXPECT_EQ((std::vector<std::string>{"custom m"}), events.seen);
  // Pages of other ids, closed and let go: the factory holds no handler for any of them.
  for (const char* id : {"b", "c", "d"}) {
    std::shared_ptr<IPPTWebPage> other;
    factory->openWebPage(other, id, "u", 1, &events);
    EXPECT_NE(impl->handler(id), nullptr);
    other->close();
  }
  EXPECT_EQ(1u, impl->handlerCount()) << "only page a's";
  EXPECT_EQ(impl->handler("b"), nullptr);
  page.reset();
  EXPECT_EQ(0u, impl->handlerCount());
  factory.reset();
  EXPECT_EQ("cleanup", web->calls.back()) << "destruction cleans the underlying factory up";

  std::unique_ptr<IPPTWebPageFactory> none(createPPTWebPageFactory(nullptr, nullptr));
  EXPECT_FALSE(none->startup("", ""));
  EXPECT_FALSE(none->cleanup());
  none->setCallback(&c);
  std::shared_ptr<IPPTWebPage> out = std::make_shared<PPTWebPage>("x", nullptr, nullptr);
  none->openWebPage(out, "x", "u", 0, &events);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace Orvo
