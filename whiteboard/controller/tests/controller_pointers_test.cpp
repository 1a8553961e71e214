#include <algorithm>
#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "ControllerFixture.h"

namespace quira::test {
namespace {

using nlohmann::json;

std::string cursor(const std::string& user, const std::string& type, std::uint32_t color, float x, float y) {
  return json{{"cmd", "resource"}, {"userId", user}, {"resourceType", "cursor"}, {"resourceId", user + "-cursor"},
              {"resource", {{"x", x}, {"y", y}, {"color", color}, {"type", type}}}}
      .dump();
}

std::string laser(const std::string& user, float x, float y) {
  return json{{"cmd", "resource"}, {"userId", user}, {"resourceType", "laserPointer"},
              {"resourceId", user + "-laserPointer"}, {"resource", {{"x", x}, {"y", y}}}}
      .dump();
}

TEST_F(ControllerTest, RemoteCursorTable) {
  ctl->setUserInfo(1, "me");
  ctl->onRecvMsg(R"({"cmd":"draw","userId":"7","name":"seven","nodeId":"7","objSeq":1,"pageId":"x","object":{}})");
  // Off: nothing is stored (the first cursor after switching on is an addition).
  EXPECT_EQ(ctl->onRecvMsg(cursor("7", "draw", 0xFF0000FFu, 1.f, 2.f)), 0);
  EXPECT_TRUE(observer.cursorsAdded.empty());
  ctl->setShowRemoteCursor(true);
  ASSERT_EQ(ctl->setViewPosAndScale(10.f, 0.f, 2.f), 0);
  EXPECT_EQ(ctl->onRecvMsg(cursor("7", "pen", 0xFF0000FFu, 20.f, 20.5f)), 0);
  ASSERT_EQ(observer.cursorsAdded.size(), 1u);
  const RemoteCursor& c = observer.cursorsAdded[0];
  EXPECT_EQ(c.userId, 7u);
  EXPECT_EQ(c.name, "seven");
  EXPECT_EQ(c.type, 1);  // "pen" is no cursor type: select
  EXPECT_EQ(c.color, (QzColor{1.f, 0.f, 0.f, 1.f}));
  EXPECT_FLOAT_EQ(c.x, 20.f);  // (20 - 10) x 2
  EXPECT_FLOAT_EQ(c.y, 41.f);
  EXPECT_EQ(ctl->onRecvMsg(cursor("7", "erase", 0x00FF00FFu, 10.f, 0.f)), 0);
  ASSERT_EQ(observer.cursorsUpdated.size(), 1u);
  EXPECT_EQ(observer.cursorsUpdated[0].type, 2);
  EXPECT_EQ(ctl->onRecvMsg(R"({"cmd":"resource","userId":"7","resourceType":"cursor","resourceId":"x-cursor",)"
                           R"("resource":{"x":1,"y":1,"color":1,"type":"draw"}})"),
            -1);
  EXPECT_EQ(ctl->onRecvMsg(R"({"cmd":"resource","userId":"7","resourceType":"cursor","resourceId":"7-cursor",)"
                           R"("resource":{"x":1,"y":1,"color":1,"type":3}})"),
            -1);

  // The local cursor goes out in board units with the packed colour.
  cb.clearSent();
  ASSERT_EQ(ctl->sendCursorResourceInfo(0, 20.f, 10.f, QzColor{0.5f, 0.5f, 0.5f, 1.f}), 0);
  const auto sent = cb.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json::parse(sent[0].text)["resource"],
            json::parse(R"({"color":2139062271,"type":"draw","x":20.0,"y":5.0})"));
  EXPECT_EQ(json::parse(sent[0].text)["resourceId"], "1-cursor");
}

// A cursor's user is whatever its resource id names, and each one shown is a label window: one
// member naming ever new users fills the table only up to its bound.
TEST_F(ControllerTest, RemoteCursorsStopAtTheirBound) {
  ctl->setShowRemoteCursor(true);
  const std::size_t bound = CQuiraWbControllerImpl::kMaxRemotePointers;
  for (std::size_t i = 0; i < bound + 20; ++i)
    ASSERT_EQ(ctl->onRecvMsg(cursor(std::to_string(1000 + i), "draw", 0, 1.f, 1.f)), 0);
  ASSERT_EQ(observer.cursorsAdded.size(), bound);
  EXPECT_EQ(observer.cursorsAdded.back().userId, 1000u + bound - 1);
  EXPECT_EQ(ctl->onRecvMsg(cursor("1000", "erase", 0, 2.f, 2.f)), 0);
  EXPECT_EQ(observer.cursorsUpdated.size(), 1u) << "a stored cursor still moves";
  ASSERT_EQ(ctl->onRecvMsg(R"({"cmd":"clear","userId":"9","objType":"resource","resourceType":"cursor",)"
                           R"("clearType":0,"id":["1000-cursor"]})"), 0);
  EXPECT_EQ(ctl->onRecvMsg(cursor("5", "draw", 0, 1.f, 1.f)), 0);
  ASSERT_EQ(observer.cursorsAdded.size(), bound + 1) << "a cleared cursor makes room";
  EXPECT_EQ(observer.cursorsAdded.back().userId, 5u);
  observer.cursorsRemoved.clear();
  ctl->setShowRemoteCursor(false);
  EXPECT_EQ(observer.cursorsRemoved.size(), bound);
}

// A cursor's colour is any JSON number, cut to its low 32 bits; a number past 64 bits is refused
// like any other field out of range, and a non-number is refused.
TEST_F(ControllerTest, RemoteCursorColoursOfEveryNumberForm) {
  ctl->setShowRemoteCursor(true);
  struct Row {
    const char* color;
    int result;
    std::uint32_t packed;  // when stored
  } rows[] = {
      {"255", 0, 0x000000FFu},
      {"4294967295.75", 0, 0xFFFFFFFFu},
      {"-1", 0, 0xFFFFFFFFu},
      {"-2.5", 0, 0xFFFFFFFEu},
      {"18446744073709551615", 0, 0xFFFFFFFFu},  // read as unsigned 64 bits
      {"4294967552", 0, 0x00000100u},
      {"1e300", -1, 0},
      {"-1e19", -1, 0},
      {"18446744073709551616", -1, 0},  // one past 64 bits: read as a float
      {"true", -1, 0},
      {"\"255\"", -1, 0},
  };
  std::uint64_t user = 500;
  for (const Row& row : rows) {
    const std::string id = std::to_string(++user);
    const std::string msg = R"({"cmd":"resource","userId":")" + id + R"(","resourceType":"cursor","resourceId":")" +
                            id + R"(-cursor","resource":{"x":1,"y":2,"type":"draw","color":)" + row.color + "}}";
    const std::size_t before = observer.cursorsAdded.size();
    EXPECT_EQ(ctl->onRecvMsg(msg), row.result) << row.color;
    if (row.result != 0) {
      EXPECT_EQ(observer.cursorsAdded.size(), before) << row.color;
      continue;
    }
    ASSERT_EQ(observer.cursorsAdded.size(), before + 1) << row.color;
    EXPECT_EQ(observer.cursorsAdded.back().color, uint32ToColor(row.packed)) << row.color;
  }
}

