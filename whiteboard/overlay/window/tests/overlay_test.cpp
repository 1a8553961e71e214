// The transparent overlay on windows of the Win32 stand-in, with the real controller and the WGL
// stand-in's window framebuffer.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "ExternalFixture.h"
#include "LogCapture.h"
#include "ShapeDoubles.h"
#include "quira/CQuiraTransGLRenderWin.h"
#include "quira/QuiraHookMgr.h"
#include "quira/QuiraPdfFileWin.h"
#include "PdfTestFiles.h"
#include "quira/QuiraWbMessages.h"
#include "quira/SelectedObjectManager.h"
#include "wgl/wgl.h"
#include "win32/composition_test.h"
#include "win32/gdi_draw.h"
#include "win32/layered.h"
#include "win32/power.h"
#include "win32/system_test.h"

namespace quira::test {
namespace {

LRESULT CALLBACK targetProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

HWND makeTarget(int x, int y, int w, int h, DWORD style = WS_POPUP | WS_VISIBLE, HWND parent = nullptr) {
  static ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = targetProc;
    wc.lpszClassName = L"QevOverlayTarget";
    return RegisterClassExW(&wc);
  }();
  (void)atom;
  return CreateWindowExW(0, L"QevOverlayTarget", L"", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
}

RECT rectOf(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return r;
}
bool same(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

struct WindowEvents : IQuiraWbRender::Callback {
  void onRenderWindowCreated(HWND w) override { add("render+", w); }
  void onRenderWindowDestroyed(HWND w) override { add("render-", w); }
  void onMessageWindowCreated(HWND w) override { add("message+", w); }
  void onMessageWindowDestroyed(HWND w) override { add("message-", w); }
  void add(const char* what, HWND w) {
    std::lock_guard<std::mutex> lock(m);
    seen.emplace_back(what, w);
  }
  std::vector<std::pair<std::string, HWND>> events() {
    std::lock_guard<std::mutex> lock(m);
    return seen;
  }
  std::mutex m;
  std::vector<std::pair<std::string, HWND>> seen;
};

class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ext = std::make_shared<CQuiraWbExternalControllerImpl>();
    ASSERT_EQ(ext->initialize(&work.loop, a.shared), 0);
  }
  void TearDown() override {
    overlays.clear();
    ext->detachWorkLoop();
    work.barrier();
  }
  // A live overlay (its start step ran) over the target, with the controllers set.
  CQuiraTransGLRenderWin* make(HWND target, bool controllers = true) {
    auto o = std::make_unique<CQuiraTransGLRenderWin>();
    if (controllers) {
      o->setController(a.shared);
      o->setExternalController(ext);
    }
    EXPECT_EQ(o->initialize(target, &events), 0);
    sync(*o);
    overlays.push_back(std::move(o));
    return overlays.back().get();
  }
  // Everything posted to the overlay's windows before this has been handled: a task on the overlay
  // thread dispatches what waits there (a task alone may run ahead of window messages, since one
  // wake-up runs every queued task).
  static void sync(CQuiraTransGLRenderWin& o) {
    QuiraMsgThread* t = o.overlayThread();
    bool wake = false;
    t->invoke([&] {
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
          PostQuitMessage(static_cast<int>(m.wParam));
          break;
        }
        if (m.hwnd == nullptr) {
          wake = true;  // a wake-up for tasks: given back below
          continue;
        }
        DispatchMessageW(&m);
      }
    });
    if (wake) t->wakeUp();
  }

  // The render window's framebuffer, read with the overlay's context on this thread.
  static bool readRender(CQuiraTransGLRenderWin& o, std::vector<std::uint8_t>& px, int& w, int& h) {
    HWND render = o.renderWindow();
    bool read = false;
    o.overlayThread()->invoke([&] {
      HDC dc = GetDC(render);
      if (wglMakeCurrent(dc, o.glContext())) {
        read = wgl::readWindow(render, px, w, h);
        wglMakeCurrent(nullptr, nullptr);
      }
      ReleaseDC(render, dc);
    });
    return read;
  }

  RealObjects objects;
  TempDir tmp;
  TestImageMgr images{tmp.path() / "cache"};
  Board a{1, 11, &images};
  WorkLoop work;
  std::shared_ptr<CQuiraWbExternalControllerImpl> ext;
  WindowEvents events;
  std::vector<std::unique_ptr<CQuiraTransGLRenderWin>> overlays;
};

