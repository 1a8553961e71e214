// Recordings from a scenario: PCM sine sources, AAC packets for pass-through recordings, camera
// and screen streams encoded with libx264 (SPS/PPS in band before every key picture), whiteboard
// and event blocks, interleaved by time stamp. Beside the recording it can write each source as
// an elementary file (<name>.h264 with the encoded pictures as <name>.yuv, <name>.wav, <name>.aac
// raw packets) for comparisons.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "zqr/recording_writer.h"

namespace zqr {

struct PcmSource {
  uint8_t id = 0;
  uint32_t sampleRate = 48000;
  uint8_t channels = 2;
  double frequency = 440.0;
  uint32_t blockMs = 20;
  uint32_t startMs = 0;
  uint32_t endMs = 1000;
  std::vector<std::pair<uint32_t, uint32_t>> gaps;  // [from, to) in ms without blocks
  bool endMarker = true;  // an empty block at time stamp 0 after the last one
};

// AAC-LC packets (no ADTS) with pts in samples and duration 1024, for a recording whose audio
// format byte is non-zero.
struct AacSource {
  uint8_t id = 0;
  uint32_t sampleRate = 48000;
  uint8_t channels = 2;
  double frequency = 440.0;
  uint32_t startMs = 0;
  uint32_t endMs = 1000;
};

struct VideoSource {
  uint8_t type = orvortc::kBlockVideo;  // or kBlockScreen
  uint64_t userId = 1;
  uint32_t streamId = 0;
  int width = 320;
  int height = 240;
  int fps = 15;
  uint32_t startMs = 0;
  uint32_t endMs = 1000;
  bool pattern = false;  // a moving test pattern instead of a solid colour
  uint8_t red = 255, green = 0, blue = 0;
  uint8_t rotation = 0;  // quarter turns
  uint8_t mirror = 0;
  int gop = 30;
  bool endMarker = true;
  std::string name;  // elementary file name; default "video_<user>_<stream>"
  // [from, to) in ms without pictures (a paused recorder); the first picture after one is a key
  // picture, as a recorder's encoder restarts.
  std::vector<std::pair<uint32_t, uint32_t>> gaps;
  // [from, to) in ms whose pictures are white (a flash for synchronisation checks).
  std::vector<std::pair<uint32_t, uint32_t>> flashes;
};

struct WhiteboardItem {
  uint32_t timestamp = 0;
  std::string boardId;
  uint8_t visionFlag = 0;
  uint8_t renderFlag = 1;
  std::string data;
};

struct EventItem {
  uint32_t timestamp = 0;
  Bytes payload;  // eventBody(...) or raw bytes
};

struct Scenario {
  orvortc::RecordingFileHeader header;
  std::vector<PcmSource> pcm;
  std::vector<AacSource> aac;
  std::vector<VideoSource> video;
  std::vector<WhiteboardItem> whiteboard;
  std::vector<EventItem> events;
  bool elementaryPictures = true;  // the .yuv files beside the .h264 ones
};

// Writes the recording to `path`; with a non-empty `elementaryFolder` also the elementary files.
// False with `error` set when an encoder or a file fails.
bool writeScenario(const Scenario& scenario, const std::string& path,
                   const std::string& elementaryFolder = {}, std::string* error = nullptr);

// One encoded camera or screen stream: access units without their leading start code, in order,
// with their time stamps, and the I420 pictures that were encoded.
struct EncodedVideo {
  std::vector<std::pair<uint32_t, Bytes>> accessUnits;
  std::vector<Bytes> pictures;
  bool keepPictures = true;          // false: not kept (long recordings)
  std::ostream* pictureSink = nullptr;  // when set, each picture is also written here as I420
};
bool encodeVideo(const VideoSource& source, EncodedVideo& out, std::string* error = nullptr);

// Strips one leading Annex-B start code (00 00 01 or 00 00 00 01).
Bytes stripStartCode(const uint8_t* data, std::size_t size);

}  // namespace zqr
