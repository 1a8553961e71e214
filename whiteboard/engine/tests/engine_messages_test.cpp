// Joining, messages in and out, the vision sink, and the controller's and renders' events.
#include <cmath>
#include <filesystem>
#include <functional>

#include "EngineFixture.h"

namespace quira::test {
namespace {

QuiraWbFilePtr doc(const std::string& id) {
  auto d = std::make_shared<QuiraWbFile>();
  d->fileId = id;
  return d;
}

struct Expect {
  std::string name;
  std::string args;
};

// Every controller event slot and what reaches the sink (and the window render) for it; rows with
// no expectation are the "no call" rows.
TEST_F(EngineTest, ControllerEventsToSinkTable) {
  ASSERT_NE(make(), nullptr);
  workerOff();
  ASSERT_EQ(engine->addWhiteBoardView(reinterpret_cast<HWND>(0x10)), 0);
  ASSERT_EQ(factories.renders.size(), 1u);
  RecordingRender* render = factories.renders[0];
  const std::uint8_t bytes[] = {'a', 'b'};
  struct Row {
    const char* what;
    std::function<void()> fire;
    std::vector<Expect> sinkCalls;
    std::vector<Expect> renderCalls;
  } rows[] = {
      {"0 send", [&] { cb()->onSendDataCb("t", 3, true); }, {{"onWhiteboardSendData", "t,3,1"}}, {}},
      {"1 started", [&] { cb()->onStarted(); }, {{"onWhiteboardStarted", ""}}, {}},
      {"1 started again", [&] { cb()->onStarted(); }, {}, {}},
      {"2 notification 1", [&] { cb()->onTokenStateChanged(1); }, {{"onWhiteboardNotification", "1"}}, {}},
      {"2 notification 2", [&] { cb()->onTokenStateChanged(2); }, {}, {}},
      {"3 custom", [&] { cb()->onCustomMessage(5, 0, bytes, 2); }, {{"onWhiteboardCustomMessage", "5,0,ab"}}, {}},
      {"4 page", [&] { cb()->onPageChanged(2, 3); },
       {{"onWhiteboardPageChanged", "2,3"}, {"onWhiteboardContentChanged", ""}}, {}},
      {"4 same page", [&] { cb()->onPageChanged(2, 3); }, {}, {}},
      {"5 download", [&] { cb()->onDownloadState(1, "u", 2, "e"); }, {{"onWhiteboardResourceError", "1,u,2,e"}}, {}},
      {"6 scale 1.0", [&] { cb()->onWhiteboardViewInfoUpdate(0, 0, 1, 1, 1.f); }, {}, {}},
      {"6 scale 2", [&] { cb()->onWhiteboardViewInfoUpdate(0, 0, 1, 1, 2.f); }, {{"onWhiteboardScaleChanged", "2"}}, {}},
      {"6 scale NaN", [&] { cb()->onWhiteboardViewInfoUpdate(0, 0, 1, 1, NAN); }, {{"onWhiteboardScaleChanged", "nan"}}, {}},
      {"6 NaN again", [&] { cb()->onWhiteboardViewInfoUpdate(0, 0, 1, 1, NAN); }, {{"onWhiteboardScaleChanged", "nan"}}, {}},
      {"7 content", [&] { cb()->onPageContentChanged(); }, {{"onWhiteboardContentChanged", ""}}, {}},
      {"8 snapshot", [&] { cb()->onSnapshot(0, "p.png"); }, {{"onWhiteboardSnapshotResult", "0,p.png,0"}}, {}},
      {"11 added", [&] { cb()->onDocFileAdded(0, "d"); }, {{"onWhiteboardFileAdded", "0,d"}}, {}},
      {"12 removed", [&] { cb()->onDocFileRemoved(0, "d"); }, {{"onWhiteboardFileRemoved", "0,d"}}, {}},
      {"13 switched", [&] { cb()->onDocSwitched(0, doc("d2")); }, {{"onWhiteboardFileSwitched", "0,d2,0"}}, {}},
      {"13 same doc", [&] { cb()->onDocSwitched(0, doc("d2")); }, {}, {}},
      {"14 page saved", [&] { cb()->onDocSnapshotProgress(doc("d"), "/f", 1, 2); }, {{"onWhiteboardPageSaved", "d,1,2"}}, {}},
      {"14 last page", [&] { cb()->onDocSnapshotProgress(doc("d"), "/f", 2, 2); },
       {{"onWhiteboardPageSaved", "d,2,2"}, {"onWhiteboardFileSaved", "0,d,/f"}}, {}},
      {"15 canvas view", [&] { cb()->onCanvasViewChanged(1, 2, 3, 4, 5, 6); }, {}, {}},
      {"16 A", [&] { cb()->onHostEventA(); }, {{"onWhiteboardReservedA", ""}}, {}},
      {"17 B", [&] { cb()->onHostEventB(); }, {{"onWhiteboardReservedB", ""}}, {}},
      {"18 page opened", [&] { cb()->onH5PageOpened(doc("h"), "http://h/x.html"); },
       {{"onWhiteboardWebPageState", "h,http://h/x.html,0"}}, {}},
      {"19 thumbs", [&] { cb()->onDocThumbUrls(doc("d"), {"a", "b"}); }, {{"onWhiteboardFileThumbnails", "d,a|b"}}, {}},
      {"20 share started", [&] { cb()->onVisionShareStarted(9); }, {{"onWhiteboardVisionShareStarted", "9"}}, {}},
      {"21 share ended", [&] { cb()->onVisionShareStopped(9); }, {{"onWhiteboardVisionShareEnded", "9"}}, {}},
      {"22 own stopped", [&] { cb()->onSelfVisionShareStopped(); }, {{"onWhiteboardOwnVisionShareStopped", ""}}, {}},
      {"23 page message", [&] { cb()->onH5CustomMessage("f", "m"); }, {{"onWhiteboardWebPageMessage", "f,m"}}, {}},
      {"24 undo", [&] { cb()->onLocalHistoryChanged(true, false); }, {{"onWhiteboardUndoChanged", "1,0"}}, {}},
      {"24 redo only", [&] { cb()->onLocalHistoryChanged(true, true); }, {{"onWhiteboardRedoChanged", "1"}}, {}},
      {"24 unchanged", [&] { cb()->onLocalHistoryChanged(true, true); }, {}, {}},
      {"25 size", [&] { cb()->onSizeConfigLimited(800, 600); }, {}, {{"setInitVision", "800,600"}}},
      {"25 one side", [&] { cb()->onSizeConfigLimited(900, 600); }, {}, {}},
      {"26 draw command", [&] { cb()->notifyUIEvent(4); }, {{"onWhiteboardDrawCommand", "4"}}, {}},
      {"27 record", [&] { cb()->onRecordData(std::string("r")); }, {}, {}},
      {"28 loaded", [&] { cb()->onH5Loaded("h", 0, 0); }, {{"onWhiteboardWebPageState", "h,http://h/x.html,1"}}, {}},
      {"28 loaded again", [&] { cb()->onH5Loaded("h", 0, 0); }, {{"onWhiteboardWebPageState", "h,http://h/x.html,3"}}, {}},
      {"28 unknown page", [&] { cb()->onH5Loaded("z", 0, 0); }, {{"onWhiteboardWebPageState", "z,,1"}}, {}},
      {"29-32 empty", [&] {
         cb()->onWebPageRegions("h", {}, 0, 0, 0);
         cb()->onAudioStreamStarted("h");
         cb()->onWebPageEvent("h", 0, 0, 0);
         cb()->onAudioStreamStopped("h");
       }, {}, {}},
      {"33 media", [&] { cb()->onMediaShapeChanged(nullptr); }, {}, {{"updatePlayerStatus", ""}}},
      {"34 pdf opened", [&] { cb()->onPdfOpened(doc("p"), nullptr); }, {}, {{"openPdfView", "p"}}},
      {"35 pdf closed", [&] { cb()->onPdfClosed("p"); }, {}, {{"closePdfView", "p"}}},
      {"36 pdf loaded", [&] { cb()->onPdfLoaded(doc("p")); }, {}, {{"showPdfView", "p"}}},
      {"37 pdf hidden", [&] { cb()->onPdfHidden(doc("p")); }, {}, {{"hidePdfView", "p"}}},
      {"38 pdf snapshot", [&] { cb()->onPdfSnapshotRequest(doc("p"), 1, "/d"); }, {}, {{"snapshotPdfView", "p,1,/d"}}},
      {"39 pdf progress", [&] { cb()->onPdfDocSnapshotProgress(doc("p"), 2, "/d"); }, {},
       {{"savePdfBackground", "p,2,/d"}}},
      {"render A", [&] { static_cast<IQuiraWbRender::Callback*>(impl())->onRenderWindowCreated(reinterpret_cast<HWND>(1)); },
       {{"onWhiteboardRenderEventA", "0x1"}}, {}},
      {"render E", [&] { static_cast<IQuiraWbRender::Callback*>(impl())->onRenderEventE(reinterpret_cast<HWND>(5)); },
       {{"onWhiteboardRenderEventE", "0x5"}}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    sink.clear();
    render->clear();
    r.fire();
    const auto got = sink.calls();
    ASSERT_EQ(got.size(), r.sinkCalls.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, r.sinkCalls[i].name);
      EXPECT_EQ(got[i].args, r.sinkCalls[i].args);
    }
    const auto rendered = render->calls();
    ASSERT_EQ(rendered.size(), r.renderCalls.size());
    for (std::size_t i = 0; i < rendered.size(); ++i) {
      EXPECT_EQ(rendered[i].name, r.renderCalls[i].name);
      EXPECT_EQ(rendered[i].args, r.renderCalls[i].args);
    }
  }
}

// (operation, role, joined) -> result; -121 refusals log their line.
TEST_F(EngineTest, JoinStateAndRoleTable) {
  enum Op { kClear, kClearOwn, kClearOther, kClearFile, kCustom, kCustomToUser };
  struct Row {
    Op op;
    std::uint32_t role;
    bool joined;
    int result;
  } rows[] = {
      {kClear, 0, true, 0},          {kClear, 0, false, -6},         {kClear, 1, true, -121},
      {kClear, 2, false, -121},      {kClearOwn, 1, true, 0},        {kClearOwn, 0, false, -6},
      {kClearOwn, 2, true, -121},    {kClearOther, 0, true, 0},      {kClearOther, 1, true, -121},
      {kClearFile, 0, true, 0},      {kClearFile, 1, true, -121},    {kClearFile, 0, false, -6},
      {kCustom, 2, true, 0},         {kCustom, 0, false, -6},        {kCustomToUser, 1, true, 0},
      {kCustomToUser, 1, false, -6},
  };
  const char* lines[] = {"clearWhiteBoard not admin", "clearUserShapeObj not admin user, no privilege to clear",
                         "clearUserShapeObj not admin user, no privilege to clear", "clearFileShapeObj not admin",
                         "", ""};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "op " << r.op << " role " << r.role << " joined " << r.joined);
    ASSERT_NE(make(), nullptr);
    workerOff();
    setRole(r.role);
    if (r.joined) {
      ASSERT_EQ(engine->onWhiteboardJoined(1, 7, "me"), 0);
    }
    const int refusedBefore = *lines[r.op] ? log.count(lines[r.op]) : 0;
    int got = 0;
    switch (r.op) {
      case kClear: got = engine->clearWhiteBoard(false, 255); break;
      case kClearOwn: got = engine->clearUserShapeObj(7, false, 255); break;
      case kClearOther: got = engine->clearUserShapeObj(8, false, 255); break;
      case kClearFile: got = engine->clearFileShapeObj("default", 255); break;
      case kCustom: got = engine->sendCustomMessage({1, 2}); break;
      case kCustomToUser: got = engine->sendCustomMessageToUser(8, {1, 2}); break;
    }
    EXPECT_EQ(got, r.result);
    if (*lines[r.op]) {
      EXPECT_EQ(log.count(lines[r.op]) - refusedBefore, r.result == -121 ? 1 : 0);
    }
    destroyQuiraWbEngine(&engine);
  }
}

