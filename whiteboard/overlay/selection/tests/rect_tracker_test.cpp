#include <algorithm>
#include <stdexcept>

#include "TrackerFixture.h"
#include "quira/CRectTracker.h"

inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& os, const RECT& r) {
  return os << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace {

constexpr UINT kSelected = CRectTracker::DottedOutline | CRectTracker::HandlesInside;

// Records the rectangles RectChanged saw.
class RecordingTracker : public CRectTracker {
 public:
  using CRectTracker::CRectTracker;
  void RectChanged(const RECT* previous) override {
    changes.push_back(*previous);
    now.push_back(m_rect);
  }
  std::vector<RECT> changes, now;
};

}  // namespace

using RectTrackerTest = OverlayWindowTest;

TEST_F(RectTrackerTest, HandleBoxesStraddleTheOutline) {
  const RECT r{100, 100, 200, 150};
  CRectTracker t(&r, kSelected);
  EXPECT_EQ(t.m_handleSize, 5);  // WIN.INI's default
  EXPECT_EQ(t.m_minSize.cx, 10);
  struct Case {
    int code;
    RECT box;
  };
  const Case cases[] = {
      {0, {97, 97, 102, 102}},   {4, {147, 97, 152, 102}},   {1, {198, 97, 203, 102}},
      {2, {198, 148, 203, 153}}, {5, {198, 122, 203, 127}},  {7, {97, 122, 102, 127}},
  };
  for (const Case& c : cases) {
    RECT box;
    t.GetHandleBox(c.code, &box);
    EXPECT_EQ(box, c.box) << "handle " << c.code;
  }
  RECT outer;
  t.GetOuterRect(&outer);
  EXPECT_EQ(outer, (RECT{99, 99, 201, 151}));
  // The two outer columns and rows of a corner handle lie outside the outer rectangle.
  EXPECT_EQ(t.HitTestPoint({97, 97}), -1);
  EXPECT_EQ(t.HitTestPoint({98, 100}), -1);
  EXPECT_EQ(t.HitTestPoint({99, 99}), 0);
  EXPECT_EQ(t.HitTestPoint({150, 99}), 4);
  EXPECT_EQ(t.HitTestPoint({99, 125}), 7);
  EXPECT_EQ(t.HitTestPoint({120, 99}), 8);  // the outline between handles is the body
  EXPECT_EQ(t.HitTestPoint({150, 125}), 8);
  EXPECT_EQ(t.HitTestPoint({201, 125}), -1);
}

TEST_F(RectTrackerTest, ExtentAndVisibleHandlesFollowTheSize) {
  const RECT thin{0, 0, 6, 40};
  CRectTracker t(&thin, kSelected);
  EXPECT_EQ(t.HandleExtent(), 3);
  CRectTracker outside(&thin, CRectTracker::HandlesOutside);
  EXPECT_EQ(outside.HandleExtent(), 5);  // not reduced outside

  struct Case {
    int w, h;
    UINT visible;
  };
  // 3 x 5 + 5 = 20 pixels keep the middle handles; the corners always show.
  const Case cases[] = {{20, 20, 0xFF}, {19, 20, 0xAF}, {20, 19, 0x5F}, {19, 19, 0x0F}, {-30, -30, 0xFF}};
  for (const Case& c : cases) {
    const RECT r{50, 50, 50 + c.w, 50 + c.h};
    CRectTracker s(&r, kSelected);
    EXPECT_EQ(s.VisibleHandles(), c.visible) << c.w << " x " << c.h;
  }
  // A hidden middle handle is not hit: the point falls on the body.
  const RECT narrow{100, 100, 119, 200};
  CRectTracker n(&narrow, kSelected);
  RECT box;
  n.GetHandleBox(4, &box);
  EXPECT_EQ(n.HitTestPoint({box.left + 2, box.top + 3}), 8);
}

TEST_F(RectTrackerTest, AnInvertedRectangleUsesTheMirroredHandles) {
  // Handle 1 dragged left past the left edge: it sits where handle 0 sits on the normal rectangle.
  const RECT inverted{200, 100, 100, 150};
  const RECT normal{100, 100, 200, 150};
  CRectTracker t(&inverted, kSelected);
  CRectTracker n(&normal, kSelected);
  RECT mirrored, plain;
  t.GetHandleBox(1, &mirrored);
  n.GetHandleBox(0, &plain);
  EXPECT_EQ(mirrored, plain);
  EXPECT_EQ(t.HitTestParts({99, 99}), 1);
  // ... and shows handle 0's cursor.
  SetCursorPos(99, 99);
  SetCursor(nullptr);
  EXPECT_TRUE(t.ApplyCursor(window_, HTCLIENT));
  EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_SIZENWSE));
  SetCursorPos(150, 125);
  EXPECT_TRUE(t.ApplyCursor(window_, HTCLIENT));
  EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_SIZEALL));
  EXPECT_FALSE(t.ApplyCursor(window_, HTCAPTION));
  SetCursorPos(300, 250);
  EXPECT_FALSE(t.ApplyCursor(window_, HTCLIENT));
  // Without handle styles only the body changes the cursor; a corner is handled as it is.
  const RECT r{100, 100, 200, 150};
  CRectTracker plainFrame(&r, CRectTracker::DottedOutline);
  SetCursor(nullptr);
  SetCursorPos(99, 99);
  EXPECT_TRUE(plainFrame.ApplyCursor(window_, HTCLIENT));
  EXPECT_EQ(GetCursor(), nullptr);
  SetCursorPos(120, 99);
  EXPECT_TRUE(plainFrame.ApplyCursor(window_, HTCLIENT));
  EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_SIZEALL));
}

