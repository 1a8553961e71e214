#include "transc/recording_event.h"

namespace orvortc {

bool ByteReader::take(std::size_t n) {
  if (!ok_ || remaining() < n) {
    ok_ = false;
    return false;
  }
  return true;
}

bool ByteReader::readU8(uint8_t& v) {
  if (!take(1)) return false;
  v = data_[pos_++];
  return true;
}

bool ByteReader::readU32(uint32_t& v) {
  if (!take(4)) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | data_[pos_++];
  return true;
}

bool ByteReader::readU64(uint64_t& v) {
  if (!take(8)) return false;
  v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | data_[pos_++];
  return true;
}

bool ByteVectorWriter::writeU8(uint8_t v) {
  data_.push_back(v);
  return ok_;
}

bool ByteVectorWriter::writeU32(uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) data_.push_back(static_cast<uint8_t>(v >> s));
  return ok_;
}

bool ByteVectorWriter::writeU64(uint64_t v) {
  for (int s = 56; s >= 0; s -= 8) data_.push_back(static_cast<uint8_t>(v >> s));
  return ok_;
}

bool ByteBufferWriter::put(uint64_t v, std::size_t bytes) {
  if (!ok_ || capacity_ - length_ < bytes) {
    ok_ = false;
    return false;
  }
  for (std::size_t i = 0; i < bytes; ++i) {
    buffer_[length_++] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
  }
  return true;
}

bool ByteBufferWriter::writeU8(uint8_t v) { return put(v, 1); }
bool ByteBufferWriter::writeU32(uint32_t v) { return put(v, 4); }
bool ByteBufferWriter::writeU64(uint64_t v) { return put(v, 8); }

bool RecordingEvent::serialize(ByteVectorWriter& writer) const {
  writer.writeU8(type());
  return writer.ok();
}

bool RecordingEvent::serialize(ByteBufferWriter& writer) const {
  writer.writeU8(type());
  return writer.ok();
}

namespace {
// Both writers have the same operations: one body per class serves them.
template <class Writer>
bool writeLayout(const LayoutUpdateEvent& e, Writer& w) {
  w.writeU8(e.type());
  w.writeU8(e.mode);
  return w.ok();
}
template <class Writer>
bool writeAsl(const AslUpdateEvent& e, Writer& w) {
  w.writeU8(e.type());
  for (uint64_t id : e.userIds) w.writeU64(id);
  return w.ok();
}
template <class Writer>
bool writePause(const PauseResumeEvent& e, Writer& w) {
  w.writeU8(e.type());
  w.writeU8(e.paused ? 1 : 0);
  return w.ok();
}
template <class Writer>
bool writeSpeaker(const SpeakerUpdateEvent& e, Writer& w) {
  w.writeU8(e.type());
  w.writeU64(e.userId);
  return w.ok();
}
template <class Writer>
bool writeAudioFormat(const AudioFormatUpdateEvent& e, Writer& w) {
  w.writeU8(e.type());
  w.writeU8(e.format.audioFormat);
  w.writeU8(e.format.channels);
  w.writeU8(e.format.bytesPerSample);
  w.writeU32(e.format.sampleRate);
  w.writeU32(static_cast<uint32_t>(e.format.sampleFormat));
  return w.ok();
}
}  // namespace

bool LayoutUpdateEvent::serialize(ByteVectorWriter& w) const { return writeLayout(*this, w); }
bool LayoutUpdateEvent::serialize(ByteBufferWriter& w) const { return writeLayout(*this, w); }
bool LayoutUpdateEvent::parse(ByteReader& r) { return r.readU8(mode); }

bool AslUpdateEvent::serialize(ByteVectorWriter& w) const { return writeAsl(*this, w); }
bool AslUpdateEvent::serialize(ByteBufferWriter& w) const { return writeAsl(*this, w); }
bool AslUpdateEvent::parse(ByteReader& r) {
  userIds.clear();
  while (r.remaining() >= 8) {
    uint64_t id = 0;
    if (!r.readU64(id)) break;
    userIds.push_back(id);
  }
  return r.ok() && r.remaining() == 0;
}

bool PauseResumeEvent::serialize(ByteVectorWriter& w) const { return writePause(*this, w); }
bool PauseResumeEvent::serialize(ByteBufferWriter& w) const { return writePause(*this, w); }
bool PauseResumeEvent::parse(ByteReader& r) {
  uint8_t b = 0;
  if (!r.readU8(b)) return false;
  paused = b != 0;
  return true;
}

bool SpeakerUpdateEvent::serialize(ByteVectorWriter& w) const { return writeSpeaker(*this, w); }
bool SpeakerUpdateEvent::serialize(ByteBufferWriter& w) const { return writeSpeaker(*this, w); }
bool SpeakerUpdateEvent::parse(ByteReader& r) { return r.readU64(userId); }

bool AudioFormatUpdateEvent::serialize(ByteVectorWriter& w) const { return writeAudioFormat(*this, w); }
bool AudioFormatUpdateEvent::serialize(ByteBufferWriter& w) const { return writeAudioFormat(*this, w); }
bool AudioFormatUpdateEvent::parse(ByteReader& r) {
  AudioFormat f;
  uint32_t sampleFormat = 0;
  r.readU8(f.audioFormat);
  r.readU8(f.channels);
  r.readU8(f.bytesPerSample);
  r.readU32(f.sampleRate);
  r.readU32(sampleFormat);
  if (!r.ok()) return false;
  f.sampleFormat = static_cast<int32_t>(sampleFormat);
  format = f;
  return true;
}

}  // namespace orvortc