TEST_F(EngineTest, JoinSendsStartOncePerJoinWhenAWindowRenderExists) {
  ASSERT_NE(make(), nullptr);
  workerOff();
  setRole(0);
  auto starts = [&] {
    int n = 0;
    for (const auto& c : sink.named("onWhiteboardSendData")) n += c.args.find("\"start\"") != std::string::npos;
    return n;
  };
  ASSERT_EQ(engine->onWhiteboardJoined(1, 7, "me"), 0);
  EXPECT_EQ(starts(), 0);  // no render: no start
  ASSERT_EQ(engine->addWhiteBoardView(reinterpret_cast<HWND>(0x10)), 0);
  EXPECT_EQ(starts(), 1);  // the render made while joined sends it
  EXPECT_EQ(engine->onWhiteboardJoined(1, 7, "me"), -6);
  ASSERT_EQ(engine->leaveWhiteBoard(0), 0);
  ASSERT_EQ(engine->onWhiteboardJoined(1, 7, "me"), 0);
  EXPECT_EQ(starts(), 2);  // joining again with the render present
  EXPECT_EQ(log.count("CQuiraWbEngineImpl::onWhiteboardJoined name = me, userId = 7, nid = 1, this = "), 2);
}

TEST_F(EngineTest, ReceivedMessageCountersAndArguments) {
  ASSERT_NE(make(), nullptr);
  workerOff();
  struct Row {
    const char* data;
    int length;
    bool cached;
    int result;
    std::uint64_t recvBytes;
    std::int32_t count, maxLen, cachedCnt;
  } rows[] = {
      {"x", 0, true, -4, 0, 0, 0, 0},
      {nullptr, 10, false, -4, 0, 0, 0, 0},
      {"x", -1, false, -4, 0, 0, 0, 0},
      {"0123456789", 10, true, 0, 10, 1, 10, 1},
      {"0123", 4, false, 0, 14, 2, 10, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.length);
    EXPECT_EQ(engine->onReceiveWB(r.cached, r.data, r.length), r.result);
    const auto c = impl()->counters();
    EXPECT_EQ(c.recvBytes, r.recvBytes);
    EXPECT_EQ(c.recvMsgCnt, r.count);
    EXPECT_EQ(c.maxRecvMsgLen, r.maxLen);
    EXPECT_EQ(c.cachedMsgCnt, r.cachedCnt);
  }
  // A join sets them back to 0.
  ASSERT_EQ(engine->onWhiteboardJoined(1, 7, "me"), 0);
  EXPECT_EQ(impl()->counters().recvBytes, 0u);
}

