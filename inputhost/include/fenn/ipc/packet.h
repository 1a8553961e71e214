// Records of the remote-input host's three channels: commands from the parent, events to it and
// pieces of forwarded log lines. Layouts are fixed (little-endian): the parent is built elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipc/channel.h"
#include "jix/ipc/packet.h"

namespace fenn::ipc {

// A 40-byte header (37-byte NUL-terminated name, 3 padding bytes), then the payload.
template <class T>
using packet = jix::ipc::packet<T>;

// Command: int32 type, then 128 bytes of arguments laid out per type.
struct Command {
  int32_t type;
  uint8_t args[128];
};
// Event: int32 type, then 1024 bytes of arguments.
struct Event {
  int32_t type;
  uint8_t args[1024];
};
// One piece of a log line: flags at 0, int32 size at 4, data from 8 (see jix/ipc/log_chunk.h).
template <std::size_t N>
using Chunk = jix::ipc::Chunk<N>;

static_assert(sizeof(Command) == 132 && sizeof(Event) == 1028);
static_assert(sizeof(packet<Command>) == 172 && sizeof(packet<Event>) == 1068);
static_assert(sizeof(packet<Chunk<512>>) == 552);

inline constexpr int kCommandSlots = 128;
inline constexpr int kEventSlots = 32;
inline constexpr int kLogSlots = 300;

enum CommandType : int32_t {
  kCmdInitClient = 0,
  kCmdFiniClient = 1,
  kCmdHeartBeat = 2,
  kCmdTerminate = 3,
  kCmdMouse = 5,
  kCmdKeyboard = 6,
};

enum EventType : int32_t {
  kEvtOnInitConfirm = 0,
  kEvtHeartBeat = 1,
};

// Offsets in the command payload.
inline constexpr std::size_t kInitClientPidOffset = 12;

// The channel template is the capture host's; it carries packet<T> for a payload type T.
using CommandChannel = ::ipc::channel<Command, kCommandSlots>;
using EventChannel = ::ipc::channel<Event, kEventSlots>;
using LogChannel = ::ipc::channel<Chunk<512>, kLogSlots>;

static_assert(CommandChannel::kMappingSize == 23576);
static_assert(EventChannel::kMappingSize == 34584);
static_assert(LogChannel::kMappingSize == 169224);

}  // namespace fenn::ipc
