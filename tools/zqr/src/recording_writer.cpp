#include "zqr/recording_writer.h"

#include <cmath>
#include <fstream>
#include <numbers>

namespace zqr {

namespace {
void put8(Bytes& b, uint8_t v) { b.push_back(v); }
void put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void put32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
void put64(Bytes& b, uint64_t v) {
  for (int s = 56; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
}  // namespace

void appendHeader(Bytes& out, const orvortc::RecordingFileHeader& h) {
  put32(out, h.magic);
  put8(out, h.byte4);
  put8(out, h.byte5);
  put64(out, h.value6);
  put64(out, h.value14);
  put16(out, h.canvasWidth);
  put16(out, h.canvasHeight);
  put8(out, h.canvasExtra);
  put8(out, h.audioFormat);
  put64(out, h.value28);
}

void appendRawBlock(Bytes& out, uint8_t type, uint32_t timestamp, uint32_t lengthField,
                    const Bytes& body) {
  put8(out, type);
  put32(out, timestamp);
  put32(out, lengthField);
  append(out, body);
}

void appendBlock(Bytes& out, uint8_t type, uint32_t timestamp, const Bytes& body) {
  appendRawBlock(out, type, timestamp, static_cast<uint32_t>(body.size()), body);
}

Bytes pcmAudioBody(uint8_t sourceId, uint8_t channels, uint8_t bytesPerSample, uint32_t sampleRate,
                   const Bytes& samples) {
  Bytes b;
  b.reserve(7 + samples.size());
  put8(b, sourceId);
  put8(b, channels);
  put8(b, bytesPerSample);
  put32(b, sampleRate);
  append(b, samples);
  return b;
}

Bytes encodedAudioBody(uint8_t sourceId, uint64_t pts, uint32_t duration, const Bytes& packet) {
  Bytes b;
  put8(b, sourceId);
  put64(b, pts);
  put32(b, duration);
  append(b, packet);
  return b;
}

Bytes videoBody(uint64_t userId, uint32_t streamId, uint8_t rotation, uint8_t mirror,
                const Bytes& accessUnit, uint8_t byteA, uint8_t byteB) {
  Bytes b;
  b.reserve(16 + accessUnit.size());
  put64(b, userId);
  put32(b, streamId);
  put8(b, byteA);
  put8(b, byteB);
  put8(b, rotation);
  put8(b, mirror);
  append(b, accessUnit);
  return b;
}

Bytes whiteboardBody(const std::string& boardId, uint8_t visionFlag, uint8_t renderFlag,
                     const Bytes& data) {
  Bytes b;
  put32(b, static_cast<uint32_t>(boardId.size()));
  put8(b, visionFlag);
  put8(b, renderFlag);
  b.insert(b.end(), boardId.begin(), boardId.end());
  append(b, data);
  return b;
}

Bytes eventBody(const orvortc::RecordingEvent& event) {
  orvortc::ByteVectorWriter writer;
  event.serialize(writer);
  return writer.data();
}

void RecordingWriter::header(const orvortc::RecordingFileHeader& h) {
  Bytes b;
  appendHeader(b, h);
  raw(b);
}

void RecordingWriter::block(uint8_t type, uint32_t timestamp, const Bytes& body) {
  Bytes h;
  appendRawBlock(h, type, timestamp, static_cast<uint32_t>(body.size()), {});
  raw(h);
  raw(body);
}

void RecordingWriter::raw(const Bytes& bytes) {
  out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  written_ += bytes.size();
}

bool writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

Bytes sineS16(double frequency, uint32_t sampleRate, uint8_t channels, uint64_t first,
              uint32_t frames, double amplitude) {
  Bytes b;
  b.reserve(static_cast<std::size_t>(frames) * channels * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(first + i) / sampleRate;
    const auto v = static_cast<int16_t>(std::lround(
        amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * frequency * t)));
    for (uint8_t c = 0; c < channels; ++c) {
      b.push_back(static_cast<uint8_t>(v & 0xff));  // little-endian, as PCM capture delivers it
      b.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
    }
  }
  return b;
}

}  // namespace zqr