TEST_F(OverlayTest, TheOverlayPairLiesOverTheTargetsClientArea) {
  HWND target = makeTarget(100, 120, 640, 360);
  CQuiraTransGLRenderWin* o = make(target);
  HWND render = o->renderWindow(), msg = o->messageWindow();
  ASSERT_TRUE(IsWindow(render));
  ASSERT_TRUE(IsWindow(msg));
  EXPECT_TRUE(same(rectOf(render), RECT{100, 120, 740, 480}));
  EXPECT_TRUE(same(rectOf(msg), RECT{100, 120, 740, 480}));
  EXPECT_EQ(GetWindow(msg, GW_OWNER), target);
  EXPECT_EQ(GetWindow(render, GW_OWNER), msg);
  EXPECT_EQ(o->ownerWindow(), target);
  wchar_t cls[64] = {};
  GetClassNameW(render, cls, 64);
  EXPECT_EQ(std::wstring(cls), L"quira_trans_window_class");
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(render, &key, &alpha, &flags));
  EXPECT_EQ(flags, static_cast<DWORD>(LWA_COLORKEY));
  EXPECT_EQ(key, RGB(255, 255, 255)) << "the page's background colour is the colour key";
  ASSERT_TRUE(GetLayeredWindowAttributes(msg, &key, &alpha, &flags));
  EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA));
  EXPECT_EQ(alpha, 1);
  EXPECT_EQ(o->selectionManager()->window(), render);
  EXPECT_EQ(CQuiraTransGLRenderWin::classCount(true), 1);
  EXPECT_EQ(CQuiraTransGLRenderWin::hookCount(), 1);
  EXPECT_EQ(QuiraHookMgr::instance().recordsOf(target).size(), 1u);
  const auto seen = events.events();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "render+");

  overlays.clear();
  EXPECT_FALSE(IsWindow(render));
  EXPECT_FALSE(IsWindow(msg));
  EXPECT_EQ(CQuiraTransGLRenderWin::classCount(true), 0);
  EXPECT_EQ(CQuiraTransGLRenderWin::hookCount(), 0);
  EXPECT_FALSE(QuiraHookMgr::instance().hooked());
  EXPECT_TRUE(QuiraHookMgr::instance().recordsOf(target).empty());
  EXPECT_EQ(events.events().back().first, "render-");
  DestroyWindow(target);
}

TEST_F(OverlayTest, WithoutATargetItSpansThePrimaryScreenOnePixelInside) {
  CQuiraTransGLRenderWin* o = make(nullptr);
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  EXPECT_TRUE(same(rectOf(o->renderWindow()), RECT{1, 1, cx - 1, cy - 1}));
  EXPECT_NE(GetWindowLongW(o->messageWindow(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_EQ(CQuiraTransGLRenderWin::classCount(false), 1);
  EXPECT_EQ(CQuiraTransGLRenderWin::hookCount(), 0);
  auto seen = events.events();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, "message+");
  EXPECT_EQ(seen[1].first, "render+");
  // A window position of exactly the screen's size also lands one pixel inside.
  const float full[4] = {0.f, 0.f, static_cast<float>(cx), static_cast<float>(cy)};
  o->setWindowPos(full);
  EXPECT_TRUE(same(rectOf(o->renderWindow()), RECT{1, 1, cx - 1, cy - 1}));
  const float part[4] = {10.5f, 20.f, 300.7f, 200.f};
  o->setWindowPos(part);
  EXPECT_TRUE(same(rectOf(o->messageWindow()), RECT{10, 20, 311, 220}));
  overlays.clear();
  seen = events.events();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2].first, "render-");
  EXPECT_EQ(seen[3].first, "message-");
  EXPECT_EQ(CQuiraTransGLRenderWin::classCount(false), 0);
}

