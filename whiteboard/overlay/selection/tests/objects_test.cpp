// Selected shape objects and their capture loops, on the real controller and real shapes.
#include <cmath>

#include "SelectionFixture.h"
#include "quira/SelectedTextObject.h"

namespace quira::test {
namespace {

using ObjectsTest = SelectionTest;

TEST_F(ObjectsTest, ARectangleDrawnStaysSelectedAndAPenStrokeLeavesNothing) {
  IQzShapeObjPtr r = drawRect(100, 100, 200, 150);
  ASSERT_TRUE(r);
  ASSERT_EQ(manager->selection().size(), 1u);
  EXPECT_EQ(manager->selection()[0], manager->editingObject());
  const QzRect got = regionOf(r);
  EXPECT_NEAR(got.left, 100.f, 0.5f);
  EXPECT_NEAR(got.right, 200.f, 0.5f);
  EXPECT_NEAR(got.bottom, 150.f, 0.5f);
  EXPECT_EQ(r->getType(), 4u);

  // A press off the selection only clears it.
  press(600, 600);
  EXPECT_TRUE(manager->selection().empty());
  EXPECT_FALSE(manager->editingObject());

  setTool(2);
  drag({{610, 610}, {620, 640}, {650, 660}});
  up(650, 660);
  press(600, 600);
  EXPECT_TRUE(manager->selection().empty());
  EXPECT_FALSE(manager->editingObject());
  const auto all = shapes();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1]->getType(), 2u);
}

TEST_F(ObjectsTest, EscapeWhileMovingRestoresAndStillSendsTheGeometry) {
  IQzShapeObjPtr r = drawRect(100, 100, 200, 150);
  ASSERT_EQ(manager->selection().size(), 1u);
  board.events.taken();
  drag({{180, 160}, {260, 200}});
  PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
  const auto left = press(150, 125);
  const auto log = board.events.taken();
  const auto begin = std::find(log.begin(), log.end(), "ui:3");
  const auto end = std::find(log.begin(), log.end(), "ui:4");
  ASSERT_NE(begin, log.end());
  ASSERT_NE(end, log.end());
  EXPECT_NE(std::find(begin, end, "draw"), end) << "the restored rectangle went out between the two";
  const QzRect got = regionOf(r);
  EXPECT_NEAR(got.left, 100.f, 0.5f);
  EXPECT_NEAR(got.top, 100.f, 0.5f);
  EXPECT_EQ(left, std::vector<UINT>{WM_CANCELMODE});
}

TEST_F(ObjectsTest, OnePressWithTheSelectToolSelectsAndDrags) {
  IQzShapeObjPtr r = drawRect(100, 100, 200, 150);
  press(600, 600);  // deselect
  setTool(1);
  drag({{130, 120}, {150, 140}});
  up(150, 140);
  press(100, 120);  // on the rectangle's left edge
  ASSERT_EQ(manager->selection().size(), 1u);
  EXPECT_EQ(manager->selection()[0]->shape(), r);
  EXPECT_EQ(manager->selection()[0]->state(), SelectedObject::Moving);
  QzRect got = regionOf(r);
  EXPECT_NEAR(got.left, 150.f, 0.5f);
  EXPECT_NEAR(got.top, 120.f, 0.5f);
  EXPECT_NEAR(got.right, 250.f, 0.5f);

  // A press on the dotted outline, one pixel outside the shape, hits the body and moves it.
  drag({{149, 130}});
  up(149, 130);
  press(149, 125);
  got = regionOf(r);
  EXPECT_NEAR(got.left, 150.f, 0.5f);
  EXPECT_NEAR(got.top, 125.f, 0.5f);
  EXPECT_EQ(manager->selection().size(), 1u);
}

TEST_F(ObjectsTest, LineHitCodesAndTheShortLineRule) {
  setTool(3);
  drag({{150, 100}, {200, 100}});
  up(200, 100);
  press(100, 100);
  ASSERT_EQ(manager->selection().size(), 1u);
  auto* line = dynamic_cast<SelectedLineObject*>(manager->selection()[0].get());
  ASSERT_NE(line, nullptr);
  struct Case {
    int x, y, code;
  };
  const Case cases[] = {{101, 102, 1}, {103, 100, 1}, {198, 101, 2}, {150, 100, 0}, {150, 160, -1}};
  for (const Case& c : cases) EXPECT_EQ(line->hitCode(c.x, c.y), c.code) << c.x << "," << c.y;

  press(600, 600);
  setTool(3);
  drag({{104, 105}});
  up(104, 105);
  press(100, 100);
  ASSERT_EQ(manager->selection().size(), 1u);
  auto* shortLine = dynamic_cast<SelectedLineObject*>(manager->selection()[0].get());
  ASSERT_NE(shortLine, nullptr);
  EXPECT_EQ(shortLine->hitCode(102, 102), 1) << "within 3 pixels of the first end";
  EXPECT_EQ(shortLine->hitCode(104, 105), -1) << "no second handle on a line this short";
}

