#include "ControllerFixture.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <thread>

#include "quira/QzBase64.h"

namespace quira::test {
namespace {

TEST(ControllerHelper, TasksFromOtherThreadsRunInOrderOnTheExecutorThread) {
  ManualExecutor exec;
  QuiraWbControllerHelper helper;
  helper.setExecutor(exec.executor());
  std::vector<int> order;
  std::thread::id ranOn;
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i) helper.post([&order, &ranOn, i] {
      order.push_back(i);
      ranOn = std::this_thread::get_id();
    });
  });
  poster.join();
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(exec.runAll(), 50u);
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(ControllerHelper, PostAfterExecutorEmptiedDestroysTaskUnrun) {
  ManualExecutor exec;
  QuiraWbControllerHelper helper;
  helper.setExecutor(exec.executor());
  helper.setExecutor(nullptr);
  auto token = std::make_shared<int>(1);
  bool ran = false;
  helper.post([token, &ran] { ran = true; });
  EXPECT_EQ(token.use_count(), 1);  // the task, and what it held, is gone
  EXPECT_EQ(exec.pending(), 0u);
  EXPECT_FALSE(ran);
}

TEST(ControllerHelper, DownloadCallbacksHoldTheHelperWeakly) {
  struct Queue : IQuiraDownloadQueue {
    bool push(DownloadFileItem&& item, int, int) override {
      items.push_back(std::move(item));
      return true;
    }
    std::vector<DownloadFileItem> items;
  } queue;
  setQuiraDownloadQueue(&queue);
  ManualExecutor exec;
  std::vector<std::string> reported;
  bool gotData = false;
  {
    QuiraWbControllerHelper helper;
    helper.setExecutor(exec.executor());
    helper.setDomainReporter([&](const std::string& url, const std::string&, const std::string&, bool ok) {
      reported.push_back(url + (ok ? ":ok" : ":fail"));
    });
    helper.download("u", "h", "b", 1000, 1, [&](const std::vector<std::uint8_t>&) { gotData = true; }, {});
    ASSERT_EQ(queue.items.size(), 1u);
    queue.items[0].onDomainResult(true);
    EXPECT_EQ(reported, std::vector<std::string>{"u:ok"});
  }
  queue.items[0].onSuccess({1, 2});  // the helper is gone: nothing happens
  queue.items[0].onFailure("x");
  EXPECT_EQ(exec.runAll(), 0u);
  EXPECT_FALSE(gotData);
  setQuiraDownloadQueue(nullptr);
}

TEST_F(ControllerTest, KeysAndPageIdsStayDistinctAcrossThreads) {
  std::vector<IQzShapeObjPtr> s1, s2;
  std::vector<std::string> p1, p2;
  auto work = [this](std::vector<IQzShapeObjPtr>& shapes, std::vector<std::string>& pages) {
    for (int i = 0; i < 200; ++i) {
      shapes.push_back(ctl->createShapeObj(2, 0));
      std::string id;
      std::uint32_t n = 1;
      pages.push_back(ctl->getPageId(id, 3, n, false));
    }
  };
  std::thread t1(work, std::ref(s1), std::ref(p1));
  std::thread t2(work, std::ref(s2), std::ref(p2));
  t1.join();
  t2.join();
  std::set<shapeId> keys;
  std::set<std::string> pages;
  for (auto* v : {&s1, &s2})
    for (auto& s : *v) {
      ASSERT_TRUE(s);
      keys.insert(s->getShapeId());
    }
  for (auto* v : {&p1, &p2}) pages.insert(v->begin(), v->end());
  EXPECT_EQ(keys.size(), 400u);
  EXPECT_EQ(pages.size(), 400u);
}

void writeRecord(std::ofstream& out, const std::string& message) {
  std::string b64;
  Base64Encode(reinterpret_cast<const std::uint8_t*>(message.data()), message.size(), b64);
  const auto n = static_cast<std::uint32_t>(b64.size());
  const char len[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)};
  out.write(len, 4);
  out.write(b64.data(), static_cast<std::streamsize>(b64.size()));
}

