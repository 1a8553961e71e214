// The argument areas of the capture commands and events as the capture host and its parent read
// them (start record, source record, packed lists, rectangle event), and the frame record at the
// head of a frame slot (format, strides, offsets and size as the peer wrote them).
#include <cstdint>
#include <cstring>
#include <vector>

#include "jix/ipc/frame_base.h"
#include "jix/ipc/frames_channel.h"
#include "jix/ipc/packet.h"
#include "jix/ipc/records.h"

namespace jipc = jix::ipc;
using jix::FrameFormat;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jipc::Command cmd{};
  std::memcpy(&cmd, data, size < sizeof cmd ? size : sizeof cmd);
  jipc::StartRecord start;
  jipc::readStartRecord(cmd, start);
  jipc::SourceRecord source;
  jipc::readSourceRecord(cmd, source);
  jipc::Event evt{};
  std::memcpy(&evt, &cmd, sizeof evt);
  volatile size_t rects = jipc::readRectsEvent(evt).size();
  (void)rects;
  if (size >= 2) {
    std::vector<int32_t> list;
    jipc::readPackedList(data + 2, size - 2, list);
  }
  // The frame record as a reader takes it: its format fields and the size it claims, which the
  // frame channel only accepts up to the slot's capacity.
  jipc::FrameBase base{};
  std::memcpy(&base, data, size < sizeof base ? size : sizeof base);
  FrameFormat format;
  format.type = base.type;
  format.width = base.width;
  format.height = base.height;
  std::memcpy(format.stride, base.stride, sizeof format.stride);
  std::memcpy(format.offset, base.offset, sizeof format.offset);
  volatile int64_t bytes = format.dataSize();
  volatile int planes = FrameFormat::planeCount(base.type);
  volatile bool accepted = base.size <= jipc::CFramesIpcChannel<0>::kCapacity;
  (void)bytes, (void)planes, (void)accepted;
  return 0;
}
