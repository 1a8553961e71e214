// Recording file format (extension .zqr) and its reader.
//
// A recording is a 36-byte header followed by blocks until the end of the file; every number is
// unsigned big-endian. Block: u8 type, u32 timestamp (ms), u32 body length L, then L body bytes
// (the type's sub-header, then the payload). The reader is a template over its input stream so
// that the same code reads a file (RecordingInputFile) or a memory buffer (RecordingMemoryFile,
// used by the fuzz target).
//
// Threading: one object is used by one thread at a time (the job thread). Distinct objects are
// independent.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <ios>
#include <sstream>
#include <string>
#include <vector>

namespace orvortc {

constexpr uint32_t kRecordingMagic = 0x6b787264;  // "kxrd"
constexpr std::size_t kRecordingHeaderSize = 36;
constexpr std::size_t kBlockHeaderSize = 9;

enum RecordingBlockType : uint8_t {
  kBlockAudio = 0,
  kBlockVideo = 1,
  kBlockScreen = 2,
  kBlockWhiteboard = 3,
  kBlockEvent = 4,
};

// Sub-header sizes by type (audio depends on the header's audio-format byte).
constexpr uint32_t kPcmAudioSubHeader = 7;
constexpr uint32_t kEncodedAudioSubHeader = 13;
constexpr uint32_t kVideoSubHeader = 16;
constexpr uint32_t kWhiteboardSubHeader = 6;

struct RecordingFileHeader {
  uint32_t magic = kRecordingMagic;
  uint8_t byte4 = 1;  // offsets 4 and 5: read, not checked
  uint8_t byte5 = 0;
  uint64_t value6 = 0;  // offsets 6 and 14: read, not used
  uint64_t value14 = 0;
  uint16_t canvasWidth = 0;  // 0 lets the video unit choose
  uint16_t canvasHeight = 0;
  uint8_t canvasExtra = 0;  // offset 26, handed on with the canvas size
  uint8_t audioFormat = 0;  // 0: PCM audio blocks; other: encoded packets passed through
  uint64_t value28 = 0;
};

// One block. The job reuses one record for every block, so the payload keeps its capacity;
// fields that a block's type does not fill keep the values of earlier blocks.
struct RecordingBlock {
  uint8_t type = 0;
  uint32_t timestamp = 0;
  // audio
  uint8_t sourceId = 0;
  uint8_t channels = 0;        // PCM
  uint8_t bytesPerSample = 0;  // PCM
  uint32_t sampleRate = 0;     // PCM
  uint64_t pts = 0;            // encoded
  uint32_t duration = 0;       // encoded
  // video, screen
  uint64_t userId = 0;
  uint32_t streamId = 0;
  uint8_t videoByteA = 0;
  uint8_t videoByteB = 0;
  uint8_t rotation = 0;  // quarter turns
  uint8_t mirror = 0;
  // whiteboard
  uint32_t boardIdLength = 0;
  uint8_t visionFlag = 0;
  uint8_t renderFlag = 0;
  // Video and screen payloads start with the Annex-B start code 00 00 00 01 that the reader adds.
  std::vector<uint8_t> payload;
};

namespace detail {
inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
inline uint64_t be64(const uint8_t* p) { return uint64_t{be32(p)} << 32 | be32(p + 4); }
}  // namespace detail

template <class Stream>
class RecordingFile {
 public:
  RecordingFile() = default;
  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;
  virtual ~RecordingFile() { close(); }

  // Opens `path` (UTF-8) for reading in `mode` (reading is always added); closes an open stream
  // first. On failure prints the open-failure line to standard output.
  bool open(const std::string& path, std::ios_base::openmode mode)
    requires requires(Stream s, const std::string& p, std::ios_base::openmode m) { s.open(p, m); }
  {
    close();
    stream_.clear();
    errno = 0;
    stream_.open(path, mode | std::ios_base::in);
    if (!stream_.is_open()) {
      std::printf("+++++ RecordingFile::open, could not open file, err=%d, file=%s\n", errno,
                  path.c_str());
      return false;
    }
    path_ = path;
    return true;
  }

  bool isOpen() const {
    if constexpr (requires(const Stream s) { s.is_open(); }) {
      return stream_.is_open();
    } else {
      return true;
    }
  }

  void close() {
    if constexpr (requires(Stream s) { s.close(); }) {
      if (stream_.is_open()) stream_.close();
    }
  }

  // Size of the stream (seek to the end and back to the start); -1 when it cannot be measured.
  int64_t measureSize() {
    stream_.clear();
    stream_.seekg(0, std::ios_base::end);
    const auto end = stream_.tellg();
    stream_.seekg(0, std::ios_base::beg);
    if (!stream_ || end < 0) return -1;
    return static_cast<int64_t>(end);
  }

  // Reads the 36-byte header; false when it is short or its magic is not "kxrd".
  bool readHeader(RecordingFileHeader& header) {
    uint8_t b[kRecordingHeaderSize];
    if (readBytes(b, sizeof(b)) < sizeof(b)) return false;
    header.magic = detail::be32(b);
    if (header.magic != kRecordingMagic) return false;
    header.byte4 = b[4];
    header.byte5 = b[5];
    header.value6 = detail::be64(b + 6);
    header.value14 = detail::be64(b + 14);
    header.canvasWidth = detail::be16(b + 22);
    header.canvasHeight = detail::be16(b + 24);
    header.canvasExtra = b[26];
    header.audioFormat = b[27];
    header.value28 = detail::be64(b + 28);
    audioFormat = header.audioFormat;
    return true;
  }

