// The capture host program's start-up and run, shared by every program that is a capture host
// (the host itself, and hosts that tests start with capturers of their own).
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace jix {

class ScreenShareHost;

// The host that threads other than main's reach (the log sink of the capture library's threads,
// the signal thread): each call runs while the host lives, and clear() returns once no call is
// inside it, so that main may destroy it then. A call that finds no host does nothing.
class HostReach {
 public:
  void set(ScreenShareHost* host);
  // Calls f with the host, if there is one; false when there is none.
  bool use(const std::function<void(ScreenShareHost&)>& f);
  // No call reaches the host any more, and none is still inside it.
  void clear();
  // True while clear() waits for calls inside the host (for tests).
  [[nodiscard]] bool clearing();

 private:
  std::mutex lock_;
  std::condition_variable idle_;
  ScreenShareHost* host_ = nullptr;  // under lock_
  int users_ = 0;                    // under lock_
  bool clearing_ = false;            // under lock_
};

// Reads the tokens PID=, MID=, DPI=0, LOG=, NCAP=1 and HDX=1 from the arguments, opens $DISPLAY,
// calls registerCapturers, starts the capture library (and the present hooks for HDX=1) and serves
// the parent over its channels until Terminate, a lost heart beat, SIGINT or SIGTERM. Lines logged
// before the log channel is up are held and sent once it is, without waiting for free slots.
// Answers the program's exit code. Call once per process, from main.
int runHostProgram(int argc, char** argv, const std::function<void()>& registerCapturers);

}  // namespace jix
