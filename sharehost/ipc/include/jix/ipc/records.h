// Argument areas of the capture commands and events, read and written byte by byte (fields may
// stand at any offset; all little-endian).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "jix/ipc/packet.h"

namespace jix::ipc {

template <class V>
V readField(const void* payload, std::size_t offset) {
  V v;
  std::memcpy(&v, static_cast<const uint8_t*>(payload) + offset, sizeof(V));
  return v;
}
template <class V>
void writeField(void* payload, std::size_t offset, V v) {
  std::memcpy(static_cast<uint8_t*>(payload) + offset, &v, sizeof(V));
}

// A packed list: uint16 count then count int32 values, unaligned. Returns the bytes used (0 when
// the list does not fit the bytes left, in which case it reads as empty) and appends the values.
std::size_t readPackedList(const uint8_t* pos, std::size_t bytesLeft, std::vector<int32_t>& list);
// Writes as many values as fit into bytesLeft; returns the bytes used.
std::size_t writePackedList(uint8_t* pos, std::size_t bytesLeft, std::span<const int32_t> values);

// Start record of startShare (command 5), offsets from the payload start.
struct StartRecord {
  int32_t shareType = 0;
  int32_t capturerType = 0;
  int32_t contentType = 0;
  int32_t backgroundColor = 0;
  int32_t foregroundColor = 0;
  uint8_t option8 = 0;
  uint8_t animationOff = 0;     // +33; the engine receives its negation
  uint8_t captureCursor = 0;
  uint8_t filterWindows = 0;
  uint8_t tempPause = 0;
  uint8_t magOnHost = 0;
  uint8_t magCursor = 0;
  uint8_t magForceWgc = 0;
  int32_t magPreferredMode = 0;
  int32_t maxExcludeWindows = 0;
  int32_t maxRetryCount = 0;
  uint8_t noCropping = 0;       // +52; the engine receives its negation
  uint8_t option5 = 0;
  int32_t fps = 0;
  int32_t maxWidth = 0;
  int32_t maxHeight = 0;
  int32_t systemDpi = 0;
  int32_t displayId = 0;
  uint8_t magModeSwitch = 0;
  int32_t firstFrameTimeoutMs = 0;
  uint8_t magProcessImage = 0;
  uint8_t magRealPresent = 0;
  uint8_t magFpsAdapter = 0;
  // +99: USE_NEW_GDI_WINDOW_CAP, the window capturer for window shares of kind 0. Exactly 1 is
  // on: a parent that leaves the byte unwritten passes whatever its slot held, read as off.
  uint8_t newGdiWindowCapture = 0;
  int32_t magThreadMode = 0;
  int32_t sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
  // shared windows, unshared windows, shared processes, unshared processes, transparent windows,
  // translucent windows
  std::vector<int32_t> lists[6];
};
void readStartRecord(const Command& cmd, StartRecord& out);
void writeStartRecord(const StartRecord& in, Command& cmd);

// Source record of updateSourceConfig (command 16).
struct SourceRecord {
  uint8_t reset = 1;
  int64_t displayId = 0;
  std::vector<int32_t> lists[4];  // shared windows, unshared windows, shared/unshared processes
};
void readSourceRecord(const Command& cmd, SourceRecord& out);
void writeSourceRecord(const SourceRecord& in, Command& cmd);

// Event 7: at most this many 20-byte records fit the argument area.
inline constexpr int kMaxRectRecords = 51;
struct RectRecord {
  int32_t id;
  int32_t left, top, right, bottom;
};
// Writes count and records, cut to kMaxRectRecords; returns the count written.
int writeRectsEvent(Event& evt, std::span<const RectRecord> records);
// Reads the records when the count is 1..51, else an empty list.
std::vector<RectRecord> readRectsEvent(const Event& evt);

// Ipc id of a host: "jix_host" ["_ncap"] ["_" pid] ["_" mid].
std::string makeIpcId(bool capture, const std::string& pid, const std::string& mid);

}  // namespace jix::ipc
