#include "zqr/scenario.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "transc/recording_file.h"

namespace {

namespace fs = std::filesystem;

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof(buf), p)) out += buf;
  pclose(p);
  return out;
}

// NAL unit types of an Annex-B access unit (start codes of 3 or 4 bytes).
std::vector<int> nalTypes(const std::vector<uint8_t>& au) {
  std::vector<int> types;
  for (std::size_t i = 0; i + 3 < au.size(); ++i) {
    if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
      types.push_back(au[i + 3] & 0x1f);
      i += 2;
    }
  }
  return types;
}

TEST(ScenarioTest, MixedRecordingReadsBackWithKeyPicturesCarryingTheirParameterSets) {
  const std::string dir = testing::TempDir() + "/zqr_" + std::to_string(getpid());
  fs::create_directories(dir);
  zqr::Scenario sc;
  sc.header.canvasWidth = 640;
  sc.header.canvasHeight = 360;
  zqr::PcmSource pcm;
  pcm.id = 1;
  pcm.endMs = 400;
  pcm.gaps = {{100, 200}};
  sc.pcm.push_back(pcm);
  zqr::VideoSource cam;
  cam.userId = 1001;
  cam.streamId = 2;
  cam.width = 160;
  cam.height = 120;
  cam.fps = 10;
  cam.endMs = 1000;
  cam.gop = 5;
  cam.rotation = 1;
  cam.mirror = 1;
  sc.video.push_back(cam);
  sc.whiteboard.push_back({50, "orvo-annotation-share-1001", 0, 1, "{\"cmd\":\"draw\"}"});
  orvortc::PauseResumeEvent pause;
  pause.paused = true;
  sc.events.push_back({300, zqr::eventBody(pause)});
  const std::string path = dir + "/mixed.zqr";
  std::string error;
  ASSERT_TRUE(zqr::writeScenario(sc, path, dir, &error)) << error;

  orvortc::RecordingInputFile in;
  ASSERT_TRUE(in.open(path, std::ios::binary));
  in.fileSize = static_cast<uint64_t>(in.measureSize());
  orvortc::RecordingFileHeader h;
  ASSERT_TRUE(in.readHeader(h));
  EXPECT_EQ(h.canvasWidth, 640);
  orvortc::RecordingBlock b;
  std::map<int, int> count;
  int keyPictures = 0, emptyVideo = 0, emptyAudio = 0;
  uint32_t last = 0;
  while (in.readBlock(b)) {
    ++count[b.type];
    if (b.type == 1 && b.payload.empty()) {
      ++emptyVideo;
      EXPECT_EQ(b.timestamp, 0u);
      continue;
    }
    if (b.type == 0 && b.payload.empty()) {
      ++emptyAudio;
      continue;
    }
    EXPECT_GE(b.timestamp, last);
    last = b.timestamp;
    if (b.type == 1) {
      EXPECT_EQ(b.userId, 1001u);
      EXPECT_EQ(b.streamId, 2u);
      EXPECT_EQ(b.rotation, 1);
      EXPECT_EQ(b.mirror, 1);
      const std::vector<int> nals = nalTypes(b.payload);
      ASSERT_FALSE(nals.empty());
      const bool key = std::find(nals.begin(), nals.end(), 5) != nals.end();
      if (key) {
        ++keyPictures;
        EXPECT_EQ(nals[0], 7);  // SPS first, then PPS, before every key picture
        EXPECT_NE(std::find(nals.begin(), nals.end(), 8), nals.end());
      }
    }
  }
  EXPECT_FALSE(in.stoppedInsideBlock());
  EXPECT_EQ(in.bytesConsumed, in.fileSize);
  EXPECT_EQ(count[0], 15 + 1);  // 20 blocks of 20 ms less the 5 in the gap, then the end marker
  EXPECT_EQ(count[1], 10 + 1);
  EXPECT_EQ(count[3], 1);
  EXPECT_EQ(count[4], 1);
  EXPECT_EQ(emptyVideo, 1);
  EXPECT_EQ(emptyAudio, 1);
  EXPECT_EQ(keyPictures, 2);

  // The elementary files for comparisons.
  const std::string probe = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                "stream=width,height,nb_read_frames -of csv=p=0 " + dir +
                                "/video_1001_2.h264 2>&1");
  EXPECT_EQ(probe, "160,120,10\n");
  EXPECT_EQ(fs::file_size(dir + "/video_1001_2.yuv"), 10u * (160 * 120 * 3 / 2));
  EXPECT_EQ(fs::file_size(dir + "/pcm_1.wav"), 44u + 15 * 960 * 4);
  fs::remove_all(dir);
}

TEST(ScenarioTest, AacPacketsCarryPtsAndDuration) {
  const std::string dir = testing::TempDir() + "/zqr_aac_" + std::to_string(getpid());
  fs::create_directories(dir);
  zqr::Scenario sc;
  sc.header.audioFormat = 1;
  zqr::AacSource aac;
  aac.id = 4;
  aac.endMs = 500;
  sc.aac.push_back(aac);
  const std::string path = dir + "/aac.zqr";
  ASSERT_TRUE(zqr::writeScenario(sc, path));
  orvortc::RecordingInputFile in;
  ASSERT_TRUE(in.open(path, std::ios::binary));
  in.fileSize = static_cast<uint64_t>(in.measureSize());
  orvortc::RecordingFileHeader h;
  ASSERT_TRUE(in.readHeader(h));
  orvortc::RecordingBlock b;
  int packets = 0;
  while (in.readBlock(b)) {
    EXPECT_EQ(b.sourceId, 4);
    EXPECT_EQ(b.duration, 1024u);
    EXPECT_FALSE(b.payload.empty());
    EXPECT_EQ(b.pts, 1024u * packets);
    ++packets;
  }
  EXPECT_GE(packets, 23);  // 500 ms at 48 kHz is 24000 samples in frames of 1024
  fs::remove_all(dir);
}

// A paused recorder: no pictures inside the gap, and the first one after it is a key picture with
// its parameter sets, so that a decoder can take up the stream again.
TEST(ScenarioTest, VideoGapsLeaveNoPicturesAndRestartOnAKeyPicture) {
  zqr::VideoSource source;
  source.width = 160;
  source.height = 120;
  source.endMs = 2000;
  source.gaps = {{600, 1000}};
  zqr::EncodedVideo encoded;
  ASSERT_TRUE(zqr::encodeVideo(source, encoded));
  EXPECT_EQ(encoded.pictures.size(), encoded.accessUnits.size());
  bool seenAfter = false;
  for (const auto& [ts, unit] : encoded.accessUnits) {
    EXPECT_FALSE(ts >= 600 && ts < 1000) << ts;
    if (ts >= 1000 && !seenAfter) {
      seenAfter = true;
      std::vector<uint8_t> annexB = {0, 0, 1};
      annexB.insert(annexB.end(), unit.begin(), unit.end());
      const auto types = nalTypes(annexB);
      EXPECT_NE(std::find(types.begin(), types.end(), 7), types.end()) << "no SPS after the gap";
      EXPECT_NE(std::find(types.begin(), types.end(), 5), types.end()) << "no IDR after the gap";
    }
  }
  EXPECT_TRUE(seenAfter);
  EXPECT_EQ(encoded.accessUnits.size(), 30u - 6u);  // 2 s at 15 fps, 6 stamps in [600, 1000)
}

}  // namespace
