// Creation, the worker thread and the posting rule, the tick, destruction, and the options.
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include <stb/stb_image_write.h>

#include "EngineFixture.h"
#include "quira/QuiraImageCodec.h"
#include "quira/QuiraUIExecutor.h"
#include "win32/clock.h"

namespace quira::test {
namespace {

namespace wclock = qev::win32::clock;

// The ids of this process's threads named `name`. A joined thread stays listed for a moment after
// the join returns (the kernel releases it a little later), so a thread's end is waited for by id.
std::set<std::string> threadsNamed(const std::string& name) {
  std::set<std::string> ids;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return ids;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string got;
    if (std::getline(comm, got) && got == name) ids.insert(e->d_name);
  }
  closedir(dir);
  return ids;
}

TEST_F(EngineTest, CreationFailureAndDestroy) {
  factories.failController = true;
  EXPECT_EQ(make(), nullptr);
  // The two failure lines, initialize's first; the engine is then deleted.
  std::vector<std::string> failures;
  for (const auto& l : log.lines()) {
    if (l.find("failed") != std::string::npos) failures.push_back(l);
  }
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].rfind("[Quira]: CQuiraWbEngineImpl::initialize createQuiraWbController failed, this = ", 0), 0u);
  EXPECT_EQ(failures[1], "[Quira]: createQuiraWbEngine initialize engine failed");

  IQuiraWbEngine* none = nullptr;
  EXPECT_EQ(destroyQuiraWbEngine(&none), 0);
  EXPECT_EQ(destroyQuiraWbEngine(nullptr), 0);

  factories.failController = false;
  ASSERT_NE(make(), nullptr);
  EXPECT_EQ(log.count("CQuiraWbEngineImpl::initialize mode=0,opaque=0"), 2);
  EXPECT_EQ(destroyQuiraWbEngine(&engine), 0);
  EXPECT_EQ(engine, nullptr);
  EXPECT_EQ(log.count("CQuiraWbEngineImpl::~CQuiraWbEngineImpl end"), 2);  // the failed one too
}

TEST_F(EngineTest, WorkerThreadIsNamedAndRunsWithOptionTwentyOff) {
  const std::set<std::string> before = threadsNamed("QuiraWbEngine W");
  ASSERT_NE(make(), nullptr);
  workerOff();
  std::vector<std::string> started;
  for (const std::string& id : threadsNamed("QuiraWbEngine W"))
    if (!before.count(id)) started.push_back(id);
  ASSERT_EQ(started.size(), 1u) << "one named worker thread more";
  EXPECT_EQ(log.count("CQuiraWbEngineImpl::startWorkerThread, work thread started"), 1);
  ASSERT_NE(factories.externalController, nullptr);
  EXPECT_EQ(factories.externalController->count("initialize"), 1);
  destroyQuiraWbEngine(&engine);
  EXPECT_EQ(log.count("CQuiraWbEngineImpl work thread exit..."), 1);
  EXPECT_TRUE(waitUntil([&] { return threadsNamed("QuiraWbEngine W").count(started[0]) == 0; }))
      << "the worker thread outlived the engine";
}

// The posting rule: (option 20, calling thread) -> the thread on which the controller did the work,
// seen through the outgoing message its clear raises, and the caller's result.
TEST_F(EngineTest, PostingRuleTable) {
  struct Row {
    bool worker;
    bool fromWorker;
    bool expectOnWorker;
    int pdfResult;
  } rows[] = {
      {true, false, true, 0},    // posted: 0 although the work later fails with -7
      {true, true, true, -7},    // on the worker itself: inline
      {false, false, false, -7}, // option 20 off: inline on the caller
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.worker << r.fromWorker);
    ASSERT_NE(make(), nullptr);
    setRole(0);
    const std::uint8_t flag = r.worker;
    ASSERT_EQ(engine->setOption(kOptionWorkerThread, &flag, 1), 0);
    std::thread::id workerId = impl()->loop().sync([] { return std::this_thread::get_id(); });
    auto call = [&](auto fn) { return r.fromWorker ? impl()->loop().sync(fn) : fn(); };
    EXPECT_EQ(call([&] { return engine->onWhiteboardJoined(1, 7, "me"); }), 0);
    flushWorker(engine);
    sink.clear();
    EXPECT_EQ(call([&] { return engine->clearWhiteBoard(false, 255); }), 0);
    ASSERT_TRUE(sink.waitFor("onWhiteboardSendData"));
    EXPECT_EQ(sink.named("onWhiteboardSendData")[0].thread == workerId, r.expectOnWorker);
    EXPECT_EQ(call([&] { return engine->setWhiteboardFile({"http://h/a.pdf"}); }), r.pdfResult);
    flushWorker(engine);
    destroyQuiraWbEngine(&engine);
  }
}

