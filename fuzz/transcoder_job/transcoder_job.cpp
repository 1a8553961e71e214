// Recording files (.zqr) as the transcoder job reads them: the header and every block, then each
// event block's body through the event class of its type byte.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "transc/recording_event.h"
#include "transc/recording_file.h"

namespace {
std::unique_ptr<orvortc::RecordingEvent> eventOfType(uint8_t type) {
  switch (type) {
    case orvortc::kEventLayoutUpdate: return std::make_unique<orvortc::LayoutUpdateEvent>();
    case orvortc::kEventAslUpdate: return std::make_unique<orvortc::AslUpdateEvent>();
    case orvortc::kEventPauseResume: return std::make_unique<orvortc::PauseResumeEvent>();
    case orvortc::kEventSpeakerUpdate: return std::make_unique<orvortc::SpeakerUpdateEvent>();
    case orvortc::kEventAudioFormatUpdate: return std::make_unique<orvortc::AudioFormatUpdateEvent>();
    default: return nullptr;
  }
}

void parseEvent(const std::vector<uint8_t>& body) {
  orvortc::ByteReader reader(body.data(), body.size());
  uint8_t type = 0;
  if (!reader.readU8(type)) return;
  auto event = eventOfType(type);
  if (!event || !event->parse(reader)) return;
  // A parsed event writes back what it read.
  orvortc::ByteVectorWriter writer;
  event->serialize(writer);
  if (writer.data().size() != event->size()) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvortc::readRecordingBuffer(data, size);

  orvortc::RecordingMemoryFile file;
  file.openBuffer(data, size);
  orvortc::RecordingFileHeader header;
  if (!file.readHeader(header)) return 0;
  orvortc::RecordingBlock block;
  while (file.readBlock(block)) {
    if (block.type == orvortc::kBlockEvent) parseEvent(block.payload);
  }
  file.stoppedInsideBlock();
  return 0;
}
