#include <nlohmann/json.hpp>

#include "ControllerFixture.h"

namespace quira::test {
namespace {

using nlohmann::json;

class ClearTest : public ControllerTest {
protected:
  void SetUp() override {
    ControllerTest::SetUp();
    ctl->setUserInfo(5, "me");
    a = firstPage();
    std::uint32_t n = 1;
    ctl->getPageId(b, 3, n, false);
    ASSERT_FALSE(b.empty());
  }
  // A pen of `owner` with key (7, seq) on a page.
  void pen(const std::string& page, std::uint32_t seq, std::uint64_t owner = 7) {
    QzShapeInfo info;
    info.type = 2;
    info.mask = kMaskPoints;
    ASSERT_EQ(canvasOf(page)->drawShapeObj(shapeId{7, seq}, owner, info), 0);
  }
  std::vector<std::uint32_t> seqsOn(const std::string& page) {
    std::vector<std::uint32_t> out;
    for (const auto& key : canvasOf(page)->drawOrder()) out.push_back(key.second);
    return out;
  }
  std::string a, b;
};

json listed(const std::vector<std::pair<std::string, int>>& pages, const std::vector<std::pair<std::string, int>>& ids) {
  json msg{{"cmd", "clear"}, {"userId", "9"}, {"objType", "object"}, {"clearType", 0}};
  for (const auto& [p, n] : pages) msg["pagelist"].push_back({{"pageId", p}, {"objCount", n}});
  for (const auto& [node, seq] : ids) msg["id"].push_back({{"nodeId", node}, {"objSeq", seq}});
  return msg;
}

TEST_F(ClearTest, ReceivedListedClearDistributesIdsByPage) {
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, int>> pages;  // "A", "B" or a page without canvas
    std::vector<std::pair<std::string, int>> ids;
    std::vector<std::uint32_t> leftOnA, leftOnB;
  };
  const std::vector<Row> rows{
      {"two ids to A, one to B", {{"A", 2}, {"B", 1}}, {{"7", 1}, {"7", 2}, {"7", 4}}, {3}, {5}},
      {"count beyond the list stops at its end", {{"A", 1}, {"B", 9}}, {{"7", 1}, {"7", 4}}, {2, 3}, {5}},
      // The bad node id still counts for A; the page without a canvas passes over its own id
      // (7, 3), so B gets (7, 4).
      {"bad node id, page without canvas", {{"A", 2}, {"9 1", 1}, {"B", 5}}, {{"ab", 1}, {"7", 2}, {"7", 3}, {"7", 4}},
       {1, 3}, {5}},
  };
  for (const Row& r : rows) {
    canvasOf(a)->clearAllShapeObj(255);
    canvasOf(b)->clearAllShapeObj(255);
    for (std::uint32_t s : {1u, 2u, 3u}) pen(a, s);
    for (std::uint32_t s : {4u, 5u}) pen(b, s);
    auto pages = r.pages;
    for (auto& [p, n] : pages) p = p == "A" ? a : p == "B" ? b : p;
    EXPECT_EQ(ctl->onRecvMsg(listed(pages, r.ids).dump()), 0) << r.what;
    EXPECT_EQ(seqsOn(a), r.leftOnA) << r.what;
    EXPECT_EQ(seqsOn(b), r.leftOnB) << r.what;
  }
}

TEST_F(ClearTest, ResourceClears) {
  int redraws = 0;
  ctl->setRenderCallback([&] { ++redraws; });
  // "vision": the sharer is forgotten and the engine told.
  ASSERT_EQ(ctl->onRecvMsg(R"({"cmd":"resource","userId":"9","resourceType":"vision","resourceId":"vision",)"
                           R"("resource":{"minx":0,"miny":0,"width":10,"height":10}})"), 0);
  EXPECT_EQ(cb.visionStarted, std::vector<std::uint64_t>{9});
  const std::string visionClear = R"({"cmd":"clear","userId":"9","objType":"resource","resourceType":"vision",)"
                                  R"("clearType":0,"id":["vision"]})";
  ASSERT_EQ(ctl->onRecvMsg(visionClear), 0);
  EXPECT_EQ(cb.visionStopped, std::vector<std::uint64_t>{9});
  EXPECT_EQ(ctl->startVisionFollow(), 0);  // nobody to follow any more
  // "laserPointer": the shape goes, nothing is sent.
  ASSERT_EQ(ctl->onRecvMsg(R"({"cmd":"resource","userId":"9","resourceType":"laserPointer",)"
                           R"("resourceId":"9-laserPointer","resource":{"x":1,"y":2}})"), 0);
  std::vector<IQzShapeObjPtr> extra;
  ctl->getExtraShapes(extra);
  ASSERT_EQ(extra.size(), 1u);
  cb.clearSent();
  ASSERT_EQ(ctl->onRecvMsg(R"({"cmd":"clear","userId":"9","objType":"resource","resourceType":"laserPointer",)"
                           R"("clearType":0,"id":["9-laserPointer"]})"), 0);
  extra.clear();
  ctl->getExtraShapes(extra);
  EXPECT_TRUE(extra.empty());
  EXPECT_TRUE(cb.sent().empty());
  // "cursor": reported removed even while remote cursors are not shown.
  ASSERT_EQ(ctl->onRecvMsg(R"({"cmd":"clear","userId":"9","objType":"resource","resourceType":"cursor",)"
                           R"("clearType":0,"id":["9-cursor"]})"), 0);
  EXPECT_EQ(observer.cursorsRemoved, std::vector<std::uint64_t>{9});
  // A resource clear of another clear type does nothing.
  EXPECT_EQ(ctl->onRecvMsg(R"({"cmd":"clear","userId":"9","objType":"resource","resourceType":"cursor",)"
                           R"("clearType":1,"id":["9-cursor"]})"), 0);
  EXPECT_EQ(observer.cursorsRemoved.size(), 1u);
  // "doc": the document, its canvases and the engine's event.
  ASSERT_EQ(ctl->addBgImageFiles("d1", {"u1"}, {}, "d1", {}), 0);
  const std::string d1Page = ctl->files().getDocFileInfo("d1")->pageIds.at(0);
  ASSERT_TRUE(ctl->findCanvas(d1Page));
  ASSERT_EQ(ctl->onRecvMsg(R"({"cmd":"clear","userId":"9","objType":"resource","resourceType":"doc",)"
                           R"("clearType":0,"id":["d1","nope"]})"), 0);
  EXPECT_EQ(cb.docsRemoved, std::vector<std::string>{"d1"});
  EXPECT_FALSE(ctl->findCanvas(d1Page));
  // "h5" naming an unknown document: -2 and no redraw after the known one was closed.
  ASSERT_EQ(ctl->addH5File("h", "http://h/x", "", {}, "h", {}), 0);
  const int before = redraws;
  EXPECT_EQ(ctl->onRecvMsg(R"({"cmd":"clear","userId":"9","objType":"resource","resourceType":"h5",)"
                           R"("clearType":0,"id":["h-h5","zz-h5"]})"), -2);
  EXPECT_EQ(redraws, before);
  EXPECT_TRUE(ctl->files().getDocFileInfo("h"));  // the document stays
}

TEST_F(ClearTest, ClearWhiteBoardAndUserClears) {
  for (std::uint32_t s : {1u, 2u}) pen(a, s, 5);
  pen(a, 3, 9);
  pen(b, 4, 9);
  canvasOf(a)->createBgShapeObj(shapeId{1, 100}, 5, 6);

  cb.clearSent();
  ASSERT_EQ(ctl->clearWhiteBoard(false, 255), 0);
  auto sent = cb.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json::parse(sent[0].text)["clearType"], 2);
  EXPECT_EQ(sent[0].kind, 2);
  ASSERT_EQ(observer.cleared.size(), 1u);
  EXPECT_EQ(observer.cleared[0].size(), 2u);  // every page
  EXPECT_EQ(seqsOn(a).size(), 3u);            // removed when the message comes back

