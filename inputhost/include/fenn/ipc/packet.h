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

// The capture host's header above has a command set, slot counts and channel types of its own
// under the short names (kCmdInitClient, kCommandSlots, ::ipc::CommandChannel) with other values
// and layouts: this host's carry "Input" in their names, so that neither stands for the other.
inline constexpr int kInputCommandSlots = 128;
inline constexpr int kInputEventSlots = 32;
inline constexpr int kInputLogSlots = 300;

enum InputCommandType : int32_t {
  kInputCmdInitClient = 0,
  kInputCmdFiniClient = 1,
  kInputCmdHeartBeat = 2,
  kInputCmdTerminate = 3,
  kInputCmdMouse = 5,
  kInputCmdKeyboard = 6,
};

enum InputEventType : int32_t {
  kInputEvtOnInitConfirm = 0,
  kInputEvtHeartBeat = 1,
};

// Offsets in the command payload.
inline constexpr std::size_t kInitClientPidOffset = 12;

// The channel template is the capture host's; it carries packet<T> for a payload type T.
using InputCommandChannel = ::ipc::channel<Command, kInputCommandSlots>;
using InputEventChannel = ::ipc::channel<Event, kInputEventSlots>;
using InputLogChannel = ::ipc::channel<Chunk<512>, kInputLogSlots>;

static_assert(InputCommandChannel::kMappingSize == 23576);
static_assert(InputEventChannel::kMappingSize == 34584);
static_assert(InputLogChannel::kMappingSize == 169224);

}  // namespace fenn::ipc
