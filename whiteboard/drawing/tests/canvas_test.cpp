// The page canvas's model on shape doubles: background, removal, draw order, selection, stamps,
// the PDF canvas's setters and snapshot names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <list>

#include "LogCapture.h"
#include "ShapeDoubles.h"
#include "quira/QuiraWbCanvas.h"

namespace quira {
namespace {

const float kRed[4] = {1, 0, 0, 1};

class CanvasTest : public ::testing::Test {
protected:
  void SetUp() override {
    info.userId = 100;
    info.userRole = 1;
    canvas.initialize(0, &info, nullptr);
  }
  test::DoubleShape* shape(const shapeId& id) { return static_cast<test::DoubleShape*>(canvas.getShapeObj(id).get()); }
  int put(const shapeId& id, std::uint64_t owner, std::int32_t type, std::int32_t order = 2,
          const std::string& time = "2026-01-01T00:00:00.000Z", float x = 0) {
    return canvas.drawShapeObj(id, owner, test::rectRecord(type, x, 0, x + 10, 10, kRed, order, time));
  }
  test::DoubleFactory factory;
  QuiraStampTable stamps;
  QuiraWbCanvasInitInfo info;
  CQuiraWbCanvasImpl canvas{"page-1", "doc-1", &factory, &stamps};
};

TEST_F(CanvasTest, BackgroundRecordsCreateThenReuse) {
  EXPECT_EQ(put({5, 1}, 7, 6, 0), 0);
  auto bg = canvas.getBgShapeObj();
  ASSERT_TRUE(bg);
  EXPECT_EQ(static_cast<test::DoubleShape*>(bg.get())->ownerSet, 7u);
  // Another id and type: the same object takes the record.
  EXPECT_EQ(put({9, 2}, 8, 16, 0), 0);
  EXPECT_EQ(canvas.getBgShapeObj(), bg);
  EXPECT_EQ(factory.calls, 1);
  std::vector<shapeId> ids;
  canvas.getShapeObjIds(0, 3, ids);
  EXPECT_EQ(ids, (std::vector<shapeId>{{5, 1}}));
  // A picture with an order is an ordinary shape.
  EXPECT_EQ(put({5, 3}, 7, 6, 2), 0);
  EXPECT_TRUE(canvas.getShapeObj({5, 3}));
  EXPECT_EQ(canvas.drawOrder().size(), 1u);

  factory.refuse = true;
  canvas.clearAllShapeObj(2);
  test::LogCapture log(1);
  EXPECT_EQ(put({5, 4}, 7, 6, 0), -5);
  EXPECT_EQ(put({5, 5}, 7, 4), -3);
  EXPECT_EQ(log.count("CQuiraWbCanvasImpl::drawShapeObj create shape failed. shapeId = 5 5"), 1);
  EXPECT_FALSE(canvas.createShapeObj({1, 1}, 8, {0, 0}));
  EXPECT_EQ(log.count("createShapeObj create shape failed. type = 8"), 1);
}

TEST_F(CanvasTest, ClearOneShapeCases) {
  struct Case {
    bool background;
    shapeId bgId, cleared;
    int result;
    bool bgAfter;
  } cases[] = {
      {true, {1, 7}, {2, 7}, 0, false},   // same sequence, other node
      {true, {1, 7}, {1, 8}, 0, true},    // other sequence
      {false, {0, 0}, {1, 8}, -5, false},
  };
  for (const Case& c : cases) {
    test::DoubleFactory f;
    CQuiraWbCanvasImpl cv("p", "d", &f, nullptr);
    cv.initialize(0, &info, nullptr);
    if (c.background) cv.drawShapeObj(c.bgId, 1, test::rectRecord(6, 0, 0, 1, 1, kRed, 0));
    EXPECT_EQ(cv.clearShapeObj(c.cleared), c.result);
    EXPECT_EQ(static_cast<bool>(cv.getBgShapeObj()), c.bgAfter);
  }
  put({1, 1}, 100, 9);
  put({1, 2}, 100, 16);
  auto media = canvas.getShapeObj({1, 2});
  EXPECT_EQ(canvas.clearShapeObj({1, 1}), 0);
  EXPECT_EQ(canvas.clearShapeObj({1, 2}), 0);
  EXPECT_FALSE(media->isVisible());
  EXPECT_TRUE(canvas.drawOrder().empty());
  std::vector<IQzShapeObjPtr> left;
  canvas.getMediaShapeObjs(left);
  EXPECT_TRUE(left.empty());
}

TEST_F(CanvasTest, ClearByOwnerFollowsFlags) {
  put({1, 1}, 7, 4);
  put({1, 2}, 8, 9);
  put({1, 3}, 7, 17);
  canvas.drawShapeObj({1, 9}, 7, test::rectRecord(6, 0, 0, 1, 1, kRed, 0));
  canvas.clearShapeObjByOwner(7, 2);
  EXPECT_FALSE(canvas.getBgShapeObj());
  EXPECT_EQ(canvas.drawOrder().size(), 3u);
  auto media = canvas.getShapeObj({1, 3});
  canvas.clearShapeObjByOwner(7, 1);
  EXPECT_EQ(canvas.drawOrder(), (std::vector<shapeId>{{1, 2}}));
  EXPECT_FALSE(canvas.getShapeObj({1, 1}));
  EXPECT_FALSE(media->isVisible());
  std::int32_t local = 0, drawn = 0;
  std::uint32_t total = 0;
  canvas.getStatistics(local, total, drawn);
  EXPECT_EQ(total, 1u);
}

TEST_F(CanvasTest, DrawOrderWithinAndAcrossKinds) {
  // Kind 2: earlier first. Kind 1: later first. Kinds never pass each other.
  put({1, 1}, 1, 4, 2, "2026-01-01T00:00:03.000Z");
  put({1, 2}, 1, 4, 2, "2026-01-01T00:00:01.000Z");
  EXPECT_EQ(canvas.drawOrder(), (std::vector<shapeId>{{1, 2}, {1, 1}}));
  put({1, 3}, 1, 4, 1, "2026-01-01T00:00:00.000Z");
  put({1, 4}, 1, 4, 1, "2026-01-01T00:00:09.000Z");
  EXPECT_EQ(canvas.drawOrder(), (std::vector<shapeId>{{1, 2}, {1, 1}, {1, 4}, {1, 3}}));
  put({1, 5}, 1, 4, 2, "2026-01-01T00:00:00.000Z");
  // The newcomer only passes the kind-1 entries' neighbours of its own kind that it meets.
  const auto order = canvas.drawOrder();
  EXPECT_EQ(std::find(order.begin(), order.end(), shapeId{1, 4}) < std::find(order.begin(), order.end(), shapeId{1, 3}),
            true);
  EXPECT_EQ(canvas.reorderShapeObj({9, 9}, 1), -5);
  EXPECT_EQ(canvas.reorderShapeObj({1, 2}, 3), 0);
  std::uint32_t kind = 0;
  std::string time;
  canvas.getShapeObj({1, 2})->getOrder(kind, time);
  EXPECT_EQ(kind, 3u);
  EXPECT_EQ(time.size(), 24u);
}

// Shapes whose order reads are counted: the work of keeping the draw list in order.
class CountingFactory : public IQzShapeFactory {
public:
  class Shape : public test::DoubleShape {
  public:
    Shape(const shapeId& id, const std::string& page, std::uint64_t owner, std::uint32_t type, std::size_t& reads)
        : DoubleShape(id, page, owner, type), reads_(reads) {}
    void getOrder(std::uint32_t& order, std::string& time) override {
      ++reads_;
      DoubleShape::getOrder(order, time);
    }