TEST_F(EngineTest, VisionSinkRoutingAndResendOnInstall) {
  ASSERT_NE(make(0, /*opaque=*/true), nullptr);
  workerOff();
  RecordingVisionSink vision;
  // Installed while idle: the state records, but no vision text.
  ASSERT_EQ(engine->setVisionSink(&vision), 0);
  EXPECT_GT(vision.count("onMessage"), 0);
  EXPECT_EQ(vision.count("onVision"), 0);
  vision.clear();
  struct Row {
    int target;
    bool flag;
    bool toVision;
  } rows[] = {{0, false, true}, {0, true, false}, {5, false, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.target << r.flag);
    vision.clear();
    sink.clear();
    cb()->onSendDataCb("out", r.target, r.flag);
    EXPECT_EQ(sink.count("onWhiteboardSendData"), 1);
    EXPECT_EQ(vision.count("onMessage"), r.toVision ? 1 : 0);
  }
  vision.clear();
  const std::string in = R"({"cmd":"unknown"})";
  ASSERT_EQ(engine->onReceiveWB(false, in.data(), static_cast<int>(in.size())), 0);
  ASSERT_EQ(vision.count("onMessage"), 1);
  EXPECT_EQ(vision.named("onMessage")[0].args, in);
  // On an opaque joined board the install also gives the current vision.
  ASSERT_EQ(engine->onWhiteboardJoined(1, 7, "me"), 0);
  vision.clear();
  ASSERT_EQ(engine->setVisionSink(&vision), 0);
  ASSERT_EQ(vision.count("onVision"), 1);
  EXPECT_NE(vision.named("onVision")[0].args.find("\"minx\""), std::string::npos);
  const auto calls = vision.calls();
  EXPECT_EQ(calls.back().name, "onVision");  // after the records
  // Removing it: nothing more.
  ASSERT_EQ(engine->setVisionSink(nullptr), 0);
  vision.clear();
  cb()->onSendDataCb("out", 0, false);
  EXPECT_EQ(vision.calls().size(), 0u);
}

