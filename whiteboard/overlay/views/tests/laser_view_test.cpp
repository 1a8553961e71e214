#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "quira/CQuiraLaserViewWin.h"
#include "win32/gdi_test.h"
#include "win32/layered_test.h"

namespace {

// A laser-image shape: only its view point and image size matter to the view.
class LaserShape : public quira::IQzShapeObj {
 public:
  LaserShape(float x, float y, int w, int h) : x_(x), y_(y), w_(w), h_(h) {}
  void moveTo(float x, float y) { x_ = x, y_ = y; }
  quira::shapeId getShapeId() const override { return {12, 3}; }
  std::string getPageId() const override { return "p"; }
  std::uint64_t getOwner() const override { return 1; }
  void setVisible(bool) override {}
  bool isVisible() const override { return true; }
  void setResizable(bool) override {}
  bool isResizable() const override { return false; }
  void setShapeInfo(const quira::QzShapeInfo&) override {}
  void getShapeInfo(quira::QzShapeInfo&) override {}
  std::uint32_t getType() const override { return 15; }
  void setStampInfo(const quira::QuiraStampInfo&) override {}
  void setMediaSource(const std::string&, const std::string&) override {}
  void getRegion(quira::QzRect& r) override { r = {x_, y_, x_ + 1.f, y_ + 1.f}; }
  void getImageInfo(quira::QzImageInfo& info) override {
    info.width = w_;
    info.height = h_;
  }

 private:
  float x_, y_;
  int w_, h_;
};

class LaserViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"QevLaserParent";
    RegisterClassExW(&wc);
    parent_ = CreateWindowExW(0, L"QevLaserParent", L"", WS_POPUP | WS_VISIBLE, 100, 120, 640, 360, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override { DestroyWindow(parent_); }
  static RECT windowRect(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return r;
  }
  HWND parent_ = nullptr;
};

TEST_F(LaserViewTest, DotIsPremultipliedAndCentredOnThePointInsideTheParent) {
  auto shape = std::make_shared<LaserShape>(200.f, 100.f, 30, 30);
  const int before = quira::CQuiraLaserViewWin::classCount();
  {
    quira::CQuiraLaserViewWin view("12+3", shape, parent_);
    ASSERT_NE(view.window(), nullptr);
    EXPECT_EQ(quira::CQuiraLaserViewWin::classCount(), before + 1);
    EXPECT_EQ(GetWindow(view.window(), GW_OWNER), parent_);

    qev::win32::layered::Surface s;
    ASSERT_TRUE(qev::win32::layered::surface(view.window(), s));
    ASSERT_EQ(s.width, 30);
    ASSERT_EQ(s.height, 30);
    EXPECT_EQ(s.flags, static_cast<DWORD>(ULW_ALPHA));
    EXPECT_EQ(s.blend.AlphaFormat, AC_SRC_ALPHA);
    int translucent = 0;
    for (uint32_t px : s.pixels) {
      const uint32_t a = px >> 24;
      // Premultiplied: no colour channel above its alpha.
      EXPECT_LE((px >> 16) & 0xFF, a);
      EXPECT_LE((px >> 8) & 0xFF, a);
      EXPECT_LE(px & 0xFF, a);
      if (a > 0 && a < 255) ++translucent;
    }
    EXPECT_GT(translucent, 0);  // the glow
    EXPECT_EQ(s.at(0, 0) >> 24, 0u);

    struct Case {
      float x, y;
      int left, top;  // screen corner
    } cases[] = {
        {200.f, 100.f, 100 + 200 - 15, 120 + 100 - 15},
        {200.7f, 100.2f, 100 + 200 - 15, 120 + 100 - 15},  // truncated toward zero
        {-50.f, 500.f, 100 + 0 - 15, 120 + 360 - 15},       // clamped to the client area
        {900.f, -3.f, 100 + 640 - 15, 120 + 0 - 15},
    };
    for (const Case& c : cases) {
      shape->moveTo(c.x, c.y);
      view.updateLaserFrame();
      const RECT r = windowRect(view.window());
      EXPECT_EQ(r.left, c.left) << c.x;
      EXPECT_EQ(r.top, c.top) << c.y;
      EXPECT_EQ(r.right - r.left, 30);
      EXPECT_TRUE(IsWindowVisible(view.window()));
    }
  }
  EXPECT_EQ(quira::CQuiraLaserViewWin::classCount(), before);
}

TEST_F(LaserViewTest, DestroyReleasesTheClassAndAViewWithoutShapeMakesNoWindow) {
  const int before = quira::CQuiraLaserViewWin::classCount();
  auto shape = std::make_shared<LaserShape>(10.f, 10.f, 30, 30);
  quira::CQuiraLaserViewWin a("1+1", shape, parent_);
  quira::CQuiraLaserViewWin b("1+2", shape, parent_);
  EXPECT_EQ(quira::CQuiraLaserViewWin::classCount(), before + 2);
  HWND wa = a.window();
  a.destroyWindow();
  EXPECT_FALSE(IsWindow(wa));
  EXPECT_EQ(a.window(), nullptr);
  a.destroyWindow();  // a second time changes nothing
  EXPECT_EQ(quira::CQuiraLaserViewWin::classCount(), before + 1);
  EXPECT_FALSE(b.initLaserWindow());  // has its window already

  quira::CQuiraLaserViewWin none("1+3", nullptr, parent_);
  EXPECT_EQ(none.window(), nullptr);
  none.updateLaserFrame();  // logs, moves nothing
  EXPECT_EQ(quira::CQuiraLaserViewWin::classCount(), before + 1);
  b.destroyWindow();
  EXPECT_EQ(quira::CQuiraLaserViewWin::classCount(), before);
  // The class went with the last window.
  WNDCLASSEXW wc{};
  EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), quira::CQuiraLaserViewWin::kClassName, &wc));
}

}  // namespace
