#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "orvortc/rtc_engine.h"
#include "orvortc/rtc_sim.h"
#include "qev/testsupport/eventually.h"
#include <windows.h>

#include <string>

using namespace std::chrono_literals;
namespace sim = orvortc::sim;

namespace {

using qev::testsupport::eventually;

struct Ordered : orvortc::IRtcEngineEventHandler {
  std::mutex mu;
  std::vector<int> seen;
  std::vector<std::thread::id> threads;
  void onCloseResult(int n) override {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    std::lock_guard lock(mu);
    seen.push_back(n);
    threads.push_back(std::this_thread::get_id());
  }
  size_t count() {
    std::lock_guard lock(mu);
    return seen.size();
  }
};

struct SlowSink : orvortc::RtcRenderSink {
  std::atomic<int> frames{0};
  std::atomic<int> width{0}, height{0};
  int onRenderSetup(int32_t, int32_t) override { return 0; }
  int onRenderData(const uint8_t* data, int length, const orvortc::VideoFrameDesc* desc) override {
    sim::FrameTag tag;
    if (sim::readFrameTag(data, length, desc, &tag)) {
      width = desc->width;
      height = desc->height;
    }
    std::this_thread::sleep_for(2ms);  // keep a delivery in progress often
    ++frames;
    return 0;
  }
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::reset();
    auto s = sim::settings();
    s.frameIntervalMs = 5;
    s.joinDelayMs = 1;
    sim::configure(s);
  }
  orvortc::RtcEngine* start(orvortc::IRtcEngineEventHandler* h) {
    auto* e = orvortc::RtcEngine::create();
    orvortc::RtcEngineConfig cfg;
    cfg.appId = "app";
    cfg.handler = h;
    EXPECT_EQ(e->initialize(cfg), 0);
    return e;
  }
};

}  // namespace

TEST_F(EngineTest, EventsArriveInOrderOnOneEngineThread) {
  Ordered h;
  auto* e = start(&h);
  const int id = sim::lastEngineId();
  for (int i = 0; i < 500; ++i) sim::post(id, [i](orvortc::IRtcEngineEventHandler& x) { x.onCloseResult(i); });
  ASSERT_TRUE(eventually([&] { return h.count() == 500; }));
  e->release();
  std::vector<int> expected(500);
  for (int i = 0; i < 500; ++i) expected[i] = i;
  EXPECT_EQ(h.seen, expected);
  for (auto t : h.threads) EXPECT_EQ(t, h.threads.front());
  EXPECT_NE(h.threads.front(), std::this_thread::get_id());
}

TEST_F(EngineTest, ReleaseJoinsThreadsWithEventsAndFramesInFlight) {
  for (int round = 0; round < 5; ++round) {
    auto* h = new Ordered;
    auto* sink = new SlowSink;
    auto* e = start(h);
    const int id = sim::lastEngineId();
    char cam[orvortc::kDeviceIdSize] = "sim-cam-1";
    ASSERT_EQ(e->getVideoDeviceManager()->startPreview(cam, sink, orvortc::Low), 0);
    for (int i = 0; i < 3000; ++i) sim::post(id, [i](orvortc::IRtcEngineEventHandler& x) { x.onCloseResult(i); });
    ASSERT_TRUE(eventually([&] { return h->count() > 0 && sink->frames.load() > 0; }));
    e->release();
    // Both are freed at once; the sanitizer would catch any later call.
    EXPECT_LT(h->count(), 3000u);
    delete h;
    delete sink;
  }
}

TEST_F(EngineTest, PreviewFramesHaveProfileSizeAndStopWaitsForDelivery) {
  Ordered h;
  auto* e = start(&h);
  char cam[orvortc::kDeviceIdSize] = "sim-cam-2";
  for (int round = 0; round < 5; ++round) {
    auto* sink = new SlowSink;
    ASSERT_EQ(e->getVideoDeviceManager()->startPreview(cam, sink, orvortc::High), 0);
    ASSERT_TRUE(eventually([&] { return sink->frames.load() >= 2; }));
    EXPECT_EQ(sink->width, 1280);
    EXPECT_EQ(sink->height, 720);
    e->getVideoDeviceManager()->stopPreview(cam);
    delete sink;  // no frame may reach it after stopPreview returns
  }
  char unknown[orvortc::kDeviceIdSize] = "no-such-camera";
  SlowSink sink;
  EXPECT_EQ(e->getVideoDeviceManager()->startPreview(unknown, &sink, orvortc::Low), orvortc::kRtcInvalidArgument);
  e->release();
}

