// Join and leave sounds of the meeting window.
//
// PlayUserJoinSound / PlayUserLeaveSound read "userJoinMusic.wav" / "userLeaveMusic.wav" from the
// sound folder ("<module folder>/sound/"), check the WAV header and hand the samples to the wave
// player for the output device with that display name (empty: the default device). The caller
// limits them to one each per second.
//
// Threading: every function may be called from any thread (the meeting window calls them on its
// worker loop); the wave player is called on the caller's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Result codes of the sound functions.
enum SoundResult : int {
  kSoundOk = 0,
  // The file is missing or unreadable.
  kSoundFileError = -1,
  // Not a PCM WAV file, or its chunks run past the end.
  kSoundFormatError = -2,
  // The player refused (no such device).
  kSoundPlayError = -3,
};

struct WaveFormat {
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t bitsPerSample = 0;
};

// The system's wave output.
class IWavePlayer {
 public:
  virtual ~IWavePlayer() = default;
  // Starts playing asynchronously; 0 or a negative code.
  virtual int Play(const std::string& deviceName, const WaveFormat& format,
                   std::vector<uint8_t> samples) = 0;
};

// The stand-in for the system's wave output: records every sound it was given.
class RecordingWavePlayer final : public IWavePlayer {
 public:
  struct Played {
    std::string deviceName;
    WaveFormat format;
    size_t bytes = 0;
  };
  int Play(const std::string& deviceName, const WaveFormat& format,
           std::vector<uint8_t> samples) override;
  std::vector<Played> played() const;
  // Devices it accepts besides the default (""); empty list: every name.
  void SetDevices(std::vector<std::string> names);

 private:
  mutable std::mutex mu_;
  std::vector<Played> played_;
  std::vector<std::string> devices_;
};

// The player in use (a RecordingWavePlayer until replaced).
std::shared_ptr<IWavePlayer> GetWavePlayer();
void SetWavePlayer(std::shared_ptr<IWavePlayer> player);
// Empty: "<module folder>/sound/".
void SetSoundFolder(const std::string& folder);
std::string GetSoundFolder();

// Parses a PCM WAV image: kSoundOk with the format and the samples, or kSoundFormatError.
int ParseWave(const std::vector<uint8_t>& file, WaveFormat& format, std::vector<uint8_t>& samples);

int PlayUserJoinSound(std::string outputDeviceName);
int PlayUserLeaveSound(std::string outputDeviceName);
