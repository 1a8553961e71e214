// The simulated room without the test framework, for tests and for programs that draw the video
// surfaces: a pumped UI thread and other members, each a meeting object of its own over the same
// simulated engine.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "orvortc/orvo_meet.h"
#include "orvortc/rtc_sim.h"
#include "win32/user_test.h"

namespace enginetest {

namespace sim = orvortc::sim;

// Pumps the calling (UI) thread until `done` holds; the time-out only bounds a hang.
[[nodiscard]] inline bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    qev::win32::desktop::pumpPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Another member of the room: a meeting object of its own over the same simulated engine.
struct Peer {
  Peer(const std::string& meetingId, uint64_t userId, const std::string& name = "Peer") {
    meeting = createOrvoMeeting();
    engineId = sim::lastEngineId();
    meeting->setCallback(&callback);
    orvortc::OrvoMeetingInitConfig cfg{};
    cfg.appId = "app";
    cfg.serverUrl = "srv";
    meeting->init(&cfg);
    orvortc::OrvoMeetingJoinConfig jc{};
    jc.token = "t";
    jc.meetingId = meetingId.c_str();
    jc.userId = userId;
    jc.joinFlag = 1;
    jc.userName = name.c_str();
    jc.trailingSetting = -1;
    meeting->join(&jc);
  }
  ~Peer() {
    meeting->leave();
    meeting->destroy();
  }
  // Starts a camera stream of the peer; returns its id.
  int startCamera(const char* device = "sim-cam-1", int profile = orvortc::HD1080P) {
    int id = -1;
    meeting->getVideo()->createVideoStream(device, &id);
    orvortc::VideoProfile p{profile, {0, 0, 0}};
    meeting->getVideo()->startVideo(id, nullptr, &p);
    return id;
  }
  orvortc::OrvoMeeting* meeting = nullptr;
  orvortc::OrvoMeeting::Callback callback;
  int engineId = 0;
};

inline bool RoomHas(const std::string& meetingId, size_t members) {
  return PumpUntil([&] { return sim::members(meetingId).size() >= members; });
}

}  // namespace enginetest