TEST_F(RectTrackerTest, MinimumSizeKeepsTheDirectionOnlyWhenInvertingIsAllowed) {
  struct Case {
    BOOL invert;
    int code;
    RECT in, out;
  };
  const Case cases[] = {
      {TRUE, 2, {100, 100, 97, 200}, {100, 100, 90, 200}},    // inverted, kept inverted
      {FALSE, 2, {100, 100, 97, 200}, {100, 100, 110, 200}},  // snaps to the positive side
      {TRUE, 2, {100, 100, 100, 200}, {100, 100, 110, 200}},  // zero width: positive
      {FALSE, 0, {105, 100, 110, 200}, {100, 100, 110, 200}}, // left edge moves
      {FALSE, 6, {100, 100, 101, 103}, {100, 100, 101, 110}}, // bottom handle: no x edge
      {FALSE, 8, {100, 100, 101, 101}, {100, 100, 101, 101}}, // the body keeps its size
  };
  for (const Case& c : cases) {
    CRectTracker t;
    t.m_allowInvert = c.invert;
    RECT r = c.in;
    t.EnforceMinimumSize(c.code, &r);
    EXPECT_EQ(r, c.out) << "code " << c.code << " invert " << c.invert;
  }
  CRectTracker t;
  RECT r{};
  EXPECT_THROW(t.EnforceMinimumSize(9, &r), std::invalid_argument);
  EXPECT_THROW(t.EnforceMinimumSize(-1, &r), std::invalid_argument);
}

TEST_F(RectTrackerTest, DraggingTheBodyMovesTheRectangle) {
  const RECT r{100, 100, 200, 150};
  RecordingTracker t(&r, kSelected);
  post(WM_MOUSEMOVE, 160, 130);
  post(WM_MOUSEMOVE, 160, 130);  // no change: no call
  post(WM_LBUTTONUP, 170, 140);
  EXPECT_TRUE(t.TrackFromPoint(window_, {150, 125}, FALSE, nullptr));
  EXPECT_EQ(t.m_rect, (RECT{120, 115, 220, 165}));
  ASSERT_EQ(t.changes.size(), 2u);  // the move, then the release
  EXPECT_EQ(t.changes[0], r);
  EXPECT_EQ(t.now[1], (RECT{120, 115, 220, 165}));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(leftMessages(), std::vector<UINT>{WM_CANCELMODE});
  EXPECT_FALSE(t.m_erasing);
  EXPECT_FALSE(t.m_finalErase);
}

TEST_F(RectTrackerTest, ResizingPastTheOppositeEdgeInvertsOnlyWhenAllowed) {
  const RECT r{100, 100, 200, 150};
  CRectTracker a(&r, kSelected);
  post(WM_MOUSEMOVE, 60, 150);
  post(WM_LBUTTONUP, 60, 150);
  // Handle 2 grabbed at its centre (200, 150).
  EXPECT_TRUE(a.TrackFromPoint(window_, {200, 150}, TRUE, nullptr));
  EXPECT_EQ(a.m_rect, (RECT{100, 100, 60, 150}));
  leftMessages();

  CRectTracker b(&r, kSelected);
  post(WM_MOUSEMOVE, 60, 150);
  post(WM_LBUTTONUP, 60, 150);
  EXPECT_TRUE(b.TrackFromPoint(window_, {200, 150}, FALSE, nullptr));
  EXPECT_EQ(b.m_rect, (RECT{100, 100, 110, 150}));
  leftMessages();

  // The top handle moves only the top edge.
  CRectTracker c(&r, kSelected);
  post(WM_MOUSEMOVE, 10, 80);
  post(WM_LBUTTONUP, 10, 80);
  EXPECT_TRUE(c.TrackFromPoint(window_, {150, 100}, FALSE, nullptr));
  EXPECT_EQ(c.m_rect, (RECT{100, 80, 200, 150}));
}