TEST_F(OverlayTest, TwoOverlaysShareTheClassAndTheHookAndFollowTheirTarget) {
  HWND target = makeTarget(100, 100, 400, 300);
  CQuiraTransGLRenderWin* first = make(target);
  CQuiraTransGLRenderWin* second = make(target);
  EXPECT_EQ(CQuiraTransGLRenderWin::classCount(true), 2);
  EXPECT_EQ(CQuiraTransGLRenderWin::hookCount(), 2);
  EXPECT_TRUE(QuiraHookMgr::instance().hooked());
  // The target's thread (this one) keeps pumping while it waits, as a host's UI thread does: the
  // overlays' moves may send to the target's owner side.
  auto waitFor = [](HWND w, RECT want) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);  // bounds a hang
    while (!same(rectOf(w), want) && std::chrono::steady_clock::now() < deadline) {
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      std::this_thread::yield();
    }
    return same(rectOf(w), want);
  };
  SetWindowPos(target, nullptr, 200, 150, 500, 320, SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(waitFor(first->renderWindow(), RECT{200, 150, 700, 470}));
  EXPECT_TRUE(waitFor(second->messageWindow(), RECT{200, 150, 700, 470}));
  // One overlay gone: the other still follows, the hook stays.
  overlays.erase(overlays.begin());
  EXPECT_EQ(CQuiraTransGLRenderWin::classCount(true), 1);
  EXPECT_TRUE(QuiraHookMgr::instance().hooked());
  SetWindowPos(target, nullptr, 20, 30, 500, 320, SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(waitFor(second->renderWindow(), RECT{20, 30, 520, 350}));
  overlays.clear();
  EXPECT_FALSE(QuiraHookMgr::instance().hooked());
  DestroyWindow(target);
}

TEST_F(OverlayTest, AChildTargetIsWatchedUnderItsTopLevelWindowToo) {
  HWND top = makeTarget(50, 50, 800, 600);
  HWND child = makeTarget(10, 20, 300, 200, WS_CHILD | WS_VISIBLE, top);
  CQuiraTransGLRenderWin* o = make(child);
  EXPECT_EQ(o->ownerWindow(), top);
  EXPECT_EQ(QuiraHookMgr::instance().recordsOf(top).size(), 1u);
  EXPECT_EQ(QuiraHookMgr::instance().recordsOf(child).size(), 1u);
  EXPECT_TRUE(same(rectOf(o->renderWindow()), RECT{60, 70, 360, 270}));
  overlays.clear();
  EXPECT_TRUE(QuiraHookMgr::instance().recordsOf(top).empty());
  EXPECT_TRUE(QuiraHookMgr::instance().recordsOf(child).empty());
  DestroyWindow(top);
}

TEST_F(OverlayTest, OpaqueFollowsTheToolAndPostsOnlyOnChange) {
  LogCapture log(3);
  HWND target = makeTarget(0, 0, 320, 240);
  CQuiraTransGLRenderWin* o = make(target);
  EXPECT_TRUE(o->opaque()) << "the select tool (1) is a tool";
  const int before = log.count("CQuiraTransGLRenderWin::setOpaque opaque=");
  o->setOpaque(true);
  EXPECT_EQ(log.count("CQuiraTransGLRenderWin::setOpaque opaque="), before) << "same value: no log, no post";
  o->setOpaque(false);
  sync(*o);
  BYTE alpha = 9;
  ASSERT_TRUE(GetLayeredWindowAttributes(o->messageWindow(), nullptr, &alpha, nullptr));
  EXPECT_EQ(alpha, 0) << "the input passes through";

  // A tool change reaches the overlay as the manager's code 2 and makes it catch input again.
  ext->setDrawType(4);
  work.barrier();
  sync(*o);
  EXPECT_TRUE(o->opaque());
  ASSERT_TRUE(GetLayeredWindowAttributes(o->messageWindow(), nullptr, &alpha, nullptr));
  EXPECT_EQ(alpha, 1);
  EXPECT_EQ(o->selectionManager()->drawType(), 4);
  // Without UI response the message window lets everything through.
  o->setUIResponse(false);
  sync(*o);
  ASSERT_TRUE(GetLayeredWindowAttributes(o->messageWindow(), nullptr, &alpha, nullptr));
  EXPECT_EQ(alpha, 0);
  overlays.clear();
  DestroyWindow(target);
}

TEST_F(OverlayTest, ARenderRequestPaintsThePageIntoTheWindow) {
  HWND target = makeTarget(0, 0, 200, 100);
  auto early = std::make_unique<CQuiraTransGLRenderWin>();
  EXPECT_EQ(early->redraw(), -5) << "no window yet";
  early.reset();
  CQuiraTransGLRenderWin* o = make(target);
  const float red[4] = {1.f, 0.f, 0.f, 1.f};
  QzShapeInfo info = rectRecord(4, 20, 10, 60, 40, red);
  info.pageId = a.ctl->getCurPageId();
  ASSERT_EQ(a.ctl->drawShapeObj({7, 1}, info), 0);
  ASSERT_EQ(o->redraw(), 0);
  sync(*o);
  std::vector<std::uint8_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(readRender(*o, px, w, h));
  ASSERT_EQ(w, 200);
  ASSERT_EQ(h, 100);
  int redPixels = 0, white = 0;
  for (std::size_t i = 0; i < px.size(); i += 4) {
    redPixels += px[i] > 200 && px[i + 1] < 60 && px[i + 2] < 60;
    white += px[i] > 240 && px[i + 1] > 240 && px[i + 2] > 240;
  }
  EXPECT_GT(redPixels, 100);
  EXPECT_GT(white, 100) << "the background, which the colour key makes clear";
  // The display coming back on repaints.
  const int calls = wgl::makeCurrentCalls();
  EXPECT_EQ(qev::win32::power::sendConsoleDisplayState(2), 1) << "dimmed: nothing";
  sync(*o);
  EXPECT_EQ(wgl::makeCurrentCalls(), calls);
  EXPECT_EQ(qev::win32::power::sendConsoleDisplayState(1), 1);
  sync(*o);
  EXPECT_GT(wgl::makeCurrentCalls(), calls);
  HWND render = o->renderWindow();
  overlays.clear();
  EXPECT_FALSE(IsWindow(render));
  DestroyWindow(target);
}

TEST_F(OverlayTest, PanAndWheelMoveAndZoomTheView) {
  HWND target = makeTarget(0, 0, 400, 300);
  CQuiraTransGLRenderWin* o = make(target);
  HWND render = o->renderWindow();
  QzPoint off0, off1;
  QzSize size;
  float s0 = 0.f, s1 = 0.f;
  a.ctl->getWhiteboardViewInfo(off0, size, s0);
  // A right-button drag of (-30, -20) moves the view by (30, 20).
  PostMessageW(render, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(100, 100));
  PostMessageW(render, WM_MOUSEMOVE, MK_RBUTTON, MAKELPARAM(90, 95));
  PostMessageW(render, WM_KEYDOWN, 'A', 0);  // swallowed
  PostMessageW(render, WM_MOUSEMOVE, MK_RBUTTON, MAKELPARAM(70, 80));
  PostMessageW(render, WM_RBUTTONUP, 0, MAKELPARAM(70, 80));
  sync(*o);
  a.ctl->getWhiteboardViewInfo(off1, size, s1);
  EXPECT_NE(off1.x, off0.x);
  EXPECT_EQ(GetCapture(), nullptr);
  // Two wheel notches zoom by (scale + 0.2) / scale; half a notch does nothing.
  a.ctl->getWhiteboardViewInfo(off0, size, s0);
  PostMessageW(render, WM_MOUSEWHEEL, MAKEWPARAM(0, 60), MAKELPARAM(200, 150));
  sync(*o);
  a.ctl->getWhiteboardViewInfo(off1, size, s1);
  EXPECT_FLOAT_EQ(s1, s0);
  PostMessageW(render, WM_MOUSEWHEEL, MAKEWPARAM(0, 240), MAKELPARAM(200, 150));
  sync(*o);
  a.ctl->getWhiteboardViewInfo(off1, size, s1);
  EXPECT_NEAR(s1, s0 + 0.2f, 1e-3f);
  overlays.clear();
  DestroyWindow(target);
}

TEST_F(OverlayTest, FilterWindowsAreReownedBeforeAndAfterCreation) {
  // The host's tool windows live on a thread of their own that pumps (focus changes send to it).
  QuiraMsgThread host;
  ASSERT_TRUE(host.init());
  HWND target = nullptr, early = nullptr, late = nullptr, earlyOwner = nullptr;
  host.invoke([&] {
    target = makeTarget(0, 0, 300, 200);
    early = makeTarget(0, 0, 50, 50);
    late = makeTarget(0, 0, 50, 50);
    earlyOwner = makeTarget(0, 0, 10, 10);
    SetWindowLongPtrW(early, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(earlyOwner));
  });
  auto o = std::make_unique<CQuiraTransGLRenderWin>();
  EXPECT_EQ(o->addFilterWindow(nullptr), -4);
  EXPECT_EQ(o->addFilterWindow(early), 0);
  o->setController(a.shared);
  ASSERT_EQ(o->initialize(target, nullptr), 0);
  sync(*o);
  HWND render = o->renderWindow();
  EXPECT_EQ(GetWindow(early, GW_OWNER), render) << "re-owned during creation";
  EXPECT_EQ(GetFocus(), early);
  EXPECT_EQ(o->addFilterWindow(late), 0);
  EXPECT_EQ(GetWindow(late, GW_OWNER), render) << "re-owned at once";
  EXPECT_EQ(o->removeFilterWindow(target), 0) << "never added";
  EXPECT_EQ(o->removeFilterWindow(late), 0);
  EXPECT_EQ(GetWindow(late, GW_OWNER), nullptr);
  o.reset();
  EXPECT_EQ(GetWindow(early, GW_OWNER), earlyOwner) << "the destructor gives the owner back";
  host.invoke([&] {
    for (HWND w : {target, early, late, earlyOwner}) DestroyWindow(w);
  });
  host.stop();
}

TEST_F(OverlayTest, CompositionIsSwitchedOnlyBeforeWindows8) {
  qev::win32::os::resetCompositionRequests();
  HWND target = makeTarget(0, 0, 100, 100);
  make(target);
  overlays.clear();
  EXPECT_TRUE(qev::win32::os::compositionRequests().empty());
  qev::win32::os::Profile win7;
  win7.major = 6;
  win7.minor = 1;
  win7.build = 7601;
  {
    qev::win32::os::ProfileScope scope(win7);
    make(target);
    EXPECT_EQ(qev::win32::os::compositionRequests(), std::vector<UINT>{0});
    overlays.clear();
    EXPECT_EQ(qev::win32::os::compositionRequests(), (std::vector<UINT>{0, 1}));
  }
  DestroyWindow(target);
}

TEST_F(OverlayTest, TheEditingSideIsTheWindowRendersOverlay) {
  HWND target = makeTarget(0, 0, 100, 100);
  EXPECT_EQ(createQuiraWbRender(target, false, nullptr), nullptr) << "no overlay factory yet";
  installQuiraWbOverlay();
  IQuiraWbRender* r = createQuiraWbRender(target, false, &events);
  ASSERT_NE(r, nullptr);
  auto* o = dynamic_cast<CQuiraTransGLRenderWin*>(r);
  ASSERT_NE(o, nullptr);
  sync(*o);
  EXPECT_TRUE(IsWindow(o->renderWindow()));
  HWND gone = makeTarget(0, 0, 10, 10);
  DestroyWindow(gone);
  EXPECT_EQ(createQuiraWbRender(gone, false, nullptr), nullptr) << "a target that is no window";
  destroyQuiraWbRender(&r);
  setQuiraWbOverlayFactory({});
  DestroyWindow(target);
}

quira::QuiraCursorLabel cursorLabel(std::uint64_t id, int kind, float x, float y, const char* name) {
  quira::QuiraCursorLabel l;
  l.userId = id;
  l.name = name;
  l.type = kind;
  l.x = x;
  l.y = y;
  l.color = {0.2f, 0.4f, 0.6f, 1.f};
  return l;
}

TEST_F(OverlayTest, LabelMessagesShowMoveAndCloseLabelViewsOverTheRenderWindow) {
  HWND target = makeTarget(100, 120, 640, 360);
  CQuiraTransGLRenderWin* o = make(target);
  HWND render = o->renderWindow();
  const auto& sel = o->selectionManager();
  // The labels take activation on the overlay thread while this thread waits in sync(): nothing
  // of this thread may be the active window then.
  SetActiveWindow(nullptr);
  ASSERT_EQ(GetActiveWindow(), nullptr);
  const std::uint64_t id = (std::uint64_t{5} << 32) | 9;  // both halves of the message
  const int before = CQuiraLabelViewWin::classCount();

  auto onThread = [&](auto f) { o->overlayThread()->invoke(f); };
  sel->onLabelAdded(cursorLabel(id, 1, 300.f, 200.f, "Bo"));
  sync(*o);
  HWND first = nullptr;
  onThread([&] {
    ASSERT_NE(o->labelView(id), nullptr);
    first = o->labelView(id)->window();
  });
  ASSERT_TRUE(IsWindow(first));
  EXPECT_EQ(GetWindow(first, GW_OWNER), render);
  EXPECT_TRUE(same(rectOf(first), RECT{100 + 300, 120 + 168, 100 + 300 + rectOf(first).right - rectOf(first).left,
                                       120 + 168 + 48}));
  EXPECT_EQ(CQuiraLabelViewWin::classCount(), before + 1);

  // An update moves the same view.
  sel->onLabelUpdated(cursorLabel(id, 1, 50.f, 100.f, "Bo"));
  sync(*o);
  onThread([&] { EXPECT_EQ(o->labelView(id)->window(), first); });
  EXPECT_EQ(rectOf(first).left, 150);
  EXPECT_EQ(rectOf(first).top, 120 + 68);

  // Showing a label that has a view replaces the view.
  sel->onLabelAdded(cursorLabel(id, 1, 50.f, 100.f, "Bo"));
  sync(*o);
  HWND second = nullptr;
  onThread([&] { second = o->labelView(id)->window(); });
  EXPECT_NE(second, first);
  EXPECT_FALSE(IsWindow(first));

  // An update for a label without a view makes one; a label the manager does not know changes nothing.
  const std::uint64_t other = 42;
  sel->onLabelUpdated(cursorLabel(other, 4, 10.f, 10.f, "Cy"));
  PostMessageW(render, QUIRA_WB_MSG_LABEL_SHOW, 0, 4242);
  sync(*o);
  onThread([&] {
    EXPECT_NE(o->labelView(other), nullptr);
    EXPECT_EQ(o->labelView(4242), nullptr);
    EXPECT_EQ(o->labelViewCount(), 2u);
  });

  sel->onLabelRemoved(id);
  sync(*o);
  onThread([&] { EXPECT_EQ(o->labelView(id), nullptr); });
  EXPECT_FALSE(IsWindow(second));

  // The overlay's end closes what is left.
  HWND last = nullptr;
  onThread([&] { last = o->labelView(other)->window(); });
  overlays.clear();
  EXPECT_FALSE(IsWindow(last));
  EXPECT_EQ(CQuiraLabelViewWin::classCount(), before);
}

// Mono 16-bit PCM silence.
void writeWav(const std::filesystem::path& path, int seconds) {
  const std::uint32_t rate = 8000, data = static_cast<std::uint32_t>(seconds) * rate * 2;
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  f.write("RIFF", 4);
  u32(36 + data);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  f.write("data", 4);
  u32(data);
  std::vector<char> zeros(data, 0);
  f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

// Runs `check` on the overlay thread until it answers true; the deadline only bounds a hang.
template <class F>
bool waitOnOverlay(CQuiraTransGLRenderWin& o, F check) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    bool done = false;
    o.overlayThread()->invoke([&] { done = check(); });
    if (done) return true;
    std::this_thread::yield();
  }
  return false;
}

