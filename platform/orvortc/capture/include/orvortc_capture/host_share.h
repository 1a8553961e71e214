// The simulated engine's capture side, as a capture parent: a share runs on the capture library's
// engine in this process, whose magnifier kind is the delegating capturer that captures through
// the pair of capture hosts (jixhost); the frames are handed back as I420 planes.
//
// Threading: start, update, pause, resume, setRate and stop from one thread at a time, never from
// inside a handler. The frame handler runs on the engine's capturer thread; the region,
// state and death handlers on the capture library's callback thread. Once stop returns,
// no handler runs and none follows.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#pragma GCC visibility push(default)

namespace orvortc::capture {

// Source kinds as the share-source chooser gives them: a monitor handle, a process id, a window.
enum SourceKind : int { kSourceScreen = 0, kSourceApplication = 1, kSourceWindow = 2 };

struct Source {
  int kind = -1;
  intptr_t id = 0;
};

struct Options {
  // The capture library's capturer kind for screens and applications (0 GDI, 1 desktop
  // duplication, 2 window capture, 3 magnifier); the magnifier kind captures through the pair of
  // capture hosts, the others in this process. A window alone takes the GDI kind's window capturer.
  int capturerKind = 3;
  int fps = 15;
  int maxWidth = 1920;
  int maxHeight = 1080;
  // A window source shares that window alone; otherwise the whole application it belongs to.
  bool singleWindow = true;
  bool filterWindows = false;             // the start record's window filter
  std::vector<intptr_t> unsharedWindows;  // left out of the picture
  std::vector<int32_t> unsharedProcesses;
};

// One captured frame: I420 planes, valid during the handler's call only.
struct Frame {
  int width = 0;
  int height = 0;
  const uint8_t* plane[3] = {nullptr, nullptr, nullptr};
  int stride[3] = {0, 0, 0};
  int left = 0, top = 0, right = 0, bottom = 0;  // the captured area in screen coordinates
  int64_t captureMs = 0;
};

// What serves the running share.
struct Served {
  int kind = -1;                  // the capturer kind the engine runs
  const char* kindName = "";
  const char* capturer = "";      // the capture library's class that serves it
  bool throughHosts = false;      // its frames came from the hosts through the delegating capturer
  int hostProcessId = 0;          // the host that captures (0: none)
};

struct Handlers {
  std::function<void(const Frame&)> frame;
  // The captured area: screen, window or application bounds; all 0 when nothing is captured.
  std::function<void(int x, int y, int width, int height)> region;
  std::function<void(int state, int reason)> state;  // the host's capture state
  std::function<void()> died;                         // the host in use ended by itself
};

class HostShare {
 public:
  // One per process, as the pair of hosts is.
  static HostShare& instance();

  // Starts a new pair of hosts and shares the source with them; false (nothing running) when the
  // hosts cannot be started or refuse the start record.
  bool start(const Source& source, const Options& options, Handlers handlers);
  // Switches the running share to another source (the source record).
  bool update(const Source& source, const Options& options);
  bool pause();
  bool resume();
  bool setRate(int fps, int maxWidth, int maxHeight);
  // Stops the share and ends the hosts.
  void stop();

  [[nodiscard]] bool sharing() const;
  [[nodiscard]] Served served() const;
  // The process id of the host that captures (0: none).
  [[nodiscard]] int hostProcessId() const;
  // Both hosts of the pair (0 for one not running).
  [[nodiscard]] std::vector<int> hostProcessIds() const;

 private:
  HostShare() = default;
};

}  // namespace orvortc::capture

#pragma GCC visibility pop