// The same for laser points: each user's shape is a laser window in the overlay. The local user's own
// laser is made whatever the others hold.
TEST_F(ControllerTest, RemoteLaserShapesStopAtTheirBound) {
  ctl->setUserInfo(3, "me");
  const std::size_t bound = CQuiraWbControllerImpl::kMaxRemotePointers;
  for (std::size_t i = 0; i < bound + 20; ++i)
    ASSERT_EQ(ctl->onRecvMsg(laser(std::to_string(1000 + i), 1.f, 1.f)), 0);
  std::vector<IQzShapeObjPtr> extra;
  ctl->getExtraShapes(extra);
  EXPECT_EQ(extra.size(), bound);
  ASSERT_TRUE(ctl->getLaserShapeObj(0)) << "the own laser";
  ASSERT_EQ(ctl->onRecvMsg(R"({"cmd":"clear","userId":"9","objType":"resource","resourceType":"laserPointer",)"
                           R"("clearType":0,"id":["1000-laserPointer"]})"), 0);
  ctl->removeLaserPointer(0);
  ASSERT_EQ(ctl->onRecvMsg(laser("5", 1.f, 1.f)), 0);
  extra.clear();
  ctl->getExtraShapes(extra);
  ASSERT_EQ(extra.size(), bound) << "a cleared laser makes room";
  EXPECT_TRUE(std::any_of(extra.begin(), extra.end(), [](const IQzShapeObjPtr& s) {
    return s->getShapeId() == shapeId{5, 0};
  }));
  ctl->releaseRenderResources();
}