TEST_F(EngineTest, LeaveWaitsForTheWorkerAndJoinStateIsChecked) {
  ASSERT_NE(make(), nullptr);
  EXPECT_EQ(engine->leaveWhiteBoard(0), -6);
  EXPECT_EQ(engine->onWhiteboardJoined(1, 7, "me"), 0);  // posted
  flushWorker(engine);
  EXPECT_EQ(engine->onWhiteboardJoined(1, 7, "me"), -6);
  EXPECT_EQ(engine->leaveWhiteBoard(0), 0);
  // Synchronous: the worker has left before the call returned.
  EXPECT_EQ(log.count("CQuiraWbEngineImpl::leaveWhiteBoard"), 1);
  EXPECT_EQ(engine->leaveWhiteBoard(0), -6);
  EXPECT_EQ(engine->onWhiteboardJoined(1, 7, "me"), 0);
}

TEST_F(EngineTest, StatisticsEveryFifthTickWhileJoinedOnly) {
  wclock::ManualScope manual;
  ASSERT_NE(make(), nullptr);
  workerOff();
  flushWorker(engine);
  for (int i = 0; i < 6; ++i) {
    wclock::advanceMs(1000);
    flushWorker(engine);
  }
  EXPECT_EQ(log.count("WbStats:"), 0);
  ASSERT_EQ(engine->onWhiteboardJoined(1, 7, "me"), 0);
  factories.externalController->modifyCount = 3;
  ASSERT_EQ(engine->onReceiveWB(true, "0123456789", 10), 0);
  for (int i = 0; i < 4; ++i) {
    wclock::advanceMs(1000);
    flushWorker(engine);
  }
  EXPECT_EQ(log.count("WbStats:"), 0);
  wclock::advanceMs(1000);
  flushWorker(engine);
  ASSERT_EQ(log.count("WbStats:"), 1);
  const std::string expected = "[Quira]: WbStats: sendBytes=" + std::to_string(0) + ",recvBytes=10,recvMsgCnt=1,"
                               "maxRecvMsgLen=10,cachedMsgCnt_=1,";
  std::string line;
  for (const auto& l : log.lines()) {
    if (l.find("WbStats:") != std::string::npos) line = l;
  }
  EXPECT_EQ(line.rfind("[Quira]: WbStats: sendBytes=", 0), 0u);
  EXPECT_NE(line.find(",recvBytes=10,recvMsgCnt=1,maxRecvMsgLen=10,cachedMsgCnt_=1,localCnt="), std::string::npos);
  EXPECT_NE(line.find(",objMsgSendCnt=0,objMsgRecvCnt=0,actionCnt=3"), std::string::npos) << line;
  EXPECT_EQ(factories.externalController->count("onTick"), 1);
  (void)expected;
}

TEST_F(EngineTest, ViewInfoChangesReachTheSinkOncePerTickWithTheLastValues) {
  wclock::ManualScope manual;
  ASSERT_NE(make(), nullptr);
  flushWorker(engine);
  sink.clear();
  cb()->onCanvasViewChanged(1, 2, 3, 4, 5, 6);
  cb()->onCanvasViewChanged(10, 20, 30, 40, 50, 60);
  wclock::advanceMs(1000);
  flushWorker(engine);
  ASSERT_EQ(sink.count("onWhiteboardViewInfoChanged"), 1);
  EXPECT_EQ(sink.named("onWhiteboardViewInfoChanged")[0].args, "10,20,30,40,50,60");
  cb()->onCanvasViewChanged(10, 20, 30, 40, 50, 60);  // unchanged: nothing pending
  wclock::advanceMs(1000);
  flushWorker(engine);
  EXPECT_EQ(sink.count("onWhiteboardViewInfoChanged"), 1);
}

