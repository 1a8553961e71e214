// The share road end to end, as a host drives libQevSdk.so on a private X display: fixture windows
// of known colours in programs of their own, the meeting joined, the chooser opened from the main
// toolbar's share button, a tile picked and start pressed with injected clicks; the simulated
// signalling grants the request, the simulated engine captures a window alone in this process and
// the screen through the real capture host, and another member of the room receives the pictures;
// the screen's host dies and the share ends; a presentation program's slide show switches the
// share to its process; the
// sharer's toolbar's stop button ends a share; leaving stops the share. Skipped where no Xvfb can
// start.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "orvortc/rtc_sim.h"
#include "qev/testsupport/display.h"
#include "qev/testsupport/temp_folder.h"
#include "qev/testsupport/xfixture.h"
#include "qevsdk/qev_sdk.h"
#include "sessionkit/sk_sim.h"
#include "share_road.h"

namespace {

namespace fs = std::filesystem;
namespace sim = orvortc::sim;
using namespace shareroad;

constexpr const char* kMeeting = "share-road-7101";
constexpr uint64_t kSharer = 1001;
constexpr int kScreenW = 1600, kScreenH = 900;

struct Fixture {
  const char* id;
  const wchar_t* title;
  RECT rect;  // left, top, right, bottom
  uint32_t rgb;
  std::string Spec() const {
    char spec[200];
    std::snprintf(spec, sizeof spec, "name=%s,title=%s,rect=%ld,%ld,%ld,%ld,color=%06X", id,
                  qev::text::toUtf8(title).c_str(), long{rect.left}, long{rect.top},
                  long{rect.right - rect.left}, long{rect.bottom - rect.top}, rgb);
    return spec;
  }
};
const Fixture kRed{"red", L"Red fixture", {100, 120, 500, 420}, 0xE02020};
const Fixture kGreen{"green", L"Green fixture", {700, 200, 1060, 480}, 0x20C040};

class SinkOfHost : public qevSdkEventCallBack {
 public:
  void OnJoinedMeeting() override { joined = true; }
  void OnMeetingEvent(int, void*) override {}
  void OnLeaveMeeting() override { left = true; }
  void OnError(int code, const char* text) override { errors.push_back(std::to_string(code) + " " + (text ? text : "")); }
  void OnVideoStart(int, int, int, void*) override {}
  void OnToolbarRequest() override {}
  void OnMeetingControlRequest() override {}
  bool joined = false, left = false;
  std::vector<std::string> errors;
};

std::string JoinDescription() {
  return std::string(R"({"userInfo":{"nid":"1001","nickname":"Ada","ctoken":"road-media","token":"road-signal"},)") +
         R"("meetingServerOptions":{"appid":"qev-road","domain":"127.0.0.1","meetingSDKWSUrl":"wss://signal.localhost/ws"},)" +
         R"("joinMeetingOptions":{"openCamera":false,"muteMic":true,"splitScreenNum":9},)" +
         R"("meetingOptions":{"id":7101,"cid":")" + kMeeting + R"(","meetingName":"Share road","host":"1001"}})";
}

// The engine (of the SDK's, in this process) whose share is captured; 0 when none.
int CapturingEngine() {
  for (int id = 1; id <= sim::lastEngineId(); ++id)
    if (sim::shareCapturer(id).kind >= 0) return id;
  return 0;
}

int ShareStateOf(uint64_t user) {
  for (const auto& m : sim::members(kMeeting))
    if (m.userId == user) return m.shareState;
  return -2;
}

bool EngineCalled(const std::string& op, const std::string& args) {
  for (const auto& c : sim::calls())
    if (c.op == op && c.args == args) return true;
  return false;
}

std::string Hex(const std::vector<uint32_t>& v) {
  std::string out;
  char b[16];
  for (uint32_t x : v) {
    std::snprintf(b, sizeof b, "%06X ", x);
    out += b;
  }
  return out.empty() ? "none" : out;
}

std::wstring Hwnd(HWND w) { return std::to_wstring(reinterpret_cast<intptr_t>(w)); }

class ShareRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QEV_START_XVFB(xvfb_, kScreenW, kScreenH);
    const std::string fixture = std::string(QEV_BIN_DIR) + "/qev_xfixture";
    ASSERT_TRUE(red_.start(fixture, xvfb_.display(), {kRed.Spec()})) << red_.why();
    ASSERT_TRUE(green_.start(fixture, xvfb_.display(), {kGreen.Spec()})) << green_.why();
    // The capture hosts open the display DISPLAY names.
    setenv("DISPLAY", xvfb_.display().c_str(), 1);
    ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb_.display()));
    auto s = sim::settings();
    s.shareCapture = sim::ShareCapture::Hosts;
    sim::configure(s);
    sessionkit::sim::setHost(kMeeting, kSharer);

    lib_ = dlopen(QEV_SDK_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
    init_ = reinterpret_cast<QevInitSDKFn>(dlsym(lib_, "InitSDK"));
    release_ = reinterpret_cast<QevReleaseSDKFn>(dlsym(lib_, "ReleaseSDK"));
    join_ = reinterpret_cast<QevJoinMeetingFn>(dlsym(lib_, "JoinMeeting"));
    invoke_ = reinterpret_cast<QevInvokeNativeCmdFn>(dlsym(lib_, "InvokeNativeCmd"));
    auto language = reinterpret_cast<QevSetLanguageFn>(dlsym(lib_, "SetLanguage"));
    ASSERT_TRUE(init_ && release_ && join_ && invoke_ && language);
    language_ = language;
    ASSERT_NO_FATAL_FAILURE(InitAndJoin());
    viewer_ = std::make_unique<Viewer>(kMeeting, 2002, kSharer);
    ASSERT_TRUE(Pump([&] { return sim::members(kMeeting).size() == 2; })) << "the viewer's media join";
    ASSERT_TRUE(viewer_->Subscribe());
  }
  void TearDown() override {
    if (host_.joined && !host_.left) Leave();
    viewer_.reset();
    if (inited_ && release_() == 0) inited_ = false;
    green_.stop();
    red_.stop();
    wps_.stop();
    wpp_.stop();
    qev::win32::x11::closeDisplay();
    sim::configure(sim::Settings{});
    xvfb_.stop();
  }

  void InitAndJoin() {
    host_ = SinkOfHost{};
    ASSERT_EQ(init_(&host_, "qev-road", "127.0.0.1"), 0);
    inited_ = true;
    language_("en-US");
    ASSERT_EQ(join_(JoinDescription().c_str()), 0);
    ASSERT_TRUE(Pump([&] { return host_.joined; }));
  }

  // The page asks to leave ("notify_leave_meeting" opens the leave dialog) and the user confirms.
  bool Leave() {
    if (invoke_("notify_leave_meeting", nullptr, false) != 0) return false;
    HWND dialog = nullptr;
    if (!Pump([&] { return (dialog = ::FindWindowW(nullptr, L"end_meeting")) && ::IsWindowVisible(dialog); }))
      return false;
    ::RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    RECT client{};
    ::GetClientRect(dialog, &client);
    // The confirm button sits right-aligned in the bottom row, whose height depends on what the
    // dialog shows: walk up the right column until the dialog goes.
    for (int y = client.bottom - 28; y > 100 && ::IsWindowVisible(dialog); y -= 8) {
      const LPARAM at = MAKELPARAM(client.right - 56, y);
      ::SendMessageW(dialog, WM_MOUSEMOVE, 0, at);
      ::SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, at);
      ::SendMessageW(dialog, WM_LBUTTONUP, 0, at);
      Pump([] { return true; });
    }
    return Pump([&] { return host_.left; });
  }

  // Picks the tile and presses start; true once the chooser closed and the share is captured.
  bool Start(HWND chooser, const Tile& tile) {
    EXPECT_TRUE(Click(chooser, tile.element)) << "the tile takes the click\n" << DescribeWindows();
    EXPECT_EQ(tile.element->GetBkColor(), 0xFF0784FFu) << "the clicked tile is the selection";
    EXPECT_TRUE(Click(chooser, Control(chooser, L"btn_start_share"))) << "the start button takes the click";
    const bool started = Pump([&] { return !KitWindowWith(L"share_applist") && CapturingEngine() != 0; });
    EXPECT_TRUE(started) << "requests " << sessionkit::sim::countCalls("mc_startShareContent") << "\n"
                         << DescribeWindows();
    return started;
  }

  // Waits until the viewer's last frame shows the rectangle of the shared picture (width x height)
  // in that colour at all nine samples.
  bool ViewerSees(const RECT& r, int width, int height, uint32_t rgb, int minFrames) {
    return Pump([&] {
      return viewer_->sink.Count() >= minFrames && CountNear(viewer_->sink.Samples(r, width, height), rgb) == 9;
    });
  }

  qev::testsupport::Xvfb xvfb_;
  qev::testsupport::XFixture red_, green_, wps_, wpp_;
  void* lib_ = nullptr;
  QevInitSDKFn init_ = nullptr;
  QevReleaseSDKFn release_ = nullptr;
  QevJoinMeetingFn join_ = nullptr;
  QevInvokeNativeCmdFn invoke_ = nullptr;
  QevSetLanguageFn language_ = nullptr;
  bool inited_ = false;
  SinkOfHost host_;
  std::unique_ptr<Viewer> viewer_;
};

