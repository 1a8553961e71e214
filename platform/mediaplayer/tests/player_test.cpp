// The media back end in a host window of the Win32 stand-in, with real WAV files read by
// libavformat and the manual project clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mediaplayer/atlhost.h"
#include "mediaplayer/player.h"
#include "qev/testsupport/temp_folder.h"
#include "win32/clock.h"

namespace mp = qev::mediaplayer;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// Mono 16-bit PCM silence of the given length.
void writeWav(const fs::path& path, int seconds, int rate = 8000) {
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
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate * 2));
  u16(2);
  u16(16);
  f.write("data", 4);
  u32(data);
  std::vector<char> zeros(data, 0);
  f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

struct Recorder : mp::PlayerEventSink {
  void OpenStateChange(long s) override { seen.push_back("open " + std::to_string(s)); }
  void PlayStateChange(long s) override { seen.push_back("play " + std::to_string(s)); }
  void PositionChange(double a, double b) override {
    seen.push_back("pos " + std::to_string(static_cast<int>(a * 10)) + "->" + std::to_string(static_cast<int>(b * 10)));
  }
  HRESULT Invoke(long dispid, const mp::DispParams* p) override {
    seen.push_back("invoke " + std::to_string(dispid) + " " + std::to_string(static_cast<int>(p->args[0])));
    return DISP_E_MEMBERNOTFOUND;
  }
  std::vector<std::string> seen;
};

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(AtlAxWinInit());
    host_ = CreateWindowExW(0, ATLAXWIN_CLASS, L"", WS_POPUP | WS_VISIBLE, 0, 0, 320, 180, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(host_, nullptr);
    cache_ = tmp_.path() / "cache";
    fs::create_directories(cache_);
    writeWav(cache_ / "clip.wav", 3);
  }
  void TearDown() override {
    player_.reset();
    DestroyWindow(host_);
    mp::Player::setDirectEventsSupported(true);
  }
  std::shared_ptr<mp::Player> make(mp::EventFace face = mp::EventFace::Direct) {
    player_ = mp::Player::create(host_);
    player_->setMediaFolder(cache_.string());
    auto point = player_->findConnectionPoint(face);
    EXPECT_NE(point, nullptr);
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(sink_, &cookie), S_OK);
    return player_;
  }
  // Dispatches the host's messages until `n` events were seen (GetMessageW blocks until the
  // player's worker or timer posts; the test's time-out bounds a hang).
  void waitEvents(std::size_t n) {
    MSG m;
    while (sink_->seen.size() < n && GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    ASSERT_GE(sink_->seen.size(), n) << "the message loop ended first";
  }
  void drain() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }

  qev::testsupport::TempFolder tmp_;
  fs::path cache_;
  HWND host_ = nullptr;
  std::shared_ptr<Recorder> sink_ = std::make_shared<Recorder>();
  std::shared_ptr<mp::Player> player_;
};

TEST_F(PlayerTest, OpensACachedFileAndRunsOnTheProjectClock) {
  qev::win32::clock::ManualScope clock;
  auto p = make();
  EXPECT_EQ(p->put_URL((cache_ / "clip.wav").string()), S_OK);
  waitEvents(2);
  ASSERT_EQ(sink_->seen, (std::vector<std::string>{"open 13", "play 3"})) << p->lastError();
  double duration = 0;
  ASSERT_TRUE(p->currentMedia(&duration));
  EXPECT_NEAR(duration, 3.0, 0.01);
  EXPECT_EQ(p->playState(), mp::kPlayStatePlaying);

  qev::win32::clock::advanceMs(1200);
  EXPECT_NEAR(p->currentPosition(), 1.2, 1e-9);
  p->pause();
  p->setCurrentPosition(2.5);  // a seek while paused reports old and new position
  waitEvents(4);
  EXPECT_EQ(sink_->seen[2], "play 2");
  EXPECT_EQ(sink_->seen[3], "pos 12->25");
  qev::win32::clock::advanceMs(5000);
  EXPECT_DOUBLE_EQ(p->currentPosition(), 2.5);  // paused: stands still

  // Played to the end without loop: ended, then stopped at 0.
  p->play();
  waitEvents(5);
  qev::win32::clock::advanceMs(600);
  waitEvents(7);
  EXPECT_EQ(sink_->seen[5], "play 8");
  EXPECT_EQ(sink_->seen[6], "play 1");
  EXPECT_EQ(p->playState(), mp::kPlayStateStopped);
  EXPECT_DOUBLE_EQ(p->currentPosition(), 0.0);

  // With loop on it starts over and keeps playing.
  p->setMode("loop", true);
  p->setCurrentPosition(2.9);
  p->play();
  waitEvents(9);
  qev::win32::clock::advanceMs(300);
  waitEvents(11);
  EXPECT_EQ(sink_->seen[9], "play 8");
  EXPECT_EQ(sink_->seen[10], "play 3");
  EXPECT_EQ(p->playState(), mp::kPlayStatePlaying);
  EXPECT_LT(p->currentPosition(), 1.0);
}

