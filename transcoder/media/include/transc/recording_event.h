// Events of a recording: the payload of a type-4 block is one event, a type byte followed by its
// body, all numbers big-endian. The byte readers and writers keep an ok flag that starts true and
// stays false after the first shortage; every operation after that does nothing.
//
// Threading: plain values; distinct objects safe, shared objects unsafe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvortc {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool readU8(uint8_t& v);
  bool readU32(uint32_t& v);
  bool readU64(uint64_t& v);
  std::size_t remaining() const { return size_ - pos_; }
  std::size_t position() const { return pos_; }
  void skip(std::size_t n) { pos_ = n > remaining() ? size_ : pos_ + n; }
  bool ok() const { return ok_; }

 private:
  bool take(std::size_t n);
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

class ByteVectorWriter {
 public:
  bool writeU8(uint8_t v);
  bool writeU32(uint32_t v);
  bool writeU64(uint64_t v);
  bool ok() const { return ok_; }
  const std::vector<uint8_t>& data() const { return data_; }
  std::vector<uint8_t>& data() { return data_; }

 private:
  std::vector<uint8_t> data_;
  bool ok_ = true;
};

class ByteBufferWriter {
 public:
  ByteBufferWriter(uint8_t* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}
  bool writeU8(uint8_t v);
  bool writeU32(uint32_t v);
  bool writeU64(uint64_t v);
  bool ok() const { return ok_; }
  std::size_t length() const { return length_; }

 private:
  bool put(uint64_t v, std::size_t bytes);
  uint8_t* buffer_;
  std::size_t capacity_;
  std::size_t length_ = 0;
  bool ok_ = true;
};

// Output audio format (shared with the dispatch and the audio unit).
struct AudioFormat {
  uint8_t audioFormat = 0;  // 0: PCM blocks; other: encoded packets passed through
  uint8_t channels = 2;
  uint8_t bytesPerSample = 2;
  uint32_t sampleRate = 48000;
  int32_t sampleFormat = 8;  // the codec library's numbering (8 planar float, 1 interleaved s16)
  bool operator==(const AudioFormat&) const = default;
};

// Two channels of planar float at a rate the AAC encoder takes: what the audio road can write.
bool isEncodableAudioFormat(const AudioFormat& format);

enum RecordingEventType : uint8_t {
  kEventLayoutUpdate = 1,
  kEventAslUpdate = 2,
  kEventPauseResume = 3,
  kEventSpeakerUpdate = 4,
  kEventAudioFormatUpdate = 5,
};

class RecordingEvent {
 public:
  virtual ~RecordingEvent() = default;
  virtual uint8_t type() const = 0;
  // Append (or write) the wire form: the type byte, then the body. Returns the writer's ok flag.
  virtual bool serialize(ByteVectorWriter& writer) const;
  virtual bool serialize(ByteBufferWriter& writer) const;
  // Reads the body (the type byte is already consumed).
  virtual bool parse(ByteReader& reader) = 0;
  // Bytes that serialize writes.
  virtual std::size_t size() const = 0;
};

class LayoutUpdateEvent final : public RecordingEvent {
 public:
  uint8_t type() const override { return kEventLayoutUpdate; }
  bool serialize(ByteVectorWriter& writer) const override;
  bool serialize(ByteBufferWriter& writer) const override;
  bool parse(ByteReader& reader) override;
  std::size_t size() const override { return 2; }
  uint8_t mode = 0;
};

class AslUpdateEvent final : public RecordingEvent {
 public:
  uint8_t type() const override { return kEventAslUpdate; }
  bool serialize(ByteVectorWriter& writer) const override;
  bool serialize(ByteBufferWriter& writer) const override;
  // True only when every byte of the body made whole ids.
  bool parse(ByteReader& reader) override;
  std::size_t size() const override { return 1 + 8 * userIds.size(); }
  std::vector<uint64_t> userIds;
};

class PauseResumeEvent final : public RecordingEvent {
 public:
  uint8_t type() const override { return kEventPauseResume; }
  bool serialize(ByteVectorWriter& writer) const override;
  bool serialize(ByteBufferWriter& writer) const override;
  bool parse(ByteReader& reader) override;
  std::size_t size() const override { return 2; }
  bool paused = false;
};

class SpeakerUpdateEvent final : public RecordingEvent {
 public:
  uint8_t type() const override { return kEventSpeakerUpdate; }
  bool serialize(ByteVectorWriter& writer) const override;
  bool serialize(ByteBufferWriter& writer) const override;
  bool parse(ByteReader& reader) override;
  std::size_t size() const override { return 9; }
  uint64_t userId = 0;
};

class AudioFormatUpdateEvent final : public RecordingEvent {
 public:
  uint8_t type() const override { return kEventAudioFormatUpdate; }
  bool serialize(ByteVectorWriter& writer) const override;
  bool serialize(ByteBufferWriter& writer) const override;
  bool parse(ByteReader& reader) override;
  std::size_t size() const override { return 12; }
  AudioFormat format;
};

}  // namespace orvortc
