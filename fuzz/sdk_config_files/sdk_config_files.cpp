// The SDK's configuration files as a user or an installer left them: the first byte chooses the
// file (config.ini, config_anti_fraud.ini, uiconfig.ini, config/version.json), the rest is its
// text. Every reader runs, then the start-up pass that adds defaults or replaces a bad file.
#include <cstdint>
#include <string>

#include "../fuzz_temp_dir.h"
#include "qevsdk/config_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const auto dir = qevfuzz::FreshDir("config");
  const std::string folder = dir.string() + "/";
  const uint8_t* text = data + 1;
  const size_t n = size - 1;
  switch (data[0] % 4) {
    case 0: {
      qevfuzz::WriteBytes(dir / "config.ini", text, n);
      AppConfig& c = AppConfig::GetInstance();
      c.SetPath(folder + "config.ini");
      c.GetInt("MeetingMode", 7);
      c.HasKey("LogLevel");
      c.GetInt64("ServerTime");
      c.GetGroupString("ui", "VideoCaptureProfile", "x");
      c.CreateDefaults();
      c.GetInt("MeetingMode", 7);
      break;
    }
    case 1: {
      qevfuzz::WriteBytes(dir / "config_anti_fraud.ini", text, n);
      AntiFraudConfig& c = AntiFraudConfig::GetInstance();
      c.SetPath(folder + "config_anti_fraud.ini");
      c.GetString("tip");
      c.GetInt("count", 3);
      c.SetInt("count", 4);
      c.Write("tip", "seen");
      break;
    }
    case 2: {
      qevfuzz::WriteBytes(dir / "skin" / "uiconfig.ini", text, n);
      UiConfig& c = UiConfig::GetInstance();
      c.SetPath(folder + "skin/uiconfig.ini");
      c.Load();
      c.GetInt("Main", "MainDefaultWidth", 960, 100, 4000);
      c.CreateDefaults();
      c.Load();
      c.GetInt("Video", "VideoSubscribeProfile", 4, 0, 8);
      break;
    }
    default:
      qevfuzz::WriteBytes(dir / "config" / "version.json", text, n);
      ReadClientVersion(folder);
      break;
  }
  return 0;
}