TEST_F(ShareRoadTest, WindowThenScreenThroughTheChooserAndTheScreensHostKilled) {
  HWND red = nullptr, green = nullptr;
  ASSERT_TRUE(Pump([&] { return (red = WindowTitled(kRed.title)) && (green = WindowTitled(kGreen.title)); }));

  // The chooser lists both windows by title, and after a refresh their thumbnails show them.
  std::string how;
  HWND chooser = OpenChooser(&how);
  ASSERT_NE(chooser, nullptr) << "no chooser after " << how << "\n" << DescribeWindows();
  auto apps = Tiles(chooser, L"share_applist");
  const Tile* redTile = TileLabelled(apps, kRed.title);
  const Tile* greenTile = TileLabelled(apps, kGreen.title);
  ASSERT_NE(redTile, nullptr);
  ASSERT_NE(greenTile, nullptr);
  EXPECT_EQ(redTile->userData, Hwnd(red));
  EXPECT_EQ(greenTile->userData, Hwnd(green));
  EXPECT_TRUE(Pump([&] {
    return CountNear(TilePictureSamples(chooser, *redTile), kRed.rgb) == 9 &&
           CountNear(TilePictureSamples(chooser, *greenTile), kGreen.rgb) == 9;
  })) << "thumbnails: red " << Hex(TilePictureSamples(chooser, *redTile)) << ", green "
         << Hex(TilePictureSamples(chooser, *greenTile)) << ", images " << qev::text::toUtf8(redTile->element->GetBkImage())
         << " / " << qev::text::toUtf8(greenTile->element->GetBkImage());

  // The green window: requested, granted, started on the engine as that window alone.
  sessionkit::sim::clearCalls();
  sim::clearCalls();
  ASSERT_TRUE(Start(chooser, *greenTile));
  EXPECT_EQ(sessionkit::sim::countCalls("mc_startShareContent"), 1);
  const int engine = CapturingEngine();
  EXPECT_TRUE(EngineCalled("screen.setSource", "id=" + qev::text::toUtf8(Hwnd(green)) + ", type=2"));
  EXPECT_TRUE(EngineCalled("screen.setControllerFlag", "1"));
  // A window alone is the window capturer's, in this process.
  const int w = kGreen.rect.right - kGreen.rect.left, h = kGreen.rect.bottom - kGreen.rect.top;
  EXPECT_TRUE(ViewerSees({0, 0, w, h}, w, h, kGreen.rgb, 1)) << "the window's pixels at the other member";
  EXPECT_EQ(ShareStateOf(kSharer), 0);
  const sim::ShareCapturer byWindow = sim::shareCapturer(engine);
  EXPECT_EQ(byWindow.capturer, "WindowCapturerGdi");
  EXPECT_FALSE(byWindow.throughHosts);
  EXPECT_TRUE(CaptureHosts().empty()) << "no capture host for a window alone";

  // A second life of the SDK: leave, release and join again before the next start.
  ASSERT_TRUE(Leave());
  ASSERT_EQ(release_(), 0);
  inited_ = false;
  ASSERT_NO_FATAL_FAILURE(InitAndJoin());

  // A new start: the screen, captured by a capture host; both windows in the picture at their places.
  chooser = OpenChooser(&how);
  ASSERT_NE(chooser, nullptr) << "no chooser after " << how << "\n" << DescribeWindows();
  auto desks = Tiles(chooser, L"share_desklist");
  ASSERT_FALSE(desks.empty());
  ASSERT_EQ(desks[0].label, L"桌面1");
  const int framesBefore = viewer_->sink.Count();
  ASSERT_TRUE(Start(chooser, desks[0]));
  const int screenEngine = CapturingEngine();
  const int host = sim::shareHostProcess(screenEngine);
  ASSERT_TRUE(HasHost(host)) << "the capturing host is a child of this process running jixhost";
  for (const auto& hp : CaptureHosts())
    if (hp.pid == host) {
      EXPECT_NE(hp.cmdline.find("jixhost"), std::string::npos) << hp.cmdline;
      RecordProperty("screen_share_host", hp.cmdline);
    }
  EXPECT_TRUE(EngineCalled("screen.setSource", "id=" + qev::text::toUtf8(desks[0].userData) + ", type=0"));
  EXPECT_TRUE(ViewerSees(kRed.rect, kScreenW, kScreenH, kRed.rgb, framesBefore + 1)) << "red in the screen share";
  EXPECT_TRUE(ViewerSees(kGreen.rect, kScreenW, kScreenH, kGreen.rgb, framesBefore + 1)) << "green in the screen share";
  // The magnifier kind: the frames came from the host through the delegating capturer.
  const sim::ShareCapturer byScreen = sim::shareCapturer(screenEngine);
  EXPECT_EQ(byScreen.capturer, "ScreenCapturerIpc");
  EXPECT_TRUE(byScreen.throughHosts);

  // The host dies: the share ends for the room.
  ASSERT_EQ(::kill(host, SIGKILL), 0);
  EXPECT_TRUE(Pump([&] { return ShareStateOf(kSharer) == -1 && !HasHost(host); })) << "the share ended";
  EXPECT_EQ(CapturingEngine(), 0);

  // Leaving stops the share and its hosts.
  ASSERT_TRUE(Leave());
  EXPECT_TRUE(Pump([&] { return CaptureHosts().empty(); })) << "the capture hosts end with the meeting";
  EXPECT_NE(ShareStateOf(kSharer), 0);
  EXPECT_TRUE(host_.errors.empty()) << host_.errors.front();
}

