// The capture host program's start-up and run, shared by every program that is a capture host
// (the host itself, and hosts that tests start with capturers of their own).
#pragma once

#include <functional>

namespace jix {

// Reads the tokens PID=, MID=, DPI=0, LOG=, NCAP=1 and HDX=1 from the arguments, opens $DISPLAY,
// calls registerCapturers, starts the capture library (and the present hooks for HDX=1) and serves
// the parent over its channels until Terminate, a lost heart beat, SIGINT or SIGTERM. Lines logged
// before the log channel is up are held and sent once it is, without waiting for free slots.
// Answers the program's exit code. Call once per process, from main.
int runHostProgram(int argc, char** argv, const std::function<void()>& registerCapturers);

}  // namespace jix
