// The key/value item store "DynamicInfo.txt" on a key's volume, which anything that can write the
// key may have changed: the input becomes the store file on an emulated key, then items are read
// (one of them by a key taken from the file itself) and saved through the SKF exports.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "PlovkSkfUkey.h"
#include "devlist.h"
#include "ff.h"
#include "key_emulator.h"
#include "ukey_config.h"
#include "ukey_main.h"

namespace {
std::filesystem::path g_root;
DEVHANDLE g_dev = nullptr;
std::string g_store;  // "<drive>:DynamicInfo.txt"
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("qevfuzz_store_" + std::to_string(getpid()));
  g_root = root;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
  });
  fs::create_directories(root / "config");
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("QEV_WIN32_NAMESPACE", ("qevfuzzstore" + std::to_string(getpid())).c_str(), 1);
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
  if (SKF_ConnectDev(name, &g_dev) != SAR_OK) std::abort();
  for (ukey::Node* n = ukey::lstNext(&ukey::devList); n; n = ukey::lstNext(n)) {
    auto* d = reinterpret_cast<ukey::DevNode*>(n);
    if (d->hDev == g_dev) g_store = std::to_string(d->drvNum) + ":DynamicInfo.txt";
  }
  if (g_store.empty()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  FIL f;
  if (f_open(&f, g_store.c_str(), FA_CREATE_ALWAYS | FA_WRITE) != FR_OK) return 0;
  UINT bw = 0;
  f_write(&f, data, static_cast<UINT>(size), &bw);
  f_close(&f);
  BYTE value[256];
  BYTE k1[] = "token";
  SKF_GetDynamicInfo(g_dev, k1, 5, value);
  // The key in the file's first slot, so that lookups also find something.
  if (size > 64) {
    BYTE key[64] = {};
    const size_t n = size - 64 < 63 ? size - 64 : 63;
    std::memcpy(key, data + 64, n);
    const ULONG len = static_cast<ULONG>(strnlen(reinterpret_cast<char*>(key), 63));
    if (len) SKF_GetDynamicInfo(g_dev, key, len, value);
  }
  BYTE k2[] = "fuzz";
  BYTE v2[] = "value";
  SKF_SaveDynamicInfo(g_dev, k2, 4, v2, 5);
  SKF_GetDynamicInfo(g_dev, k2, 4, value);
  return 0;
}