// Events raised through the controller from other threads while the engine is destroyed: none
// reaches the sink once destroyQuiraWbEngine has returned.
TEST_F(EngineTest, NoSinkCallAfterDestroyWhileOtherThreadsRaiseEvents) {
  ASSERT_NE(make(), nullptr);
  std::shared_ptr<IQuiraWbController> controller = impl()->controller();
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      bool flip = false;
      while (!stop.load()) {
        controller->onLocalHistoryChanged(flip, !flip);  // raises the undo/redo event
        controller->notifyUIEvent(static_cast<std::uint32_t>(t));
        flip = !flip;
      }
    });
  }
  ASSERT_TRUE(sink.waitFor("onWhiteboardDrawCommand", 10));
  destroyQuiraWbEngine(&engine);
  const std::size_t after = sink.calls().size();
  for (int i = 0; i < 2000; ++i) controller->notifyUIEvent(9);
  stop = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(sink.calls().size(), after);
  controller.reset();
}

// A picture decoding on the worker gives up once the engine is being destroyed: the destruction
// does not wait for it. The worker is held until the destruction has begun, then meets the decode.
TEST_F(EngineTest, DestructionStopsAPictureDecodingOnTheWorker) {
  ASSERT_NE(make(), nullptr);
  std::vector<std::uint8_t> png;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(ctx);
        out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
      },
      &png, 4, 4, 4, std::vector<std::uint8_t>(64, 0x80).data(), 16);
  ImageDecodeStatus first, second;
  auto decode = [&png](ImageDecodeStatus& status) {
    int w = 0, h = 0, c = 0;
    std::uint8_t* px = LoadImageFromMemoryRotated(png.data(), static_cast<int>(png.size()), &w, &h, &c, &status);
    freeImageData(&px);
  };
  impl()->loop().sync([&] { decode(first); });
  EXPECT_EQ(first.error, ImageDecodeError::kNone) << "the worker decodes while the engine lives";

  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  impl()->loop().post([released] { released.wait(); });
  impl()->loop().post([&] { decode(second); });
  std::thread destroyer([&] { destroyQuiraWbEngine(&engine); });
  const bool begun = waitUntil([&] { return log.count("CQuiraWbEngineImpl::~CQuiraWbEngineImpl begin") == 1; });
  go.set_value();
  destroyer.join();
  ASSERT_TRUE(begun);
  EXPECT_EQ(second.error, ImageDecodeError::kStopped);
}

// ---- options ----

struct OptionRow {
  std::uint32_t id;
  std::vector<std::uint8_t> value;
  std::uint32_t mode;
  bool controller;
  int result;
  const char* line;  // expected line, or "" for none
};

std::vector<std::uint8_t> u32(std::uint32_t v) {
  std::vector<std::uint8_t> b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}
std::vector<std::uint8_t> floats(std::initializer_list<float> f) {
  std::vector<std::uint8_t> b(f.size() * 4);
  std::memcpy(b.data(), f.begin(), b.size());
  return b;
}

