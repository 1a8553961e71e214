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
#include "../ukey_emulated_key.h"

namespace {
DEVHANDLE g_dev = nullptr;
std::string g_store;  // "<drive>:DynamicInfo.txt"
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dev = qevfuzz::ConnectEmulatedKey("store");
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
