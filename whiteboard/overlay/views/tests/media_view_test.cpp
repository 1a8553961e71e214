// The media view over the media back end in a window of the Win32 stand-in: real WAV files read by
// libavformat, the manual project clock, and a render that records the status reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "mediaplayer/atlhost.h"
#include "quira/CQuiraMediaPlayerViewWin.h"
#include "qev/testsupport/temp_folder.h"
#include "win32/clock.h"

namespace fs = std::filesystem;
namespace mp = qev::mediaplayer;

namespace quira::test {
namespace {

void writeWav(const fs::path& path, int seconds) {
  const int rate = 8000;
  const std::uint32_t data = static_cast<std::uint32_t>(seconds * rate * 2);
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

class MediaShape : public IQzShapeObj {
 public:
  MediaShape(std::string path, QzRect rect) : path_(std::move(path)), rect_(rect) {}
  void status(bool playing, float time, bool repeat) { playing_ = playing, time_ = time, repeat_ = repeat; }
  shapeId getShapeId() const override { return {12, 3}; }
  std::string getPageId() const override { return "p"; }
  std::uint64_t getOwner() const override { return 1; }
  void setVisible(bool) override {}
  bool isVisible() const override { return true; }
  void setResizable(bool) override {}
  bool isResizable() const override { return true; }
  void setShapeInfo(const QzShapeInfo&) override {}
  void getShapeInfo(QzShapeInfo&) override {}
  std::uint32_t getType() const override { return 16; }
  void setStampInfo(const QuiraStampInfo&) override {}
  void setMediaSource(const std::string&, const std::string&) override {}
  void getRegion(QzRect& r) override { r = rect_; }
  void getMediaUrl(std::string& url, std::string& path) override { url = "http://m/v", path = path_; }
  void getMediaState(bool& p, float& t, bool& r) override { p = playing_, t = time_, r = repeat_; }

 private:
  std::string path_;
  QzRect rect_;
  bool playing_ = false, repeat_ = false;
  float time_ = 0.f;
};

// Records the status reports of the views.
class ReportRender : public IQuiraWbRender {
 public:
  struct Report {
    std::string key;
    bool playing;
    float position;
    bool loop;
  };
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
  void onPlayerStatusUpdated(const std::string& key, std::int64_t playing, std::int64_t ms, int loop) override {
    reports.push_back({key, playing != 0, mediaPositionFromReport(ms), loop != 0});
  }
  void updatePlayerStatus(const std::shared_ptr<void>&) override {}
  void openPdfView(const std::string&, const std::shared_ptr<void>&) override {}
  void closePdfView(const std::string&) override {}
  void showPdfView(const std::string&) override {}
  void hidePdfView(const std::string&) override {}
  void snapshotPdfView(const std::string&, int, const std::string&) override {}
  void savePdfBackground(const std::string&, int, const std::string&) override {}
  std::vector<Report> reports;
};

class MediaViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"QevMediaParent";
    RegisterClassExW(&wc);
    parent_ = CreateWindowExW(0, L"QevMediaParent", L"", WS_POPUP | WS_VISIBLE, 100, 120, 640, 360, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
    cache_ = tmp_.path() / "cache";
    fs::create_directories(cache_);
    writeWav(cache_ / "clip.wav", 30);
  }
  void TearDown() override { DestroyWindow(parent_); }

  // Dispatches this thread's messages (the player's events come through its host window) until
  // `done`; the deadline only bounds a hang.
  static bool pumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    MSG m;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&m);
      } else {
        std::this_thread::yield();
      }
    }
    return true;
  }
  static void drain() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  // A view of the 30-second clip, opened (its events handled).
  std::unique_ptr<CQuiraMediaPlayerViewWin> openView(std::shared_ptr<MediaShape> shape) {
    auto v = std::make_unique<CQuiraMediaPlayerViewWin>(&render_, "12+3", shape, parent_, cache_.string());
    EXPECT_TRUE(pumpUntil([&] { return v->duration() > 0; })) << v->player()->lastError();
    drain();
    return v;
  }
  static std::vector<std::string> callsSince(const CQuiraMediaPlayerViewWin& v, std::size_t from) {
    const auto all = v.player()->calls();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }

  qev::testsupport::TempFolder tmp_;
  fs::path cache_;
  HWND parent_ = nullptr;
  ReportRender render_;
};

