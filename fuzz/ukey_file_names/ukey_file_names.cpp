// File names that callers of the USB-key library pass to its file exports: each input's bytes up
// to its first zero are a file name, the rest the data written. The name goes through creation,
// writing, reading, information and deletion for a multi-application application (whose files
// carry its name and a vendor marker) and a single-application one, on an emulated key. A creation
// that is refused must leave no marker behind.
#include <dlfcn.h>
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

HAPPLICATION g_multi = nullptr, g_single = nullptr;

HAPPLICATION Provision(DEVHANDLE dev, const char* name, bool multi) {
  char app[32], pin[] = "111111";
  std::snprintf(app, sizeof app, "%s", name);
  HAPPLICATION h = nullptr;
  if (SKF_CreateApplication(dev, app, pin, 10, pin, 10, 0xFF, &h) != SAR_OK) std::abort();
  if (multi) {
    using PFN_CreateFile = ULONG (*)(HAPPLICATION, LPSTR, ULONG, ULONG, ULONG);
    void* vendor = dlopen((std::string(QEV_BIN_DIR) + "/libSKF_usb.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto create = vendor ? reinterpret_cast<PFN_CreateFile>(dlsym(vendor, "SKF_CreateFile")) : nullptr;
    char assist[] = "fillkey.bin";
    if (!create || create(h, assist, 4, 0xFF, 0xFF) != SAR_OK) std::abort();
    int drv = -1;
    for (ukey::Node* n = ukey::lstNext(&ukey::devList); n; n = ukey::lstNext(n)) {
      auto* d = reinterpret_cast<ukey::DevNode*>(n);
      if (d->hDev == dev) drv = d->drvNum;
    }
    FIL f;
    if (f_open(&f, (std::to_string(drv) + ":" + name + "_fillkey.bin").c_str(), FA_CREATE_ALWAYS | FA_WRITE) != FR_OK)
      std::abort();
    f_close(&f);
  }
  SKF_CloseApplication(h);
  if (SKF_OpenApplication(dev, app, &h) != SAR_OK) std::abort();
  return h;
}

bool HasMarker(HAPPLICATION app, const std::string& name) {
  char list[4096] = {};
  ULONG size = sizeof list;
  if (SKF_EnumFiles(app, list, &size) != SAR_OK) return false;
  for (const char* n = list; *n; n += std::strlen(n) + 1)
    if (name == n) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  DEVHANDLE dev = qevfuzz::ConnectEmulatedKey("names");
  g_multi = Provision(dev, "B", true);
  g_single = Provision(dev, "A", false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const auto* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t nameLen = end ? static_cast<size_t>(end - data) : size;
  if (nameLen > 80) return 0;
  std::string name(reinterpret_cast<const char*>(data), nameLen);
  std::string content(reinterpret_cast<const char*>(data) + (end ? nameLen + 1 : size), end ? size - nameLen - 1 : 0);
  for (HAPPLICATION app : {g_multi, g_single}) {
    const bool before = HasMarker(app, name);
    const ULONG created = SKF_CreateFile(app, name.data(), 0, 0xFF, 0xFF);
    if (created != SAR_OK && !before && HasMarker(app, name)) std::abort();  // a refused name left a marker
    SKF_WriteFile(app, name.data(), 0, reinterpret_cast<BYTE*>(content.data()), static_cast<ULONG>(content.size()));
    BYTE out[64];
    ULONG len = sizeof out;
    SKF_ReadFile(app, name.data(), 0, sizeof out, out, &len);
    FILEATTRIBUTE info{};
    SKF_GetFileInfo(app, name.data(), &info);
    SKF_DeleteFile(app, name.data());
  }
  return 0;
}