TEST_F(EngineTest, ProgrammedResultIsUsedOnceAndOnlyByItsEngine) {
  Ordered h1, h2;
  auto* e1 = start(&h1);
  auto* e2 = start(&h2);
  const int id2 = sim::lastEngineId();
  sim::setNextResult("lockChannel", -42, id2);
  EXPECT_EQ(e1->lockChannel(), orvortc::kRtcNotJoined);
  EXPECT_EQ(e2->lockChannel(), -42);
  EXPECT_EQ(e2->lockChannel(), orvortc::kRtcNotJoined);
  EXPECT_EQ(sim::countCalls(id2, "lockChannel"), 1);  // the programmed call did not run
  e1->release();
  e2->release();
}

TEST_F(EngineTest, CallsBeforeInitializeAreRefused) {
  auto* e = orvortc::RtcEngine::create();
  orvortc::RtcJoinConfig jc;
  EXPECT_EQ(e->joinChannel("t", "room", 1, 0, jc), orvortc::kRtcNotInitialized);
  EXPECT_EQ(e->startLocalAudio(), orvortc::kRtcNotInitialized);
  orvortc::RtcEngineConfig cfg;  // no app id, no handler
  EXPECT_EQ(e->initialize(cfg), orvortc::kRtcInvalidArgument);
  e->release();
}

TEST_F(EngineTest, AudioDeviceManagerChecksDevicesAndReportsTestLevels) {
  Ordered h;
  auto* e = start(&h);
  auto* adm = e->getAudioDeviceManager();
  char id[orvortc::kDeviceIdSize] = "sim-mic-2";
  EXPECT_EQ(adm->setRecordingDevice(id), 0);
  char got[orvortc::kDeviceIdSize] = {};
  adm->getRecordingDevice(got);
  EXPECT_STREQ(got, "sim-mic-2");
  char bad[orvortc::kDeviceIdSize] = "unplugged";
  EXPECT_EQ(adm->setRecordingDevice(bad), orvortc::kRtcInvalidArgument);
  EXPECT_EQ(adm->selectDefaultRecordingDevice(), 0);
  adm->getRecordingDevice(got);
  EXPECT_STREQ(got, "sim-mic-1");

  char spk[orvortc::kDeviceIdSize] = "sim-spk-1";
  char sound[orvortc::kSoundFileSize] = "ring.wav";
  int level = -1;
  EXPECT_EQ(adm->getPlayoutLevel(&level), 0);
  EXPECT_EQ(adm->startPlayoutTest(spk, sound), 0);
  EXPECT_GT(adm->getPlayoutLevel(&level), 0);
  EXPECT_LE(level, 32767);
  EXPECT_EQ(adm->stopPlayoutTest(), 0);
  EXPECT_EQ(adm->stopPlayoutTest(), orvortc::kRtcNotFound);
  adm->setPlayoutVolume(300);
  int volume = 0;
  EXPECT_EQ(adm->getPlayoutVolume(&volume), 0);
  EXPECT_EQ(volume, 255);
  e->release();
}

TEST(FrameTagTest, RejectsFramesThatCarryNoTag) {
  orvortc::VideoFrameDesc desc{};
  desc.type = orvortc::kVideoFrameTypeI420;
  desc.width = 64;
  desc.height = 2;
  std::vector<uint8_t> data(64 * 2 + 2 * 32, 0);
  sim::FrameTag tag;
  EXPECT_FALSE(sim::readFrameTag(data.data(), static_cast<int>(data.size()), &desc, &tag));  // no magic
  data[0] = 'O', data[1] = 'R', data[2] = 'V', data[3] = 'O';
  EXPECT_TRUE(sim::readFrameTag(data.data(), static_cast<int>(data.size()), &desc, &tag));
  EXPECT_FALSE(sim::readFrameTag(data.data(), 10, &desc, &tag));  // cut short
  desc.type = 2;
  EXPECT_FALSE(sim::readFrameTag(data.data(), static_cast<int>(data.size()), &desc, &tag));
}

