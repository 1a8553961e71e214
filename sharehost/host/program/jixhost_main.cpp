// The capture host program: started by a parent with tokens PID=, MID=, DPI=0, LOG=, NCAP=1,
// HDX=1; serves the parent over its channels until Terminate, a lost heart beat, or Ctrl+C.
#include <cstdio>
#include <cstring>

#include "jix/host_capturers.h"
#include "jix/host_program.h"

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    return std::fputs("usage: jixhost [PID=N] [MID=N] [DPI=0] [LOG=N] [NCAP=1] [HDX=1]\n"
                      "  The capture host, started by its parent: serves the parent's share\n"
                      "  commands on the channels of PID and MID until Terminate, a lost heart beat\n"
                      "  or Ctrl+C.\n",
                      stdout) < 0;
  return jix::runHostProgram(argc, argv, &jix::registerHostCapturers);
}