TEST_F(ObjectsTest, DraggingALineEndMovesItAndSendsTheGeometryInOneAction) {
  setTool(3);
  drag({{200, 100}});
  up(200, 100);
  press(100, 100);
  ASSERT_EQ(manager->selection().size(), 1u);
  IQzShapeObjPtr s = manager->selection()[0]->shape();
  board.events.taken();
  drag({{220, 140}, {240, 180}});
  up(240, 180);
  press(200, 100);
  const QzRect got = regionOf(s);
  EXPECT_NEAR(got.left, 100.f, 0.5f);
  EXPECT_NEAR(got.right, 240.f, 0.5f);
  EXPECT_NEAR(got.bottom, 180.f, 0.5f);
  const auto log = board.events.taken();
  EXPECT_EQ(std::count(log.begin(), log.end(), "ui:3"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "ui:4"), 1);
}

TEST(ControlPointTransform, FollowsTheEndsBySimilarity) {
  const std::vector<QzPoint> start{{50, 50}, {100, 0}};
  struct Case {
    const char* name;
    QzPoint a2, b2;
    std::vector<QzPoint> want;
  };
  // From the ends (0, 0)-(100, 0).
  const Case cases[] = {
      {"translate", {10, 20}, {110, 20}, {{60, 70}, {110, 20}}},
      {"scale 2", {0, 0}, {200, 0}, {{100, 100}, {200, 0}}},
      {"rotate 90", {0, 0}, {0, 100}, {{-50, 50}, {0, 100}}},
  };
  for (const Case& c : cases) {
    std::vector<QzPoint> working = start;
    transformControlPoints(start, working, {0, 0}, {100, 0}, c.a2, c.b2);
    for (std::size_t i = 0; i < working.size(); ++i) {
      EXPECT_NEAR(working[i].x, c.want[i].x, 1e-3f) << c.name << " " << i;
      EXPECT_NEAR(working[i].y, c.want[i].y, 1e-3f) << c.name << " " << i;
    }
  }
  std::vector<QzPoint> working = start;
  transformControlPoints(start, working, {5, 5}, {5, 5}, {7, 8}, {9, 9});
  EXPECT_EQ(working, (std::vector<QzPoint>{{7, 8}, {7, 8}})) << "a zero-length start collapses to the new first end";
  std::vector<QzPoint> other{{1, 1}};
  transformControlPoints(start, other, {0, 0}, {100, 0}, {0, 0}, {0, 100});
  EXPECT_EQ(other, (std::vector<QzPoint>{{1, 1}})) << "lists of different length stay";
}

// The capture loops end on their messages, post WM_CANCELMODE and leave the capture free.
TEST_F(ObjectsTest, CaptureLoopsEndOnTheirMessages) {
  struct Case {
    const char* name;
    UINT msg;
    WPARAM wp;
    bool cancelModePosted;
    bool nextLeft;  // after the capture is gone, the next message is dispatched by the loop
  };
  const Case cases[] = {
      {"escape", WM_KEYDOWN, VK_ESCAPE, true, true},
      {"right button", WM_RBUTTONDOWN, 0, true, true},
      {"cancel tracking", QUIRA_WB_MSG_CANCEL_TRACKING, 0, true, true},
      {"cancel mode", WM_CANCELMODE, 0, false, true},
      {"capture lost", WM_APP + 1, 0, false, false},
  };
  for (const Case& c : cases) {
    std::vector<POINT> seen;
    post(WM_MOUSEMOVE, 10, 20);
    PostMessageW(window, WM_KEYDOWN, 'A', 0);  // swallowed
    PostMessageW(window, c.msg, c.wp, 0);
    post(WM_MOUSEMOVE, 30, 40);  // after the end
    POINT last{0, 0};
    EXPECT_TRUE(TrackMouseCursor(window, [&](int x, int y) { seen.push_back({x, y}); }, &last)) << c.name;
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_EQ(last.x, 10) << c.name;
    EXPECT_EQ(GetCapture(), nullptr) << c.name;
    const auto left = leftMessages();
    EXPECT_EQ(std::count(left.begin(), left.end(), static_cast<UINT>(WM_CANCELMODE)), c.cancelModePosted ? 1 : 0)
        << c.name;
    EXPECT_EQ(std::find(left.begin(), left.end(), static_cast<UINT>(WM_MOUSEMOVE)) != left.end(), c.nextLeft) << c.name;
  }
  // A quit inside the loop ends it and reaches the outer loop.
  post(WM_MOUSEMOVE, 10, 20);
  PostQuitMessage(3);
  EXPECT_TRUE(TrackMouseCursor(window, nullptr, nullptr));
  EXPECT_EQ(GetCapture(), nullptr);
  MSG m;
  bool quit = false;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_PAINT) DispatchMessageW(&m);
    quit = quit || m.message == WM_QUIT;
  }
  EXPECT_TRUE(quit);
  // No loop while another window holds the capture.
  SetCapture(window);
  EXPECT_FALSE(TrackMouseCursor(window, nullptr, nullptr));
  ReleaseCapture();
}

