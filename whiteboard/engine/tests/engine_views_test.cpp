// Views and renders, frame pulls, geometry, filter windows, the external controller, and vision.
#include "EngineFixture.h"
#include "quira/CQuiraWbGLRenderWin.h"

namespace quira::test {
namespace {

const HWND kView = reinterpret_cast<HWND>(0x10);
const HWND kOther = reinterpret_cast<HWND>(0x20);

TEST_F(EngineTest, PullTableOnARecordingOffscreenRender) {
  ASSERT_NE(make(), nullptr);
  workerOff();
  std::vector<std::uint8_t> buf(64 * 4 * 4 + 64, 0);
  QuiraWbDecoderFrameDesc desc{4, 4, 4, 16};
  std::uint32_t len = 64;
  EXPECT_EQ(engine->pullRenderData(&desc, buf.data(), &len), 1);  // before create
  ASSERT_EQ(engine->createExternalRender(), 0);
  ASSERT_EQ(factories.externalRenders.size(), 1u);
  RecordingRender* r = factories.externalRenders[0];
  EXPECT_EQ(r->named("setWhiteboardViewSize")[0].args, "1280,720");
  EXPECT_EQ(r->count("setController"), 1);
  EXPECT_EQ(r->named("setWhiteboardId")[0].args, "wb-1");
  struct Row {
    const char* what;
    bool nullDesc, nullBuf, nullLen;
    QuiraWbDecoderFrameDesc desc;
    std::uint32_t len;
    int result;
    std::uint32_t lenAfter;
  } rows[] = {
      {"null descriptor", true, false, false, {4, 4, 4, 16}, 64, -4, 64},
      {"null buffer", false, true, false, {4, 4, 4, 16}, 64, -4, 64},
      {"null length", false, false, true, {4, 4, 4, 16}, 64, -4, 0},
      {"format 3", false, false, false, {3, 4, 4, 16}, 64, -4, 64},
      {"one byte short", false, false, false, {4, 4, 4, 16}, 63, -4, 64},
      {"stride 20 short", false, false, false, {4, 4, 4, 20}, 64, -4, 76},
      {"stride 20", false, false, false, {4, 4, 4, 20}, 76, 0, 76},
      {"nothing new", false, false, false, {4, 4, 4, 16}, 64, 1, 64},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::uint32_t l = row.len;
    EXPECT_EQ(engine->pullRenderData(row.nullDesc ? nullptr : &row.desc, row.nullBuf ? nullptr : buf.data(),
                                     row.nullLen ? nullptr : &l),
              row.result);
    if (!row.nullLen) {
      EXPECT_EQ(l, row.lenAfter);
    }
  }
  // The frame went into the rows at their stride, the gaps untouched.
  EXPECT_EQ(buf[0], 0x5a);
  EXPECT_EQ(buf[16], 0);
  EXPECT_EQ(buf[20], 0x5a);
  r->dirty = true;
  ASSERT_EQ(engine->releaseExternalRender(), 0);
  ASSERT_EQ(engine->releaseExternalRender(), 0);
  std::uint32_t l = 64;
  EXPECT_EQ(engine->pullRenderData(&desc, buf.data(), &l), 1);  // after release
  factories.failExternalRender = true;
  EXPECT_EQ(engine->createExternalRender(), -3);
}

TEST_F(EngineTest, OffscreenOpaqueFollowsTheDocumentKind) {
  ASSERT_NE(make(0, /*opaque=*/true), nullptr);
  workerOff();
  ASSERT_EQ(engine->createExternalRender(), 0);
  EXPECT_EQ(factories.externalRenders[0]->named("setOpaque")[0].args, "1");  // image pages keep it
  setRole(0);
  ASSERT_EQ(engine->setWhiteboardFile({"http://h/page.html"}), 0);
  ASSERT_EQ(engine->createExternalRender(), 0);  // a new one, the old destroyed
  EXPECT_EQ(factories.externalRenders[1]->named("setOpaque")[0].args, "0");  // H5 page
}

TEST_F(EngineTest, SizesAndOffsetsAreTruncatedForTheRendersOnly) {
  ASSERT_NE(make(), nullptr);
  workerOff();
  ASSERT_EQ(engine->addWhiteBoardView(kView), 0);
  ASSERT_EQ(engine->createExternalRender(), 0);
  factories.externalRenders[0]->clear();
  ASSERT_EQ(engine->setWhiteboardViewSize({1280.9f, 720.5f}), 0);
  EXPECT_EQ(factories.renders[0]->named("setWhiteboardViewSize")[0].args, "1280,720");
  EXPECT_EQ(factories.externalRenders[0]->named("setWhiteboardViewSize")[0].args, "1280,720");
  EXPECT_EQ(log.count("CQuiraWbControllerImpl::setWhiteboardViewSize size 1280.9"), 1);
  // A side of 1 or less still reaches the renders; the controller refuses it, the engine answers 0.
  EXPECT_EQ(engine->setWhiteboardViewSize({1.f, 300.f}), 0);
  EXPECT_EQ(factories.renders[0]->named("setWhiteboardViewSize")[1].args, "1,300");

  const std::uint8_t on = 1;
  ASSERT_EQ(engine->setOption(kOptionScaleMoveGesture, &on, 1), 0);
  QzPoint before, after;
  QzSize size;
  float scale = 0;
  ASSERT_EQ(engine->setWhiteboardViewZoomRatio(2.f), 0);
  ASSERT_EQ(engine->getWhiteboardViewInfo(&before, &size, &scale), 0);
  ASSERT_EQ(engine->updateWhiteboardViewWithOffset(-2.7f, 3.9f), 0);
  ASSERT_EQ(engine->getWhiteboardViewInfo(&after, &size, &scale), 0);
  // The page moved by (-2, 3) view pixels (the offset is in page units at the zoom of 2).
  EXPECT_FLOAT_EQ((after.x - before.x) * scale, -2.f);
  EXPECT_FLOAT_EQ((after.y - before.y) * scale, 3.f);
  // Refused by the controller (gestures off): still 0.
  const std::uint8_t off = 0;
  ASSERT_EQ(engine->setOption(kOptionScaleMoveGesture, &off, 1), 0);
  EXPECT_EQ(engine->updateWhiteboardViewWithScale(2.f, {1, 1}), 0);
  EXPECT_EQ(engine->focusOnWhiteboardViewPoint({1, 1}), 0);
  EXPECT_EQ(engine->resetWhiteboardToInitPos(), 0);

  CQuiraWbEngineImpl bare;
  EXPECT_EQ(bare.setWhiteboardViewSize({10, 10}), -5);
  EXPECT_EQ(bare.updateWhiteboardViewWithOffset(1, 1), -5);
  EXPECT_EQ(bare.getWhiteboardViewInfo(nullptr, nullptr, nullptr), -5);
  EXPECT_EQ(log.count("CQuiraWbEngineImpl::updateWhiteboardViewWithOffset controller invalid, this = "), 1);
}

TEST_F(EngineTest, ViewsRendersAndFilterWindows) {
  ASSERT_NE(make(), nullptr);
  workerOff();
  EXPECT_EQ(engine->forwardToRender(), -5);
  EXPECT_EQ(engine->addFilterWindow(kOther), -5);
  EXPECT_EQ(log.count("CQuiraWbEngineImpl::addFilterWindow fail ret = -5"), 1);
  ASSERT_EQ(engine->addWhiteBoardView(kView), 0);
  EXPECT_EQ(engine->addWhiteBoardView(kOther), -2);
  EXPECT_EQ(log.count("addWhiteBoardView failed. already added view 0x10"), 1);
  ASSERT_EQ(factories.renders.size(), 1u);
  RecordingRender* r = factories.renders[0];
  std::vector<std::string> bound;
  for (const auto& c : r->calls()) bound.push_back(c.name);
  EXPECT_EQ(bound, (std::vector<std::string>{"created", "setWhiteboardId", "setController", "setExternalController",
                                             "setUIResponse", "setCursorPosSync", "setUIEventForward"}));
  EXPECT_EQ(engine->forwardToRender(), 0);
  EXPECT_EQ(engine->addFilterWindow(nullptr), -4);
  EXPECT_EQ(engine->addFilterWindow(kOther), 0);
  EXPECT_EQ(engine->removeToolboxView(kOther), 0);
  EXPECT_EQ(engine->removeWhiteBoardView(kOther), -2);
  EXPECT_EQ(log.count("removeWhiteBoardView invalid window 0x20"), 1);
  EXPECT_EQ(engine->removeWhiteBoardView(kView), 0);
  EXPECT_EQ(factories.destroyedRenders.load(), 1);  // inline: released at once
  EXPECT_EQ(engine->forwardToRender(), -5);
  // A render that cannot be made leaves the view recorded.
  factories.failRender = true;
  EXPECT_EQ(engine->addWhiteBoardView(kView), -3);
  EXPECT_EQ(log.count("createWhiteboardRender create render fail"), 1);
  EXPECT_EQ(engine->addWhiteBoardView(kOther), -2);
  EXPECT_EQ(engine->removeWhiteBoardView(kView), 0);
  factories.failRender = false;
  EXPECT_EQ(engine->addWhiteBoardView(kOther), 0);
}

// An overlay render as the editing side would install it: records its initialise and counts the
// live ones.
struct OverlayDouble : IQuiraWbTransRender {
  explicit OverlayDouble(std::atomic<int>* alive) : alive_(alive) { ++*alive_; }
  ~OverlayDouble() override { --*alive_; }
  int initialize(HWND host, Callback* sink) override {
    host_ = host;
    sink_ = sink;
    return 0;
  }
  int setController(const std::shared_ptr<IQuiraWbController>& c) override {
    controller_ = c;
    return 0;
  }
  int setExternalController(const std::shared_ptr<IQuiraWbExternalController>&) override { return 0; }
  void setWhiteboardId(const std::string&) override {}
  void setWhiteboardViewSize(int, int) override {}
  void setInitVision(int, int) override {}
  void setUIResponse(bool) override {}
  void setOpaque(bool) override {}
  void setWindowPos(const float[4]) override {}
  void setCursorPosSync(bool) override {}
  void setUIEventForward(bool) override {}
  int redraw() override { return 0; }
  int addFilterWindow(HWND) override { return 0; }
  int removeFilterWindow(HWND) override { return 0; }
  void onPlayerStatusUpdated(const std::string&, std::int64_t, std::int64_t, int) override {}
  void updatePlayerStatus(const std::shared_ptr<void>&) override {}
  void openPdfView(const std::string&, const std::shared_ptr<void>&) override {}
  void closePdfView(const std::string&) override {}
  void showPdfView(const std::string&) override {}
  void hidePdfView(const std::string&) override {}
  void snapshotPdfView(const std::string&, int, const std::string&) override {}
  void savePdfBackground(const std::string&, int, const std::string&) override {}
  std::atomic<int>* alive_;
  HWND host_ = nullptr;
  Callback* sink_ = nullptr;
  std::shared_ptr<IQuiraWbController> controller_;
};

// The engine's default window renders are the drawing's factory pair: without the editing side's
// overlay a view fails cleanly and stays recorded; with it the overlay is made over the view, bound,
// and destroyed through the pair.
TEST_F(EngineTest, WindowViewsUseTheDrawingRenderPair) {
  const QuiraWbEngineFactories real = defaultQuiraWbEngineFactories();
  quiraWbEngineFactories().createRender = real.createRender;
  quiraWbEngineFactories().destroyRender = real.destroyRender;
  setQuiraWbOverlayFactory({});
  ASSERT_NE(make(), nullptr);
  workerOff();
  EXPECT_EQ(engine->addWhiteBoardView(kView), -3);
  EXPECT_EQ(log.count("createQuiraWbRender fail"), 1);
  EXPECT_EQ(log.count("CQuiraWbEngineImpl::createWhiteboardRender create render fail"), 1);
  EXPECT_EQ(engine->forwardToRender(), -5);
  EXPECT_EQ(engine->addWhiteBoardView(kOther), -2);
  EXPECT_EQ(engine->removeWhiteBoardView(kView), 0);

  struct Uninstall {
    ~Uninstall() { setQuiraWbOverlayFactory({}); }
  } uninstall;
  static std::atomic<int> alive{0};  // outlives a render the fixture's teardown destroys
  OverlayDouble* made = nullptr;
  setQuiraWbOverlayFactory({[&] { return made = new OverlayDouble(&alive); }, nullptr, nullptr});
  ASSERT_EQ(engine->addWhiteBoardView(kView), 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->host_, kView);
  EXPECT_EQ(made->sink_, static_cast<IQuiraWbRender::Callback*>(impl()));
  EXPECT_EQ(made->controller_, impl()->controller());
  EXPECT_EQ(engine->forwardToRender(), 0);
  EXPECT_EQ(engine->removeWhiteBoardView(kView), 0);
  EXPECT_EQ(alive.load(), 0);
  // One left in place goes with the engine.
  ASSERT_EQ(engine->addWhiteBoardView(kView), 0);
  EXPECT_EQ(alive.load(), 1);
  destroyQuiraWbEngine(&engine);
  EXPECT_EQ(alive.load(), 0);
}

TEST_F(EngineTest, PostedViewCreationAndReleaseRunOnTheWorker) {
  ASSERT_NE(make(), nullptr);
  EXPECT_EQ(engine->addWhiteBoardView(kView), 0);
  flushWorker(engine);
  ASSERT_EQ(factories.renders.size(), 1u);
  EXPECT_EQ(engine->removeWhiteBoardView(kView), 0);
  flushWorker(engine);
  EXPECT_EQ(factories.destroyedRenders.load(), 1);
  EXPECT_EQ(log.count("CQuiraWbEngineImpl::releaseWhiteBoardRender OK. window 0x10"), 1);
}

TEST_F(EngineTest, ExternalControllerHandOut) {
  ASSERT_NE(make(), nullptr);
  EXPECT_EQ(engine->getWbExternalController(nullptr), -4);
  IQuiraWbExternalController* out = nullptr;
  EXPECT_EQ(engine->getWbExternalController(&out), 0);
  EXPECT_EQ(out, factories.externalController);
  destroyQuiraWbEngine(&engine);
  factories.noExternalController = true;
  ASSERT_NE(make(), nullptr);
  EXPECT_EQ(log.count("CQuiraWbEngineImpl::initialize create external controller failed"), 1);
  out = nullptr;
  EXPECT_EQ(engine->getWbExternalController(&out), -5);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(log.count("getWbExternalController externController is null"), 1);
}

TEST_F(EngineTest, InitVisionBoundsAndTheLimitedRule) {
  ASSERT_NE(make(), nullptr);
  workerOff();
  struct Row {
    std::uint32_t w, h;
    int result;
  } rows[] = {{128, 2048, 0}, {2048, 128, 0}, {127, 500, -4}, {500, 2049, -4}, {2049, 128, -4}, {128, 127, -4}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.w << "x" << r.h);
    sink.clear();
    EXPECT_EQ(engine->setInitVision(r.w, r.h, false), r.result);
    // A refused size publishes nothing.
    EXPECT_EQ(sink.count("onWhiteboardSendData") > 0, r.result == 0);
  }
  EXPECT_EQ(log.count("CQuiraWbEngineImpl::setInitVision size is invalid, this = "), 4);
  ASSERT_EQ(engine->setInitVision(1280, 600, true), 0);
  ASSERT_EQ(engine->setInitVision(1280, 720, true), 0);  // only the height differs: not stored
  ASSERT_EQ(engine->addWhiteBoardView(kView), 0);
  ASSERT_EQ(factories.renders[0]->named("setInitVision").size(), 1u);
  EXPECT_EQ(factories.renders[0]->named("setInitVision")[0].args, "1280,600");
}

TEST_F(EngineTest, VisionOperationsByRoleAndState) {
  enum Op { kStartShare, kStopShare, kStartFollow, kStopFollow, kSync };
  struct Row {
    Op op;
    std::uint32_t role;
    bool joined;
    int result;
  } rows[] = {
      {kStartShare, 2, true, -121}, {kStartShare, 1, false, 0}, {kStopShare, 2, true, 0},
      {kStartFollow, 2, false, 0},  {kStopFollow, 2, false, 0}, {kSync, 1, true, -121},
      {kSync, 0, false, -6},        {kSync, 0, true, 0},        {kSync, 2, false, -121},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "op " << r.op << " role " << r.role << " joined " << r.joined);
    ASSERT_NE(make(), nullptr);
    workerOff();
    setRole(r.role);
    if (r.joined) {
      ASSERT_EQ(engine->onWhiteboardJoined(1, 7, "me"), 0);
    }
    sink.clear();
    int got = 0;
    switch (r.op) {
      case kStartShare: got = engine->startVisionShare(); break;
      case kStopShare: got = engine->stopVisionShare(); break;
      case kStartFollow: got = engine->startVisionFollow(); break;
      case kStopFollow: got = engine->stopVisionFollow(); break;
      case kSync: got = engine->syncVision(); break;
    }
    EXPECT_EQ(got, r.result);
    if (r.op == kStartShare || r.op == kSync) {
      // A share or sync that is carried out publishes the vision; a refused one sends nothing.
      EXPECT_EQ(sink.count("onWhiteboardSendData") > 0, r.result == 0);
    }
    destroyQuiraWbEngine(&engine);
  }
  EXPECT_EQ(log.count("CQuiraWbEngineImpl::startVisionShare view only"), 1);
  EXPECT_EQ(log.count("CQuiraWbEngineImpl::syncVision not admin"), 2);
  CQuiraWbEngineImpl bare;
  EXPECT_EQ(bare.startVisionShare(), -5);
  EXPECT_EQ(bare.stopVisionFollow(), -5);
  EXPECT_EQ(bare.syncVision(), -5);
  EXPECT_EQ(bare.setVisionMsg("{}"), 0);
}

