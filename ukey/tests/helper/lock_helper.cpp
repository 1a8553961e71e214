// Second process for the device lock tests.
//   lock_helper open <letter>   opens the key (waits for its device lock), prints the result
//   lock_helper hold <letter>   takes the device lock, prints "held", waits for stdin to close,
//                               then ends without releasing it
//   lock_helper files <letter> <prefix> <count>
//                               connects the key through the SKF exports with an application of
//                               its own, prints "ready"; on the line "go" creates and writes the
//                               files <prefix>0.. (each holding "<name>-data"), prints "made <rv>"
//                               with the first failure or 0; on "quit" disconnects and prints
//                               "gone <rv>"
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PlovkSkfUkey.h"
#include "key_command.h"
#include "ukey_main.h"

namespace {

std::string Line() {
  std::string s;
  char c;
  while (read(0, &c, 1) == 1 && c != '\n') s.push_back(c);
  return s;
}

void Say(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

int Files(char letter, const std::string& prefix, int count) {
  ukey::ProcessAttach();
  ULONG size = 0;
  char dev[3] = {letter, ':', 0};
  DEVHANDLE h = nullptr;
  HAPPLICATION app = nullptr;
  char appName[] = "helper", pin[] = "111111";
  if (SKF_EnumDev(1, nullptr, &size) != SAR_OK || SKF_ConnectDev(dev, &h) != SAR_OK ||
      SKF_CreateApplication(h, appName, pin, 10, pin, 10, 0xFF, &app) != SAR_OK) {
    Say("setup failed");
    return 1;
  }
  Say("ready");
  if (Line() != "go") return 1;
  ULONG first = 0;
  for (int i = 0; i < count; i++) {
    std::string name = prefix + std::to_string(i), data = name + "-data";
    ULONG rv = SKF_CreateFile(app, name.data(), 0, 0xFF, 0xFF);
    if (rv == SAR_OK) rv = SKF_WriteFile(app, name.data(), 0, reinterpret_cast<BYTE*>(data.data()), static_cast<ULONG>(data.size()));
    if (rv != SAR_OK && first == 0) first = rv;
  }
  Say("made " + std::to_string(first));
  if (Line() != "quit") return 1;
  Say("gone " + std::to_string(SKF_DisConnectDev(h)));
  ukey::ProcessDetach();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  if (std::strcmp(argv[1], "open") == 0) {
    SK_HANDLE h = nullptr;
    char name[3] = {argv[2][0], ':', 0};
    uint32_t rv = SK_Open(name, &h);
    std::printf("open %u\n", rv);
    if (rv == 0) SK_Close(h);
    return rv == 0 ? 0 : 1;
  }
  if (std::strcmp(argv[1], "hold") == 0) {
    HANDLE lock = ukey::AcquireDeviceLock(argv[2][0]);
    if (ukey::WaitDeviceLock(lock) != 0) return 1;
    std::printf("held\n");
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    _exit(0);
  }
  if (std::strcmp(argv[1], "files") == 0 && argc == 5) return Files(argv[2][0], argv[3], std::atoi(argv[4]));
  return 2;
}
