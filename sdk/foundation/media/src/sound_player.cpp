#include "qevsdk/sound_player.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "qevsdk/helpers.h"
#include "qevsdk/sdk_log.h"

namespace {

std::mutex g_mu;
std::shared_ptr<IWavePlayer> g_player;
std::string g_folder;

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

int PlayFile(const char* name, const std::string& device) {
  const std::string path = GetSoundFolder() + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    LOGE << "sound file missing path=" << path;
    return kSoundFileError;
  }
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  WaveFormat format;
  std::vector<uint8_t> samples;
  if (ParseWave(file, format, samples) != kSoundOk) {
    LOGE << "sound file is not PCM WAV path=" << path;
    return kSoundFormatError;
  }
  if (GetWavePlayer()->Play(device, format, std::move(samples)) != 0) {
    LOGE << "play failed device=" << device << " path=" << path;
    return kSoundPlayError;
  }
  return kSoundOk;
}

}  // namespace

int RecordingWavePlayer::Play(const std::string& deviceName, const WaveFormat& format,
                              std::vector<uint8_t> samples) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!deviceName.empty() && !devices_.empty() &&
      std::find(devices_.begin(), devices_.end(), deviceName) == devices_.end()) {
    return -1;
  }
  played_.push_back({deviceName, format, samples.size()});
  return 0;
}

std::vector<RecordingWavePlayer::Played> RecordingWavePlayer::played() const {
  std::lock_guard<std::mutex> lock(mu_);
  return played_;
}

void RecordingWavePlayer::SetDevices(std::vector<std::string> names) {
  std::lock_guard<std::mutex> lock(mu_);
  devices_ = std::move(names);
}

std::shared_ptr<IWavePlayer> GetWavePlayer() {
  std::lock_guard<std::mutex> lock(g_mu);
  if (!g_player) g_player = std::make_shared<RecordingWavePlayer>();
  return g_player;
}

void SetWavePlayer(std::shared_ptr<IWavePlayer> player) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_player = std::move(player);
}

void SetSoundFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_folder = folder;
  if (!g_folder.empty() && g_folder.back() != '/') g_folder += '/';
}

std::string GetSoundFolder() {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (!g_folder.empty()) return g_folder;
  }
  return GetModuleDirectory(false) + "sound/";
}

int ParseWave(const std::vector<uint8_t>& file, WaveFormat& format, std::vector<uint8_t>& samples) {
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
    return kSoundFormatError;
  }
  bool haveFormat = false;
  size_t at = 12;
  while (at + 8 <= file.size()) {
    const uint8_t* chunk = file.data() + at;
    const uint32_t size = Le32(chunk + 4);
    if (size > file.size() - at - 8) return kSoundFormatError;
    const uint8_t* body = chunk + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || Le16(body) != 1) return kSoundFormatError;  // PCM only
      format.channels = Le16(body + 2);
      format.sampleRate = Le32(body + 4);
      format.bitsPerSample = Le16(body + 14);
      if (format.channels == 0 || format.sampleRate == 0 || format.bitsPerSample == 0)
        return kSoundFormatError;
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return kSoundFormatError;
      samples.assign(body, body + size);
      return kSoundOk;
    }
    at += 8 + size + (size & 1);  // chunks are padded to even sizes
  }
  return kSoundFormatError;
}

int PlayUserJoinSound(std::string outputDeviceName) {
  return PlayFile("userJoinMusic.wav", outputDeviceName);
}

int PlayUserLeaveSound(std::string outputDeviceName) {
  return PlayFile("userLeaveMusic.wav", outputDeviceName);
}