TEST_F(MediaViewTest, TheShapesStatusDrivesThePlayerByTheWholeSecondRule) {
  qev::win32::clock::ManualScope clock;
  auto shape = std::make_shared<MediaShape>((cache_ / "clip.wav").string(), QzRect{10.7f, 20.f, 330.9f, 200.f});
  shape->status(true, 12.4f, false);
  auto v = openView(shape);
  ASSERT_TRUE(IsWindow(v->window()));
  EXPECT_EQ(GetParent(v->window()), parent_);
  EXPECT_NEAR(v->duration(), 30.0, 0.01);
  // The status that came before the media opened was applied on open.
  EXPECT_NEAR(v->player()->currentPosition(), 12.4, 1e-5);
  EXPECT_EQ(v->player()->playState(), mp::kPlayStatePlaying);

  v->updatePlayerFrame();
  RECT r{};
  GetWindowRect(v->window(), &r);
  EXPECT_EQ(r.left, 100 + 10);  // truncated toward zero
  EXPECT_EQ(r.right - r.left, 320);
  EXPECT_EQ(r.bottom - r.top, 180);
  EXPECT_TRUE(IsWindowVisible(v->window()));

  struct Case {
    const char* what;
    double playerAt;  // where the player stands
    bool playing;
    float time;
    bool repeat;
    std::vector<std::string> calls;
  } cases[] = {
      {"same second: no seek", 12.9, true, 12.4f, false, {"play", "play"}},
      {"other second: seek", 13.0, true, 12.4f, false, {"seek 12.4", "play", "play"}},
      {"paused: play then pause", 5.0, false, 5.5f, true, {"play", "pause"}},
      {"at the end: stopped", 1.0, true, 30.2f, false, {"seek 30.2", "play", "play", "stop"}},
      {"zero is never the end", 0.0, true, 0.3f, false, {"play", "play"}},
  };
  for (const Case& c : cases) {
    v->player()->setCurrentPosition(c.playerAt);
    v->player()->pause();
    drain();
    shape->status(c.playing, c.time, c.repeat);
    const std::size_t from = v->player()->calls().size();
    v->updatePlayerStatus();
    EXPECT_EQ(callsSince(*v, from), c.calls) << c.what;
    EXPECT_EQ(v->player()->mode("loop"), c.repeat) << c.what;
    EXPECT_EQ(v->isPlaying(), c.playing) << c.what;
    drain();
  }
}

TEST_F(MediaViewTest, PlayerEventsAreReportedExceptALoopRestart) {
  qev::win32::clock::ManualScope clock;
  auto shape = std::make_shared<MediaShape>((cache_ / "clip.wav").string(), QzRect{0, 0, 100, 100});
  shape->status(true, 2.f, true);
  auto v = openView(shape);
  // The open state ran the status: the play state's report carries position 2 and loop.
  ASSERT_FALSE(render_.reports.empty());
  EXPECT_EQ(render_.reports.back().key, "12+3");
  EXPECT_TRUE(render_.reports.back().playing);
  EXPECT_FLOAT_EQ(render_.reports.back().position, 2.f);
  EXPECT_TRUE(render_.reports.back().loop);

  // The poll reports a playing, shown player at its position.
  render_.reports.clear();
  qev::win32::clock::advanceMs(1500);
  v->syncMediaPlayerStatus();
  ASSERT_EQ(render_.reports.size(), 1u);
  EXPECT_FLOAT_EQ(render_.reports[0].position, 3.5f);

  // A looping medium that starts over while playing: position read smaller than the stored one.
  render_.reports.clear();
  v->player()->setCurrentPosition(29.9);
  drain();  // the seek is reported at 29.9
  ASSERT_EQ(render_.reports.size(), 1u);
  qev::win32::clock::advanceMs(400);
  ASSERT_TRUE(pumpUntil([&] { return v->player()->currentPosition() < 1.0 && render_.reports.size() == 1u; }));
  drain();
  EXPECT_EQ(render_.reports.size(), 1u) << "the restart is not reported";
  EXPECT_FLOAT_EQ(v->position(), 29.9f) << "the stored position stays";

  // A seek while paused shows the new frame (play, then pause) and reports the new position.
  v->player()->pause();
  drain();
  render_.reports.clear();
  const std::size_t from = v->player()->calls().size();
  v->player()->setCurrentPosition(7.0);
  drain();
  const auto calls = callsSince(*v, from);
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[1], "play");
  EXPECT_EQ(calls[2], "pause");
  ASSERT_FALSE(render_.reports.empty());
  EXPECT_FLOAT_EQ(render_.reports.front().position, 7.f);
  EXPECT_FALSE(render_.reports.back().playing);

  // Neither a paused nor a hidden player is reported by the poll.
  render_.reports.clear();
  v->syncMediaPlayerStatus();
  v->player()->play();
  drain();
  render_.reports.clear();
  v->removePlayer();
  EXPECT_FALSE(IsWindowVisible(v->window()));
  EXPECT_EQ(v->player()->playState(), mp::kPlayStatePaused);
  drain();
  render_.reports.clear();
  v->player()->play();
  drain();
  render_.reports.clear();
  v->syncMediaPlayerStatus();
  EXPECT_TRUE(render_.reports.empty());
}