TEST_F(EngineTest, VisionTextThatDoesNotParseChangesNothing) {
  ASSERT_NE(make(), nullptr);
  workerOff();
  ASSERT_EQ(engine->setWhiteboardViewSize({1280, 720}), 0);
  QzPoint o1, o2;
  QzSize s1, s2;
  float k1 = 0, k2 = 0;
  ASSERT_EQ(engine->getWhiteboardViewInfo(&o1, &s1, &k1), 0);
  EXPECT_EQ(engine->setVisionMsg("not json"), 0);
  EXPECT_EQ(log.count("CQuiraWbControllerImpl::setVisionMsg str = not json"), 1);
  ASSERT_EQ(engine->getWhiteboardViewInfo(&o2, &s2, &k2), 0);
  EXPECT_EQ(o1, o2);
  EXPECT_EQ(k1, k2);
}

TEST_F(EngineTest, ViewChangesReachTheVisionSinkOnlyOnAnOpaqueJoinedBoard) {
  struct Row {
    bool opaque, joined;
    int visions;
  } rows[] = {{true, true, 1}, {false, true, 0}, {true, false, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.opaque << r.joined);
    ASSERT_NE(make(0, r.opaque), nullptr);
    workerOff();
    if (r.joined) {
      ASSERT_EQ(engine->onWhiteboardJoined(1, 7, "me"), 0);
    }
    RecordingVisionSink vision;
    ASSERT_EQ(engine->setVisionSink(&vision), 0);
    vision.clear();
    cb()->onWhiteboardViewInfoUpdate(0, 0, 10, 10, 1.f);
    EXPECT_EQ(vision.count("onVision"), r.visions);
    ASSERT_EQ(engine->setVisionSink(nullptr), 0);
    destroyQuiraWbEngine(&engine);
  }
}

}  // namespace
}  // namespace quira::test