TEST_F(EngineTest, BoundWindowsArePaintedWithTheSubscribedStream) {
  Ordered ha, hb;
  auto* a = start(&ha);
  auto* b = start(&hb);
  orvortc::RtcJoinConfig jc;
  ASSERT_EQ(a->joinChannel("t", "room-bind", 11, 0, jc), 0);
  ASSERT_EQ(b->joinChannel("t", "room-bind", 22, 0, jc), 0);
  const orvortc::VideoProfile profile{orvortc::High, {0, 0, 0}};
  ASSERT_TRUE(eventually([&] { return sim::members("room-bind").size() == 2; }));
  ASSERT_EQ(a->startVideo(nullptr, &profile), 0);
  SlowSink sink;
  ASSERT_EQ(b->subscribeVideo(11, &sink, orvortc::Low), 0);
  void* window = reinterpret_cast<void*>(intptr_t{4711});
  void* other = reinterpret_cast<void*>(intptr_t{4712});
  const orvortc::VideoRenderOption opt{0, false};
  ASSERT_EQ(b->getRenderBinding()->bind(11, 0, window, &opt), 0);
  ASSERT_EQ(b->getRenderBinding()->bind(22, 0, other, &opt), 0);  // a stream nobody subscribed
  sim::WindowSurface s;
  ASSERT_TRUE(eventually([&] { return sim::windowSurface(4711, &s) && s.frames >= 2; }));
  EXPECT_EQ(s.lastTag.userId, 11u);
  EXPECT_EQ(s.width, 320);  // the subscribed (Low) size
  EXPECT_FALSE(sim::windowSurface(4712, &s));
  ASSERT_EQ(b->getRenderBinding()->unbind(11, 0, window), 0);
  b->unsubscribeVideo(11);
  a->release();
  b->release();
}

// Delayed tasks pile up (each join schedules its acceptance far ahead) while the event loop waits
// for the earliest one; a post that grows the queue must not leave the waiting loop reading freed
// storage (the sanitizer build catches it).
TEST_F(EngineTest, DelayedPostsWhileTheLoopWaitsAreSafe) {
  auto s = sim::settings();
  s.joinDelayMs = 60000;
  sim::configure(s);
  Ordered h;
  auto* e = start(&h);
  orvortc::RtcJoinConfig jc;
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(e->joinChannel("t", "room-delay", 5, 0, jc), 0);
    e->leaveChannel();
    if (i % 16 == 0) std::this_thread::sleep_for(1ms);  // let the loop go back to its wait
  }
  e->release();
}

namespace {
struct BoardEvents : orvortc::RtcWhiteboard::Callback {
  std::mutex mu;
  std::vector<std::string> seen;
  std::thread::id thread;
  void onRenderWindowCreated(int32_t id) override { add("created", id); }
  void onRenderWindowDestroyed(int32_t id) override { add("destroyed", id); }
  void add(const char* what, intptr_t id) {
    std::lock_guard lock(mu);
    seen.push_back(std::string(what) + " " + std::to_string(id));
    thread = std::this_thread::get_id();
  }
  size_t count() {
    std::lock_guard lock(mu);
    return seen.size();
  }
};
}  // namespace