TEST_F(RectTrackerTest, CancelAndCaptureLossEndTheLoop) {
  const RECT r{100, 100, 200, 150};
  struct Case {
    const char* name;
    UINT msg;
    WPARAM wp;
    bool restored;
  };
  const Case cases[] = {
      {"escape", WM_KEYDOWN, VK_ESCAPE, true},
      {"right button", WM_RBUTTONDOWN, 0, true},
      {"capture lost", kReleaseCaptureMsg, 0, false},
  };
  for (const Case& c : cases) {
    CRectTracker t(&r, kSelected);
    post(WM_MOUSEMOVE, 170, 140);
    postKey('A');  // swallowed
    PostMessageW(window_, c.msg, c.wp, 0);
    post(WM_MOUSEMOVE, 180, 150);  // after the end: left for the caller
    dispatched().clear();
    const BOOL changed = t.TrackFromPoint(window_, {150, 125}, FALSE, nullptr);
    EXPECT_EQ(changed, c.restored ? FALSE : TRUE) << c.name;
    EXPECT_EQ(t.m_rect, (c.restored ? r : RECT{120, 115, 220, 165})) << c.name;
    EXPECT_EQ(std::count(dispatched().begin(), dispatched().end(), static_cast<UINT>(WM_KEYDOWN)), 0) << c.name;
    const auto left = leftMessages();
    EXPECT_NE(std::find(left.begin(), left.end(), static_cast<UINT>(WM_CANCELMODE)), left.end()) << c.name;
    EXPECT_EQ(GetCapture(), nullptr);
  }
}

TEST_F(RectTrackerTest, AQuitInsideTheLoopReachesTheOuterLoop) {
  const RECT r{100, 100, 200, 150};
  CRectTracker t(&r, kSelected);
  post(WM_MOUSEMOVE, 170, 140);
  PostMessageW(window_, WM_APP + 2, 0, 0);  // the procedure posts the quit
  EXPECT_TRUE(t.TrackFromPoint(window_, {150, 125}, FALSE, nullptr));
  EXPECT_EQ(GetCapture(), nullptr);
  MSG m;
  bool quit = false;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
    if (m.message == WM_QUIT) {
      quit = true;
      EXPECT_EQ(m.wParam, 7u);
    }
  EXPECT_TRUE(quit);
}

TEST_F(RectTrackerTest, ShiftKeepsANewRectangleSquare) {
  CRectTracker t;
  t.m_style = CRectTracker::DottedOutline;
  post(WM_MOUSEMOVE, 80, 100, MK_SHIFT | MK_LBUTTON);
  post(WM_LBUTTONUP, 80, 100, MK_SHIFT);
  EXPECT_TRUE(t.TrackNewRect(window_, {50, 50}));
  EXPECT_EQ(t.m_rect, (RECT{50, 50, 80, 80}));  // the smaller distance wins
  leftMessages();

  CRectTracker up;
  post(WM_MOUSEMOVE, 10, 40, MK_SHIFT);
  post(WM_LBUTTONUP, 10, 40, MK_SHIFT);
  EXPECT_TRUE(up.TrackNewRect(window_, {50, 50}));
  EXPECT_EQ(up.m_rect, (RECT{50, 50, 40, 40}));  // towards the pointer
  leftMessages();

  // From a non-empty rectangle Shift does nothing.
  const RECT r{100, 100, 200, 150};
  CRectTracker s(&r, kSelected);
  post(WM_MOUSEMOVE, 260, 160, MK_SHIFT);
  post(WM_LBUTTONUP, 260, 160, MK_SHIFT);
  EXPECT_TRUE(s.TrackFromPoint(window_, {200, 150}, FALSE, nullptr));
  EXPECT_EQ(s.m_rect, (RECT{100, 100, 260, 160}));
  leftMessages();

  // A press and release without a move changes nothing.
  CRectTracker click;
  post(WM_LBUTTONUP, 90, 90);
  EXPECT_FALSE(click.TrackNewRect(window_, {50, 50}));
  EXPECT_EQ(click.m_rect, (RECT{50, 50, 50, 50}));
}