TEST(ControllerCursors, AnnotationBoardHidesTheSharersCursor) {
  FakeObjectFactory factory;
  RecordingCallback cb;
  RecordingObserver observer;
  QuiraWbControllerParam p;
  p.path = "orvo-annotation-share-42";
  auto ctl = makeController(p, nullptr, &cb);
  ASSERT_TRUE(ctl);
  ctl->setCmdObserver(&observer);
  ctl->setShowRemoteCursor(true);
  ctl->setRenderLocal(false);
  ASSERT_EQ(ctl->onRecvMsg(cursor("42", "draw", 0, 1.f, 1.f)), 0);
  EXPECT_TRUE(observer.cursorsAdded.empty());
  ASSERT_EQ(ctl->onRecvMsg(cursor("7", "draw", 0, 1.f, 1.f)), 0);
  ASSERT_EQ(observer.cursorsAdded.size(), 1u);
  EXPECT_EQ(observer.cursorsAdded[0].userId, 7u);
  ctl->setShowRemoteCursor(false);  // stored cursors are reported gone, the hidden one too
  EXPECT_EQ(observer.cursorsRemoved, (std::vector<std::uint64_t>{7, 42}));
  ctl->setCmdObserver(nullptr);
}

// Cursors arrive on the engine's thread while the option switches them off from another: the
// stored cursors are one map that both change (unguarded, the sanitizer sees the map torn).
TEST(ControllerCursors, CursorsAndTheOptionOnTwoThreads) {
  FakeObjectFactory factory;
  RecordingCallback cb;
  auto ctl = makeController(QuiraWbControllerParam{}, nullptr, &cb);
  ASSERT_TRUE(ctl);
  ctl->setRenderLocal(true);
  std::vector<std::string> messages;
  for (int i = 0; i < 64; ++i) messages.push_back(cursor(std::to_string(100 + i), "draw", 0, 1.f, 2.f));
  std::atomic<bool> done{false};
  std::thread option([&] {
    for (bool on = true; !done.load(); on = !on) ctl->setShowRemoteCursor(on);
  });
  for (int round = 0; round < 40; ++round) {
    for (const auto& m : messages) EXPECT_EQ(ctl->onRecvMsg(m), 0);
  }
  done = true;
  option.join();
  ctl->setShowRemoteCursor(true);
  ASSERT_EQ(ctl->onRecvMsg(messages[0]), 0);
}

TEST_F(ControllerTest, OneLaserShapePerUser) {
  ctl->setUserInfo(3, "me");
  ASSERT_EQ(ctl->onRecvMsg(laser("9", 10.f, 20.5f)), 0);
  const IQuiraImagePtr image = images.findImage("qzlaser");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->getImageInfo()->width, 30);
  EXPECT_EQ(image->getImageInfo()->height, 30);
  ASSERT_EQ(ctl->onRecvMsg(laser("9", 11.f, 12.f)), 0);
  ASSERT_EQ(factory.shapes.size(), 1u);  // moved, not made again
  EXPECT_EQ(factory.shapes[0]->info().points, (std::vector<float>{11.f, 12.f}));
  EXPECT_EQ(factory.shapes[0]->getType(), 15u);
  EXPECT_EQ(factory.shapes[0]->imageName, "qzlaser");
  EXPECT_EQ(factory.shapes[0]->state, 3);
  ASSERT_EQ(ctl->onRecvMsg(laser("10", 1.f, 1.f)), 0);
  EXPECT_EQ(factory.shapes.size(), 2u);
  EXPECT_EQ(images.findImage("qzlaser"), image);  // registered once
  auto own = ctl->getLaserShapeObj(0);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->getShapeId(), (shapeId{3, 0}));
  EXPECT_EQ(ctl->getLaserShapeObj(3), own);
  EXPECT_EQ(ctl->onRecvMsg(R"({"cmd":"resource","userId":"9","resourceType":"laserPointer",)"
                           R"("resourceId":"9-laserPointer","resource":{"x":"1","y":2}})"),
            -1);
  ctl->releaseRenderResources();
  EXPECT_EQ(factory.shapes[0]->releases, 1);
}