// Runs `f` on the overlay thread while this thread keeps serving its own windows (a child window of
// a target on this thread notifies its parent synchronously).
template <class F>
void onOverlayServing(CQuiraTransGLRenderWin& o, F f) {
  std::atomic<bool> done{false};
  ASSERT_TRUE(o.overlayThread()->post([&] {
    f();
    done = true;
  }));
  MSG m;
  while (!done) {
    if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&m);
    } else {
      std::this_thread::yield();
    }
  }
}

TEST_F(OverlayTest, ViewKeysAndSnapshotNamesStayInsideTheirFolder) {
  struct Shape : IQzShapeObj {
    shapeId getShapeId() const override { return {12, 3}; }
    std::string getPageId() const override { return ""; }
    std::uint64_t getOwner() const override { return 0; }
    void setVisible(bool) override {}
    bool isVisible() const override { return true; }
    void setResizable(bool) override {}
    bool isResizable() const override { return false; }
    void setShapeInfo(const QzShapeInfo&) override {}
    void getShapeInfo(QzShapeInfo&) override {}
    std::uint32_t getType() const override { return 16; }
    void setStampInfo(const QuiraStampInfo&) override {}
    void setMediaSource(const std::string&, const std::string&) override {}
  } shape;
  EXPECT_EQ(CQuiraTransGLRenderWin::makeViewKey(shape), "12+3");
  EXPECT_EQ(CQuiraTransGLRenderWin::backgroundPath("C:/tmp", "doc1", 3), "C:/tmp/whiteboard_bg_doc1_3.bmp");
  EXPECT_EQ(CQuiraTransGLRenderWin::snapshotPath("C:/tmp", "doc1"), "C:/tmp/whiteboard_snapshot_doc1.bmp");
  EXPECT_EQ(CQuiraTransGLRenderWin::snapshotPath("/d", "../x"), "/d/whiteboard_snapshot____x.bmp");
  EXPECT_EQ(CQuiraTransGLRenderWin::backgroundPath("/d", "a/..\\b:c", 1), "/d/whiteboard_bg_a____b_c_1.bmp");
  EXPECT_EQ(CQuiraTransGLRenderWin::snapshotPath("/d", "v1.2-x_y"), "/d/whiteboard_snapshot_v1.2-x_y.bmp");

  // Without an overlay thread the requests change nothing; without an external controller a
  // report is logged and dropped.
  CQuiraTransGLRenderWin idle;
  idle.openPdfView("doc1", std::make_shared<int>(1));
  idle.snapshotPdfView("doc1", 0, tmp.path().string());
  idle.updatePlayerStatus(nullptr);
  EXPECT_EQ(idle.pdfViewCount(), 0u);
  LogCapture log(1);
  idle.onPlayerStatusUpdated("12+3", 1, 2000, 0);
  EXPECT_EQ(log.count("quira::CQuiraTransGLRenderWin::onPlayerStatusUpdated, externalCtr_ is Null"), 1);
}