TEST_F(PlayerTest, AddressesOutsideTheCacheOrOfOtherSchemesNeverOpen) {
  writeWav(tmp_.path() / "outside.wav", 1);
  fs::create_symlink(tmp_.path() / "outside.wav", cache_ / "link.wav");
  std::ofstream(cache_ / "notmedia.wav") << "plain text";
  const std::string cache = cache_.string();
  const struct {
    std::string address;
    bool allowed;  // passes the address rule (the last one then fails to play)
  } cases[] = {
      {"ftp://127.0.0.1/clip.wav", false},
      {"file://" + cache + "/clip.wav", false},
      {"rtmp://127.0.0.1/live", false},
      {(tmp_.path() / "outside.wav").string(), false},
      {cache + "/../outside.wav", false},
      {(cache_ / "link.wav").string(), false},  // a link out of the cache
      {cache + "/missing/../link.wav", false},  // the same link behind a name that does not exist
      {"clip.wav", false},                      // relative
      {cache, false},                           // the folder itself
      {cache + "/..\0/clip.wav"s, false},  // cut short at the NUL, it would name the parent
      {"http://127.0.0.1/\0x"s, false},
      {cache + "/notmedia.wav", true},
  };
  for (const auto& c : cases) {
    std::string target, protocols, why;
    EXPECT_EQ(mp::allowedAddress(c.address, cache, target, protocols, why), c.allowed) << c.address;
    sink_->seen.clear();
    auto p = make();
    p->put_URL(c.address);
    waitEvents(1);
    EXPECT_EQ(sink_->seen, std::vector<std::string>{"open 8"}) << c.address;
    EXPECT_FALSE(p->currentMedia(nullptr));
    EXPECT_FALSE(p->lastError().empty());
    p->play();  // nothing to play
    drain();
    EXPECT_EQ(sink_->seen.size(), 1u);
  }
  // Web addresses pass the rule, with a whitelist of web protocols only; no media folder means no
  // local file.
  std::string target, protocols, why;
  EXPECT_TRUE(mp::allowedAddress("HTTPS://127.0.0.1:9/v.mp4", cache, target, protocols, why));
  EXPECT_EQ(protocols, "http,https,tcp,tls");
  EXPECT_TRUE(mp::allowedAddress(cache + "/clip.wav", cache, target, protocols, why));
  EXPECT_EQ(protocols, "file");
  EXPECT_FALSE(mp::allowedAddress(cache + "/clip.wav", "", target, protocols, why));
}

TEST_F(PlayerTest, WithoutTheDirectFaceEventsComeThroughTheDispatchCall) {
  mp::Player::setDirectEventsSupported(false);
  player_ = mp::Player::create(host_);
  EXPECT_EQ(player_->findConnectionPoint(mp::EventFace::Direct), nullptr);
  make(mp::EventFace::Dispatch);
  player_->setAutoStart(false);
  player_->put_URL((cache_ / "clip.wav").string());
  waitEvents(2);
  EXPECT_EQ(sink_->seen, (std::vector<std::string>{"invoke 5001 13", "invoke 5101 1"}));
}

}  // namespace