// The render window is a real child of the window given to open, made on the calling thread and
// reported with its handle on the engine's thread; close destroys it. A parent that is no window
// is refused.
TEST_F(EngineTest, WhiteboardRenderWindowIsAChildOfTheOpenedWindow) {
  Ordered h;
  auto* e = start(&h);
  orvortc::RtcJoinConfig jc;
  ASSERT_EQ(e->joinChannel("t", "room-board", 31, 0, jc), 0);
  ASSERT_TRUE(eventually([&] { return sim::members("room-board").size() == 1; }));
  auto* board = e->getWhiteboardEngine()->getWhiteboard();
  BoardEvents events;
  board->setCallback(&events);
  EXPECT_EQ(board->open(intptr_t{0x6FFF}), orvortc::kRtcInvalidArgument);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = ::DefWindowProcW;
  wc.lpszClassName = L"BoardHost";
  ::RegisterClassExW(&wc);
  HWND host = ::CreateWindowExW(0, L"BoardHost", L"host", WS_POPUP | WS_VISIBLE, 0, 0, 640, 360, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_EQ(board->open(reinterpret_cast<intptr_t>(host)), 0);
  ASSERT_TRUE(eventually([&] { return events.count() == 1; }));
  HWND render = nullptr;
  {
    std::lock_guard lock(events.mu);
    render = reinterpret_cast<HWND>(intptr_t(std::stoi(events.seen[0].substr(8))));
    EXPECT_NE(events.thread, std::this_thread::get_id());
  }
  ASSERT_TRUE(::IsWindow(render));
  EXPECT_EQ(::GetParent(render), host);
  EXPECT_EQ(::GetWindowThreadProcessId(render, nullptr), ::GetCurrentThreadId());
  RECT rc{};
  ::GetClientRect(render, &rc);
  EXPECT_EQ(rc.right, 640);
  EXPECT_EQ(rc.bottom, 360);

  ASSERT_EQ(board->close(), 0);
  EXPECT_FALSE(::IsWindow(render));
  ASSERT_TRUE(eventually([&] { return events.count() == 2; }));
  {
    std::lock_guard lock(events.mu);
    EXPECT_EQ(events.seen[1], "destroyed " + std::to_string(reinterpret_cast<intptr_t>(render)));
  }
  board->setCallback(nullptr);
  ::DestroyWindow(host);
  e->release();
}

// The page calls and close answer a programmed result and then do nothing: no page moves, none is
// added or removed, the render window stays and the call is not listed. A page count no int holds
// is refused.
TEST_F(EngineTest, WhiteboardPageCallsAndCloseAnswerProgrammedResults) {
  Ordered h;
  auto* e = start(&h);
  orvortc::RtcJoinConfig jc;
  ASSERT_EQ(e->joinChannel("t", "room-pages", 32, 0, jc), 0);
  ASSERT_TRUE(eventually([&] { return sim::members("room-pages").size() == 1; }));
  auto* board = e->getWhiteboardEngine()->getWhiteboard();
  ASSERT_EQ(board->addPage(2), 0);  // pages 1 to 3, on page 3
  ASSERT_EQ(board->prevPage(), 0);  // on page 2
  ASSERT_EQ(board->getTotalPageCount(), 3);
  ASSERT_EQ(board->getCurrentPageNumber(), 2);

  struct Case {
    const char* op;
    std::function<int()> call;
    int pagesAfter, pageAfter;  // when the call runs
  };
  const Case cases[] = {
      {"whiteboard.nextPage", [&] { return board->nextPage(); }, 3, 3},
      {"whiteboard.prevPage", [&] { return board->prevPage(); }, 3, 2},
      {"whiteboard.addPage", [&] { return board->addPage(1); }, 4, 4},
      {"whiteboard.removePage", [&] { return board->removePage(4, 0); }, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    const int pages = board->getTotalPageCount(), page = board->getCurrentPageNumber();
    const int listed = sim::countCalls(0, c.op);
    sim::setNextResult(c.op, -3);
    EXPECT_EQ(c.call(), -3);
    EXPECT_EQ(board->getTotalPageCount(), pages);
    EXPECT_EQ(board->getCurrentPageNumber(), page);
    EXPECT_EQ(sim::countCalls(0, c.op), listed);
    // The next call runs.
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(board->getTotalPageCount(), c.pagesAfter);
    EXPECT_EQ(board->getCurrentPageNumber(), c.pageAfter);
    EXPECT_EQ(sim::countCalls(0, c.op), listed + 1);
  }
  EXPECT_EQ(board->addPage(std::numeric_limits<int>::max()), orvortc::kRtcInvalidArgument);
  EXPECT_EQ(board->addPage(std::numeric_limits<int>::max() - 3), 0);
  EXPECT_EQ(board->getTotalPageCount(), std::numeric_limits<int>::max());
  EXPECT_EQ(board->addPage(1), orvortc::kRtcInvalidArgument);
  EXPECT_EQ(board->getTotalPageCount(), std::numeric_limits<int>::max());

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = ::DefWindowProcW;
  wc.lpszClassName = L"BoardPagesHost";
  ::RegisterClassExW(&wc);
  HWND host = ::CreateWindowExW(0, L"BoardPagesHost", L"host", WS_POPUP, 0, 0, 64, 36, nullptr, nullptr, nullptr,
                                nullptr);
  ASSERT_EQ(board->open(reinterpret_cast<intptr_t>(host)), 0);
  HWND render = ::GetWindow(host, GW_CHILD);
  ASSERT_NE(render, nullptr);
  sim::setNextResult("whiteboard.close", -3);
  EXPECT_EQ(board->close(), -3);
  EXPECT_TRUE(::IsWindow(render));
  EXPECT_EQ(board->close(), 0);
  EXPECT_FALSE(::IsWindow(render));
  ::DestroyWindow(host);
  e->release();
}

// The synthetic side takes the engine wrapper's kinds: 0 display, 1 application, 2 window; an id
// counts only in the list of its own kind.
TEST_F(EngineTest, ScreenSourceKindsFollowTheWrapperNumbering) {
  sim::ScreenSources sources;
  sources.displays = {{11, "Display 1"}};
  sources.applications = {{22, "Editor"}};
  sources.windows = {{33, "Editor - notes"}};
  sim::setScreenSources(sources);
  Ordered h;
  auto* e = start(&h);
  auto* src = e->getScreenSource();
  struct Case {
    intptr_t id;
    int kind;
    int result;
  };
  const Case cases[] = {
      {11, 0, orvortc::kRtcOk},  {22, 1, orvortc::kRtcOk},  {33, 2, orvortc::kRtcOk},
      {11, 1, orvortc::kRtcInvalidArgument}, {22, 2, orvortc::kRtcInvalidArgument},
      {33, 0, orvortc::kRtcInvalidArgument}, {33, 3, orvortc::kRtcInvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.kind));
    EXPECT_EQ(src->setSource(c.id, c.kind), c.result);
  }
  e->release();
}

namespace {

// Holds its engine's capture thread in each frame for a while, and tells whether a removal of it
// returned while a frame was still inside.
struct HeldProcessor : orvortc::RtcExternalVideoProcessor {
  std::mutex mu;
  std::condition_variable cv;
  bool inside = false, removed = false;
  std::atomic<bool> removedWhileInside{false};
  int onProcessSetup(int32_t, int32_t) override { return 0; }
  int process(uint8_t*, int, const orvortc::VideoFrameDesc*) override {
    std::unique_lock lock(mu);
    inside = true;
    cv.notify_all();
    // A removal that does not wait for this frame returns inside the window; one that waits cannot.
    if (cv.wait_for(lock, 300ms, [&] { return removed; })) removedWhileInside = true;
    inside = false;
    return 0;
  }
  bool waitInside() {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 30s, [&] { return inside; });
  }
  void removalReturned() {
    {
      std::lock_guard lock(mu);
      removed = true;
    }
    cv.notify_all();
  }
};

// Once, on its own engine's capture thread: removes `victim` from `engine` (its own engine or
// another one).
struct RemovingProcessor : orvortc::RtcExternalVideoProcessor {
  orvortc::RtcEngine* engine = nullptr;
  HeldProcessor* victim = nullptr;  // null: removes itself
  std::atomic<bool> armed{true}, done{false}, victimWasInside{false};
  int onProcessSetup(int32_t, int32_t) override { return 0; }
  int process(uint8_t*, int, const orvortc::VideoFrameDesc*) override {
    if (!armed.exchange(false)) return 0;
    if (victim) victimWasInside = victim->waitInside();
    EXPECT_EQ(engine->setExternalVideoProcessor(0, nullptr, false), 0);
    if (victim) victim->removalReturned();
    done = true;
    return 0;
  }
};

}  // namespace

