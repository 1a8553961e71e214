// Entry rules, the hop to the work loop, and drawing input on the manual clock.
#include <regex>

#include "ExternalFixture.h"

namespace quira::test {
namespace {

TEST_F(ExternalTest, EntryRules) {
  CQuiraWbExternalControllerImpl fresh;
  EXPECT_EQ(fresh.getDrawType(), 1u);
  const IQzShapeObjPtr none;
  struct Case {
    const char* name;
    std::function<int(CQuiraWbExternalControllerImpl&)> call;
    int beforeInit, role2;
  };
  const std::vector<Case> cases = {
      {"continueShape", [](auto& c) { return c.continueShape({1, 1}, false); }, -8, -2},
      {"endShape", [](auto& c) { return c.endShape({1, 1}); }, -8, -2},
      {"addTextShapeAt", [](auto& c) { return c.addTextShapeAt({}, "x", 1, {1, 1}); }, -8, -121},
      {"addImageShape", [](auto& c) { return c.addImageShape(1, "u", "p", 1); }, -8, -121},
      {"addMediaShape", [](auto& c) { return c.addMediaShape("u", "p", 16); }, -8, -121},
      {"moveLaserPointer", [](auto& c) { return c.moveLaserPointer({1, 1}, false); }, -8, -121},
      {"beginAction", [](auto& c) { return c.beginAction(3); }, -8, -121},
      {"removeShape", [none](auto& c) { return c.removeShape(none); }, -8, -121},
      {"setShapeOrder", [none](auto& c) { return c.setShapeOrder(2, none); }, -8, -121},
      {"endAction", [](auto& c) { return c.endAction(4); }, -8, -121},
      {"undo", [](auto& c) { return c.undo(); }, -8, -121},
      {"addPage", [](auto& c) { return c.addPage(1, true); }, -8, -121},
      {"nextStep", [](auto& c) { return c.nextStep(); }, -8, -121},
      {"setCurrentStamp", [](auto& c) { return c.setCurrentStamp("s"); }, -8, -121},
      {"setLineWidth", [](auto& c) { return c.setLineWidth(3); }, -8, 0},
      {"setDrawType", [](auto& c) { return c.setDrawType(4); }, -8, 0},
      {"checkCursorIdle", [](auto& c) { return c.checkCursorIdle(); }, -8, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(fresh), c.beforeInit) << c.name;
  EXPECT_EQ(fresh.beginShape(2, {1, 1}), nullptr);

  ext->onUserRoleChanged(2);
  for (const auto& c : cases) EXPECT_EQ(work.on([&] { return c.call(*ext); }), c.role2) << c.name;
  EXPECT_EQ(ext->beginShape(2, {1, 1}), nullptr);
  EXPECT_EQ(ext->getDrawType(), 1u) << "role 2 reads the selection tool whatever is set";
  ext->onUserRoleChanged(1);

  // Missing arguments and what the controller refuses.
  EXPECT_EQ(work.on([&] { return ext->removeShape(nullptr); }), -4);
  EXPECT_EQ(work.on([&] { return ext->updateShapeGeometry({}, nullptr, nullptr); }), -4);
  EXPECT_EQ(work.on([&] { return ext->addMediaShape("u", "p", 6); }), -4);
  EXPECT_EQ(ext->deletePage(1, false), -2) << "the only page";
  EXPECT_EQ(ext->selectPage(9), -2);
  EXPECT_EQ(a.events.count("wbctrl"), 0u);

  CQuiraWbExternalControllerImpl unbound;
  EXPECT_EQ(unbound.initialize(nullptr, a.shared), -4);
  EXPECT_EQ(unbound.initialize(&work.loop, nullptr), -4);
  EXPECT_EQ(unbound.undo(), -8);
}

// A callback may remove or replace itself inside a notice and be freed at once: the notices that
// follow go to the replacement or nowhere.
TEST_F(ExternalTest, CallbackThatRemovesOrReplacesItselfInsideANotice) {
  struct Ending : IQuiraWbExternalControllerCallback {
    CQuiraWbExternalControllerImpl* ext = nullptr;
    IQuiraWbExternalControllerCallback* next = nullptr;
    int* endings = nullptr;
    void onShapeDrawTypeChanged(std::int32_t) override { end(); }
    void onCancelTracking() override { end(); }
    void onUserRoleChanged(std::int32_t) override { end(); }
    void end() {
      ++*endings;
      ext->setCallback(next);
      delete this;
    }
  };
  struct Row {
    const char* name;
    bool replace;
    std::function<void(CQuiraWbExternalControllerImpl&, int pass)> raise;
    std::function<std::size_t(const Notices&)> nextGot;  // what reached the replacement
    std::size_t expected;
  } rows[] = {
      {"draw type, removed", false, [](auto& c, int pass) { c.setDrawType(4 + pass); }, nullptr, 0},
      {"draw type, replaced", true, [](auto& c, int pass) { c.setDrawType(4 + pass); },
       [](const Notices& n) { return n.drawTypes.size(); }, 1},
      {"show draws, removed", false, [](auto& c, int) { c.onShowDrawsChanged(); }, nullptr, 0},
      // The first raise's clearing notice already goes to the replacement.
      {"show draws, replaced", true, [](auto& c, int) { c.onShowDrawsChanged(); },
       [](const Notices& n) { return static_cast<std::size_t>(n.cleared); }, 2},
      {"user role, removed", false, [](auto& c, int) { c.onUserRoleChanged(1); }, nullptr, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Notices next;
    int endings = 0;
    auto* ending = new Ending;
    ending->ext = ext.get();
    ending->next = row.replace ? &next : nullptr;
    ending->endings = &endings;
    work.run([&] {
      ext->setCallback(ending);
      row.raise(*ext, 0);
      row.raise(*ext, 1);  // the second reaches the replacement only
    });
    EXPECT_EQ(endings, 1);
    if (row.nextGot) {
      EXPECT_EQ(row.nextGot(next), row.expected);
    }
    work.run([&] { ext->setCallback(&notices); });
  }
}

TEST_F(ExternalTest, CallsFromOtherThreadsHopToTheLoop) {
  ext->setCursorPosSync(true);
  advance(60);
  // From the test thread: posted, answered at once, done once the loop ran.
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  work.loop.post([opened] { opened.wait(); });  // holds the loop until the call returned
  EXPECT_EQ(ext->sendCursorPosition({5, 5}), 0);
  EXPECT_EQ(a.events.count("resource"), 0u);
  gate.set_value();
  work.barrier();
  EXPECT_EQ(a.events.count("resource"), 1u);

  // On the loop the work is done at once and its own answer returned.
  EXPECT_EQ(work.on([&] { return ext->continueShape({1, 1}, false); }), -2);
  // Without the loop every call runs on its caller.
  ext->detachWorkLoop();
  EXPECT_EQ(ext->continueShape({1, 1}, false), -2);
}

TEST_F(ExternalTest, DestroyedWithTasksPending) {
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  work.loop.post([opened] { opened.wait(); });
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ext->setLineWidth(static_cast<std::uint32_t>(i)), 0);
  ext.reset();  // the queued tasks find it gone
  gate.set_value();
  work.barrier();
  // Nor does the controller, which lives on: its notices no longer reach the destroyed observer.
  EXPECT_EQ(a.ctl->clearWhiteBoard(false, 3), 0);
  ext = std::make_unique<CQuiraWbExternalControllerImpl>();
}

TEST_F(ExternalTest, PenStrokeThrottledToOneDrawPer101Ms) {
  const std::uint64_t t0 = nowMs();
  IQzShapeObjPtr pen = ext->beginShape(2, {10, 10});
  ASSERT_TRUE(pen);
  EXPECT_TRUE(pen->isEditing());
  ASSERT_EQ(a.events.count("draw"), 1u) << "the press is sent at once";
  a.events.clearSent();
  {
    std::lock_guard<std::mutex> lock(a.events.m);
    a.events.times.clear();
  }
  for (int ms = 0; ms < 1000; ++ms) {
    if (ms) advance(1);
    work.on([&] { return ext->continueShape({10.f + static_cast<float>(ms) * 0.3f, 10.f}, false); });
  }
  std::vector<std::uint64_t> at;
  for (const auto& [t, text] : a.events.times)
    if (text.find("\"cmd\":\"draw\"") != std::string::npos) at.push_back(t - t0);
  EXPECT_EQ(at, (std::vector<std::uint64_t>{0, 101, 202, 303, 404, 505, 606, 707, 808, 909}));

  EXPECT_EQ(work.on([&] { return ext->endShape({400, 10}); }), 0);
  bool canUndo = false, canRedo = true;
  ext->getUndoRedoState(canUndo, canRedo);
  EXPECT_TRUE(canUndo);
  EXPECT_FALSE(canRedo);
  EXPECT_TRUE(ext->listedShapes().empty()) << "a stroke leaves the list when it ends";
  EXPECT_EQ(ext->getModifyCount(), 1u);
  EXPECT_EQ(a.events.codes, (std::vector<std::uint32_t>{1, 2}));

  // The stroke keeps its mark for 5 s after it ended.
  advance(4999);
  work.barrier();
  EXPECT_TRUE(pen->isEditing());
  advance(1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (pen->isEditing() && std::chrono::steady_clock::now() < deadline) work.barrier();
  EXPECT_FALSE(pen->isEditing());
}

TEST_F(ExternalTest, PolylineVerticesAndToolChangeCommit) {
  IQzShapeObjPtr line = ext->beginShape(11, {0, 0});
  ASSERT_TRUE(line);
  std::vector<float> pts;
  line->getPoints(pts);
  const std::size_t start = pts.size();
  work.on([&] { return ext->continueShape({50, 0}, false); });  // moves the open end
  line->getPoints(pts);
  EXPECT_EQ(pts.size(), start);
  work.on([&] { return ext->continueShape({50, 0}, true); });  // a new vertex
  line->getPoints(pts);
  EXPECT_EQ(pts.size(), start + 2);
  work.on([&] { return ext->endShape({90, 90}); });
  line->getPoints(pts);
  EXPECT_EQ(pts.size(), start + 2) << "a polyline takes no point at the release";
  EXPECT_EQ(ext->listedShapes().size(), 1u);
}

TEST_F(ExternalTest, ToolChangeWhileDrawingCommitsAsVisibilityUpdate) {
  IQzShapeObjPtr poly = ext->beginShape(12, {0, 0});
  ASSERT_TRUE(poly);
  work.on([&] { return ext->continueShape({40, 0}, true); });
  a.events.clearSent();
  EXPECT_EQ(ext->setDrawType(4), 0);
  EXPECT_EQ(notices.drawTypes, std::vector<std::int32_t>{4});
  EXPECT_EQ(notices.cancelTracking, 1);
  EXPECT_EQ(notices.cleared, 1);
  EXPECT_EQ(a.events.count("draw"), 1u);
  EXPECT_FALSE(poly->isEditing());
  EXPECT_EQ(ext->setDrawType(4), 0);
  EXPECT_EQ(notices.drawTypes.size(), 1u) << "the same tool changes nothing";

  // Undo of the commit hides the shape at the peers.
  a.events.clearSent();
  work.on([&] { return ext->undo(); });
  const auto draws = a.events.sentWith("\"cmd\":\"draw\"");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_NE(draws[0].text.find("\"visible\":false"), std::string::npos) << draws[0].text;
}

TEST_F(ExternalTest, TextImageMediaAndLaser) {
  QuiraTextStyle style;
  style.fontSize = 20;
  EXPECT_EQ(work.on([&] { return ext->addTextShapeAt(style, "hello", 5, {100, 50}); }), 0);
  auto listed = ext->listedShapes();
  ASSERT_EQ(listed.size(), 1u);
  QzRect r;
  listed[0]->getRegion(r);
  EXPECT_FLOAT_EQ(r.left, 100.f);
  EXPECT_FLOAT_EQ(r.right, 300.f);
  EXPECT_EQ(a.events.codes.back(), 7u);
  EXPECT_EQ(ext->getModifyCount(), 1u);

  // Inserted pictures and media appear when loaded (the controller reports that), not before.
  a.events.clearSent();
  EXPECT_EQ(work.on([&] { return ext->addImageShape(3, "http://127.0.0.1:1/i.png", "", 1); }), 0);
  EXPECT_EQ(work.on([&] { return ext->addMediaShape("http://127.0.0.1:1/v.mp4", "", 16); }), 0);
  for (const auto& s : ext->listedShapes()) EXPECT_NE(s, listed[0]) << "the text was released";
  EXPECT_FALSE(listed[0]->isEditing());

  // The laser: at most one position per 50 ms; stopping clears it at the peers.
  a.events.clearSent();
  advance(60);
  work.on([&] { return ext->moveLaserPointer({1, 1}, false); });
  advance(30);
  work.on([&] { return ext->moveLaserPointer({2, 2}, false); });
  advance(30);
  work.on([&] { return ext->moveLaserPointer({3, 3}, false); });
  EXPECT_EQ(a.events.sentWith("laserPointer").size(), 2u);
  work.on([&] { return ext->moveLaserPointer({0, 0}, true); });
  EXPECT_EQ(a.events.count("clear") + a.events.sentWith("\"cmd\":\"clearresource\"").size() +
                a.events.sentWith("\"cmd\":\"resource\"").size(),
            a.events.sent().size());
  EXPECT_EQ(a.events.sent().size(), 3u);
}

TEST_F(ExternalTest, CursorThrottleAndIdleWindow) {
  EXPECT_EQ(ext->sendCursorPosition({1, 1}), 1) << "off without cursor sync";
  ext->setCursorPosSync(true);
  advance(51);
  work.on([&] { return ext->sendCursorPosition({1, 1}); });
  advance(30);
  work.on([&] { return ext->sendCursorPosition({2, 2}); });
  EXPECT_EQ(a.events.sentWith("\"resourceType\":\"cursor\"").size(), 1u);

  a.events.clearSent();
  struct Step {
    std::uint64_t atMs;
    std::size_t removals;
  };
  std::uint64_t at = 0;
  for (const Step s : {Step{4000, 0}, Step{6000, 1}, Step{8000, 2}, Step{12000, 2}}) {
    advance(s.atMs - at);
    at = s.atMs;
    EXPECT_EQ(ext->checkCursorIdle(), 0);
    EXPECT_EQ(a.events.sent().size(), s.removals) << s.atMs;
  }
}

TEST(ExternalOrderTime, UtcWithMilliseconds) {
  EXPECT_TRUE(std::regex_match(quiraOrderTimeNow(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
      << quiraOrderTimeNow();
}

}  // namespace
}  // namespace quira::test
