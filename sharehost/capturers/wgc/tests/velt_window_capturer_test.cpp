// WindowCapturer over real windows: the library's capture object, PrintWindow and the choice of
// what receives each setting.
#include "jix/velt_window_capturer.h"

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "d3d/d3d_test.h"
#include "pattern.h"
#include "qev/testsupport/spawn.h"
#include "wgc_fixture.h"
#include "xloss/server_loss.h"

namespace jix::testing {
namespace {

uint32_t target(HWND w) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w)); }

// How the library's connection meets the loss of its server: at the next capture, on the thread
// that captured before, once the program has left the display; or under a capture on another
// thread, killed while that capture waits for the server's answer, with the program's next call on
// this thread.
enum class Loss { AtTheNextCapture, UnderACaptureElsewhere };

class WindowCapturerTest : public WgcDisplayTest {
 protected:
  // The library keeps one connection of its own to the display. When that server goes away, the
  // program carries on, and the library's next calls reach the server that took its place.
  void outliveTheServer(Loss loss) {
    ::WindowCapturer before;
    ASSERT_TRUE(before.init(target(b_), 2));
    ASSERT_EQ(before.capture(frame_), 0);
    int onTheDeadServer = 0;
    fixture_.stop();
    if (loss == Loss::AtTheNextCapture) {
      qev::win32::x11::closeDisplay();
      xvfb_.stop();
      onTheDeadServer = before.capture(frame_);
    } else {
      ASSERT_TRUE(qev::xloss::testing::killUnderACall(xvfb_, [&] { onTheDeadServer = before.capture(frame_); }))
          << "the capture never waited for the server";
    }
    before.stop();
    EXPECT_NE(onTheDeadServer, 0);

    JIX_SUITE_XVFB(1920, 1080);  // a new server
    ASSERT_TRUE(fixture_.start(std::string(QEV_BIN_DIR) + "/qev_xfixture", xvfb_.display(),
                               {"name=b,class=QevB,rect=300,0,400,300,color=00ff00"}))
        << fixture_.why();
    ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb_.display()));
    b_ = foreignWindow(L"QevB");
    ASSERT_NE(b_, nullptr);
    ::WindowCapturer after;
    ASSERT_TRUE(after.init(target(b_), 2));
    ASSERT_EQ(after.capture(frame_), 0);
    EXPECT_EQ(frame_.width(), 400);
    EXPECT_EQ(bgraAt(frame_, 10, 10), kGreen);
  }
};

TEST_F(WindowCapturerTest, RefusesUnknownTypesAndANullTarget) {
  struct Case {
    const char* name;
    bool nullTarget;
    int32_t type;
  };
  for (const Case& k : std::vector<Case>{{"type 0", false, 0}, {"type 4", false, 4}, {"null target, type 2", true, 2}}) {
    SCOPED_TRACE(k.name);
    ::WindowCapturer w;
    EXPECT_FALSE(w.init(k.nullTarget ? 0 : target(b_), k.type));
    EXPECT_EQ(w.capture(frame_), -2);
  }
  EXPECT_EQ(takeVeltCalls(), "");  // no capture object was made
}

TEST_F(WindowCapturerTest, LibraryCaptureGivesTheWholeWindowAndMinusOneOnceItCloses) {
  ::WindowCapturer w;
  ASSERT_TRUE(w.init(target(b_), 2));
  EXPECT_EQ(takeVeltCalls(),
            "create\ninit 1\nsetMaxSize 0 0\nstartWindow " + handleText(b_) + "\nsetCursorEnabled 0\n");
  ASSERT_EQ(w.capture(frame_), 0);
  ASSERT_EQ(frame_.width(), 400);
  ASSERT_EQ(frame_.height(), 300);
  // A block of the library's own, on a cache line (its row copies stream only on 16-byte boundaries).
  EXPECT_EQ(reinterpret_cast<uintptr_t>(frame_.pixels()) % 64, 0u);
  EXPECT_EQ(frame_.rect, (Rect{300, 0, 700, 300}));
  EXPECT_EQ(bgraAt(frame_, 10, 10), kGreen);
  EXPECT_EQ(bgraAt(frame_, 390, 290), kGreen);  // under the cover: the window's own picture
  EXPECT_EQ(w.statistics.callCount, 1u);

  // A cursor that the library cannot turn off is logged, the capture still runs.
  ASSERT_TRUE(setVeltSwitch("fail_setCursorEnabled", 1));
  ASSERT_TRUE(w.init(target(b_), 2));
  EXPECT_EQ(log_.count("WindowCapturer::init, could not disable wgc cursor"), 1);

  ASSERT_TRUE(fixture_.command("close b"));
  EXPECT_EQ(w.capture(frame_), -1);
  EXPECT_FALSE(w.wgc()->isCapturing());
  // Starting on a window that is gone fails with its line.
  EXPECT_FALSE(w.init(target(b_), 2));
  EXPECT_EQ(log_.count("WindowCapturer::init, wgc failed"), 1);
}

