// Test bed of the gallery blocks: the frame's test bed (UI thread, manual clock, fake main window
// answering 132097 and 132213, language fixture, log capture) plus the real engine wrapper joined
// to a simulated room in which other members publish cameras and shares through their own engines.
#pragma once

#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/ui_task_dispatcher.h>

#include <memory>

#include "qevtestbed/engine_test_support.h"
#include "qevtestbed/frame_testbed.h"
#include "qevtestbed/simulated_room.h"

namespace gallerytest {

using namespace frametest;
namespace sim = orvortc::sim;

// Pumps until `done` (real time bounds a hang only).
[[nodiscard]] inline bool Until(const std::function<bool()>& done) { return enginetest::PumpUntil(done); }

// A member with its own meeting object that can publish a camera or a share.
struct RoomPeer : enginetest::Peer {
  RoomPeer(const std::string& room, uint64_t id, const std::string& name) : Peer(room, id, name), userId(id) {}
  bool StartShare() {
    auto* controller = meeting->getSharing()->getCaptureController();
    if (!controller || controller->setSource(2001, orvortc::kScreenSourceWindow) != 0) return false;
    const orvortc::ScreenShareConfig cfg{1, 2};
    return meeting->getSharing()->start(nullptr, &cfg) == 0;
  }
  uint64_t userId;
};

// What the engine painted into a window: the member and stream of the last frame, its size.
inline bool Painted(HWND window, uint64_t user, int32_t stream, int width = 0, int height = 0) {
  sim::WindowSurface s;
  bool found = false;
  bool ok = Until([&] {
    found = sim::windowSurface(reinterpret_cast<intptr_t>(window), &s);
    return found && s.frames >= 1 && s.lastTag.userId == user && s.lastTag.streamId == stream &&
           (width == 0 || (s.width == width && s.height == height));
  });
  if (!ok)
    ADD_FAILURE() << "window " << window << (found ? "" : " never painted") << ": last frame of " << s.lastTag.userId
                  << "/" << s.lastTag.streamId << " " << s.width << "x" << s.height << ", " << s.frames << " frames";
  return ok;
}

class GalleryTest : public FrameTest {
 protected:
  static constexpr const char* kRoom = "gallery-room";
  static constexpr uint64_t kSelf = 1001;

  void SetUp() override {
    FrameTest::SetUp();
    qevtestbed::QuietSimulatedRoom();
    UiTaskDispatcher::Instance().DestroyWindow();
    UiTaskDispatcher::Instance().ClearPending();
    UiTaskDispatcher::Instance().Init();
    engine_ = OrvoMeetEngine::GetInstance();
    engine_->uninit();
    ASSERT_EQ(engine_->init(&view_, "app", "https://media.example"), 0);
    SetSelf(kSelf);
    main_ = std::make_unique<FakeMainWindow>();
  }
  void TearDown() override {
    peers_.clear();
    engine_->uninit();
    enginetest::Drain();
    UiTaskDispatcher::Instance().ClearPending();
    UiTaskDispatcher::Instance().DestroyWindow();
    main_.reset();
    FrameTest::TearDown();
  }
  void JoinRoom() {
    ASSERT_TRUE(engine_->joinMeeting(MeetingJoinParam{kRoom, "token", kSelf, "Me"}));
    ASSERT_TRUE(Until([&] { return view_.has("state 2 0"); }));
  }
  // A member in the main window's list and in the room.
  RoomPeer& AddPeer(uint64_t id, const std::string& name) {
    main_->AddMember(id, name);
    peers_.push_back(std::make_unique<RoomPeer>(kRoom, id, name));
    EXPECT_TRUE(enginetest::RoomHas(kRoom, peers_.size() + 1));
    return *peers_.back();
  }
  // Waits until the wrapper knows the member's camera stream.
  bool KnowsStream(uint64_t id) { return Until([&] { return engine_->GetVideoStreamId(id) >= 0; }); }

  ::testing::NiceMock<enginetest::MockView> view_;
  OrvoMeetEngine* engine_ = nullptr;
  std::unique_ptr<FakeMainWindow> main_;
  std::vector<std::unique_ptr<RoomPeer>> peers_;
};

}  // namespace gallerytest
