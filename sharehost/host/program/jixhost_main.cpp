// The capture host program: started by a parent with tokens PID=, MID=, DPI=0, LOG=, NCAP=1,
// HDX=1; serves the parent over its channels until Terminate, a lost heart beat, or Ctrl+C.
#include "jix/host_capturers.h"
#include "jix/host_program.h"

int main(int argc, char** argv) { return jix::runHostProgram(argc, argv, &jix::registerHostCapturers); }
