// The application's configuration file is whatever the user left beside the program: any bytes
// must read as values or as an empty file, and dropping earlier duplicates must keep the length
// and the line breaks.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../fuzz_temp_dir.h"
#include "app/client_app_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string dropped = client::config::DropEarlierDuplicates(text);
  if (dropped.size() != text.size()) std::abort();
  for (size_t i = 0; i < text.size(); ++i)
    if ((text[i] == '\n') != (dropped[i] == '\n')) std::abort();
  static const auto dir = qevfuzz::FreshDir("app_config");
  static const int set = setenv("QEV_MODULE_DIR", dir.string().c_str(), 1);
  (void)set;
  qevfuzz::WriteBytes(dir / "config_app.ini", data, size);
  ClientAppConfig config("config_app.ini");
  config.GetInt("logLevel");
  config.GetString("meidaUrl");
  return 0;
}