TEST_F(ObjectsTest, PolygonEndsOnceClosedWithTheButtonUpAndPolylineOnlyOnCancel) {
  ExternalControllerPtr none;
  // Polygon: closed while the button is down ends at the release.
  post(WM_MOUSEMOVE, 10, 10, MK_LBUTTON);
  PostMessageW(window, QUIRA_WB_MSG_POLYGON_CLOSED, 1, 0);
  post(WM_MOUSEMOVE, 12, 12, MK_LBUTTON);
  up(12, 12);
  post(WM_MOUSEMOVE, 50, 50);  // after the end
  POINT last{0, 0};
  EXPECT_TRUE(TrackPolygon(window, none, &last));
  EXPECT_EQ(last.x, 12);
  auto left = leftMessages();
  EXPECT_EQ(left.back(), static_cast<UINT>(WM_CANCELMODE));
  EXPECT_EQ(std::count(left.begin(), left.end(), static_cast<UINT>(WM_MOUSEMOVE)), 1);

  // A zero flag does not end it; closed after the release ends it at once.
  up(10, 10);
  PostMessageW(window, QUIRA_WB_MSG_POLYGON_CLOSED, 0, 0);
  post(WM_LBUTTONDOWN, 20, 20);
  up(20, 20);
  PostMessageW(window, QUIRA_WB_MSG_POLYGON_CLOSED, 1, 0);
  post(WM_MOUSEMOVE, 50, 50);
  EXPECT_TRUE(TrackPolygon(window, none, &last));
  EXPECT_EQ(last.x, 20);
  left = leftMessages();
  EXPECT_EQ(std::count(left.begin(), left.end(), static_cast<UINT>(WM_MOUSEMOVE)), 1);

  // Polyline: releases and the closed message do not end it; the right button does.
  up(10, 10);
  PostMessageW(window, QUIRA_WB_MSG_POLYGON_CLOSED, 1, 0);
  post(WM_LBUTTONDOWN, 30, 30);
  up(30, 30);
  post(WM_RBUTTONDOWN, 30, 30);
  post(WM_MOUSEMOVE, 50, 50);
  EXPECT_TRUE(TrackPolyline(window, none, &last));
  EXPECT_EQ(last.x, 30);
  left = leftMessages();
  EXPECT_EQ(std::count(left.begin(), left.end(), static_cast<UINT>(WM_MOUSEMOVE)), 1);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ObjectsTest, APolylineDrawnVertexByVertex) {
  setTool(11);
  post(WM_MOUSEMOVE, 150, 100, MK_LBUTTON);
  up(150, 100);
  post(WM_LBUTTONDOWN, 150, 100);
  post(WM_MOUSEMOVE, 150, 180, MK_LBUTTON);
  up(150, 180);
  post(WM_RBUTTONDOWN, 150, 180);
  press(100, 100);
  // The frame follows the shape at the render window's next paint.
  InvalidateRect(window, nullptr, FALSE);
  UpdateWindow(window);
  ASSERT_EQ(manager->selection().size(), 1u);
  IQzShapeObjPtr s = manager->selection()[0]->shape();
  EXPECT_EQ(s->getType(), 11u);
  auto* frame = dynamic_cast<SelectedRectObject*>(manager->selection()[0].get());
  ASSERT_NE(frame, nullptr);
  const RECT r = frame->getShapeRect();
  EXPECT_NEAR(r.left, 100, 2);
  EXPECT_NEAR(r.bottom, 180, 2);
}

}  // namespace
}  // namespace quira::test