TEST_F(EngineTest, SetOptionTable) {
  const OptionRow rows[] = {
      {1, u32(3), 0, true, 0, ""},
      {2, u32(3), 0, true, 0, ""},
      {21, u32(3), 0, true, 0, ""},
      {3, u32(1), 0, true, 0, "setOption kOptionUserRole, role = 1"},
      {3, {1}, 0, true, -4, "setOption kOptionUserRole, invalid param"},
      {3, u32(1), 0, false, 0, ""},
      {4, u32(5000), 0, false, 0, "setOption kOptionDownloadTimeout, timeout = 5000"},
      {5, u32(2), 0, true, 0, "setOption kOptionBgRenderMode, mode = 2"},
      {5, u32(2), 0, false, 0, ""},
      {6, {0}, 0, true, 0, ""},  // no window render: stored and handed to the controller, no line
      {6, u32(0), 0, true, -4, "setOption kOptionUIResponse, invalid param"},
      {7, floats({4, 3}), 0, true, -4, "setOption kOptionAspectRatio, invalid param"},
      {7, floats({4, 3}), 1, true, 0, ""},
      {8, u32(1), 0, true, -4, "setOption kOptionWbScalingMode, invalid param"},
      {8, u32(1), 1, true, 0, "setOption kOptionWbScalingMode, mode=1"},
      {9, {1}, 0, true, 0, "setOption kOptionWbHFlip, enable = 1"},
      {9, {1}, 0, false, 0, ""},
      {10, {1}, 0, true, 0, "setOption kOptionRenderLocal, enable = 1"},
      {11, {1}, 0, true, 0, "setOption kOptionEnableZoom, enable = 1"},
      {12, floats({1, 2, 3, 4}), 0, true, 0, ""},
      {12, floats({1, 2, 3}), 0, true, -4, "setOption kOptionWindowPos, invalid param"},
      {13, u32(2), 0, true, 0, "setOption kOptionWbRatioMode, mode = 2"},
      {14, {0}, 0, true, 0, "setOption kOptionShowDraws, enable = 0"},
      {15, {1}, 0, true, 0, "setOption kOptionWbWindowShared 1"},
      {16, {1}, 0, true, 0, "setOption kOptionScaleMoveGesture 1"},
      {17, {1}, 0, false, 0, "setOption kOptionCursorPosSync 1"},
      {18, {1}, 0, true, 0, "setOption kOptionShowRemoteCursor 1"},
      {18, {1}, 0, false, 0, ""},
      {19, {1}, 0, false, 0, "setOption kOptionUIEventForward 1"},
      {20, {1}, 0, false, 0, "setOption kOptionWorkerThread 1"},
      {20, u32(1), 0, true, -4, "setOption kOptionWorkerThread, invalid param"},
  };
  for (const OptionRow& r : rows) {
    SCOPED_TRACE(testing::Message() << "option " << r.id << " size " << r.value.size() << " mode " << r.mode
                                    << " controller " << r.controller);
    std::unique_ptr<CQuiraWbEngineImpl> bare;  // never initialised: no controller, no worker
    IQuiraWbEngine* e;
    if (r.controller) {
      ASSERT_NE(make(r.mode), nullptr);
      e = engine;
    } else {
      bare = std::make_unique<CQuiraWbEngineImpl>();
      e = bare.get();
    }
    const std::size_t before = log.lines().size();
    EXPECT_EQ(e->setOption(r.id, r.value.data(), static_cast<std::uint32_t>(r.value.size())), r.result);
    const auto lines = log.lines();
    std::vector<std::string> added;  // the option's lines (the controller logs its settings and views too)
    for (std::size_t i = before; i < lines.size(); ++i) {
      if (lines[i].find("CQuiraWbEngineImpl::setOption") != std::string::npos) added.push_back(lines[i]);
    }
    if (*r.line) {
      ASSERT_EQ(added.size(), 1u);
      EXPECT_EQ(added[0].rfind(std::string("[Quira]: CQuiraWbEngineImpl::") + r.line + ", this = ", 0), 0u)
          << added[0];
    } else {
      EXPECT_TRUE(added.empty()) << added[0];
    }
    destroyQuiraWbEngine(&engine);
  }
  setQuiraDownloadTimeout(10000);
}

TEST_F(EngineTest, OptionEffectsAndNullValues) {
  ASSERT_NE(make(), nullptr);
  EXPECT_EQ(engine->setOption(kOptionUserRole, nullptr, 4), -4);
  EXPECT_EQ(engine->getOption(kOptionUserRole, nullptr, 4), -4);
  setRole(2);
  std::uint32_t role = 9;
  EXPECT_EQ(engine->getOption(kOptionUserRole, &role, 4), 0);
  EXPECT_EQ(role, 2u);
  EXPECT_EQ(log.count("getOption: kOptionUserRole, role = 2"), 1);
  // Option 17 reaches the local drawing controller.
  const std::uint8_t on = 1;
  ASSERT_EQ(engine->setOption(kOptionCursorPosSync, &on, 1), 0);
  EXPECT_EQ(factories.externalController->count("setCursorPosSync"), 1);
  // The download time-out is one value for every engine and reaches the helper's downloads.
  TestImageMgr otherImages{tmp.path() / "other"};
  QuiraWbEngineParam param;
  IQuiraWbEngine* second = createQuiraWbEngine(&param, &otherImages, nullptr, nullptr);
  ASSERT_NE(second, nullptr);
  const std::uint32_t ms = 5000;
  ASSERT_EQ(second->setOption(kOptionDownloadTimeout, &ms, 4), 0);
  EXPECT_EQ(getQuiraDownloadTimeout(), 5000);
  destroyQuiraWbEngine(&second);
  setQuiraDownloadTimeout(10000);
}

