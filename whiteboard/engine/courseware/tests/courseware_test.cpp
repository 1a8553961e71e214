// The courseware and its pages over a recording H5/PPT page factory: page ids, the order of page
// tasks behind their open, log texts, events towards the controller, and the H5 log bridge.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <functional>
#include <mutex>
#include <thread>

#include "Orvo/H5LogHook.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraWbCourseware.h"

namespace quira {
namespace {

class Lines : public IQuiraLogSink {
public:
  explicit Lines(int level = 3) : old_(getLevel()) {
    setLevel(level);
    setSink(this);
  }
  ~Lines() override {
    setSink(nullptr);
    setLevel(old_);
  }
  void onLog(int level, int, const char* text) override {
    std::lock_guard<std::mutex> l(m);
    lines.push_back(std::to_string(level) + " " + text);
  }
  int count(const std::string& part) {
    std::lock_guard<std::mutex> l(m);
    int n = 0;
    for (const auto& s : lines) n += s.find(part) != std::string::npos;
    return n;
  }
  std::mutex m;
  std::vector<std::string> lines;
  int old_;
};

bool waitFor(const std::function<bool()>& cond) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Every H5/PPT page call, across pages, in order.
struct Journal {
  void add(const std::string& s) {
    std::lock_guard<std::mutex> l(m);
    calls.push_back(s);
  }
  std::vector<std::string> get() {
    std::lock_guard<std::mutex> l(m);
    return calls;
  }
  // H5/PPT pages freed, apart from the calls.
  void gone(const std::string& id) {
    std::lock_guard<std::mutex> l(m);
    freed.push_back(id);
  }
  std::vector<std::string> goneSoFar() {
    std::lock_guard<std::mutex> l(m);
    return freed;
  }
  std::mutex m;
  std::vector<std::string> calls;
  std::vector<std::string> freed;
};

class FakePage : public Orvo::IPPTWebPage {
public:
  FakePage(Journal& j, std::string id) : j_(j), id_(std::move(id)) {}
  ~FakePage() override { j_.gone(id_); }
  void show() override { j_.add(id_ + " show"); }
  void hide() override { j_.add(id_ + " hide"); }
  void close() override { j_.add(id_ + " close"); }
  void resize(std::int32_t, std::int32_t) override { j_.add(id_ + " resize"); }
  void scale(float, float, float) override { j_.add(id_ + " scale"); }
  void reserved() override {}
  void snapshot(const std::string&, bool, std::int32_t, std::int32_t) override { j_.add(id_ + " snapshot"); }
  void refresh() override {}
  void setContentSize(std::int32_t, std::int32_t) override {}
  void setExternal(bool) override {}
  void setUIResponse(bool) override {}
  std::uint64_t getHandle() override { return 0; }
  void centerSlide(bool, bool) override {}
  void jumpTo(std::int32_t p, std::int32_t s) override { j_.add(id_ + " jumpTo " + std::to_string(p) + "," + std::to_string(s)); }
  void setMediaState(std::string, bool, double) override { j_.add(id_ + " media"); }
  void pauseAllMedias() override {}
  void runTrigger(std::int32_t) override { j_.add(id_ + " runTrigger"); }
  void nextStep() override {}
  void prevStep() override {}
  void sendCustomMessage(std::string) override {}
  void urlCallback(const std::string&) override {}
  void snapshotCallback(const std::string&) override {}

private:
  Journal& j_;
  std::string id_;
};

class FakeFactory : public Orvo::IPPTWebPageFactory {
public:
  explicit FakeFactory(Journal& j) : j_(j) {}
  bool startup(const std::string&, const std::string&) override { return startupResult; }
  bool cleanup() override { return true; }
  void setCallback(Orvo::IPPTWebPageFactoryCallback*) override {}
  void reserved() override {}
  void openWebPage(std::shared_ptr<Orvo::IPPTWebPage>& page, const std::string& id, const std::string& url,
                   std::uint64_t container, Orvo::IPPTWebPageCallback* cb) override {
    j_.add("open " + id + " " + url + " " + std::to_string(container));
    callbacks[id] = cb;
    page = std::make_shared<FakePage>(j_, id);
  }
  bool startupResult = true;
  std::map<std::string, Orvo::IPPTWebPageCallback*> callbacks;

private:
  Journal& j_;
};

class ControllerSide : public IQuiraWebPage::Callback {
public:
  void onH5Inited(const std::string& f, int total, int w, int h, bool init, bool ext) override {
    add("inited " + f + " " + std::to_string(total) + " " + std::to_string(w) + "x" + std::to_string(h) + " " +
        std::to_string(init) + std::to_string(ext));
  }
  void onH5Progress(const std::string& f, int page, int step, bool valid, int action) override {
    add("progress " + f + " " + std::to_string(page) + "," + std::to_string(step) + "," + std::to_string(valid) + "," +
        std::to_string(action));
  }
  void onH5MediaState(const std::string& f, const std::string& sel, bool playing, double) override {
    add("media " + f + " " + sel + " " + std::to_string(playing));
  }
  void onH5Trigger(const std::string& f, int) override { add("trigger " + f); }
  void onH5Snapshot(const std::string& f, const std::string& p) override { add("snapshot " + f + " " + p); }
  void onH5CustomMessage(const std::string& f, const std::string& m) override { add("custom " + f + " " + m); }
  void onH5PageRects(const std::string& f, const std::vector<QzRect>& r, std::int64_t v, int a, int b) override {
    std::lock_guard<std::mutex> l(m);
    rects = r;
    seen.push_back("rects " + f + " " + std::to_string(v) + " " + std::to_string(a) + " " + std::to_string(b));
  }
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
  std::vector<QzRect> rects;
};

struct Fixture {
  Journal journal;
  FakeFactory* factory = nullptr;
  std::unique_ptr<QuiraWbCourseware> cw;
  explicit Fixture(bool startupResult = true) {
    cw = std::make_unique<QuiraWbCourseware>([this, startupResult](Orvo::IProxyPPTWebPage*) {
      factory = new FakeFactory(journal);
      factory->startupResult = startupResult;
      return factory;
    });
    cw->init();
  }
  // Waits until every task posted so far has run.
  void drain() { ASSERT_TRUE(cw->thread()->invoke([] {})); }
};

TEST(CoursewareTest, PageIdsAndOneOpenPerId) {
  Fixture f;
  struct Case {
    const char* id;
    const char* fileId;
  };
  for (const Case& c : {Case{"wb-1-f9", "f9"}, Case{"plain", "plain"}, Case{"ends-", ""}}) {
    auto page = std::static_pointer_cast<QuiraWebPage>(f.cw->openWebPage(c.id, "http://127.0.0.1/x.html", nullptr));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(c.fileId, page->fileId());
  }
  auto again = f.cw->openWebPage("wb-1-f9", "http://other/", reinterpret_cast<void*>(5));
  EXPECT_EQ(again, f.cw->openWebPage("wb-1-f9", "u", nullptr));
  f.drain();
  const auto calls = f.journal.get();
  EXPECT_EQ((std::vector<std::string>{"open wb-1-f9 http://127.0.0.1/x.html 0", "open plain http://127.0.0.1/x.html 0",
                                      "open ends- http://127.0.0.1/x.html 0"}),
            calls);
}

TEST(CoursewareTest, TasksFollowTheirOpenAndCloseOnlyLogsAfterwards) {
  Lines log;
  Fixture f;
  auto page = f.cw->openWebPage("wb-1-f9", "u", reinterpret_cast<void*>(0x10));
  page->show();  // queued behind the open
  page->setMediaState("#v", true, 12.5);
  page->setContentSize(1280, 720);
  page->runTrigger(4);
  f.cw->closeWebPage("wb-1-f9");
  page->jumpTo(3, 2);
  page.reset();  // the tasks keep the page alive
  f.cw->closeWebPage("never-opened");
  f.drain();
  EXPECT_EQ((std::vector<std::string>{"open wb-1-f9 u 16", "wb-1-f9 show", "wb-1-f9 media", "wb-1-f9 close"}),
            f.journal.get());
  EXPECT_EQ(1, log.count("QuiraWbCourseware::openWebPage wb-1-f9,container=0x10"));
  EXPECT_EQ(1, log.count("QuiraWebPage::setMediaState #v,1,12.5"));
  EXPECT_EQ(1, log.count("QuiraWebPage::setContentSize 1280,720"));
  EXPECT_EQ(1, log.count("QuiraWbCourseware::closeWebPage wb-1-f9"));
  EXPECT_EQ(1, log.count("QuiraWebPage::jumpTo 3,2")) << "logged after the close, nothing called";
  EXPECT_EQ(0, log.count("never-opened"));
  EXPECT_EQ(0, log.count("runTrigger"));
}

TEST(CoursewareTest, EventsReachTheControllerWithTheFileId) {
  Fixture f;
  auto page = f.cw->openWebPage("wb-1-f9", "u", nullptr);
  f.drain();
  Orvo::IPPTWebPageCallback* events = f.factory->callbacks["wb-1-f9"];
  ASSERT_NE(events, nullptr);
  ControllerSide controller;
  events->onCustomMessage("dropped before setCallback");
  page->setCallback(&controller);
  events->onLoadEnd(Orvo::PPTPageInfo{5, 1280, 720, true, false});
  events->onPageChanged(Orvo::PPTProgressInfo{7, 3, 2, true});
  events->onMediaState(Orvo::PPTMediaState{"#v", true, 1.5});
  events->onTrigger(9);
  events->onSnapshot("/s.png");
  events->onCustomMessage("hi");
  events->onPageRects({Orvo::PageRectI{1, 2, 3, 4}}, 8, 9, 10);
  EXPECT_EQ((std::vector<std::string>{"inited f9 5 1280x720 10", "progress f9 3,2,1,7", "media f9 #v 1",
                                      "snapshot f9 /s.png", "custom f9 hi", "rects f9 8 9 10"}),
            controller.get());
  EXPECT_EQ((std::vector<QzRect>{QzRect{1.f, 2.f, 3.f, 4.f}}), controller.rects);
}

TEST(CoursewareTest, H5LinesBridgeIntoTheEngineLog) {
  Lines log(5);
  Fixture f;
  f.drain();  // startup has installed the bridge
  const char* text = "[H5] probe\n";
  for (int level : {0, 1, 4, 5, 6}) Orvo::H5LogHook::instance().write(level, text, std::strlen(text));
  EXPECT_EQ(1, log.count("1 [Quira]: [H5] probe"));
  EXPECT_EQ(1, log.count("4 [Quira]: [H5] probe"));
  EXPECT_EQ(1, log.count("5 [Quira]: [H5] probe"));
  EXPECT_EQ(3, log.count("[H5] probe")) << "levels 0 and 6 are dropped";
  f.cw.reset();
  Orvo::H5LogHook::instance().set(nullptr);

  // Without a factory startup still installs the bridge and reports success.
  QuiraWbCourseware bare([](Orvo::IProxyPPTWebPage*) { return nullptr; });
  EXPECT_TRUE(bare.startup("", ""));
  Orvo::H5LogHook::instance().write(3, text, std::strlen(text));
  EXPECT_EQ(4, log.count("[H5] probe"));
  Orvo::H5LogHook::instance().set(nullptr);
}

TEST(CoursewareTest, FailedStartupLeavesPagesInertWithoutTaskGrowth) {
  Lines log;
  Fixture f(/*startupResult=*/false);
  ASSERT_TRUE(waitFor([&] { return !f.cw->thread()->isRunning(); }));
  auto page = f.cw->openWebPage("wb-1-f9", "u", nullptr);
  ASSERT_NE(page, nullptr);
  for (int i = 0; i < 50; ++i) page->jumpTo(i, 0);
  EXPECT_EQ(0u, f.cw->thread()->pendingTaskCount());
  EXPECT_TRUE(f.journal.get().empty());
  f.cw.reset();
  EXPECT_EQ(0, log.count("QuiraWebPage::jumpTo"));
}

// A caller keeps a page past the courseware: the page let go of its H5/PPT page when the
// courseware went, and what the caller asks of it afterwards reaches nothing.
TEST(CoursewareTest, APageHeldPastTheCoursewareReachesNothing) {
  Fixture f;
  auto page = f.cw->openWebPage("wb-1-f9", "u", nullptr);
  f.drain();
  f.cw.reset();
  EXPECT_EQ(f.journal.goneSoFar(), std::vector<std::string>{"wb-1-f9"});
  const auto atEnd = f.journal.get();
  page->show();
  page->jumpTo(2, 1);
  page->close();
  EXPECT_EQ(f.journal.get(), atEnd);
}

TEST(CoursewareTest, DestroyFromAnotherThreadWithTasksPending) {
  for (int round = 0; round < 5; ++round) {
    auto f = std::make_unique<Fixture>();
    std::vector<IQuiraWebPagePtr> pages;
    for (int i = 0; i < 10; ++i) {
      pages.push_back(f->cw->openWebPage("wb-" + std::to_string(i), "u", nullptr));
      for (int k = 0; k < 20; ++k) pages.back()->show();
    }
    std::thread other([&] { f.reset(); });
    other.join();
    pages.clear();  // the caller's references outlive the courseware
  }
}

}  // namespace
}  // namespace quira
