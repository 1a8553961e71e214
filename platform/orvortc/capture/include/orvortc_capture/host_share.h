// The simulated engine's capture side: a share captured by the pair of capture hosts (jixhost)
// through the parent side's ScreenShareClient, the frames handed back as I420 planes.
//
// Threading: start, update, pause, resume, setRate and stop from one thread at a time, never from
// inside a handler. The frame handler runs on a frame reader thread of the hosts; the region,
// state and death handlers on their event threads or the death wait's thread. Once stop returns,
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
  // The process id of the host that captures (0: none).
  [[nodiscard]] int hostProcessId() const;
  // Both hosts of the pair (0 for one not running).
  [[nodiscard]] std::vector<int> hostProcessIds() const;

 private:
  HostShare() = default;
};

}  // namespace orvortc::capture

#pragma GCC visibility pop
