// What the meeting-window benchmarks share: the kit's resources and language, a main window that
// answers the in-meeting windows' questions, the simulated meeting the engine wrapper joins as the
// local user, and other members of that meeting.
#pragma once

#include <windows.h>

#include <benchmark/benchmark.h>

#include <orvortc/orvo_meet.h>
#include <qevframe/frame_hooks.h>
#include <qevsdk/member_list.h>
#include <qevsdk/rtc_view_controller.h>
#include <qevsdk/ui_msg_center.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qev::bench {

// The kit's resource path and the language; the local user when `self` is set.
void SetUpMeetingUi(uint64_t self = 0);

// Pumps this thread's window messages until `done` holds; false once `seconds` have passed.
bool PumpUntil(const std::function<bool()>& done, int seconds = 30);

// A visible 1280x800 top-level window standing in for the meeting's main window: it answers the
// windows' main-window question (132097) and member lookups (132213) from its own member list.
// `className` is registered once and is free for other windows of the program.
class MainWindow : public IQevMainWindow, public qevUICallBack {
 public:
  MainWindow(const wchar_t* className, RECT videoRegion);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // An online member with microphone and camera on.
  void AddMember(uint64_t id);

  void OnMsg(int id, void* payload, intptr_t value) override;
  HWND GetMainHwnd() override { return hwnd_; }
  std::shared_ptr<qevMemberListInfo> GetMemberListInfo() override { return members_; }
  HWND GetVideoViewHwnd() override { return hwnd_; }
  HWND GetShareToolbarHwnd() override { return nullptr; }
  RECT GetVideoRegionRect() override { return videoRegion_; }
  qevNetWorkStatistics* GetNetWorkStatisticsWnd(bool) override { return nullptr; }

 private:
  std::shared_ptr<qevMemberListInfo> members_;
  RECT videoRegion_;
  HWND hwnd_ = nullptr;
};

// The simulated meeting `room`, joined by the engine wrapper as `self` (one-millisecond joins,
// no statistics or speaker reports of the simulator's own). `frameIntervalMs` sets the cameras'
// frame interval when nonzero; `prepare` runs once the simulator is set, before the engine starts.
// The caller uninitialises the engine wrapper at its end.
class SimMeeting {
 public:
  SimMeeting(const char* room, uint64_t self, int frameIntervalMs = 0, const std::function<void()>& prepare = {});
  // The join completed.
  bool joined() const { return joined_; }
  // Waits until each of `users` has a video stream.
  static bool WaitForStreams(const std::vector<uint64_t>& users);

 private:
  RtcViewController view_;
  bool joined_ = false;
};

// Another member of `room`, through a meeting object of its own.
class SimPeer {
 public:
  SimPeer(const char* room, uint64_t userId);
  ~SimPeer();
  SimPeer(const SimPeer&) = delete;
  SimPeer& operator=(const SimPeer&) = delete;
  // Starts a simulated 1080p camera.
  void StartCamera();

 private:
  orvortc::OrvoMeeting* meeting_ = nullptr;
  orvortc::OrvoMeeting::Callback callback_;
};

// A simulated meeting joined as `self` (as SimMeeting) in which two other members, `a` and `b`,
// have their cameras on; ready once the engine wrapper has both their video streams.
class TwoCameraMeeting {
 public:
  TwoCameraMeeting(const char* room, uint64_t self, uint64_t a, uint64_t b, int frameIntervalMs = 0);
  bool ready() const { return ready_; }

 private:
  SimMeeting meeting_;
  SimPeer a_, b_;
  bool ready_ = false;
};

// A window the engine wrapper renders into, with the profile of its subscriptions.
struct RenderTarget {
  HWND window;
  int profile;
};

// The floor of any rebind, timed as the benchmark's rounds: each round moves every target from one
// of two members' video streams to the other's through the engine wrapper alone (unsubscribe, then
// subscribe). The targets start on `a`'s stream and have no subscription at the end.
void RebindThroughTheEngine(benchmark::State& state, uint64_t a, uint64_t b, const std::vector<RenderTarget>& targets);

// The one `T` of the program, made on first use: the meeting and windows that a program's
// benchmarks share.
template <typename T>
T& Shared() {
  static T shared;
  return shared;
}

}  // namespace qev::bench