// A vision sink may remove itself inside its own call and be freed at once: nothing reaches it
// afterwards (the sanitizer build sees a call to the freed sink).
TEST_F(EngineTest, VisionSinkThatRemovesAndFreesItselfInsideItsCall) {
  struct SelfRemoving : IQuiraWbVisionSink {
    IQuiraWbEngine* engine = nullptr;
    bool armed = false;
    int* endings = nullptr;
    void onMessage(const char*, std::uint32_t) override { end(); }
    void onVision(const char*, std::uint32_t) override { end(); }
    void end() {
      if (!armed) return;
      ++*endings;
      engine->setVisionSink(nullptr);
      delete this;
    }
  };
  struct Row {
    const char* name;
    bool armedBeforeInstall;  // the install's own records end it
    std::function<void(IQuiraWbEngine*, IQuiraWbController::Callback*)> fire;
  } rows[] = {
      {"install records", true, nullptr},
      {"received message", false,
       [](IQuiraWbEngine* e, IQuiraWbController::Callback*) { EXPECT_EQ(e->onReceiveWB(false, "{}", 2), 0); }},
      {"sent data", false, [](IQuiraWbEngine*, IQuiraWbController::Callback* c) { c->onSendDataCb("out", 0, false); }},
  };
  ASSERT_NE(make(0, /*opaque=*/true), nullptr);
  workerOff();
  ASSERT_EQ(engine->onWhiteboardJoined(1, 7, "me"), 0);  // the install also gives the vision text
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int endings = 0;
    auto* vision = new SelfRemoving;
    vision->engine = engine;
    vision->endings = &endings;
    vision->armed = row.armedBeforeInstall;
    ASSERT_EQ(engine->setVisionSink(vision), 0);
    if (row.fire) {
      vision->armed = true;
      row.fire(engine, cb());
      row.fire(engine, cb());
    }
    EXPECT_EQ(endings, 1);
  }
}