TEST_F(OverlayTest, MediaAndLaserViewsFollowThePageAndReportsReachTheShape) {
  ASSERT_EQ(a.ctl->onRecvMsg(R"({"cmd":"resource","resourceType":"synchronizer","resourceId":"s",)"
                             R"("resource":{"synchronizer":{"userId":"11"}}})"),
            0);
  const std::filesystem::path clip = std::filesystem::path(images.getLocalTempPath()) / "clip.wav";
  writeWav(clip, 20);
  writeWav(tmp.path() / "outside.wav", 20);
  HWND target = makeTarget(100, 120, 640, 360);
  CQuiraTransGLRenderWin* o = make(target);
  // Laser windows take activation on the overlay thread while this thread waits in sync().
  SetActiveWindow(nullptr);
  const float none[4] = {0.f, 0.f, 0.f, 0.f};
  auto media = [&](shapeId key, const std::string& path, bool visible) {
    QzShapeInfo v = rectRecord(16, 20, 10, 120, 70, none);
    v.pageId = a.ctl->getCurPageId();
    v.media = {"http://m/" + std::to_string(key.first), path};
    v.playTime = 3.f;
    v.visible = visible;
    v.mask |= kMaskMedia | kMaskPlay;
    ASSERT_EQ(a.ctl->drawShapeObj(key, v), 0);
  };
  auto show = [&](shapeId key, bool visible) {
    QzShapeInfo v;
    v.type = 16;
    v.order = 2;  // not the page background
    v.pageId = a.ctl->getCurPageId();
    v.visible = visible;
    v.mask = kMaskVisible;
    ASSERT_EQ(a.ctl->drawShapeObj(key, v), 0);
  };
  media({9, 4}, clip.string(), true);
  media({9, 5}, (tmp.path() / "outside.wav").string(), true);  // another participant's local path
  ASSERT_EQ(o->redraw(), 0);
  sync(*o);

  std::shared_ptr<qev::mediaplayer::Player> player, refused;
  ASSERT_TRUE(waitOnOverlay(*o, [&] {
    auto* v = o->mediaView("9+4");
    auto* w = o->mediaView("9+5");
    if (v == nullptr || w == nullptr) return false;
    player = v->player();
    refused = w->player();
    return v->duration() > 0 && refused->openState() == qev::mediaplayer::kOpenStateMediaClosed;
  }));
  o->overlayThread()->invoke([&] {
    EXPECT_EQ(o->mediaViewCount(), 2u);
    HWND host = o->mediaView("9+4")->window();
    EXPECT_EQ(GetParent(host), o->renderWindow());
    EXPECT_TRUE(IsWindowVisible(host));
    // The status is applied by a seek, a play and a pause (the frame at the position shows): the
    // player runs on the real clock for the moment between the last two.
    EXPECT_GE(player->currentPosition(), 3.0) << "the shape's status was applied";
    EXPECT_LT(player->currentPosition(), 3.5) << "the shape's status was applied";
    EXPECT_EQ(player->playState(), qev::mediaplayer::kPlayStatePaused);
    // The local player starts: the report goes through the external controller to the shape.
    player->play();
  });
  work.barrier();
  IQzShapeObjPtr shape;
  ASSERT_TRUE(waitOnOverlay(*o, [&] {
    work.barrier();
    bool playing = false, repeat = false;
    float t = 0;
    shape = o->mediaView("9+4")->object();
    shape->getMediaState(playing, t, repeat);
    return playing;
  }));

  // The media shape leaves the page: paused, hidden and dropped; it comes back with a new view.
  show({9, 4}, false);
  o->redraw();
  sync(*o);
  o->overlayThread()->invoke([&] {
    EXPECT_EQ(o->mediaView("9+4"), nullptr);
    EXPECT_EQ(o->mediaViewCount(), 1u);
  });
  auto calls = player->calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
            (std::vector<std::string>{"pause", "stop", "close"}));
  show({9, 4}, true);
  o->redraw();
  sync(*o);
  ASSERT_TRUE(waitOnOverlay(*o, [&] {
    auto* v = o->mediaView("9+4");
    return v != nullptr && v->player() != player && v->player()->playState() == qev::mediaplayer::kPlayStatePlaying;
  })) << "the shape's playing status applied to the new view";

  // Laser views follow the controller's laser shapes.
  ASSERT_NE(a.ctl->getLaserShapeObj(0), nullptr);
  o->redraw();
  sync(*o);
  HWND dot = nullptr;
  o->overlayThread()->invoke([&] {
    ASSERT_NE(o->laserView("11+0"), nullptr);
    dot = o->laserView("11+0")->window();
  });
  EXPECT_TRUE(IsWindow(dot));
  EXPECT_EQ(GetWindow(dot, GW_OWNER), o->renderWindow());
  a.ctl->removeLaserPointer(0);
  o->redraw();
  sync(*o);
  o->overlayThread()->invoke([&] { EXPECT_EQ(o->laserViewCount(), 0u); });
  EXPECT_FALSE(IsWindow(dot));

  // The overlay's end closes the players. Activation leaving the overlay's windows reaches this
  // thread's windows synchronously: the overlay goes on another thread while this one serves them.
  std::shared_ptr<qev::mediaplayer::Player> last;
  o->overlayThread()->invoke([&] { last = o->mediaView("9+4")->player(); });
  std::atomic<bool> gone{false};
  std::thread closer([&] {
    overlays.clear();
    gone = true;
  });
  MSG m;
  while (!gone) {
    if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&m);
    } else {
      std::this_thread::yield();
    }
  }
  closer.join();
  const auto closing = last->calls();
  EXPECT_NE(std::find(closing.end() - 2, closing.end(), "close"), closing.end()) << "closed by the clean-up";
  DestroyWindow(target);
}

