// The host's commands as RunSettingCommond and InvokeNativeCmd take them: an input is a command
// name, a line end, and the parameter text (JSON of any shape, or the decimal text and level
// buffer some commands take). "save_local_file_info" takes the host's record of two texts instead:
// its parameter's first line is the file description, the rest the saved path. The SDK is
// initialised once, outside a meeting, with no sink; after each command the UI thread's queue is
// run, so what a command posts runs too.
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

// The application's record of "save_local_file_info": the description JSON, then the saved path.
struct SavedFileRecord {
  std::string description;
  std::string localPath;
};

std::string g_dir;  // the process's own folder, with a trailing slash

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
  g_dir = dir.string() + "/";
  setenv("QEV_MODULE_DIR", g_dir.c_str(), 1);
  setenv("EGL_PLATFORM", "surfaceless", 0);
  if (InitSDK(nullptr, "fuzz", "127.0.0.1") != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t eol = input.find('\n');
  if (eol == std::string::npos) return 0;
  // The name as the SDK reads it: up to its first NUL.
  const std::string name = input.substr(0, eol).c_str();
  const std::string rest = input.substr(eol + 1);
  if (name == "save_local_file_info") {
    const size_t cut = rest.find('\n');
    // The path stays inside our folder: a later "notify_opendoc" may open the saved file.
    SavedFileRecord record{rest.substr(0, cut),
                           g_dir + (cut == std::string::npos ? std::string() : rest.substr(cut + 1))};
    InvokeNativeCmd(name.c_str(), &record, true);
    RunQueue();
    return 0;
  }
  // The parameter as a host passes it: NUL-terminated, in a buffer that also holds a level.
  std::vector<char> param(rest.begin(), rest.end());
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
