// Records and frame interfaces of the real-time engine, shared by the engine and the meeting core.
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)

namespace orvortc {

// Frame description read as 32-bit words: type, unused, width, height, plane count, four strides,
// four plane offsets from the frame data, rotation in degrees.
struct VideoFrameDesc {
  int32_t type;  // 1 = planar YUV I420; other types carry no picture the SDK reads
  int32_t reserved;
  int32_t width;
  int32_t height;
  int32_t planeCount;
  int32_t strides[4];
  int32_t offsets[4];
  int32_t rotation;
};
static_assert(sizeof(VideoFrameDesc) == 14 * 4);

inline constexpr int32_t kVideoFrameTypeI420 = 1;

// Frame sink. Called on an engine render thread; `data` and `desc` are valid during the call only.
class RtcRenderSink {
 public:
  virtual int onRenderSetup(int32_t a, int32_t b) = 0;  // implementations return 0
  virtual int onRenderData(const uint8_t* data, int length, const VideoFrameDesc* desc) = 0;
  virtual ~RtcRenderSink() = default;
};

// Processing step for captured frames. Called on the engine's capture thread; it may change the
// I420 data in place and the engine waits for it before sending the frame.
class RtcExternalVideoProcessor {
 public:
  virtual int onProcessSetup(int32_t a, int32_t b) = 0;  // implementations return 0
  virtual int process(uint8_t* data, int length, const VideoFrameDesc* desc) = 0;
  virtual ~RtcExternalVideoProcessor() = default;
};

// Simulcast profile of a video stream.
enum VideoProfileType : int32_t {
  kVideoProfileNone = 0,
  Low = 1,      // "180p"
  Medium = 2,   // "360p"
  High = 3,     // "720p"
  HD1080P = 4,  // "1080p"
};

struct VideoProfile {
  int32_t profileType;  // a VideoProfileType
  int32_t reserved[3];
};

struct VideoRenderOption {
  int renderMode;
  bool mirror;
};

struct ScreenShareConfig {
  int32_t value1;
  int32_t value2;
};

// One entry of a user-video state report: state 0 or 2 started, 1 or 4 stopped, 3 no change.
struct UserVideoState {
  uint64_t userId;
  int32_t streamId;
  int32_t state;
  int32_t value;
  int32_t unused;
};

// One entry of a user-sharing state report: 0 started, 1 paused, 2 running, 3 no change, 4 stopped.
struct UserSharingState {
  uint64_t userId;
  int32_t state;
  int32_t value;
};

struct AudioLevelEntry {
  uint64_t userId;
  int32_t level;  // 0-100
  int32_t value2;
};

// Quality 4 means unknown.
struct NetworkQualityEntry {
  uint64_t userId;
  int32_t quality;
  int32_t reserved;
};
static_assert(sizeof(NetworkQualityEntry) == 16);

struct LocalStreamStats {
  uint8_t reserved0[16];
  int64_t sendBitrate;  // bits/s
  uint8_t reserved1[8];
  float lossRatio;  // 0.0-1.0
  int32_t rtt;      // ms
  int32_t width;
  int32_t height;
  int32_t frameRate;
  uint8_t reserved2[12];
};
static_assert(sizeof(LocalStreamStats) == 64);

struct RemoteAudioStats {
  uint64_t userId;
  uint8_t reserved0[8];
  int64_t recvBitrate;
  uint8_t reserved1[8];
  float lossRatio;
  uint8_t reserved2[16];
  int32_t rtt;
};
static_assert(sizeof(RemoteAudioStats) == 56);

struct RemoteVideoStats {
  uint64_t userId;
  uint8_t reserved0[16];
  int64_t recvBitrate;
  uint8_t reserved1[8];
  float lossRatio;
  int32_t width;
  int32_t height;
  int32_t frameRate;
  uint8_t reserved2[8];
};
static_assert(sizeof(RemoteVideoStats) == 64);

struct Stats16 {
  uint8_t bytes[16];
};

// Periodic media statistics: plain values and five counted lists, valid during the call only.
struct MeetingMediaStats {
  uint8_t reserved0[8];
  int64_t audioSendBitrate;  // bits/s
  uint8_t reserved1[8];
  float audioLossRatio;  // 0.0-1.0
  int32_t audioRtt;      // ms
  uint8_t reserved2[8];
  const LocalStreamStats* localVideo;
  int32_t localVideoCount;
  LocalStreamStats localShare;
  uint8_t reserved3[32];
  const RemoteAudioStats* remoteAudio;
  int32_t remoteAudioCount;
  const RemoteVideoStats* remoteVideo;
  int32_t remoteVideoCount;
  const RemoteVideoStats* remoteShare;
  int32_t remoteShareCount;
  const Stats16* fourth;
  int32_t fourthCount;
  int32_t cpuLoad;
  uint8_t reserved4[20];
  int32_t memoryLoad;
  uint8_t reserved5[4];
};

// Feedback record forwarded to the engine.
struct OrvoFeedback {
  int32_t kind;
  const char* product;
  const char* description;
  int32_t reserved1;
  int32_t reserved2;
  int32_t flag;
};

// Plain enumeration callback: called once per item, synchronously; returning false stops early.
using DeviceEnumCallback = bool (*)(void* ctx, const char* name, const char* id);
using ScreenSourceEnumCallback = bool (*)(void* ctx, intptr_t id, const char* utf8Name);

}  // namespace orvortc

#pragma GCC visibility pop
