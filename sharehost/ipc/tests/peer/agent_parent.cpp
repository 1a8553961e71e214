// A parent that starts one host through the agent, writes the host's process id to a file and
// waits to be killed: for the test that a host ends with its parent.
//   jix_agent_parent <host program> <pid file>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "jix/ipc/host_agent.h"
#include "win32/text.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  static IpcHostAgent agent;  // never destroyed: the process is killed
  if (!agent.start(1, qev::text::toWide(argv[1]), {.dpi = true})) return 3;
  {
    std::ofstream out(std::string(argv[2]) + ".tmp");
    out << agent.hostProcessId();
  }
  std::rename((std::string(argv[2]) + ".tmp").c_str(), argv[2]);
  for (;;) pause();
}
