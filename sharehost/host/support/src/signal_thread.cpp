#include "jix/signal_thread.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace jix {

void startSignalThread(void (*onSignal)(int sig)) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, onSignal] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      onSignal(sig);
    }
  }).detach();
}

}  // namespace jix