// Each media view is a window with a player of its own: a page that a member fills with media
// shapes gets players for the first ones in draw order only, and a shape that comes before them or
// the leaving of one of them moves the players along.
TEST_F(OverlayTest, MediaViewsStopAtTheirBoundInDrawOrder) {
  HWND target = makeTarget(100, 120, 640, 360);
  CQuiraTransGLRenderWin* o = make(target);
  const float none[4] = {0.f, 0.f, 0.f, 0.f};
  const std::size_t bound = CQuiraTransGLRenderWin::kMaxMediaViews;
  const std::string clip = (tmp.path() / "none.wav").string();
  // Shape i is drawn at second i + 10 of the minute, so the list order is the key order.
  auto media = [&](std::uint32_t i, bool visible) {
    char time[32];
    std::snprintf(time, sizeof time, "2026-01-01T00:%02u:%02u.000Z", (i + 10) / 60, (i + 10) % 60);
    QzShapeInfo v = rectRecord(16, 20, 10, 120, 70, none, 2, time);
    v.pageId = a.ctl->getCurPageId();
    v.media = {"http://m/" + std::to_string(i), clip};
    v.visible = visible;
    v.mask |= kMaskMedia;
    ASSERT_EQ(a.ctl->drawShapeObj({9, i + 10}, v), 0);
  };
  auto keysWithViews = [&] {
    std::vector<std::uint32_t> keys;
    o->overlayThread()->invoke([&] {
      for (std::uint32_t i = 0; i < bound + 20; ++i)
        if (o->mediaView("9+" + std::to_string(i)) != nullptr) keys.push_back(i);
      EXPECT_EQ(o->mediaViewCount(), keys.size());
    });
    return keys;
  };
  auto range = [](std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint32_t> keys;
    for (std::uint32_t k = from; k < to; ++k) keys.push_back(k);
    return keys;
  };
  for (std::uint32_t i = 1; i <= bound + 4; ++i) media(i, true);
  o->redraw();
  sync(*o);
  EXPECT_EQ(keysWithViews(), range(11, 11 + bound)) << "the first shapes of the page";

  // The first one leaves: the next in order gets a player.
  media(1, false);
  o->redraw();
  sync(*o);
  EXPECT_EQ(keysWithViews(), range(12, 12 + bound));

  // One drawn before all of them: it gets a player, and the last one loses its own.
  media(0, true);
  o->redraw();
  sync(*o);
  std::vector<std::uint32_t> expected = range(12, 11 + bound);
  expected.insert(expected.begin(), 10);
  EXPECT_EQ(keysWithViews(), expected);
  DestroyWindow(target);
}

