// Fixture writer of recordings (.zqr): the header and blocks of every kind, byte for byte as the
// reader expects them, plus raw rows for damaged files. Used by the tests and benchmarks of the
// transcoder and by the zqr_make program.
//
// Threading: one writer per thread.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "transc/recording_event.h"
#include "transc/recording_file.h"

namespace zqr {

using Bytes = std::vector<uint8_t>;

// Appends the header's 36 bytes.
void appendHeader(Bytes& out, const orvortc::RecordingFileHeader& header);
// Appends a block: type, timestamp, the length of body, body.
void appendBlock(Bytes& out, uint8_t type, uint32_t timestamp, const Bytes& body);
// Appends a block header with any length field (for damaged files) and the given body bytes.
void appendRawBlock(Bytes& out, uint8_t type, uint32_t timestamp, uint32_t lengthField,
                    const Bytes& body);

// Bodies of the block kinds.
Bytes pcmAudioBody(uint8_t sourceId, uint8_t channels, uint8_t bytesPerSample, uint32_t sampleRate,
                   const Bytes& samples);
Bytes encodedAudioBody(uint8_t sourceId, uint64_t pts, uint32_t duration, const Bytes& packet);
// `accessUnit` without its leading start code (the reader adds 00 00 00 01).
Bytes videoBody(uint64_t userId, uint32_t streamId, uint8_t rotation, uint8_t mirror,
                const Bytes& accessUnit, uint8_t byteA = 0, uint8_t byteB = 0);
Bytes whiteboardBody(const std::string& boardId, uint8_t visionFlag, uint8_t renderFlag,
                     const Bytes& data);
Bytes eventBody(const orvortc::RecordingEvent& event);

// Writes blocks to a stream as they come (large recordings never sit in memory).
class RecordingWriter {
 public:
  explicit RecordingWriter(std::ostream& out) : out_(out) {}
  void header(const orvortc::RecordingFileHeader& header);
  void block(uint8_t type, uint32_t timestamp, const Bytes& body);
  void raw(const Bytes& bytes);
  uint64_t bytesWritten() const { return written_; }
  bool ok() const { return static_cast<bool>(out_); }

 private:
  std::ostream& out_;
  uint64_t written_ = 0;
};

bool writeFile(const std::string& path, const Bytes& bytes);

// Interleaved PCM s16 samples of a sine tone: `frames` frames starting at frame `first`.
Bytes sineS16(double frequency, uint32_t sampleRate, uint8_t channels, uint64_t first,
              uint32_t frames, double amplitude = 0.25);

}  // namespace zqr