TEST_F(WindowCapturerTest, PrintWindowCaptureOfTheSameWindow) {
  ::WindowCapturer w;
  w.setMaxSize(1920, 1080);
  ASSERT_TRUE(w.init(target(b_), 1));
  ASSERT_NE(w.pwnd, nullptr);
  EXPECT_EQ(w.pwnd->maxSize, (Size{1920, 1080}));
  EXPECT_EQ(w.wgc(), nullptr);
  ASSERT_EQ(w.capture(frame_), 0);
  ASSERT_EQ(frame_.width(), 400);
  ASSERT_EQ(frame_.height(), 300);
  EXPECT_EQ(frame_.rect, (Rect{300, 0, 700, 300}));
  ASSERT_EQ(frame_.format().type, kFrameI420);
  EXPECT_EQ(frame_.pixels()[150 * frame_.format().stride[0] + 390], lumaOf(kGreen));
}

TEST_F(WindowCapturerTest, SettingsReachTheCaptureObjectThatExists) {
  // The library's object takes the size and the inversion.
  ::WindowCapturer w;
  ASSERT_TRUE(w.init(target(a_), 2));
  takeVeltCalls();
  w.setMaxSize(100, 100);
  w.setMaxSize(100, 100);  // unchanged: not passed again
  w.setInvertColors(true);
  EXPECT_EQ(takeVeltCalls(), "setMaxSize 100 100\nsetInvertColors 1\n");
  // Settings passed on every frame for a long share, with nobody taking the record: it keeps its
  // last lines only, a megabyte at most.
  for (int i = 0; i < 100000; ++i) w.wgc()->setMaxSize(i, 1);
  const std::string kept = takeVeltCalls();
  EXPECT_LE(kept.size(), std::size_t{1} << 20);
  EXPECT_EQ(kept.rfind("setMaxSize 99999 1\n"), kept.size() - 19);
  EXPECT_EQ(kept.find("setMaxSize "), 0u);  // whole lines
  w.wgc()->setMaxSize(100, 100);  // the setting back
  takeVeltCalls();
  ASSERT_EQ(w.capture(frame_), 0);
  EXPECT_EQ(frame_.width(), 100);
  EXPECT_EQ(frame_.height(), 75);
  EXPECT_EQ(bgraAt(frame_, 50, 30), 0x00FFFFu);  // red inverted

  // With a print-window capturer as well, the library's object still takes the inversion.
  ASSERT_TRUE(w.init(target(a_), 1));
  w.setInvertColors(false);
  EXPECT_EQ(takeVeltCalls(), "setInvertColors 0\n");
  ::WindowCapturer p;
  ASSERT_TRUE(p.init(target(a_), 1));
  p.setInvertColors(true);
  EXPECT_TRUE(p.pwnd->invertColors);
  p.setMaxSize(64, 48);
  EXPECT_EQ(p.pwnd->maxSize, (Size{64, 48}));
  EXPECT_TRUE(p.pwnd->dirty);

  // stop frees every capture object: the library's is stopped and released.
  w.stop();
  EXPECT_EQ(takeVeltCalls(), "stop\nrelease\n");
  EXPECT_EQ(w.pwnd, nullptr);
  EXPECT_EQ(w.wgc(), nullptr);
  EXPECT_EQ(w.capture(frame_), -2);
}

