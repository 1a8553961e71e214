// Second process for the device lock tests.
//   lock_helper open <letter>   opens the key (waits for its device lock), prints the result
//   lock_helper hold <letter>   takes the device lock, prints "held", waits for stdin to close,
//                               then ends without releasing it
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "PlovkSkfUkey.h"
#include "key_command.h"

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
  return 2;
}