  private:
    std::size_t& reads_;
  };
  IQzShapeObj* create(const shapeId& id, const std::string& page, std::uint64_t owner, std::uint32_t type) override {
    return new Shape(id, page, owner, type, reads);
  }
  std::size_t reads = 0;
};

std::string timeOf(int i) {
  char t[32];
  std::snprintf(t, sizeof t, "2026-01-01T%02d:%02d:%02d.%03dZ", i / 3600000 % 24, i / 60000 % 60, i / 1000 % 60, i % 1000);
  return t;
}

// Shapes that come in time order, as a page's saved drawings load, cost the same per shape however
// many the page holds.
TEST(CanvasLoadTest, ShapesInTimeOrderCostTheSameEach) {
  CountingFactory factory;
  QuiraStampTable stamps;
  QuiraWbCanvasInitInfo info;
  info.userId = 100;
  CQuiraWbCanvasImpl canvas{"page-1", "doc-1", &factory, &stamps};
  canvas.initialize(0, &info, nullptr);
  constexpr int kShapes = 4000;
  for (int i = 0; i < kShapes; ++i) {
    canvas.drawShapeObj({1, static_cast<std::uint32_t>(i + 1)}, 7, test::rectRecord(4, 0, 0, 10, 10, kRed, 2, timeOf(i)));
  }
  EXPECT_LE(factory.reads, std::size_t{3} * kShapes);
  const auto order = canvas.drawOrder();
  ASSERT_EQ(order.size(), static_cast<std::size_t>(kShapes));
  for (int i = 0; i < kShapes; ++i) ASSERT_EQ(order[static_cast<std::size_t>(i)].second, static_cast<std::uint32_t>(i + 1));
}

// Whatever comes in, in whatever order, and whatever order a holder of a shape gives it meanwhile,
// the draw list is what sorting it whole after every insertion and update gives.
TEST(CanvasLoadTest, TheDrawListIsTheWholeSortsAfterEveryStep) {
  for (const bool oneKind : {false, true}) {
    SCOPED_TRACE(oneKind ? "one order kind" : "several order kinds");
    test::DoubleFactory factory;
    QuiraStampTable stamps;
    QuiraWbCanvasInitInfo info;
    info.userId = 100;
    CQuiraWbCanvasImpl canvas{"page-1", "doc-1", &factory, &stamps};
    canvas.initialize(0, &info, nullptr);
    std::list<ShapeEntry> whole;
    std::uint32_t state = 7;
    auto next = [&state](std::uint32_t n) {
      state = state * 1103515245u + 12345u;
      return (state >> 16) % n;
    };
    for (std::uint32_t i = 1; i <= 400; ++i) {
      const std::uint32_t kind = !oneKind && next(4) == 0 ? 1 + next(3) : 2;
      const int t = next(5) == 0 ? static_cast<int>(next(100000)) : static_cast<int>(i) * 100;
      const shapeId id{1, i};
      canvas.drawShapeObj(id, 7, test::rectRecord(4, 0, 0, 10, 10, kRed, static_cast<std::int32_t>(kind), timeOf(t)));
      whole.push_back({id, 7, canvas.getShapeObj(id), 0, {}});
      sortDrawOrder(whole);
      if (next(10) == 0) {
        // Given an order by its holder, as a picture placed on the board is, without a sort.
        const shapeId other{1, 1 + next(i)};
        canvas.getShapeObj(other)->setOrder(oneKind ? 2 : 1 + next(3), timeOf(static_cast<int>(next(100000))));
      }
      if (next(25) == 0) {
        const shapeId other{1, 1 + next(i)};
        const std::string t = timeOf(static_cast<int>(next(100000)));
        canvas.drawShapeObj(other, 7, test::rectRecord(4, 0, 0, 10, 10, kRed, 2, t));
        sortDrawOrder(whole);
      }
      std::vector<shapeId> expected;
      for (const ShapeEntry& e : whole) expected.push_back(e.id);
      ASSERT_EQ(canvas.drawOrder(), expected) << "after shape " << i;
    }
  }
}

TEST(DrawOrderSortTest, MergeSortMatchesTheStableTable) {
  struct Case {
    std::vector<std::pair<std::uint32_t, std::string>> in;
    std::vector<int> expected;
  } cases[] = {
      {{{2, "b"}, {2, "a"}, {2, "c"}}, {1, 0, 2}},
      {{{1, "a"}, {1, "c"}, {1, "b"}}, {1, 2, 0}},
      {{{2, "b"}, {1, "z"}, {2, "a"}}, {0, 1, 2}},  // the kind in the middle blocks every move
      {{{2, "b"}, {2, "a"}, {1, "x"}, {2, "d"}, {2, "c"}}, {1, 0, 2, 4, 3}},
      {{{2, "ab"}, {2, "a"}}, {1, 0}},
  };
  for (const Case& c : cases) {
    std::list<ShapeEntry> l;
    for (std::size_t i = 0; i < c.in.size(); ++i) {
      auto s = std::make_shared<test::DoubleShape>(shapeId{0, static_cast<std::uint32_t>(i)}, "p", 0, 4);
      s->setOrder(c.in[i].first, c.in[i].second);
      l.push_back({s->getShapeId(), 0, s, 0, {}});
    }
    sortDrawOrder(l);
    std::vector<int> got;
    for (auto& e : l) got.push_back(static_cast<int>(e.id.second));
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(CanvasTest, SelectionFollowsRole) {
  put({1, 1}, 100, 4, 2, "2026-01-01T00:00:00.000Z", 0);
  put({2, 1}, 200, 4, 2, "2026-01-01T00:00:01.000Z", 0);
  for (std::uint32_t role : {0u, 1u}) {
    canvas.setUserRole(role);
    IQzShapeObjPtr hit;
    canvas.getShapeObjAtPoint({5, 5}, false, hit);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->getShapeId(), (role == 0 ? shapeId{2, 1} : shapeId{1, 1}));
    std::vector<IQzShapeObjPtr> inRect;
    canvas.getShapeObjsInRect({-1, -1, 20, 20}, inRect);
    EXPECT_EQ(inRect.size(), role == 0 ? 2u : 1u);
  }
  IQzShapeObjPtr keep = canvas.getShapeObj({1, 1});
  canvas.getShapeObjAtPoint({500, 500}, true, keep);
  EXPECT_EQ(keep, canvas.getShapeObj({1, 1}));
}

TEST_F(CanvasTest, StampResizableComesFromTheTable) {
  stamps["stamp-a"] = {"http://x/a.png", false, false};
  for (const char* url : {"stamp-a", "stamp-b"}) {
    QzShapeInfo rec = test::rectRecord(18, 0, 0, 5, 5, kRed);
    rec.image.url = url;
    rec.mask |= kMaskImage;
    const shapeId id{3, static_cast<std::uint32_t>(url[6])};
    canvas.drawShapeObj(id, 1, rec);
    EXPECT_EQ(canvas.getShapeObj(id)->isResizable(), std::string(url) == "stamp-b") << url;
    EXPECT_EQ(shape(id)->imageUrl, url);
  }
}

TEST_F(CanvasTest, ViewSettersAndStatistics) {
  EXPECT_FALSE(canvas.isViewSizeChanged({1280, 720}));
  EXPECT_TRUE(canvas.isViewSizeChanged({1280, std::nanf("")}));
  canvas.drawShapeObj({1, 1}, 1, test::rectRecord(16, 0, 0, 1, 1, kRed, 0));
  canvas.setWhiteboardViewSize({640, 360});
  QzRect r;
  canvas.getBgShapeObj()->getRegion(r);
  EXPECT_EQ(r, (QzRect{0, 0, 640, 360}));
  canvas.setWhiteboardInitPos({3, 4}, 2);
  QzPoint pos;
  float scale = 0;
  canvas.getWhiteboardInitPos(pos, scale);
  EXPECT_EQ(pos, (QzPoint{3, 4}));
  canvas.getWhiteboardSeenArea(pos, scale);
  EXPECT_EQ(pos, (QzPoint{0, 0}));
  EXPECT_FLOAT_EQ(scale, 1.f);
  auto local = canvas.createShapeObj({100, 1}, 4, {0, 0});
  ASSERT_TRUE(local);
  std::int32_t localCount = 0, drawn = 0;
  std::uint32_t total = 0;
  canvas.getStatistics(localCount, total, drawn);
  EXPECT_EQ(localCount, 1);
  int visits = 0;
  canvas.enumShapeObj(false, [&](void*, const shapeId&, const IQzShapeObjPtr&) { ++visits; }, nullptr);
  EXPECT_EQ(visits, 2);  // background and the local shape
}

TEST_F(CanvasTest, SetModeReattachesWithoutFringe) {
  put({1, 1}, 1, 4);
  auto* d = shape({1, 1})->drawer();
  EXPECT_FLOAT_EQ(d->fringe(), 1.f);
  canvas.setMode(0, true);
  EXPECT_FLOAT_EQ(d->fringe(), 0.f);
}

TEST(PdfCanvasTest, SettersActOnlyWhereThePageIsFixed) {
  test::DoubleFactory f;
  QuiraWbCanvasInitInfo info;
  for (int mode : {0, 1}) {
    CQuiraWbCanvasPdfImpl pdf("p", "d", &f, nullptr);
    pdf.initialize(mode, &info, nullptr);
    EXPECT_EQ(pdf.viewInfo().aaFringe, 0);
    EXPECT_EQ(pdf.surface().letterbox(), mode == 1);
    test::LogCapture log(5);
    pdf.setWhiteboardAspectSize({4, 3});
    EXPECT_EQ(pdf.viewInfo().boardSize.width, mode == 1 ? 4.f : 0.f);
    EXPECT_EQ(log.count("setWhiteboardAspectSize"), mode == 1 ? 1 : 0);
    pdf.setWhiteboardAspectSize({0, 3});
    EXPECT_EQ(log.count("setWhiteboardAspectSize"), mode == 1 ? 1 : 0);
    const float c[4] = {0, 0, 0, 1};
    pdf.setBgColor(c);
    EXPECT_EQ(log.count("setBgColor"), 0);
    pdf.setPageParam(3, 0.5f);
    EXPECT_EQ(pdf.pageValue(), 3);
  }
}

TEST(PdfCanvasTest, PageNumberFromSnapshotName) {
  struct Case {
    const char* name;
    std::int32_t page;
  } cases[] = {
      {"/tmp/whiteboard_snapshot_7.png", 0},
      {"/tmp/whiteboard_doc_7.png", 7},
      {"/tmp/whiteboard_doc_99999999999.png", 0},
      {"/tmp/whiteboard_doc_2147483647.png", 2147483647},
      {"/tmp/board_doc_7.png", 0},
      {"whiteboard_a_b_12.png", 12},
  };
  for (const Case& c : cases) EXPECT_EQ(CQuiraWbCanvasPdfImpl::pageFromSnapshotName(c.name), c.page) << c.name;
}

}  // namespace
}  // namespace quira
