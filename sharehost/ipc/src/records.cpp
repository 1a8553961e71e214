#include "jix/ipc/records.h"

#include <algorithm>
#include <cstring>

namespace jix::ipc {

void setPacketName(char (&field)[kPacketNameSize], const char* name) {
  std::memset(field, 0, sizeof(field));
  if (name != nullptr) std::strncpy(field, name, kPacketNameSize - 1);
}

std::size_t readPackedList(const uint8_t* pos, std::size_t bytesLeft, std::vector<int32_t>& list) {
  if (bytesLeft < 2) return 0;
  uint16_t count;
  std::memcpy(&count, pos, 2);
  const std::size_t need = 2 + 4 * std::size_t{count};
  if (need > bytesLeft) return 0;
  for (std::size_t i = 0; i < count; ++i) {
    int32_t v;
    std::memcpy(&v, pos + 2 + 4 * i, 4);
    list.push_back(v);
  }
  return need;
}

std::size_t writePackedList(uint8_t* pos, std::size_t bytesLeft, std::span<const int32_t> values) {
  if (bytesLeft < 2) return 0;
  const std::size_t fit = std::min<std::size_t>({values.size(), (bytesLeft - 2) / 4, 0xFFFF});
  const uint16_t count = static_cast<uint16_t>(fit);
  std::memcpy(pos, &count, 2);
  for (std::size_t i = 0; i < fit; ++i) std::memcpy(pos + 2 + 4 * i, &values[i], 4);
  return 2 + 4 * fit;
}

namespace {

template <std::size_t K>
void readLists(const uint8_t* payload, std::size_t start, std::vector<int32_t> (&lists)[K]) {
  std::size_t pos = start;
  for (auto& l : lists) {
    l.clear();
    pos += readPackedList(payload + pos, sizeof(Command) - pos, l);
  }
}

template <std::size_t K>
void writeLists(uint8_t* payload, std::size_t start, const std::vector<int32_t> (&lists)[K]) {
  std::size_t pos = start;
  for (const auto& l : lists) pos += writePackedList(payload + pos, sizeof(Command) - pos, l);
}

}  // namespace

void readStartRecord(const Command& cmd, StartRecord& r) {
  const void* p = &cmd;
  r.shareType = readField<int32_t>(p, 8);
  r.capturerType = readField<int32_t>(p, 16);
  r.contentType = readField<int32_t>(p, 20);
  r.backgroundColor = readField<int32_t>(p, 24);
  r.foregroundColor = readField<int32_t>(p, 28);
  r.option8 = readField<uint8_t>(p, 32);
  r.animationOff = readField<uint8_t>(p, 33);
  r.captureCursor = readField<uint8_t>(p, 34);
  r.filterWindows = readField<uint8_t>(p, 35);
  r.tempPause = readField<uint8_t>(p, 36);
  r.magOnHost = readField<uint8_t>(p, 37);
  r.magCursor = readField<uint8_t>(p, 38);
  r.magForceWgc = readField<uint8_t>(p, 39);
  r.magPreferredMode = readField<int32_t>(p, 40);
  r.maxExcludeWindows = readField<int32_t>(p, 44);
  r.maxRetryCount = readField<int32_t>(p, 48);
  r.noCropping = readField<uint8_t>(p, 52);
  r.option5 = readField<uint8_t>(p, 53);
  r.fps = readField<int32_t>(p, 60);
  r.maxWidth = readField<int32_t>(p, 64);
  r.maxHeight = readField<int32_t>(p, 68);
  r.systemDpi = readField<int32_t>(p, 72);
  r.displayId = readField<int32_t>(p, 80);
  r.magModeSwitch = readField<uint8_t>(p, 88);
  r.firstFrameTimeoutMs = readField<int32_t>(p, 92);
  r.magProcessImage = readField<uint8_t>(p, 96);
  r.magRealPresent = readField<uint8_t>(p, 97);
  r.magFpsAdapter = readField<uint8_t>(p, 98);
  r.newGdiWindowCapture = readField<uint8_t>(p, 99);
  r.magThreadMode = readField<int32_t>(p, 100);
  r.sourceX = readField<int32_t>(p, 104);
  r.sourceY = readField<int32_t>(p, 108);
  r.sourceWidth = readField<int32_t>(p, 112);
  r.sourceHeight = readField<int32_t>(p, 116);
  readLists(reinterpret_cast<const uint8_t*>(&cmd), 120, r.lists);
}

void writeStartRecord(const StartRecord& r, Command& cmd) {
  void* p = &cmd;
  cmd.type = kCmdStartShare;
  writeField<int32_t>(p, 8, r.shareType);
  writeField<int32_t>(p, 12, 1);
  writeField<int32_t>(p, 16, r.capturerType);
  writeField<int32_t>(p, 20, r.contentType);
  writeField<int32_t>(p, 24, r.backgroundColor);
  writeField<int32_t>(p, 28, r.foregroundColor);
  writeField<uint8_t>(p, 32, r.option8);
  writeField<uint8_t>(p, 33, r.animationOff);
  writeField<uint8_t>(p, 34, r.captureCursor);
  writeField<uint8_t>(p, 35, r.filterWindows);
  writeField<uint8_t>(p, 36, r.tempPause);
  writeField<uint8_t>(p, 37, r.magOnHost);
  writeField<uint8_t>(p, 38, r.magCursor);
  writeField<uint8_t>(p, 39, r.magForceWgc);
  writeField<int32_t>(p, 40, r.magPreferredMode);
  writeField<int32_t>(p, 44, r.maxExcludeWindows);
  writeField<int32_t>(p, 48, r.maxRetryCount);
  writeField<uint8_t>(p, 52, r.noCropping);
  writeField<uint8_t>(p, 53, r.option5);
  writeField<int32_t>(p, 60, r.fps);
  writeField<int32_t>(p, 64, r.maxWidth);
  writeField<int32_t>(p, 68, r.maxHeight);
  writeField<int32_t>(p, 72, r.systemDpi);
  writeField<int32_t>(p, 80, r.displayId);
  writeField<int32_t>(p, 84, 0);
  writeField<uint8_t>(p, 88, r.magModeSwitch);
  writeField<int32_t>(p, 92, r.firstFrameTimeoutMs);
  writeField<uint8_t>(p, 96, r.magProcessImage);
  writeField<uint8_t>(p, 97, r.magRealPresent);
  writeField<uint8_t>(p, 98, r.magFpsAdapter);
  writeField<uint8_t>(p, 99, r.newGdiWindowCapture != 0 ? 1 : 0);
  writeField<int32_t>(p, 100, r.magThreadMode);
  writeField<int32_t>(p, 104, r.sourceX);
  writeField<int32_t>(p, 108, r.sourceY);
  writeField<int32_t>(p, 112, r.sourceWidth);
  writeField<int32_t>(p, 116, r.sourceHeight);
  writeLists(reinterpret_cast<uint8_t*>(&cmd), 120, r.lists);
}

void readSourceRecord(const Command& cmd, SourceRecord& r) {
  r.reset = readField<uint8_t>(&cmd, 8);
  r.displayId = readField<int64_t>(&cmd, 16);
  readLists(reinterpret_cast<const uint8_t*>(&cmd), 24, r.lists);
}

void writeSourceRecord(const SourceRecord& r, Command& cmd) {
  cmd.type = kCmdUpdateSourceConfig;
  writeField<uint8_t>(&cmd, 8, r.reset);
  writeField<int64_t>(&cmd, 16, r.displayId);
  writeLists(reinterpret_cast<uint8_t*>(&cmd), 24, r.lists);
}

int writeRectsEvent(Event& evt, std::span<const RectRecord> records) {
  const int count = static_cast<int>(std::min<std::size_t>(records.size(), kMaxRectRecords));
  evt.type = kEvtCaptureRectsChanged;
  writeField<uint16_t>(&evt, 8, static_cast<uint16_t>(count));
  for (int i = 0; i < count; ++i) {
    const RectRecord& r = records[i];
    const std::size_t at = 10 + 20 * std::size_t(i);
    writeField<int32_t>(&evt, at, r.id);
    writeField<int32_t>(&evt, at + 4, r.left);
    writeField<int32_t>(&evt, at + 8, r.top);
    writeField<int32_t>(&evt, at + 12, r.right);
    writeField<int32_t>(&evt, at + 16, r.bottom);
  }
  return count;
}

std::vector<RectRecord> readRectsEvent(const Event& evt) {
  std::vector<RectRecord> out;
  const int count = readField<uint16_t>(&evt, 8);
  if (count < 1 || count > kMaxRectRecords) return out;
  for (int i = 0; i < count; ++i) {
    const std::size_t at = 10 + 20 * std::size_t(i);
    out.push_back({readField<int32_t>(&evt, at), readField<int32_t>(&evt, at + 4),
                   readField<int32_t>(&evt, at + 8), readField<int32_t>(&evt, at + 12),
                   readField<int32_t>(&evt, at + 16)});
  }
  return out;
}

std::string makeIpcId(bool capture, const std::string& pid, const std::string& mid) {
  std::string id = "jix_host";
  if (!capture) id += "_ncap";
  if (!pid.empty()) id += "_" + pid;
  if (!mid.empty()) id += "_" + mid;
  return id;
}

}  // namespace jix::ipc