TEST_F(ControllerTest, LoadSavedWhiteboardStopsAtCutAndHugeRecords) {
  const auto file = tmp.path() / "saved.bin";
  const std::string msg = R"({"cmd":"message","from":"1","message":"aGk="})";
  {
    std::ofstream out(file, std::ios::binary);
    writeRecord(out, msg);
    writeRecord(out, msg);
    std::string b64;
    Base64Encode(reinterpret_cast<const std::uint8_t*>(msg.data()), msg.size(), b64);
    const auto n = static_cast<std::uint32_t>(b64.size());
    const char len[4] = {0, 0, static_cast<char>(n >> 8), static_cast<char>(n)};
    out.write(len, 4);
    out.write(b64.data(), 5);  // a third record cut short
  }
  ctl->loadWhiteBoard(file.string());
  EXPECT_EQ(cb.customs.size(), 2u);
  const auto huge = tmp.path() / "huge.bin";
  {
    std::ofstream out(huge, std::ios::binary);
    const char len[4] = {static_cast<char>(0xFF), static_cast<char>(0xFF), static_cast<char>(0xFF),
                         static_cast<char>(0xF0)};
    out.write(len, 4);
    out << "abc";
    writeRecord(out, msg);
  }
  ctl->loadWhiteBoard(huge.string());  // ends at once: nothing allocated, nothing applied
  EXPECT_EQ(cb.customs.size(), 2u);
  ctl->loadWhiteBoard((tmp.path() / "missing.bin").string());
}

TEST(ControllerBases, DeletionThroughEachBaseDestroysTheWholeObject) {
  FakeObjectFactory factory;
  RecordingCallback cb;
  for (int base = 0; base < 5; ++base) {
    auto* c = static_cast<CQuiraWbControllerImpl*>(createQuiraWbController(QuiraWbControllerParam{}, nullptr, nullptr, &cb));
    ASSERT_NE(c, nullptr);
    switch (base) {
      case 0: delete static_cast<IQuiraWbController*>(c); break;
      case 1: delete static_cast<IQzShapeObjSink*>(c); break;
      case 2: delete static_cast<IQuiraWbCanvas::CanvasCb*>(c); break;
      case 3: delete static_cast<IQuiraWebPage::Callback*>(c); break;
      case 4: delete static_cast<QuiraWbPdfInfoCallback*>(c); break;
    }
  }
  SUCCEED();  // leaks or bad frees show under AddressSanitizer
}

TEST_F(ControllerTest, WebEventsBeforeHelperOnlyForward) {
  ctl->setHelper(nullptr);
  ctl->onH5Inited("doc", 3, 10, 10, true, false);
  ctl->onH5Progress("doc", 1, 1, true, 0);
  EXPECT_EQ(cb.h5Loaded, std::vector<std::string>{"doc"});
  EXPECT_EQ(executor.pending(), 0u);
}

TEST_F(ControllerTest, WebAndPdfEventsArePostedToTheEngineThread) {
  LogCapture log;
  ctl->onH5Progress("default", 2, 1, true, 0);
  ctl->onPdfPageChanged("default", 3, 1.5f);
  ctl->onH5Progress("no such doc", 2, 1, true, 0);
  // Even the document list is read on the engine's thread: the unknown document is found
  // missing only when its task runs.
  EXPECT_EQ(executor.pending(), 3u);
  EXPECT_FALSE(log.contains("onH5Progress_i"));  // nothing runs on the event's thread
  EXPECT_FALSE(log.contains("not find doc file no such doc"));
  EXPECT_TRUE(cb.pageChanges.empty());
  EXPECT_EQ(executor.runAll(), 3u);
  EXPECT_TRUE(log.contains("onH5Progress_i invalid page=2"));
  EXPECT_TRUE(log.contains("not find doc file no such doc"));
  // The PDF page change ran too, on the test's (the engine's) thread.
  EXPECT_EQ(cb.pageChanges, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, 1}}));
}

}  // namespace
}  // namespace quira::test
