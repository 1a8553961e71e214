#include <nlohmann/json.hpp>

#include "ControllerFixture.h"

namespace quira::test {
namespace {

using nlohmann::json;

// A (user 11) and B (user 22) on an echo bus, with windows of different shapes.
class VisionTest : public ::testing::Test {
protected:
  void SetUp() override {
    a = makeController(QuiraWbControllerParam{}, nullptr, &cbA);
    b = makeController(QuiraWbControllerParam{}, nullptr, &cbB);
    ASSERT_TRUE(a && b);
    a->setNID(1);
    a->setUserInfo(11, "a");
    b->setNID(2);
    b->setUserInfo(22, "b");
    bus.join(a.get(), cbA);
    bus.join(b.get(), cbB);
    ASSERT_EQ(a->setWhiteboardViewSize(800.f, 600.f), 0);
    ASSERT_EQ(b->setWhiteboardViewSize(400.f, 600.f), 0);
    bus.pump();
  }
  static std::string vision(const char* user, float w) {
    return R"({"cmd":"resource","userId":")" + std::string(user) +
           R"(","resourceType":"vision","resourceId":"vision","resource":{"minx":0,"miny":0,"width":)" +
           std::to_string(w) + R"(,"height":100}})";
  }
  FakeObjectFactory factory;
  RecordingCallback cbA, cbB;
  EchoBus bus;
  ControllerPtr a, b;
};

TEST_F(VisionTest, FollowerFitsTheSharedRectangle) {
  ASSERT_EQ(a->startVisionShare(), 0);
  bus.pump();
  EXPECT_EQ(cbB.visionStarted, std::vector<std::uint64_t>{11});
  EXPECT_TRUE(cbA.visionStarted.empty());  // A's own echo changes nothing
  EXPECT_EQ(cbA.selfVisionStopped, 0);
  ASSERT_EQ(b->startVisionFollow(), 0);
  // A shows (0, 0, 800, 600); B's 400 x 600 window fits the width: scale 0.5, centred vertically.
  EXPECT_FLOAT_EQ(b->vision().scale, 0.5f);
  EXPECT_FLOAT_EQ(b->vision().offset.x, 0.f);
  EXPECT_FLOAT_EQ(b->vision().offset.y, -300.f);
  // Every move of the sharer is shared again and followed.
  ASSERT_EQ(a->setViewPosAndScale(100.f, 50.f, 2.f), 0);
  bus.pump();
  EXPECT_FLOAT_EQ(b->vision().scale, 1.f);  // (100, 50, 400, 300) into 400 x 600
  EXPECT_FLOAT_EQ(b->vision().offset.x, 100.f);
  EXPECT_FLOAT_EQ(b->vision().offset.y, -100.f);
  EXPECT_EQ(b->setViewPosAndScale(0.f, 0.f, 3.f), 1);  // a follower may not move

  // The last sharer wins: B shares, A's share ends.
  ASSERT_EQ(b->stopVisionFollow(), 0);
  ASSERT_EQ(b->startVisionShare(), 0);
  bus.pump();
  EXPECT_EQ(cbA.selfVisionStopped, 1);
  EXPECT_EQ(cbA.visionStarted, std::vector<std::uint64_t>{22});
  cbA.clearSent();
  ASSERT_EQ(a->setViewPosAndScale(0.f, 0.f, 1.f), 0);
  EXPECT_TRUE(cbA.sentWith("\"resourceType\":\"vision\"").empty());  // no longer sharing
  // B stops: everybody hears it.
  ASSERT_EQ(b->stopVisionShare(), 0);
  bus.pump();
  EXPECT_EQ(cbA.visionStopped, std::vector<std::uint64_t>{22});
}

TEST_F(VisionTest, RefusalsAndStoredViews) {
  EXPECT_EQ(a->onRecvMsg(vision("9", 0.f)), 1);        // width 0
  EXPECT_EQ(cbA.visionStarted, std::vector<std::uint64_t>{9});  // the sharer is known all the same
  EXPECT_EQ(a->onRecvMsg(R"({"cmd":"resource","userId":"9","resourceType":"pageVision",)"
                         R"("resourceId":"pageVision-default-1 1","resource":{"minx":0,"miny":0,"width":5,"height":5}})"),
            -2);
  EXPECT_EQ(a->onRecvMsg(R"({"cmd":"resource","userId":"9","resourceType":"pageVision",)"
                         R"("resourceId":"pageVision-","resource":{"minx":0,"miny":0,"width":5,"height":5}})"),
            -1);
  EXPECT_EQ(a->setWhiteboardViewSize(1.f, 800.f), -4);
  EXPECT_EQ(a->setWhiteboardViewSize(2.f, 2.f), 0);
  ASSERT_EQ(a->setWhiteboardViewSize(800.f, 600.f), 0);

  // A view text stored and read back.
  ASSERT_EQ(a->setVisionMsg(R"({"minx":10,"miny":20,"width":400,"height":300})"), 0);
  std::string text;
  ASSERT_EQ(a->getVisionMsg(text), 0);
  EXPECT_EQ(json::parse(text), json::parse(R"({"height":300.0,"minx":10.0,"miny":20.0,"width":400.0})"));
  EXPECT_EQ(a->setVisionMsg("{"), -1);
  ASSERT_EQ(a->setVisionMsg(R"({"minx":1,"miny":1,"width":0,"height":3})"), 0);  // stored, view unchanged
  EXPECT_FLOAT_EQ(a->vision().scale, 2.f);

  // The page view of the current page is applied whoever sends it.
  ASSERT_EQ(b->sendVisionResourceInfo(true), 0);
  const auto sent = cbB.sentWith("pageVision-default-0 65536");
  ASSERT_EQ(sent.size(), 1u);
  bus.pump();
  EXPECT_FLOAT_EQ(a->vision().scale, 1.f);  // B's (0, 0, 400, 600) into 800 x 600
  EXPECT_FLOAT_EQ(a->vision().offset.x, -200.f);
  b->setUserRole(2);
  EXPECT_EQ(b->sendVisionResourceInfo(false), 1);
}

TEST_F(VisionTest, CurrentPdfStoresAReceivedViewWithoutApplyingIt) {
  ASSERT_EQ(a->startVisionShare(), 0);
  bus.pump();
  ASSERT_EQ(b->addPdfFile("p", "http://h/p.pdf", "", {}, "p", {}), 0);
  ASSERT_EQ(b->activateDoc("p"), 0);
  ASSERT_EQ(b->startVisionFollow(), 0);
  const float scale = b->vision().scale;
  const QzPoint offset = b->vision().offset;
  ASSERT_EQ(a->setViewPosAndScale(100.f, 50.f, 2.f), 0);
  bus.pump();
  EXPECT_FLOAT_EQ(b->vision().scale, scale);
  EXPECT_FLOAT_EQ(b->vision().offset.y, offset.y);
  // Back on the board, a resize refits the stored rectangle.
  ASSERT_EQ(b->activateDoc("default"), 0);
  ASSERT_EQ(b->setWhiteboardViewSize(400.f, 600.f), 0);
  EXPECT_FLOAT_EQ(b->vision().scale, 1.f);
  EXPECT_FLOAT_EQ(b->vision().offset.x, 100.f);
  EXPECT_FLOAT_EQ(b->vision().offset.y, -100.f);
}

}  // namespace
}  // namespace quira::test