// A presentation's editor shared from the chooser becomes an application share of its process;
// the slide show, started later by another process, is followed: the main window switches the
// engine's source to that process (the engine's call log) and the other member sees the show.
TEST_F(ShareRoadTest, ASlideShowStartedDuringTheShareBecomesTheSharedProcess) {
  qev::testsupport::TempFolder dir;
  for (const char* name : {"WPS.EXE", "WPP.EXE"}) {
    fs::copy_file(fs::path(QEV_BIN_DIR) / "qev_xfixture", dir.path() / name);
    fs::permissions(dir.path() / name, fs::perms::owner_all);
  }
  ASSERT_TRUE(wps_.start((dir.path() / "WPS.EXE").string(), xvfb_.display(),
                         {"name=deck,rect=200,150,600,400,title=Deck - WPS,color=C08020"}))
      << wps_.why();
  ASSERT_TRUE(Pump([&] { return WindowTitled(L"Deck - WPS") != nullptr; }));
  HWND chooser = OpenChooser();
  ASSERT_NE(chooser, nullptr);
  const auto apps = Tiles(chooser, L"share_applist");
  const Tile* deck = TileLabelled(apps, L"Deck - WPS");
  ASSERT_NE(deck, nullptr);
  sim::clearCalls();
  ASSERT_TRUE(Start(chooser, *deck));
  EXPECT_TRUE(EngineCalled("screen.setSource", "id=" + std::to_string(wps_.pid()) + ", type=1"))
      << "the editor's window is shared as its process";

  ASSERT_TRUE(wpp_.start((dir.path() / "WPP.EXE").string(), xvfb_.display(),
                         {"name=show,rect=0,0,1600,900,title=Slide Show,color=6030A0"}))
      << wpp_.why();
  EXPECT_TRUE(Pump([&] { return EngineCalled("screen.setSource", "id=" + std::to_string(wpp_.pid()) + ", type=1"); }))
      << "the follow-up's switch reached the engine";
  EXPECT_TRUE(ViewerSees({kScreenW / 4, kScreenH / 4, kScreenW * 3 / 4, kScreenH * 3 / 4}, kScreenW, kScreenH, 0x6030A0,
                         1))
      << "the slide show at the other member";
}

