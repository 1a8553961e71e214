// The remote-input host's commands as the parent puts them into the command channel: the host's
// gate (InitClient, heart beat, Terminate) and the mouse and keyboard commands it replays on the
// desktop, here a recording desktop. The input is a run of 172-byte command packets.
#include <cstdint>
#include <cstring>

#include "fenn/input_injection.h"
#include "fenn/ipc/packet.h"
#include "fenn/ipc_host.h"
#include "xinput/input.h"
#include "voz/trace.h"

// Log lines are composed as usual but not written: a run makes millions of them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  voz::setTraceFunction([](int, const char* text) {
    volatile char first = text ? text[0] : 0;
    (void)first;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xinput::RecordingInputDesktop desktop;
  fenn::IpcHost host(desktop, 0);
  fenn::MouseInjector mouse(desktop);
  using Packet = fenn::ipc::packet<fenn::ipc::Command>;
  int n = 0;
  for (size_t at = 0; at < size && n < 64; at += sizeof(Packet), ++n) {
    Packet p{};
    const size_t len = size - at < sizeof p ? size - at : sizeof p;
    std::memcpy(&p, data + at, len);
    if (p.payload.type != fenn::ipc::kInputCmdTerminate) host.onIpcCommand(p);
    // Past the gate, as an accepted parent's commands are.
    const fenn::ipc::Command& cmd = p.payload;
    if (cmd.type == fenn::ipc::kInputCmdMouse) {
      mouse.onMouseCommand(cmd);
    } else if (cmd.type == fenn::ipc::kInputCmdKeyboard) {
      int32_t key, mods;
      std::memcpy(&key, reinterpret_cast<const uint8_t*>(&cmd) + fenn::kKeyCode, 4);
      std::memcpy(&mods, reinterpret_cast<const uint8_t*>(&cmd) + fenn::kKeyModifiers, 4);
      fenn::injectKeyboardInput(desktop, key, mods);
    }
  }
  host.stop();
  return 0;
}
