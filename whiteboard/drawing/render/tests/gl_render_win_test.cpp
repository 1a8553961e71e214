// The window render on a host window of the Win32 stand-in, with the real controller: subclassing,
// the wheel and pan steps, UI response, a draw into the window framebuffer, and the factory pair of
// the overlay render (through its seam, with a recording double).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DrawingObjectFactory.h"
#include "GoldenScenes.h"
#include "LogCapture.h"
#include "ShapeDoubles.h"
#include "WbTestDoubles.h"
#include "quira/CQuiraWbGLRenderWin.h"
#include "quira/IQuiraWbController.h"
#include "wgl/wgl.h"

namespace quira {
namespace {

LRESULT CALLBACK hostProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

struct RecordingSelection : IQuiraSelectedObjectManager {
  void attachWindow(HWND, int mode) override { calls.push_back("attach " + std::to_string(mode)); }
  void detachWindow() override { calls.push_back("detach"); }
  void onWindowDestroyed() override { calls.push_back("destroyed"); }
  void setExternalController(const std::shared_ptr<IQuiraWbExternalController>&) override {}
  void setUserRole(std::uint32_t) override { calls.push_back("role"); }
  void clearSelection() override { calls.push_back("clear"); }
  void onMouseMove(int x, int y) override { calls.push_back("move " + std::to_string(x) + "," + std::to_string(y)); }
  void onLButtonDown(int, int) override { calls.push_back("down"); }
  void onLButtonUp(int, int) override { calls.push_back("up"); }
  void onLButtonDblClk(int, int) override { calls.push_back("dbl"); }
  void onPaint(HDC) override { calls.push_back("paint"); }
  void onEraseBackground(HDC) override {}
  void onSetCursor(HWND, int, int, bool&) override {}
  void onSelectManagerMessage(HWND, WPARAM w, LPARAM) override { calls.push_back("select " + std::to_string(w)); }
  int count(const std::string& c) const { return static_cast<int>(std::count(calls.begin(), calls.end(), c)); }
  std::vector<std::string> calls;
};

class GlRenderWinTest : public ::testing::Test {
protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = hostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"qz_gl_render_win_host";
    RegisterClassW(&wc);
    host = CreateWindowExW(0, L"qz_gl_render_win_host", L"", WS_POPUP, 10, 20, 200, 100, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(host);
    hostProcBefore = GetWindowLongPtrW(host, GWLP_WNDPROC);
    setQuiraWbOverlayFactory({nullptr, [this] { return selection; }, nullptr});
    render = std::make_unique<CQuiraWbGLRenderWin>();
    const int r = render->initialize(host, nullptr);
    ASSERT_NE(r, -2) << "no surfaceless GL context for the window (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
    ASSERT_EQ(r, 0);
    QuiraWbControllerParam param;
    ctl.reset(createQuiraWbController(param, &images, nullptr, nullptr));
    ASSERT_TRUE(ctl);
    ctl->enableScaleMoveGesture(true);
    render->setController(ctl);
    pump();
  }
  void TearDown() override {
    render.reset();
    ctl.reset();
    setQuiraWbOverlayFactory({});
    if (host) DestroyWindow(host);
    UnregisterClassW(L"qz_gl_render_win_host", GetModuleHandleW(nullptr));
  }
  void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  float scale() {
    QzPoint o;
    QzSize s;
    float sc = 0;
    ctl->getWhiteboardViewInfo(o, s, sc);
    return sc;
  }
  QzPoint offset() {
    QzPoint o;
    QzSize s;
    float sc = 0;
    ctl->getWhiteboardViewInfo(o, s, sc);
    return o;
  }