  cb.clearSent();
  ASSERT_EQ(ctl->clearWhiteBoard(true, 2), 0);  // the background only: no page reported
  sent = cb.sent();
  ASSERT_EQ(sent.size(), 1u);
  const json bgClear = json::parse(sent[0].text);
  EXPECT_EQ(bgClear["id"], json::parse(R"([{"nodeId":"1","objSeq":100}])"));
  EXPECT_EQ(bgClear["pagelist"], json::parse(R"([{"objCount":1,"pageId":")" + a + R"("}])"));
  EXPECT_TRUE(observer.cleared.back().empty());

  // The own objects go at once; another user's only when his clear comes back.
  cb.clearSent();
  ASSERT_EQ(ctl->clearUserShapeObj(9, false, 1), 0);
  EXPECT_EQ(seqsOn(a), (std::vector<std::uint32_t>{1, 2, 3}));
  sent = cb.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, 2);
  EXPECT_EQ(json::parse(sent[0].text)["verifytoken"], 1);
  cb.clearSent();
  ASSERT_EQ(ctl->clearUserShapeObj(5, true, 1), 0);
  EXPECT_EQ(seqsOn(a), std::vector<std::uint32_t>{3});
  sent = cb.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, 0);
  EXPECT_FALSE(json::parse(sent[0].text).contains("verifytoken"));
  EXPECT_EQ(observer.cleared.back(), std::vector<std::string>{a});

  // An unknown document sends nothing and reports an empty list.
  cb.clearSent();
  ASSERT_EQ(ctl->clearFileShapeObj("nope", 255), 0);
  EXPECT_TRUE(cb.sent().empty());
  EXPECT_TRUE(observer.cleared.back().empty());
  // Only the document's own pages (the page made above was never added to its list).
  ASSERT_EQ(ctl->clearFileShapeObj("default", 1), 0);
  EXPECT_EQ(json::parse(cb.sent().at(0).text)["pagelist"], json::parse(R"([{"objCount":1,"pageId":")" + a + R"("}])"));
}

}  // namespace
}  // namespace quira::test