// The sharer's toolbar, found among the SDK's windows at the top of the screen, collapses when
// left alone, expands under the cursor and ends the share with its stop button: the toolbar goes,
// the capture ends, the room no longer sees the share and the other member's frames end; the
// meeting goes on.
TEST_F(ShareRoadTest, TheSharersToolbarStopButtonEndsTheShare) {
  ASSERT_TRUE(Pump([&] { return WindowTitled(kRed.title) != nullptr; }));
  HWND chooser = OpenChooser();
  ASSERT_NE(chooser, nullptr) << DescribeWindows();
  const auto apps = Tiles(chooser, L"share_applist");
  const Tile* red = TileLabelled(apps, kRed.title);
  ASSERT_NE(red, nullptr);
  ASSERT_TRUE(Start(chooser, *red));
  const int w = kRed.rect.right - kRed.rect.left, h = kRed.rect.bottom - kRed.rect.top;
  ASSERT_TRUE(ViewerSees({0, 0, w, h}, w, h, kRed.rgb, 1));

  HWND toolbar = nullptr;
  ASSERT_TRUE(Pump([&] { return (toolbar = SharerToolbar()) != nullptr; })) << DescribeWindows();
  // At the top of its monitor, centred.
  RECT r{};
  ::GetWindowRect(toolbar, &r);
  EXPECT_EQ(r.top, 0);
  EXPECT_NEAR((r.left + r.right) / 2, kScreenW / 2, 1);
  // Left alone it collapses to its state row after a few seconds; the cursor resting on it brings
  // its buttons back.
  auto* stop = Control(toolbar, L"btn_stop");
  ASSERT_NE(stop, nullptr);
  EXPECT_TRUE(Pump([&] { return !stop->IsVisible(); })) << "the toolbar never collapsed";
  std::string how;
  ASSERT_TRUE(PressStopOnTheToolbar(toolbar, &how)) << how << "\n" << DescribeWindows();
  EXPECT_NE(how.find("came back"), std::string::npos) << how;
  EXPECT_TRUE(Pump([&] { return !::IsWindow(toolbar); })) << "the toolbar is deleted";
  EXPECT_TRUE(Pump([&] { return CaptureHosts().empty() && CapturingEngine() == 0; })) << "the capture ended";
  EXPECT_TRUE(Pump([] { return ShareStateOf(kSharer) == -1; })) << "the room no longer sees the share";
  PumpFor(std::chrono::milliseconds(300));  // frames already on their way
  const int frames = viewer_->sink.Count();
  PumpFor(std::chrono::milliseconds(600));
  EXPECT_EQ(viewer_->sink.Count(), frames) << "frames after the stop";
  EXPECT_FALSE(host_.left) << "the meeting goes on";
  EXPECT_TRUE(host_.errors.empty()) << host_.errors.front();
}

}  // namespace
