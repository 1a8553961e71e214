#include "qevsdk/sound_player.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(x & 0xff);
  v.push_back(x >> 8);
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back((x >> (8 * i)) & 0xff);
}
void PutTag(std::vector<uint8_t>& v, const char* t) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(t[i]));
}

// A PCM WAV image with an odd-sized extra chunk before "data".
std::vector<uint8_t> Wave(uint16_t format = 1, uint32_t dataBytes = 400) {
  std::vector<uint8_t> v;
  PutTag(v, "RIFF");
  Put32(v, 0);
  PutTag(v, "WAVE");
  PutTag(v, "fmt ");
  Put32(v, 16);
  Put16(v, format);
  Put16(v, 2);
  Put32(v, 48000);
  Put32(v, 48000 * 4);
  Put16(v, 4);
  Put16(v, 16);
  PutTag(v, "LIST");
  Put32(v, 3);
  v.insert(v.end(), {'a', 'b', 'c', 0});
  PutTag(v, "data");
  Put32(v, dataBytes);
  v.insert(v.end(), 400, 7);
  return v;
}

class SoundPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qev_sound_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    SetSoundFolder(dir_.string());
    player_ = std::make_shared<RecordingWavePlayer>();
    SetWavePlayer(player_);
  }
  void TearDown() override {
    SetSoundFolder("");
    SetWavePlayer(nullptr);
    fs::remove_all(dir_);
  }
  void Write(const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  fs::path dir_;
  std::shared_ptr<RecordingWavePlayer> player_;
};

TEST_F(SoundPlayerTest, JoinAndLeavePlayTheirFilesOnTheNamedDevice) {
  Write("userJoinMusic.wav", Wave());
  auto leave = Wave();
  leave.resize(leave.size() - 100);  // cut short: "data" runs past the end
  Write("userLeaveMusic.wav", leave);
  player_->SetDevices({"Speakers (USB)"});

  EXPECT_EQ(PlayUserJoinSound("Speakers (USB)"), kSoundOk);
  EXPECT_EQ(PlayUserJoinSound(""), kSoundOk);
  EXPECT_EQ(PlayUserJoinSound("Gone"), kSoundPlayError);
  EXPECT_EQ(PlayUserLeaveSound("Speakers (USB)"), kSoundFormatError);
  auto played = player_->played();
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].deviceName, "Speakers (USB)");
  EXPECT_EQ(played[0].format.channels, 2);
  EXPECT_EQ(played[0].format.sampleRate, 48000u);
  EXPECT_EQ(played[0].format.bitsPerSample, 16);
  EXPECT_EQ(played[0].bytes, 400u);
  EXPECT_EQ(played[1].deviceName, "");

  fs::remove(dir_ / "userJoinMusic.wav");
  EXPECT_EQ(PlayUserJoinSound(""), kSoundFileError);
}

TEST(WaveParseTest, RejectsWhatIsNotPlainPcm) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;
  } cases[] = {
      {"pcm", Wave(), kSoundOk},
      {"float", Wave(3), kSoundFormatError},
      {"empty", {}, kSoundFormatError},
      {"data size past end", Wave(1, 0xfffffff0u), kSoundFormatError},
      {"not riff", std::vector<uint8_t>(64, 'x'), kSoundFormatError},
  };
  for (auto& c : cases) {
    WaveFormat f;
    std::vector<uint8_t> samples;
    EXPECT_EQ(ParseWave(c.bytes, f, samples), c.result) << c.name;
  }
}

}  // namespace