TEST_F(EngineTest, GetOptionTable) {
  ASSERT_NE(make(), nullptr);
  CQuiraWbEngineImpl bare;
  struct Row {
    IQuiraWbEngine* e;
    std::uint32_t id;
    std::uint32_t size;
    int result;
    std::uint32_t value;  // expected value (9 untouched)
    const char* line;
  } rows[] = {
      {engine, 1, 4, 0, 1, ""},
      {engine, 2, 4, 0, 1, ""},
      {engine, 3, 4, 0, 1, "getOption: kOptionUserRole, role = 1"},
      {engine, 3, 8, -4, 9, "getOption: kOptionUserRole, invalid param"},
      {engine, 1, 2, -4, 9, "getOption: kOptionCurrentPageNum, invalid param"},
      {engine, 5, 4, 0, 9, ""},
      {&bare, 1, 4, -5, 9, ""},
      {&bare, 3, 8, -4, 9, "getOption: kOptionUserRole, invalid param"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.id << "/" << r.size);
    std::uint32_t v = 9;
    const std::size_t before = log.lines().size();
    EXPECT_EQ(r.e->getOption(r.id, &v, r.size), r.result);
    EXPECT_EQ(v, r.value);
    const auto lines = log.lines();
    if (*r.line) {
      ASSERT_EQ(lines.size(), before + 1);
      EXPECT_NE(lines.back().find(r.line), std::string::npos);
    } else {
      EXPECT_EQ(lines.size(), before);
    }
  }
}

}  // namespace
}  // namespace quira::test

namespace quira::test {
namespace {

// The controller helper's executor hooks as the engine installs them.
TEST_F(EngineTest, HelperPostsRunOnTheWorkerWhateverOptionTwentySays) {
  ASSERT_NE(make(), nullptr);
  workerOff();
  const std::thread::id worker = impl()->loop().sync([] { return std::this_thread::get_id(); });
  std::promise<std::thread::id> ran;
  impl()->helper()->post([&] { ran.set_value(std::this_thread::get_id()); });
  EXPECT_EQ(ran.get_future().get(), worker);
  std::promise<std::string> text;
  impl()->helper()->post(std::string("bytes"), [&](const std::string& t) { text.set_value(t); });
  EXPECT_EQ(text.get_future().get(), "bytes");
  // The page-opened event is posted like the loaded one (option 20 on, raised off the worker).
  const std::uint8_t on = 1;
  ASSERT_EQ(engine->setOption(kOptionWorkerThread, &on, 1), 0);
  auto d = std::make_shared<QuiraWbFile>();
  d->fileId = "h";
  cb()->onH5PageOpened(d, "http://h/x.html");
  flushWorker(engine);
  ASSERT_EQ(sink.count("onWhiteboardWebPageState"), 1);
  EXPECT_EQ(sink.named("onWhiteboardWebPageState")[0].thread, worker);
}

// The engine lets its helper reach the process's UI executor: a handle that is no window reaches
// the executor's attach, which refuses it (the line only that attach logs).
TEST_F(EngineTest, HelperAttachReachesTheProcessUIExecutor) {
  setQuiraUIExecutorAttach(nullptr);
  ASSERT_NE(make(), nullptr);
  impl()->helper()->attachUIExecutor(reinterpret_cast<void*>(0x51));
  EXPECT_EQ(log.count("QuiraUIExecutor::attach subclassing failed"), 1);
  EXPECT_EQ(QuiraUIExecutor::instance().hiddenWindow(), nullptr);
}

TEST(EngineHelperHooks, ReplacingTheExecutorWhileAnotherThreadPostsLosesNothing) {
  QuiraWbControllerHelper helper;
  helper.post([] { FAIL() << "no executor: dropped"; });
  std::atomic<int> first{0}, second{0}, ran{0};
  helper.setExecutor([&](std::function<void()> task) {
    ++first;
    task();
  });
  std::atomic<bool> stop{false};
  std::atomic<int> posted{0};
  std::thread poster([&] {
    while (!stop.load()) {
      helper.post([&] { ++ran; });
      ++posted;
    }
  });
  for (int i = 0; i < 200; ++i) {
    helper.setExecutor([&](std::function<void()> task) {
      ++second;
      task();
    });
    helper.setExecutor([&](std::function<void()> task) {
      ++first;
      task();
    });
  }
  stop = true;
  poster.join();
  EXPECT_EQ(first.load() + second.load(), posted.load());
  EXPECT_EQ(ran.load(), posted.load());
  // The UI executor is attached whether or not an executor is installed.
  helper.setExecutor(nullptr);
  void* attached = nullptr;
  setQuiraUIExecutorAttach([&](void* window) { attached = window; });
  helper.attachUIExecutor(reinterpret_cast<void*>(0x42));
  EXPECT_EQ(attached, reinterpret_cast<void*>(0x42));
  setQuiraUIExecutorAttach(nullptr);
}

}  // namespace
}  // namespace quira::test