TEST_F(OverlayTest, PdfViewsAreMadeFittedShownSnapshottedAndClosedOnRequest) {
  pdftest::writePdf((tmp.path() / "two.pdf").string(), {{612, 792, 100, 592, 100, 100}, {612, 792}});
  struct Notified : QuiraPdfFile::Callback {
    void onPdfSnapshot(const std::string& path) override {
      std::lock_guard<std::mutex> lock(m);
      paths.push_back(path);
    }
    std::mutex m;
    std::vector<std::string> paths;
  } notified;
  std::shared_ptr<QuiraPdfFile> doc(
      QuiraCreatePdfFile("doc1", (tmp.path() / "two.pdf").string(), 1280, 720, &notified));
  HWND target = makeTarget(0, 0, 1000, 1000);
  auto o = std::make_unique<CQuiraTransGLRenderWin>();
  o->setController(a.shared);
  o->setInitVision(1280, 720);
  ASSERT_EQ(o->initialize(target, &events), 0);
  sync(*o);

  o->openPdfView("doc1", doc);
  o->openPdfView("doc1", doc);  // made once, re-fitted the second time
  o->openPdfView("", nullptr);  // no document: nothing
  HWND page = nullptr;
  onOverlayServing(*o, [&] {
    EXPECT_EQ(o->pdfViewCount(), 1u);
    ASSERT_NE(o->pdfView("doc1"), nullptr);
    page = o->pdfView("doc1")->window();
  });
  ASSERT_TRUE(IsWindow(page));
  EXPECT_EQ(GetParent(page), target);
  EXPECT_TRUE(same(rectOf(page), RECT{0, 219, 1000, 781}));
  EXPECT_TRUE(doc->isOpen());

  // A wheel over the shown PDF scrolls the view instead of zooming it.
  QzPoint offset0, offset1;
  QzSize size;
  float scale0 = 0, scale1 = 0;
  a.ctl->getWhiteboardViewInfo(offset0, size, scale0);
  SendMessageW(o->renderWindow(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(10, 10));
  a.ctl->getWhiteboardViewInfo(offset1, size, scale1);
  EXPECT_EQ(scale1, scale0);

  o->hidePdfView("doc1");
  onOverlayServing(*o, [] {});
  EXPECT_FALSE(IsWindowVisible(page));
  SendMessageW(o->renderWindow(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(10, 10));
  a.ctl->getWhiteboardViewInfo(offset1, size, scale1);
  EXPECT_NE(scale1, scale0) << "no PDF shown: the wheel zooms";
  o->showPdfView("doc1");
  onOverlayServing(*o, [] {});
  EXPECT_TRUE(IsWindowVisible(page));

  const std::string folder = (tmp.path() / "snaps").string();
  std::filesystem::create_directories(folder);
  o->snapshotPdfView("../x", 1, folder);  // no view for that id: nothing
  o->snapshotPdfView("doc1", 1, folder);
  o->savePdfBackground("doc1", 2, folder);
  o->snapshotPdfView("doc1", 0, (tmp.path() / "missing").string());  // unwritable: not reported
  onOverlayServing(*o, [] {});
  {
    std::lock_guard<std::mutex> lock(notified.m);
    EXPECT_EQ(notified.paths, (std::vector<std::string>{folder + "/whiteboard_snapshot_doc1.bmp",
                                                        folder + "/whiteboard_bg_doc1_2.bmp"}));
  }
  EXPECT_TRUE(std::filesystem::exists(folder + "/whiteboard_snapshot_doc1.bmp"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/whiteboard_bg_doc1_2.bmp"));

  o->closePdfView("doc1");
  onOverlayServing(*o, [&] { EXPECT_EQ(o->pdfViewCount(), 0u); });
  EXPECT_FALSE(IsWindow(page));
  EXPECT_FALSE(doc->isOpen());

  o.reset();
  DestroyWindow(target);
}

}  // namespace
}  // namespace quira::test