// A processor's owner frees it once its removal returns. Another engine's capture thread (a
// processor that switches effects on every camera, say) is a caller like any other and waits for a
// frame in the old processor; only the engine's own capture thread, which runs that frame, skips
// the wait.
TEST_F(EngineTest, RemovingAProcessorWaitsForItsFrameUnlessOnTheEnginesOwnCaptureThread) {
  orvortc::VideoProfile profile{orvortc::Low, {}};
  Ordered h1, h2;
  auto* a = start(&h1);
  auto* b = start(&h2);
  HeldProcessor held;
  RemovingProcessor remover;
  remover.engine = b;
  remover.victim = &held;
  ASSERT_EQ(b->setExternalVideoProcessor(0, &held, false), 0);
  ASSERT_EQ(b->startVideo(nullptr, &profile), 0);
  ASSERT_EQ(a->setExternalVideoProcessor(0, &remover, false), 0);
  ASSERT_EQ(a->startVideo(nullptr, &profile), 0);
  ASSERT_TRUE(eventually([&] { return remover.done.load(); }));
  EXPECT_TRUE(remover.victimWasInside);
  EXPECT_FALSE(held.removedWhileInside) << "removed from another engine's capture thread without waiting";

  RemovingProcessor self;
  self.engine = a;
  ASSERT_EQ(a->setExternalVideoProcessor(0, &self, false), 0);
  EXPECT_TRUE(eventually([&] { return self.done.load(); }));
  a->release();
  b->release();
}
