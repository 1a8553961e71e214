// Test control of the simulated engine: call log, programmed results, scripted events, the room
// registry and frame inspection.
//
// Threading: every function may be called from any thread. Scripted events are queued on the
// addressed engines' event threads and never run inside the call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "orvortc/rtc_engine.h"

#pragma GCC visibility push(default)

namespace orvortc::sim {

// Source kinds of setSource when the engine captures through the capture hosts
// (ShareCapture::Hosts): the same numbering as the synthetic side's (rtc_devices.h).
inline constexpr int kCaptureSourceScreen = kScreenSourceDisplay;            // id = monitor
inline constexpr int kCaptureSourceApplication = kScreenSourceApplication;  // id = process id
inline constexpr int kCaptureSourceWindow = kScreenSourceWindow;            // id = window
// Reason of the capture-state event (state 0) when the capture host in use ended by itself.
inline constexpr int kRtcCaptureHostDied = -18;

// Where a local share's pictures come from.
enum class ShareCapture {
  Synthetic,  // generated frames (the default)
  Hosts,      // the capture library as a capture parent: screens and applications through the
              // capture hosts (jixhost), a window alone by the window capturer of this process
};

struct Settings {
  int joinDelayMs = 20;          // join accepted (or refused) this long after joinChannel
  int frameIntervalMs = 66;      // capture period of cameras, previews and shares
  int statsIntervalMs = 1000;    // media statistics and network quality while in a channel
  int speakerIntervalMs = 250;   // audio levels and active speakers while in a channel
  bool whiteboardAvailable = true;  // sessions offer a whiteboard engine
  int renderQueueLimit = 8;      // frames waiting per render thread; older ones are dropped
  // With Hosts, the screen-source object lists the monitors and windows of the Win32 stand-in
  // instead of the sources set by setScreenSources.
  ShareCapture shareCapture = ShareCapture::Synthetic;
  // With Hosts, the capturer kind this engine asks the capture library for screens and
  // applications: 3 (the magnifier) captures through the capture hosts, 0 (GDI) and 1 (desktop
  // duplication) in this process.
  int shareCapturerKind = 3;
};

void configure(const Settings& settings);
Settings settings();

// Back to defaults: call log, programmed results, scripts, devices, screen sources, log tail.
// Engines alive stay as they are.
void reset();

// Engines are numbered from 1 in creation order.
int lastEngineId();

struct Call {
  int engineId;
  std::string op;    // e.g. "joinChannel", "streamManager.startStream", "whiteboard.open"
  std::string args;  // "key=value" pairs; secrets are never recorded
};
std::vector<Call> calls(int engineId = 0);  // 0: every engine
int countCalls(int engineId, std::string_view op);
void clearCalls();

// The next call of `op` (on `engineId`, 0 = any engine) returns `result` instead of running.
void setNextResult(std::string_view op, int result, int engineId = 0);

// Raw bytes of the last setOption(id) of an engine; empty when never set.
std::vector<uint8_t> optionValue(int engineId, int optionId);

// Channel scripts.
void refuseToken(const std::string& token, int reason);  // a join with it fails later with reason
void kick(std::string_view meetingId, uint64_t userId, int reason);
void closeRoom(std::string_view meetingId, int reason = kRtcServerClosed);
void lockRoom(std::string_view meetingId, bool locked);  // by another member
void failNextPublish(int engineId, int reason);  // the next publish is refused later
void networkLoss(int engineId);
void networkRecover(int engineId);
void setSpeaking(std::string_view meetingId, uint64_t userId, int level);  // 0 = silent
void cameraOccupied(const std::string& deviceId, bool occupied);  // starts then fail with -401
void pushMediaStats(int engineId, const MeetingMediaStats& stats);  // deep-copied
// Any event, raised on the engine's event thread.
void post(int engineId, std::function<void(IRtcEngineEventHandler&)> event);

// Devices (type 1 microphone, 2 speaker). Hot-plug raises device events on every engine.
struct Device {
  std::string name;
  std::string id;
};
void plugAudioDevice(int type, const Device& device, bool added);
void setDefaultAudioDevice(int type, const std::string& id);
void plugCamera(const Device& device, bool added);
std::vector<Device> audioDevices(int type);
std::vector<Device> cameras();

struct ScreenSources {
  std::vector<std::pair<intptr_t, std::string>> displays, applications, windows;
};
void setScreenSources(const ScreenSources& sources);

// The capture host that captures the engine's share (ShareCapture::Hosts), 0 when none.
int shareHostProcess(int engineId);

// What serves the engine's captured share (ShareCapture::Hosts): the capture library's capturer
// kind and the class its factory made, and whether the frames came from the capture hosts through
// the delegating capturer. Kind -1 and empty names when the engine captures no share.
struct ShareCapturer {
  int kind = -1;
  std::string kindName;
  std::string capturer;
  bool throughHosts = false;
  int hostProcessId = 0;
};
ShareCapturer shareCapturer(int engineId);

// Room registry.
struct MemberInfo {
  uint64_t userId = 0;
  std::string name;
  bool audioOn = false;
  bool audioMuted = false;
  std::vector<int> videoStreams;  // started streams, 0 = default video
  int shareState = -1;            // -1 none, 0 started, 1 paused, 2 running
  std::vector<std::string> topics;
};
std::vector<MemberInfo> members(std::string_view meetingId);
bool roomLocked(std::string_view meetingId);

// Frames: a tag in the first bytes of the Y plane says whose picture it is.
struct FrameTag {
  uint64_t userId = 0;
  int32_t streamId = 0;  // 0 default video, kShareStream for a share, else the stream
  uint32_t sequence = 0;
  int64_t captureNs = 0;  // steady clock at capture
};
inline constexpr int32_t kShareStream = -100;
// The luma of every untagged pixel of a member's stream.
uint8_t memberLuma(uint64_t userId, int32_t streamId);
bool readFrameTag(const uint8_t* data, int length, const VideoFrameDesc* desc, FrameTag* out);
// Frame size of a profile (0 and unknown give the 360p size).
void profileSize(int profileType, int* width, int* height);

// What the engine painted into a window target.
struct WindowSurface {
  FrameTag lastTag;
  int width = 0;
  int height = 0;
  uint64_t frames = 0;
};
bool windowSurface(intptr_t window, WindowSurface* out);
// The last frame painted into a window target (I420 as delivered); false when none.
bool windowFrame(intptr_t window, std::vector<uint8_t>* data, VideoFrameDesc* desc);

// Last lines of the engine log (rtcLog), oldest first.
std::vector<std::string> logTail();
void clearLogTail();

// Stops of a render target (unsubscribe, stopPreview, stopShare, ...) now waiting for a delivery
// to that target in progress, on every engine: a test sees a stop held by its sink.
int renderStopsWaiting();

}  // namespace orvortc::sim

#pragma GCC visibility pop
