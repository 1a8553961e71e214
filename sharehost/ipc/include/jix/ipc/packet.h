// Packets of the host channels: a 40-byte header in front of every payload, the command and event
// payloads, log pieces and frame holders. Layouts are fixed: a parent built elsewhere reads them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "jix/ipc/frame_base.h"

namespace jix::ipc {

inline constexpr std::size_t kPacketHeaderSize = 40;
inline constexpr std::size_t kPacketNameSize = 37;   // NUL-terminated, at most 36 characters
inline constexpr std::size_t kArgumentAreaSize = 1024;
inline constexpr std::size_t kArgumentOffset = 8;    // offset of the argument area in the payload

// Command (parent to host) and event (host to parent) share one frame: int32 type, four unused
// bytes, 1024 bytes of arguments laid out per type.
struct Command {
  int32_t type;
  int32_t unused;
  uint8_t args[kArgumentAreaSize];
};
struct Event {
  int32_t type;
  int32_t unused;
  uint8_t args[kArgumentAreaSize];
};
static_assert(sizeof(Command) == 1032 && sizeof(Event) == 1032);

// One piece of a log line (see log_chunk.h for the split).
template <std::size_t N>
struct Chunk {
  uint8_t bytes[N];
};

// FrameBase followed by the pixel area of N bytes; the pixel area starts 120 bytes into the slot.
template <std::size_t N>
struct FrameHolder {
  FrameBase base;
  uint8_t data[N];
};

template <class T>
struct packet {
  char name[kPacketNameSize];
  char padding[3];
  T payload;
};

inline constexpr std::size_t kFrameCapacity1080p = 1920u * 1080u * 4u;  // 8294400
inline constexpr std::size_t kFrameCapacity4k = 3840u * 2160u * 4u;     // 33177600

using CommandPacket = packet<Command>;
using EventPacket = packet<Event>;
using LogPacket = packet<Chunk<512>>;
using FramePacket1080p = packet<FrameHolder<kFrameCapacity1080p>>;
using FramePacket4k = packet<FrameHolder<kFrameCapacity4k>>;

static_assert(offsetof(CommandPacket, payload) == kPacketHeaderSize);
static_assert(offsetof(FramePacket1080p, payload) == kPacketHeaderSize);
static_assert(sizeof(CommandPacket) == 1072);
static_assert(sizeof(LogPacket) == 552);
static_assert(sizeof(FramePacket1080p) == 8294520);
static_assert(sizeof(FramePacket4k) == 33177720);

// Copies at most 36 characters and always terminates (a bounded copy of 37 bytes).
void setPacketName(char (&field)[kPacketNameSize], const char* name);

// Slot counts of the host channels.
inline constexpr int kCommandSlots = 32;
inline constexpr int kEventSlots = 32;
inline constexpr int kLogSlots = 300;
inline constexpr int kFrameSlots1080p = 3;
inline constexpr int kFrameSlots4k = 2;

// Command numbers (parent to host).
enum CommandType : int32_t {
  kCmdInitClient = 0,
  kCmdFiniClient = 1,
  kCmdHeartBeat = 2,
  kCmdTerminate = 3,
  kCmdSetTraceLevel = 4,
  kCmdStartShare = 5,
  kCmdPauseShare = 6,
  kCmdResumeShare = 7,
  kCmdStopShare = 8,
  kCmdSetFPS = 9,
  kCmdSetMaxCaptureSize = 10,
  kCmdForceKeyFrame = 11,
  kCmdUnnamed12 = 12,
  kCmdSetAppShareBackgroundColor = 13,
  kCmdSetAppShareForegroundColor = 14,
  kCmdSelectSharedDisplay = 15,
  kCmdUpdateSourceConfig = 16,
  kCmdAddSharedProcess = 17,
  kCmdRemoveSharedProcess = 18,
  kCmdAddUnSharedProcess = 19,
  kCmdRemoveUnSharedProcess = 20,
  kCmdAddSharedWindow = 21,
  kCmdRemoveSharedWindow = 22,
  kCmdAddUnSharedWindow = 23,
  kCmdRemoveUnSharedWindow = 24,
  kCmdAddTransparentWindow = 25,
  kCmdRemoveTransparentWindow = 26,
  kCmdAddTranslucentWindow = 27,
  kCmdRemoveTranslucentWindow = 28,
  kCmdDetectCompitability = 29,
  kCmdEnableCaptureCursor = 30,
  kCmdSetScreenContentType = 31,
  kCmdD3D11CompitabilityCheck = 32,
};

// Event numbers (host to parent).
enum EventType : int32_t {
  kEvtOnInitConfirm = 0,
  kEvtHeartBeat = 1,
  kEvtIpcHostDied = 2,      // raised locally by the parent, never on the wire
  kEvtHostLog = 3,
  kEvtOnError = 4,
  kEvtCaptureStateChanged = 5,
  kEvtCaptureDisplayChanged = 6,
  kEvtCaptureRectsChanged = 7,
  kEvtCapturePositionChanged = 8,
  kEvtReserved9 = 9,
  kEvtCaptureEvent = 10,
  kEvtCompatibilityResult = 11,
  kEvtCaptureModeChanged = 12,
  kEvtD3D11CompatibilityResult = 13,
};

// Protocol version carried by InitClient and OnInitConfirm: 1.1.0.8 as four uint16.
inline constexpr uint16_t kProtocolVersion[4] = {1, 1, 0, 8};

}  // namespace jix::ipc
