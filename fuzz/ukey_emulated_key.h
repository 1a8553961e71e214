// An emulated USB key on drive E: for the USB-key library's fuzz targets: a key image of 4 MiB in
// a folder of the fuzz process's own (removed at exit), the library's settings and its Win32 name
// space made for this process, and the drive connected.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "PlovkSkfUkey.h"
#include "key_emulator.h"
#include "ukey_config.h"
#include "ukey_main.h"

namespace qevfuzz {

// `tag` names the folder and the name space (one per target). Aborts when the key cannot be made
// or connected: every input would find it missing.
inline DEVHANDLE ConnectEmulatedKey(const char* tag) {
  namespace fs = std::filesystem;
  static fs::path root;
  root = fs::temp_directory_path() / (std::string("qevfuzz_") + tag + "_" + std::to_string(getpid()));
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(root, ec);
  });
  fs::create_directories(root / "config");
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("QEV_WIN32_NAMESPACE", (std::string("qevfuzz") + tag + std::to_string(getpid())).c_str(), 1);
  setenv("PLOVK_UKEY_VENDOR_LIB", (std::string(QEV_BIN_DIR) + "/libSKF_usb.so").c_str(), 1);
  ukey::ReloadSettingsForTest();
  ukey::ProcessAttach();
  const std::string img = (root / "key_E.img").string();
  ukeydev::KeyConfig config;
  config.capacitySectors = 8192;
  if (!ukeydev::KeyImage::Create(img, config)) std::abort();
  setenv("QEV_UKEY_DRIVES", ("E:removable=" + img).c_str(), 1);
  ULONG size = 0;
  SKF_EnumDev(1, nullptr, &size);
  char name[] = "E:";
  DEVHANDLE dev = nullptr;
  if (SKF_ConnectDev(name, &dev) != SAR_OK) std::abort();
  return dev;
}

}  // namespace qevfuzz