TEST_F(RectTrackerTest, NoLoopWhileAnotherWindowHoldsTheCapture) {
  HWND other = CreateWindowExW(0, L"QevSelectionTestWindow", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
  SetCapture(other);
  const RECT r{100, 100, 200, 150};
  CRectTracker t(&r, kSelected);
  EXPECT_FALSE(t.TrackFromPoint(window_, {150, 125}, FALSE, nullptr));
  EXPECT_FALSE(t.TrackFromPoint(window_, {5, 5}, FALSE, nullptr));  // a miss
  EXPECT_EQ(t.m_rect, r);
  EXPECT_EQ(GetCapture(), other);
  ReleaseCapture();
  DestroyWindow(other);
}

TEST_F(RectTrackerTest, PaintFrameDrawsHandlesAndADottedOutline) {
  const RECT r{100, 100, 200, 150};
  CRectTracker t(&r, kSelected);
  t.PaintFrame(memDc_);
  const uint32_t bg = 0x336699, black = 0, white = 0xFFFFFF;
  // Handle 0: (97, 97)-(102, 102), black border, white inside.
  EXPECT_EQ(px(97, 97), black);
  EXPECT_EQ(px(101, 101), black);
  EXPECT_EQ(px(98, 98), white);
  EXPECT_EQ(px(100, 100), white);
  EXPECT_EQ(px(96, 96), bg);
  // Handle 4 at (147, 97).
  EXPECT_EQ(px(149, 99), white);
  // The dotted outline one pixel outside the rectangle, between the handles.
  EXPECT_EQ(px(121, 99), black);  // (x + y) even
  EXPECT_EQ(px(120, 99), bg);
  EXPECT_EQ(px(99, 120) , bg);    // 99 + 120 odd
  EXPECT_EQ(px(99, 121), black);
  EXPECT_EQ(px(150, 125), bg);    // inside untouched
  // The DC's state comes back.
  EXPECT_EQ(GetROP2(memDc_), R2_COPYPEN);

  // Too narrow for the middle handles: none drawn there.
  fill(bg);
  const RECT narrow{100, 100, 115, 200};
  CRectTracker n(&narrow, kSelected);
  n.PaintFrame(memDc_);
  RECT box;
  n.GetHandleBox(4, &box);
  EXPECT_EQ(px(box.left + 2, box.top + 1), bg);
  n.GetHandleBox(5, &box);
  EXPECT_EQ(px(box.left + 2, box.top + 2), white);
}

TEST_F(RectTrackerTest, HatchedBorderAndFillUseTheHatchPattern) {
  const RECT r{100, 100, 200, 150};
  CRectTracker t(&r, CRectTracker::HatchBorder | CRectTracker::HatchFill);
  fill(0xFFFFFF);
  t.PaintFrame(memDc_);
  // The border band (extent 5 - 1 = 4 pixels) takes the inverse of the pattern: 0x11 rows have
  // their set bits at columns 3 and 7 (x & 7), which read white; the others black.
  int black = 0, white = 0;
  for (int x = 96; x < 200; ++x) (px(x, 96) == 0 ? black : white) += 1;
  EXPECT_GT(black, 0);
  EXPECT_GT(white, 0);
  EXPECT_EQ(px(96, 120) == 0 || px(96, 120) == 0xFFFFFF, true);
  // The fill masks the destination where the pattern is black (text colour) and keeps it where
  // the pattern is white; the first column and row inside stay.
  int masked = 0;
  for (int x = 101; x < 199; ++x) masked += px(x, 120) == 0 ? 1 : 0;
  EXPECT_GT(masked, 0);
  EXPECT_LT(masked, 98);
  EXPECT_EQ(px(150, 96 - 1), 0xFFFFFFu);  // outside the band
}

TEST_F(RectTrackerTest, TheDragFrameIsRemovedByDrawingItAgain) {
  const RECT r{100, 100, 200, 150};
  CRectTracker t(&r, CRectTracker::DottedOutline);
  const uint32_t bg = 0x336699;
  t.DrawDragFrame(&r, nullptr, memDc_, window_);
  // A 1-pixel ring inverted with the half-tone pattern: every other pixel of the ring, nothing
  // inside or outside.
  auto changedInColumn = [&](int x) {
    int n = 0;
    for (int y = 100; y < 150; ++y) n += px(x, y) != bg ? 1 : 0;
    return n;
  };
  EXPECT_EQ(changedInColumn(100), 25);
  EXPECT_EQ(changedInColumn(199), 25);
  EXPECT_EQ(changedInColumn(150), 1);  // of the top and bottom pixels, the one the pattern inverts
  EXPECT_EQ(px(150, 125), bg);
  EXPECT_EQ(px(150, 99), bg);
  EXPECT_EQ(px(99, 125), bg);
  // Moving: the old ring goes, the new one comes in one call.
  const RECT moved{110, 100, 210, 150};
  t.DrawDragFrame(&moved, nullptr, memDc_, window_);
  EXPECT_EQ(changedInColumn(100), 0);
  EXPECT_EQ(changedInColumn(209), 25);
  // The final erase leaves the bitmap as it was.
  t.m_erasing = t.m_finalErase = TRUE;
  t.DrawDragFrame(&moved, nullptr, memDc_, window_);
  for (int y = 95; y < 155; ++y)
    for (int x = 95; x < 215; ++x) ASSERT_EQ(px(x, y), bg) << x << "," << y;
}
