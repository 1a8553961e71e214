#include "transc/recording_file.h"

namespace orvortc {

int readRecordingBuffer(const uint8_t* data, std::size_t size) {
  RecordingMemoryFile file;
  file.openBuffer(data, size);
  RecordingFileHeader header;
  if (!file.readHeader(header)) return -1;
  RecordingBlock block;
  int blocks = 0;
  while (file.readBlock(block)) ++blocks;
  return blocks;
}

}  // namespace orvortc
