// A host program that answers the handshake with what the test asks for, for the agent's checks of
// its peer. Command line as the real host's; FAKE_HOST_PID_DELTA is added to its own process id
// and FAKE_HOST_MAJOR replaces the major version in OnInitConfirm. Ends on Terminate.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "ipc/channel.h"
#include "jix/ipc/records.h"

int main(int argc, char** argv) {
  std::string pid, mid;
  bool ncap = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("PID=", 0) == 0) pid = a.substr(4);
    if (a.rfind("MID=", 0) == 0) mid = a.substr(4);
    if (a == "NCAP=1") ncap = true;
  }
  const std::string id = jix::ipc::makeIpcId(!ncap, pid, mid);
  auto commands = std::make_shared<ipc::CommandChannel>(0);
  ipc::EventChannel events(1);
  if (!commands->open(id + "_CMD") || !events.open(id + "_EVENT")) return 3;
  const char* delta = std::getenv("FAKE_HOST_PID_DELTA");
  const char* major = std::getenv("FAKE_HOST_MAJOR");
  const char* recordDir = std::getenv("FAKE_HOST_RECORD_DIR");
  bool done = false;
  while (!done) {
    (void)commands->get(
        [&](ipc::CommandChannel::Packet& p) {
          if (recordDir != nullptr) {
            std::ofstream out(std::string(recordDir) + "/" + mid + ".cmd", std::ios::binary | std::ios::app);
            out.write(reinterpret_cast<const char*>(&p), sizeof p);
          }
          if (p.payload.type == jix::ipc::kCmdTerminate) done = true;
          if (p.payload.type != jix::ipc::kCmdInitClient) return;
          (void)events.put(
              [&](ipc::EventChannel::Packet& e) {
                e.payload.type = jix::ipc::kEvtOnInitConfirm;
                jix::ipc::writeField<uint16_t>(&e.payload, 8, major ? uint16_t(std::atoi(major)) : 1);
                jix::ipc::writeField<uint16_t>(&e.payload, 10, 1);
                jix::ipc::writeField<uint32_t>(&e.payload, 20,
                                               uint32_t(getpid()) + uint32_t(delta ? std::atoi(delta) : 0));
              },
              false);
        },
        1000);
  }
  return 0;
}