// In a child process of its own: Xlib's own way with a lost server is to end the process, and a
// connection left locked by the thread that met the loss would block the next call for ever. The
// child reaches its end only if the process went on.
TEST_F(WindowCapturerTest, TheProgramOutlivesTheServerOfTheLibrarysConnection) {
  for (const Loss loss : {Loss::AtTheNextCapture, Loss::UnderACaptureElsewhere}) {
    SCOPED_TRACE(loss == Loss::AtTheNextCapture ? "at the next capture" : "under a capture on another thread");
    qev::xloss::testing::expectTheProcessGoesOn([this, loss] { outliveTheServer(loss); });
  }
}

TEST_F(WindowCapturerTest, DestructionReleasesTheLibrarysObject) {
  { ::WindowCapturer w; ASSERT_TRUE(w.init(target(c_), 2)); }
  const std::string calls = takeVeltCalls();
  EXPECT_EQ(calls.substr(calls.size() - 8), "release\n");
}

}  // namespace
}  // namespace jix::testing

// Type 3: a shared texture that a second process makes (the graphics stand-in's helper program).
namespace jix::testing {
namespace {

class TextureSender {
 public:
  TextureSender(int w, int h, int seed) {
    qev::testsupport::PipedChild child;
    if (!qev::testsupport::spawnPiped({std::string(QEV_BIN_DIR) + "/jix_shtex_helper", std::to_string(w),
                                       std::to_string(h), std::to_string(seed)},
                                      child))
      return;
    pid_ = child.pid;
    toHelper_ = child.toChild;
    from_ = fdopen(child.fromChild, "r");
    char buf[64] = {};
    if (from_ != nullptr && std::fgets(buf, sizeof buf, from_) != nullptr) handle_ = std::strtoul(buf, nullptr, 10);
  }
  ~TextureSender() {
    if (toHelper_ >= 0) close(toHelper_);  // end of input ends it
    if (from_ != nullptr) std::fclose(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  [[nodiscard]] uint32_t handle() const { return static_cast<uint32_t>(handle_); }

 private:
  pid_t pid_ = -1;
  int toHelper_ = -1;
  FILE* from_ = nullptr;
  unsigned long handle_ = 0;
};

TEST(WindowCapturerSharedTextureTest, CapturesTheTextureOfAnotherProcessAndTakesTheInversion) {
  ASSERT_TRUE(qev::d3d::eglAvailable())
      << "no EGL context can be made (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
  TextureSender sender(64, 48, 7);
  ASSERT_NE(sender.handle(), 0u);
  const auto picture = pattern(64, 48, 7);
  // The sender's window whose picture the texture holds.
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"QevTextureHost";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND host = CreateWindowExW(0, L"QevTextureHost", L"", WS_POPUP | WS_VISIBLE, 200, 100, 64, 48, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  ::WindowCapturer w;
  w.setMaxSize(1920, 1080);
  w.hostWindow = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(host));
  ASSERT_TRUE(w.init(sender.handle(), 3));
  ASSERT_NE(w.sharedTexture(), nullptr);
  EXPECT_EQ(w.sharedTexture()->capturer.hostWindow(), host) << "the window whose DPI the texture is drawn at";
  EXPECT_EQ(w.sharedTexture()->hostWindow(), w.hostWindow);
  ScreenFrame frame;
  ASSERT_EQ(w.capture(frame), 0);
  ASSERT_EQ(frame.width(), 64);
  ASSERT_EQ(frame.height(), 48);
  EXPECT_EQ(frame.rect, (Rect{200, 100, 264, 148})) << "the host window's place";
  // Rows bottom-up: the frame's first row is the picture's last.
  const auto* first = reinterpret_cast<const uint32_t*>(frame.pixels());
  for (int x : {0, 31, 63}) EXPECT_EQ(first[x] & 0xFFFFFFu, picture[47 * 64 + x] & 0xFFFFFFu) << x;

  // The inversion goes to the shared-texture capturer.
  w.setInvertColors(true);
  EXPECT_TRUE(w.sharedTexture()->capturer.invertColors);
  EXPECT_EQ(w.wgc(), nullptr);
  w.stop();
  EXPECT_EQ(w.sharedTexture(), nullptr);
  EXPECT_EQ(w.capture(frame), -2);
  // A handle no process shares is refused.
  EXPECT_FALSE(w.init(12345, 3));
  DestroyWindow(host);
  UnregisterClassW(L"QevTextureHost", nullptr);
}

}  // namespace
}  // namespace jix::testing
