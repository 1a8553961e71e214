// Drives OrvoFenn as its parent would: handshake, heart beats, a few input commands, Terminate;
// prints what came back and exits 0 when the host ended as it should.
//
//   fenn_parent [--seconds N]     N seconds of heart beats (default 2)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fenn_parent.h"

using namespace std::chrono_literals;

int main(int argc, char** argv) {
  int seconds = 2;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
  fenn::testing::FennParent::Options o;
  if (const char* d = std::getenv("DISPLAY")) o.display = d;
  fenn::testing::FennParent parent(o);
  parent.spawn();
  if (!parent.initClient(static_cast<int32_t>(getpid()))) return 1;
  auto confirm = parent.waitEvent(fenn::ipc::kInputEvtOnInitConfirm, 10s);
  if (!confirm) {
    std::printf("no OnInitConfirm\n");
    return 1;
  }
  std::printf("event %s\n", confirm->name.c_str());
  int beats = 0;
  for (int i = 0; i < seconds; ++i) {
    if (parent.waitEvent(fenn::ipc::kInputEvtHeartBeat, 3s)) ++beats;
    parent.send(fenn::ipc::kInputCmdHeartBeat);
  }
  std::printf("heart beats %d\n", beats);
  parent.mouse(4, 0, 100.0f, 100.0f);
  parent.mouse(1, 1, 100.0f, 100.0f);
  parent.key(1, 0x41, 0);
  parent.send(fenn::ipc::kInputCmdTerminate);
  const auto code = parent.waitExit(15s);
  std::printf("exit %d\n", code ? *code : -9999);
  return code == std::optional<int>(0) && beats > 0 ? 0 : 1;
}