TEST_F(EngineTest, UserNameLoadSaveAndFileQueries) {
  ASSERT_NE(make(), nullptr);
  workerOff();
  ASSERT_EQ(engine->onWhiteboardJoined(1, 7, "me"), 0);
  EXPECT_EQ(engine->setUserName(8, "other"), 0);
  EXPECT_EQ(engine->setUserName(7, "renamed"), 0);
  EXPECT_EQ(engine->getWhiteboardFileCount(), 1);
  EXPECT_EQ(engine->getWhiteboardFileId(0), "default");
  EXPECT_EQ(engine->getWhiteboardFileId(5), "");
  EXPECT_EQ(engine->getWhiteboardFileInfo("default").id, "default");
  EXPECT_EQ(engine->getWhiteboardFileInfo("nope").id, "");
  const std::string path = (tmp.path() / "board.dump").string();
  EXPECT_EQ(engine->saveWhiteBoard(path.c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(engine->loadWhiteBoard(path.c_str()), 0);
  EXPECT_EQ(engine->onWhiteboardSynced(), 0);
  EXPECT_EQ(log.count("CQuiraWbEngineImpl::onWhiteboardSynced"), 1);
  CQuiraWbEngineImpl bare;
  EXPECT_EQ(bare.loadWhiteBoard("x"), -5);
  EXPECT_EQ(bare.saveWhiteBoard("x"), -5);
  EXPECT_EQ(bare.clearWhiteBoard(false, 0), -5);
  EXPECT_EQ(log.count("CQuiraWbEngineImpl::saveWhiteBoard controller invalid"), 1);
  EXPECT_EQ(bare.getWhiteboardFileCount(), 0);
  EXPECT_EQ(bare.onWhiteboardJoined(1, 2, nullptr), -8);
  EXPECT_EQ(log.count("CQuiraWbEngineImpl::onWhiteboardJoined wb controller is null"), 1);
}

// Messages in and out, and the domain switch, are logged with every address cut before its query
// (a signed link's signature); the texts themselves go on whole.
TEST_F(EngineTest, LogLinesLeaveOutTheQueriesOfAddresses) {
  ASSERT_NE(make(), nullptr);
  workerOff();
  quira::setLevel(5);  // the fixture's capture puts the threshold back
  const std::string secret = "X-Amz-Signature=5ecret";
  const std::string bare = "https://store.test/b/x.png";
  const std::string link = bare + "?X-Amz-Credential=AK%2F1&" + secret + "#f";
  auto message = [](const std::string& address) { return R"({"cmd":"unknown","url":")" + address + R"("})"; };
  const std::string in = message(link);
  engine->onReceiveWB(false, in.data(), static_cast<int>(in.size()));
  cb()->onSendDataCb(message(link), 0, false);
  impl()->domainSwitchFunc(link, "a", "b", true);
  EXPECT_EQ(log.count("CQuiraWbEngineImpl::onReceiveWB str = " + message(bare) + ", this = "), 1);
  EXPECT_EQ(log.count("CQuiraWbEngineImpl::onSendDataCb str = " + message(bare) + ", this = "), 1);
  EXPECT_EQ(log.count("CQuiraWbEngineImpl domainSwitchFunc url=" + bare + ",host=a,backHost=b,success=1"), 1);
  EXPECT_EQ(sink.named("onWhiteboardSendData").back().args, message(link) + ",0,0");
  EXPECT_EQ(sink.named("onWhiteboardDomainSwitched").back().args, link + ",a,b,1");
  for (const auto& l : log.lines()) EXPECT_EQ(l.find(secret), std::string::npos) << l;
}

}  // namespace
}  // namespace quira::test
