// The host's commands as RunSettingCommond and InvokeNativeCmd take them: an input is a command
// name, a line end, and the parameter text (JSON of any shape, or the decimal text and level
// buffer some commands take). The SDK is initialised once, outside a meeting, with no sink; after
// each command the UI thread's queue is run, so what a command posts runs too.
#include <windows.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../fuzz_temp_dir.h"
#include "qevsdk/qev_sdk.h"

namespace {

// The settings page's commands; every other name goes to InvokeNativeCmd.
const char* const kSettingCommands[] = {
    "deviceList",        "open.camera",      "setting.isMirroring", "close.camera",
    "get.playoutVolume", "get.recordVolume", "set.playoutVolume",   "set.recordVolume",
    "start.playoutTest", "stop.playoutTest", "start.recordTest",    "stop.recordTest",
    "setting.isAuto",    "get.playoutLevel", "get.recordLevel",     "set.recordId",
    "set.playoutId",     "setting.uniformPicture", "setting.meetingAlert", "change.camera",
    "setting.enableDoubleScreen", "h5.userInfo"};

void RunQueue() {
  MSG msg;
  for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The log and the files the commands write go to a folder of our own; the resources are the
  // built ones, seen from there.
  const std::filesystem::path dir = qevfuzz::FreshDir("sdk_api_commands");
  std::filesystem::create_directory_symlink(std::filesystem::path(QEV_BIN_DIR) / "skin", dir / "skin");
  setenv("QEV_MODULE_DIR", (dir.string() + "/").c_str(), 1);
  setenv("EGL_PLATFORM", "surfaceless", 0);
  if (InitSDK(nullptr, "fuzz", "127.0.0.1") != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t eol = input.find('\n');
  if (eol == std::string::npos) return 0;
  const std::string name = input.substr(0, eol);
  // A record, not a text: outside what a host may send as bytes.
  if (name == "save_local_file_info") return 0;
  // The parameter as a host passes it: NUL-terminated, in a buffer that also holds a level.
  std::vector<char> param(input.begin() + static_cast<std::ptrdiff_t>(eol) + 1, input.end());
  param.resize(std::max<size_t>(param.size() + 1, sizeof(int32_t)), '\0');
  const bool setting = std::find_if(std::begin(kSettingCommands), std::end(kSettingCommands),
                                    [&](const char* c) { return name == c; }) != std::end(kSettingCommands);
  if (setting)
    RunSettingCommond(name.c_str(), param.data());
  else
    InvokeNativeCmd(name.c_str(), param.data(), false);
  RunQueue();
  return 0;
}
