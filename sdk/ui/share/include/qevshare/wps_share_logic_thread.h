// The presentation follow-up of a local application share: while the share shows a process of
// the office suite's presentation programs ("WPS.EXE", "WPP.EXE"), a worker watches the
// foreground window and the top-level windows; when a full-screen "WPP.EXE" window (a slide show)
// or a "WPS.EXE" window belongs to another process than the shared one, the UI thread is asked
// (UI message 132257, payload: the process id) to share that process instead, and a slide show's
// largest window is brought to the front half a second later. When neither is left the worker
// ends.
//
// Threading: Create, Start, Stop and the destructor on the UI thread. The worker reaches the UI
// thread only through UiTaskDispatcher::Post; the bring-to-front runs on the object's event loop
// (two threads). The object lives in a std::shared_ptr and its tasks hold weak references, so a
// task that runs after the object is gone does nothing.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace comm {
class EventLoop;
}

class qevWPSShareLogicThread : public std::enable_shared_from_this<qevWPSShareLogicThread> {
 public:
  static constexpr int kSwitchSourceMsg = 132257;
  static constexpr int kBringToFrontDelayMs = 500;

  static std::shared_ptr<qevWPSShareLogicThread> Create();
  ~qevWPSShareLogicThread();
  qevWPSShareLogicThread(const qevWPSShareLogicThread&) = delete;
  qevWPSShareLogicThread& operator=(const qevWPSShareLogicThread&) = delete;

  // Stops a running worker (joining it), then follows the presentation shared as process `pid`:
  // a foreground check every `intervalMs` (at least 100), a full scan when the foreground window
  // changed or after `rescanMs` without a change.
  void Start(int pid, int intervalMs, int rescanMs);
  // Ends the worker and waits for it; forgets the shared and found process ids.
  void Stop();

  // True from Start until the worker has ended (by Stop or by finding no presentation left).
  bool IsRunning() const { return m_bRunning.load(); }
  int GetSharePid() const { return m_nSharePid.load(); }

  // Test hook: called on the worker after every scan with the number of foreground checks since
  // the previous scan (0 for the first scan of a worker). Set it while no worker runs.
  void SetScanHookForTesting(std::function<void(int checks)> hook) { m_scanHook = std::move(hook); }

 private:
  qevWPSShareLogicThread();
  void RequestStop();
  void Run();
  // One scan of the top-level windows; false when no presentation window is left.
  bool Scan(bool wasFirst);
  void PostSwitchSource();
  void PostBringToFront(HWND window);
  // Sleeps the interval unless a stop is asked first; false when stopping.
  bool WaitInterval();
  bool StopRequested();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_bStop = false;
  std::atomic<int> m_nSharePid{0};
  std::atomic<int> m_nWpsPid{0};
  std::atomic<int> m_nWppPid{0};
  int m_nIntervalMs = 0;
  int m_nRescanMs = 0;
  std::thread m_thread;
  std::shared_ptr<comm::EventLoop> m_spEventLoop;
  std::atomic<bool> m_bRunning{false};
  std::function<void(int)> m_scanHook;
};

// Installs the creator of the main window's presentation watcher (a qevWPSShareLogicThread).
void RegisterPresentationWatcher();