  // Reads the next block into `block`. False at the end of the file and for a damaged or cut
  // block; stoppedInsideBlock() then tells a cut from a clean end or a damaged block.
  bool readBlock(RecordingBlock& block) {
    cut_ = false;
    uint8_t h[kBlockHeaderSize];
    const std::size_t got = readBytes(h, sizeof(h));
    if (got < sizeof(h)) {
      cut_ = got > 0;
      return false;
    }
    block.type = h[0];
    block.timestamp = detail::be32(h + 1);
    const uint32_t length = detail::be32(h + 5);
    const uint64_t left = fileSize > bytesConsumed ? fileSize - bytesConsumed : 0;

    uint32_t subHeader = 0;
    switch (block.type) {
      case kBlockAudio:
        subHeader = audioFormat != 0 ? kEncodedAudioSubHeader : kPcmAudioSubHeader;
        break;
      case kBlockVideo:
      case kBlockScreen:
        subHeader = kVideoSubHeader;
        break;
      case kBlockWhiteboard:
        subHeader = kWhiteboardSubHeader;
        break;
      case kBlockEvent:
        subHeader = 0;
        break;
      default:
        // Unknown type: passed over unread; only its type and timestamp are set.
        if (length > left) return false;
        stream_.seekg(static_cast<std::streamoff>(length), std::ios_base::cur);
        bytesConsumed += length;
        return true;
    }
    if (length < subHeader) return false;
    if (length > left) {
      // A body that reaches past the end is never sized: its bytes are passed over and counted
      // as a short read would have counted them.
      stream_.seekg(0, std::ios_base::end);
      bytesConsumed += left;
      cut_ = true;
      return false;
    }

    uint8_t s[kVideoSubHeader];
    if (subHeader > 0 && readBytes(s, subHeader) < subHeader) {
      cut_ = true;
      return false;
    }
    decodeSubHeader(block, s);

    const uint64_t payloadLength = uint64_t{length} - subHeader;
    if (payloadLength == 0) {
      block.payload.clear();
      return true;
    }
    std::size_t offset = 0;
    if (block.type == kBlockVideo || block.type == kBlockScreen) {
      block.payload.resize(static_cast<std::size_t>(payloadLength + 4));
      static constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
      std::copy(kStartCode, kStartCode + 4, block.payload.begin());
      offset = 4;
    } else {
      block.payload.resize(static_cast<std::size_t>(payloadLength));
    }
    if (readBytes(block.payload.data() + offset, static_cast<std::size_t>(payloadLength)) <
        payloadLength) {
      cut_ = true;
      return false;
    }
    return true;
  }

  // After a failed readBlock: true when it stopped inside a block (some bytes of it were there),
  // false at a block boundary or for a damaged block.
  bool stoppedInsideBlock() const { return cut_; }

  const std::string& path() const { return path_; }
  Stream& stream() { return stream_; }

  uint64_t fileSize = 0;       // size of the open input; set by its user
  uint64_t bytesConsumed = 0;  // bytes read or passed over since the user set it to 0
  uint8_t audioFormat = 0;     // the header's byte 27, kept for readBlock

 protected:
  // Reads up to n bytes and counts those delivered, before anything is checked.
  std::size_t readBytes(void* dst, std::size_t n) {
    stream_.read(static_cast<char*>(dst), static_cast<std::streamsize>(n));
    const auto got = static_cast<std::size_t>(stream_.gcount());
    bytesConsumed += got;
    return got;
  }

  void decodeSubHeader(RecordingBlock& block, const uint8_t* s) {
    switch (block.type) {
      case kBlockAudio:
        block.sourceId = s[0];
        if (audioFormat != 0) {
          block.pts = detail::be64(s + 1);
          block.duration = detail::be32(s + 9);
        } else {
          block.channels = s[1];
          block.bytesPerSample = s[2];
          block.sampleRate = detail::be32(s + 3);
        }
        break;
      case kBlockVideo:
      case kBlockScreen:
        block.userId = detail::be64(s);
        block.streamId = detail::be32(s + 8);
        block.videoByteA = s[12];
        block.videoByteB = s[13];
        block.rotation = s[14];
        block.mirror = s[15];
        break;
      case kBlockWhiteboard:
        block.boardIdLength = detail::be32(s);
        block.visionFlag = s[4];
        block.renderFlag = s[5];
        break;
      default:
        break;
    }
  }

  std::string path_;
  Stream stream_;
  bool cut_ = false;
};

// The recording reader of the job: a binary file input stream.
class RecordingInputFile : public RecordingFile<std::ifstream> {};

// The same reader over bytes in memory (tests and the fuzz target).
class RecordingMemoryFile : public RecordingFile<std::istringstream> {
 public:
  void openBuffer(const void* data, std::size_t size) {
    stream_.clear();
    stream_.str(std::string(static_cast<const char*>(data), size));
    fileSize = size;
    bytesConsumed = 0;
    audioFormat = 0;
    path_.clear();
  }
};

// Reads a whole recording held in memory: the header, then every block until the reader stops.
// Returns the number of blocks read, or -1 when the header is refused. Entry point of the fuzz
// target; never throws on any input.
int readRecordingBuffer(const uint8_t* data, std::size_t size);

}  // namespace orvortc