TEST(ControllerLaser, OwnRemovalSendsOneClearOnTheBus) {
  FakeObjectFactory factory;
  TempDir tmp;
  TestImageMgr images{tmp.path()};
  RecordingCallback cbA, cbB;
  auto a = makeController(QuiraWbControllerParam{}, &images, &cbA);
  auto b = makeController(QuiraWbControllerParam{}, &images, &cbB);
  a->setUserInfo(11, "a");
  b->setUserInfo(22, "b");
  EchoBus bus;
  bus.join(a.get(), cbA);
  bus.join(b.get(), cbB);
  a->sendLaserResourceInfo(5.f, 5.f);
  bus.pump();
  std::vector<IQzShapeObjPtr> onB;
  b->getExtraShapes(onB);
  ASSERT_EQ(onB.size(), 1u);
  cbA.clearSent();
  cbB.clearSent();
  a->removeLaserPointer(0);
  EXPECT_LT(bus.pump(100), 100u);  // the clear does not circulate
  onB.clear();
  b->getExtraShapes(onB);
  EXPECT_TRUE(onB.empty());
  std::vector<IQzShapeObjPtr> onA;
  a->getExtraShapes(onA);
  EXPECT_TRUE(onA.empty());
  const auto clears = cbA.sentWith(R"("resourceType":"laserPointer")");
  ASSERT_EQ(clears.size(), 1u);
  EXPECT_NE(clears[0].text.find(R"("id":["11-laserPointer"])"), std::string::npos);
  EXPECT_TRUE(cbB.sent().empty());
  b->removeLaserPointer(11);  // another user's pointer: dropped here only
  EXPECT_TRUE(cbB.sent().empty());
}

TEST_F(ControllerTest, NotificationTable) {
  ctl->setNID(3);
  struct Row {
    const char* event;
    int result;
    const char* node;
    std::uint32_t roleBefore, roleAfter;
    std::vector<int> tokens;
    bool propagated;
  };
  const std::vector<Row> rows{
      {"gettoken", 0, "4", 1, 1, {}, false},  // another node
      {"gettoken", 0, "3", 1, 1, {0}, false},
      {"gettoken", 22, "3", 1, 1, {-122}, false},  // an error is not a granted token
      {"revoketoken", 0, "3", 0, 1, {1}, true},
      {"revoketoken", 0, "3", 1, 1, {1}, false},
      {"revoketoken", 0, "3", 2, 2, {1}, false},
      {"rolechanged", 21, "3", 1, 2, {}, true},  // no privilege
      {"rolechanged", 21, "3", 2, 2, {}, true},
      {"rolechanged", -121, "3", 1, 1, {}, false},  // only the service's 21 means no privilege
      {"rolechanged", 0, "3", 1, 1, {}, false},
      {"rolechanged", 22, "3", 1, 1, {}, false},
      {"message", 21, "3", 0, 2, {}, true},
      {"other", 21, "3", 1, 1, {}, false},
  };
  for (const Row& r : rows) {
    ctl->setUserRole(r.roleBefore);
    cb.tokenStates.clear();
    observer.roles.clear();
    const std::string text = json{{"cmd", "notification"}, {"event", r.event}, {"result", r.result},
                                  {"nodeId", r.node}}.dump();
    EXPECT_EQ(ctl->onRecvMsg(text), 0) << text;
    EXPECT_EQ(cb.tokenStates, r.tokens) << text;
    EXPECT_EQ(ctl->getUserRole(), r.roleAfter) << text;
    EXPECT_EQ(!observer.roles.empty(), r.propagated) << text;
    if (r.propagated) {
      EXPECT_EQ(canvasOf(firstPage())->role, r.roleAfter) << text;
    }
  }
  EXPECT_EQ(ctl->onRecvMsg(R"({"cmd":"notification","event":"gettoken","result":"0","nodeId":"3"})"), -1);
  EXPECT_EQ(ctl->onRecvMsg(R"({"cmd":"notification","event":1,"result":0,"nodeId":"3"})"), -1);
}

TEST_F(ControllerTest, CustomMessagesRoundTrip) {
  ctl->setUserInfo(5, "me");
  cb.clearSent();
  const std::string data = "payload\x01";
  ASSERT_EQ(ctl->sendCustom(7, false, reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), 0);
  ASSERT_EQ(ctl->sendCustom(7, true, reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), 0);
  ASSERT_EQ(ctl->sendCustom(0, true, nullptr, 0), 0);
  const auto sent = cb.sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(json::parse(sent[0].text)["to"], "7");
  EXPECT_FALSE(json::parse(sent[1].text).contains("to"));
  EXPECT_EQ(json::parse(sent[2].text)["message"], "");
  for (const auto& m : sent) {
    EXPECT_EQ(m.kind, 2);
    EXPECT_EQ(ctl->onRecvMsg(m.text), 0);
  }
  ASSERT_EQ(cb.customs.size(), 3u);
  EXPECT_EQ(cb.customs[0].to, 7u);
  EXPECT_EQ(cb.customs[0].data, data);
  EXPECT_EQ(cb.customs[1].to, 0u);
  EXPECT_EQ(cb.customs[2].data, "");
  EXPECT_EQ(cb.customs[2].from, 5u);
}

}  // namespace
}  // namespace quira::test