  test::DrawingObjectFactory objects;
  test::TempDir tmp;
  test::TestImageMgr images{tmp.path() / "cache"};
  std::shared_ptr<RecordingSelection> selection = std::make_shared<RecordingSelection>();
  HWND host = nullptr;
  LONG_PTR hostProcBefore = 0;
  std::unique_ptr<CQuiraWbGLRenderWin> render;
  std::shared_ptr<IQuiraWbController> ctl;
};

TEST(GlRenderWinAlone, NotAWindowIsRefused) {
  CQuiraWbGLRenderWin render;
  EXPECT_EQ(render.initialize(nullptr, nullptr), -4);
  EXPECT_EQ(render.initialize(reinterpret_cast<HWND>(std::uintptr_t{0x7ff0}), nullptr), -4);
  EXPECT_EQ(render.redraw(), -5);
  EXPECT_EQ(render.addFilterWindow(nullptr), -7);
}

TEST_F(GlRenderWinTest, WheelTable) {
  struct Row {
    float scale;
    short delta;
    float expected;
  };
  const Row rows[] = {{1.0f, 120, 1.1f}, {2.0f, 120, 2.1f}, {1.0f, 60, 1.0f}, {2.0f, -120, 1.9f}};
  for (const Row& r : rows) {
    ASSERT_EQ(ctl->updateWhiteboardViewWithScale(r.scale / scale(), 0, 0), 0);
    ASSERT_NEAR(scale(), r.scale, 1e-4f);
    SendMessageW(host, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(r.delta)), MAKELPARAM(110, 70));
    EXPECT_NEAR(scale(), r.expected, 1e-4f) << r.scale << " " << r.delta;
  }
}

TEST_F(GlRenderWinTest, EscapeEndsAPanAndOtherKeysDoNothing) {
  ASSERT_EQ(ctl->updateWhiteboardViewWithScale(2.f / scale(), 100, 50), 0);
  const QzPoint o0 = offset();
  PostMessageW(host, WM_MOUSEMOVE, 0, MAKELPARAM(90, 45));
  PostMessageW(host, WM_KEYDOWN, 'A', 0);
  PostMessageW(host, WM_MOUSEMOVE, 0, MAKELPARAM(80, 40));
  PostMessageW(host, WM_KEYDOWN, VK_ESCAPE, 0);
  PostMessageW(host, WM_MOUSEMOVE, 0, MAKELPARAM(7, 8));
  SendMessageW(host, WM_RBUTTONDOWN, 0, MAKELPARAM(100, 50));
  EXPECT_EQ(GetCapture(), nullptr);
  const QzPoint o1 = offset();
  EXPECT_TRUE(o1.x != o0.x || o1.y != o0.y);
  pump();
  // The move after Escape reached the window, not the view.
  EXPECT_EQ(selection->count("move 7,8"), 1);
  EXPECT_EQ(offset().x, o1.x);
  EXPECT_EQ(offset().y, o1.y);
}

TEST_F(GlRenderWinTest, UIResponseOffBlocksInputAndClearsTheSelection) {
  render->setUIResponse(false);
  pump();
  EXPECT_EQ(selection->count("clear"), 1);
  const float s = scale();
  const QzPoint o = offset();
  PostMessageW(host, WM_MOUSEMOVE, 0, MAKELPARAM(80, 40));
  SendMessageW(host, WM_RBUTTONDOWN, 0, MAKELPARAM(100, 50));
  SendMessageW(host, WM_MOUSEMOVE, 0, MAKELPARAM(1, 2));
  SendMessageW(host, WM_LBUTTONDOWN, 0, MAKELPARAM(1, 2));
  SendMessageW(host, WM_LBUTTONUP, 0, MAKELPARAM(1, 2));
  SendMessageW(host, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(110, 70));
  pump();
  EXPECT_EQ(scale(), s);
  EXPECT_EQ(offset().x, o.x);
  EXPECT_EQ(selection->count("down") + selection->count("up") + selection->count("move 1,2"), 0);
  render->setUIResponse(true);
  pump();
  EXPECT_EQ(selection->count("clear"), 2);
  SendMessageW(host, WM_LBUTTONDOWN, 0, MAKELPARAM(1, 2));
  EXPECT_EQ(selection->count("down"), 1);
  SendMessageW(host, QUIRA_WB_MSG_SELECT_MANAGER, 5, 0);
  EXPECT_EQ(selection->count("select 5"), 1);
}

TEST_F(GlRenderWinTest, ADrawShowsThePageInTheWindowAndDestructionGivesTheWindowBack) {
  const float red[4] = {1, 0, 0, 1};
  QzShapeInfo info = test::rectRecord(4, 20, 10, 60, 40, red);
  info.pageId = ctl->getCurPageId();
  ASSERT_EQ(ctl->drawShapeObj({1, 1}, info), 0);
  ASSERT_EQ(render->redraw(), 0);
  pump();
  EXPECT_GE(selection->count("paint"), 1);
  std::vector<std::uint8_t> px;
  int w = 0, h = 0;
  HDC dc = GetDC(host);
  ASSERT_TRUE(wglMakeCurrent(dc, render->glContext()));
  const bool read = wgl::readWindow(host, px, w, h);
  wglMakeCurrent(nullptr, nullptr);
  ReleaseDC(host, dc);
  ASSERT_TRUE(read);
  ASSERT_EQ(w, 200);
  ASSERT_EQ(h, 100);
  // Page units map to window pixels through the view the controller fitted; probe the middle of
  // the red square and a corner far from it.
  int redPixels = 0;
  for (std::size_t i = 0; i < px.size(); i += 4) redPixels += px[i] > 200 && px[i + 1] < 60 && px[i + 2] < 60;
  EXPECT_GT(redPixels, 100);
  const std::uint8_t* corner = &px[(static_cast<std::size_t>(h - 2) * w + (w - 2)) * 4];
  EXPECT_GT(corner[1], 200);  // not red

  render.reset();
  EXPECT_EQ(GetWindowLongPtrW(host, GWLP_WNDPROC), hostProcBefore);
  EXPECT_EQ(selection->count("detach"), 1);
}

TEST_F(GlRenderWinTest, ResizedWindowShowsTheSceneAsItsGolden) {
  const test::GoldenScene* scene = test::findGoldenScene("scene");
  ASSERT_TRUE(scene);
  ASSERT_TRUE(MoveWindow(host, 10, 20, scene->width, scene->height, TRUE));  // WM_SIZE
  pump();
  for (auto [id, info] : scene->records) {
    info.pageId = ctl->getCurPageId();
    ASSERT_EQ(ctl->drawShapeObj(id, info), 0);
  }
  ctl->requestRedraw();  // posts the update; WM_PAINT draws and swaps
  pump();
  std::vector<std::uint8_t> px, golden;
  int w = 0, h = 0, gw = 0, gh = 0;
  HDC dc = GetDC(host);
  ASSERT_TRUE(wglMakeCurrent(dc, render->glContext()));
  const bool read = wgl::readWindow(host, px, w, h);
  wglMakeCurrent(nullptr, nullptr);
  ReleaseDC(host, dc);
  ASSERT_TRUE(read);
  ASSERT_EQ(w, scene->width);
  ASSERT_EQ(h, scene->height);
  ASSERT_TRUE(test::readPng(std::string(QEV_WB_GOLDEN_DIR) + "/scene.png", golden, gw, gh));
  const auto d = test::compareImages(px, golden);
  EXPECT_TRUE(test::withinGoldenTolerance(d)) << d.over8 << " px over 8, " << d.over64 << " over 64";
}

struct FakeTransRender : IQuiraWbTransRender {
  explicit FakeTransRender(int result, int* alive) : result_(result), alive_(alive) { ++*alive_; }
  ~FakeTransRender() override { --*alive_; }
  int initialize(HWND, Callback*) override { return result_; }
  int setController(const std::shared_ptr<IQuiraWbController>&) override { return 0; }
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
  int result_;
  int* alive_;
};

TEST(OverlayRenderFactory, CreateAndDestroy) {
  test::LogCapture log(1);
  int alive = 0;
  EXPECT_EQ(createQuiraWbRender(nullptr, false, nullptr), nullptr);
  EXPECT_EQ(log.count("createQuiraWbRender fail"), 1);
  setQuiraWbOverlayFactory({[&] { return new FakeTransRender(-1, &alive); }, nullptr, nullptr});
  EXPECT_EQ(createQuiraWbRender(nullptr, true, nullptr), nullptr);
  EXPECT_EQ(log.count("createQuiraWbRender initialize render failed"), 1);
  EXPECT_EQ(alive, 0);
  setQuiraWbOverlayFactory({[&] { return new FakeTransRender(0, &alive); }, nullptr, nullptr});
  IQuiraWbRender* r = createQuiraWbRender(nullptr, true, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(destroyQuiraWbRender(&r), 0);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(destroyQuiraWbRender(&r), 0);
  setQuiraWbOverlayFactory({});
}

}  // namespace
}  // namespace quira