TEST_F(MediaViewTest, RefusedAddressesNeverOpenAndCloseGivesEverythingBack) {
  writeWav(tmp_.path() / "outside.wav", 2);
  for (const std::string& address : {std::string("ftp://127.0.0.1/clip.wav"), (tmp_.path() / "outside.wav").string()}) {
    auto shape = std::make_shared<MediaShape>(address, QzRect{0, 0, 50, 50});
    shape->status(true, 1.f, false);
    CQuiraMediaPlayerViewWin v(&render_, "1+1", shape, parent_, cache_.string());
    ASSERT_TRUE(pumpUntil([&] { return v.player()->openState() == mp::kOpenStateMediaClosed; })) << address;
    drain();
    EXPECT_EQ(v.duration(), 0.0);
    EXPECT_FALSE(v.player()->lastError().empty());
    v.updatePlayerStatus();  // no media: nothing plays, no stop before the duration is known
    drain();
    EXPECT_EQ(v.player()->playState(), mp::kPlayStateUndefined) << address;
    EXPECT_TRUE(render_.reports.empty()) << address;
  }

  // A second start on a view with its window fails; close destroys the host and unadvises.
  auto shape = std::make_shared<MediaShape>((cache_ / "clip.wav").string(), QzRect{0, 0, 50, 50});
  auto v = openView(shape);
  HWND host = v->window();
  auto player = v->player();
  EXPECT_FALSE(v->iniAtlAxWindow("http://127.0.0.1/x"));
  EXPECT_EQ(v->player()->url(), (cache_ / "clip.wav").string());
  auto point = player->findConnectionPoint(mp::EventFace::Direct);
  EXPECT_EQ(point->sinkCount(), 1u);
  v->closePlayer();
  EXPECT_FALSE(IsWindow(host));
  EXPECT_EQ(v->window(), nullptr);
  EXPECT_EQ(v->player(), nullptr);
  EXPECT_EQ(point->sinkCount(), 0u);
  const auto calls = player->calls();
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), (std::vector<std::string>{"stop", "close"}));

  // Without a shape there is no player; its operations log and do nothing.
  LogCapture log(1);
  CQuiraMediaPlayerViewWin none(&render_, "2+2", nullptr, parent_, cache_.string());
  none.updatePlayerFrame();
  none.removePlayer();
  none.syncMediaPlayerStatus();
  EXPECT_EQ(log.count("quira::CQuiraMediaPlayerViewWin::updatePlayerFrame, Null object_"), 1);
  EXPECT_EQ(log.count("quira::CQuiraMediaPlayerViewWin::removePlayer, Null spWMPControls"), 1);
  EXPECT_EQ(log.count("quira::CQuiraMediaPlayerViewWin::syncMediaPlayerStatus, Null spWMPPlayer"), 1);
}

TEST_F(MediaViewTest, TheSinksDispatchCallForwardsThreeEventsAndAnswersMemberNotFound) {
  // A view without player: its handlers record into its fields only.
  CQuiraMediaPlayerViewWin view(&render_, "3+3", nullptr, parent_);
  CWMPEventDispatch sink;
  const double pos[2] = {8.0, 3.0};  // new, old: last argument first
  mp::DispParams p{pos, 2, 0};
  EXPECT_EQ(sink.Invoke(mp::kDispidPositionChange, &p), DISP_E_MEMBERNOTFOUND);  // no owner: nothing
  sink.setOwner(&view);
  mp::DispParams named{pos, 2, 1};
  EXPECT_EQ(sink.Invoke(mp::kDispidPositionChange, &named), DISP_E_NONAMEDARGS);
  EXPECT_EQ(sink.Invoke(mp::kDispidPositionChange, nullptr), E_POINTER);
  EXPECT_FLOAT_EQ(view.position(), 0.f);
  EXPECT_EQ(sink.Invoke(5102, &p), DISP_E_MEMBERNOTFOUND);  // an event let go
  EXPECT_EQ(sink.GetTypeInfoCount(nullptr), E_NOTIMPL);
  // Without controls the position handler logs and keeps its field.
  LogCapture log(1);
  EXPECT_EQ(sink.Invoke(mp::kDispidPositionChange, &p), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(log.count("positionChange, Null spWMPControls"), 1);
}

TEST_F(MediaViewTest, APlayerWithoutTheDirectFaceIsAdvisedOnTheDispatchFace) {
  qev::win32::clock::ManualScope clock;
  mp::Player::setDirectEventsSupported(false);
  auto shape = std::make_shared<MediaShape>((cache_ / "clip.wav").string(), QzRect{0, 0, 50, 50});
  shape->status(false, 4.f, false);
  auto v = openView(shape);
  mp::Player::setDirectEventsSupported(true);
  EXPECT_EQ(v->player()->findConnectionPoint(mp::EventFace::Direct), nullptr);
  EXPECT_EQ(v->player()->findConnectionPoint(mp::EventFace::Dispatch)->sinkCount(), 1u);
  ASSERT_FALSE(render_.reports.empty());
  EXPECT_FALSE(render_.reports.back().playing);
  EXPECT_FLOAT_EQ(render_.reports.back().position, 4.f);
}

}  // namespace
}  // namespace quira::test
