#include "xloss/xloss.h"

#include <X11/Xlib.h>
#include <signal.h>

#include <mutex>
#include <unordered_map>

namespace {

struct Survivor {
  void (*onLost)(void*) = nullptr;
  void* data = nullptr;
  bool lost = false;
};

struct Connections {
  std::mutex mu;
  std::unordered_map<Display*, Survivor> survivors;
  XIOErrorHandler previous = nullptr;
  bool installed = false;
};

Connections& connections() {
  static auto* c = new Connections;  // outlives static destructors: a loss may come at exit
  return *c;
}

// Xlib writes the connection with writev(), which raises SIGPIPE on the writing thread when the
// server's end is gone: a dying server releases its ends one by one, so a connection can find its
// end open when it looks (poll) and gone when it writes a moment later, and SIGPIPE's default ends
// the process before Xlib sees the error. Ignored instead (a disposition the process chose is
// left as it is): the write fails with EPIPE, which Xlib meets as the loss of the server. Before
// the first connection opens or registers here, once.
void ignorePipeSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction old {};
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
  });
}

// The connection this thread is closing: no longer registered, it may still meet its lost server.
thread_local Display* closingHere = nullptr;

// Xlib's own handler ends the process before the connection's exit handler is asked: ours stop
// here, every other connection goes on to the handler before.
int dispatchIoError(Display* d) {
  Connections& c = connections();
  XIOErrorHandler previous;
  {
    std::lock_guard lock(c.mu);
    if (d == closingHere || c.survivors.count(d) != 0) return 0;
    previous = c.previous;
  }
  return previous != nullptr ? previous(d) : 0;
}

// Asked in place of exit() once the handler above returned.
void onExit(Display* d, void*) {
  // Xlib took the display's user lock for the exit it expected: given back, or every other
  // thread's next call on the connection (its close included) waits for ever.
  XUnlockDisplay(d);
  Connections& c = connections();
  void (*onLost)(void*) = nullptr;
  void* data = nullptr;
  {
    std::lock_guard lock(c.mu);
    auto it = c.survivors.find(d);
    if (it == c.survivors.end() || it->second.lost) return;
    it->second.lost = true;
    onLost = it->second.onLost;
    data = it->second.data;
  }
  if (onLost != nullptr) onLost(data);
}

}  // namespace

namespace qev::xloss {

_XDisplay* openDisplay(const char* name) {
  ignorePipeSignals();  // a server gone in the middle of the opening too
  Display* d = XOpenDisplay(name);
  if (d != nullptr) surviveLoss(d);
  return d;
}

void surviveLoss(_XDisplay* d, void (*onLost)(void*), void* data) {
  ignorePipeSignals();
  Connections& c = connections();
  {
    std::lock_guard lock(c.mu);
    if (!c.installed) {
      c.previous = XSetIOErrorHandler(dispatchIoError);
      c.installed = true;
    }
    Survivor& s = c.survivors[d];  // registered again: a loss already met stays met
    s.onLost = onLost;
    s.data = data;
  }
  XSetIOErrorExitHandler(d, onExit, nullptr);
}

bool lost(_XDisplay* d) {
  Connections& c = connections();
  std::lock_guard lock(c.mu);
  auto it = c.survivors.find(d);
  return it != c.survivors.end() && it->second.lost;
}

void closeDisplay(_XDisplay* d) {
  if (d == nullptr) return;
  Connections& c = connections();
  {
    std::lock_guard lock(c.mu);
    c.survivors.erase(d);
  }
  // Released before the close: once freed, the address may be another thread's new connection.
  closingHere = d;
  XCloseDisplay(d);
  closingHere = nullptr;
}

}  // namespace qev::xloss
