#include "qevshare/wps_share_logic_thread.h"

#include <helpers/log.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "qevmain/main_children.h"
#include "qevsdk/event_loop.h"
#include "qevsdk/share_windows.h"
#include "qevsdk/ui_msg_center.h"
#include "qevsdk/ui_task_dispatcher.h"
#include "qevsdk/window_helpers.h"

std::shared_ptr<qevWPSShareLogicThread> qevWPSShareLogicThread::Create() {
  return std::shared_ptr<qevWPSShareLogicThread>(new qevWPSShareLogicThread());
}

qevWPSShareLogicThread::qevWPSShareLogicThread()
    : m_spEventLoop(comm::EventLoop::Create("qevWPSShareLogicThread_EventLoop", 2)) {}

qevWPSShareLogicThread::~qevWPSShareLogicThread() {
  Stop();
  // Drops the bring-to-front tasks not yet run. One that runs may be waiting for this (the UI)
  // thread to take the activation messages of its foreground change, so the loop is released on
  // a thread of its own: this thread never waits for it.
  std::thread([loop = std::move(m_spEventLoop)]() mutable { loop.reset(); }).detach();
}

void qevWPSShareLogicThread::Start(int pid, int intervalMs, int rescanMs) {
  Stop();
  m_nSharePid = pid;
  m_nIntervalMs = std::max(intervalMs, 100);
  m_nRescanMs = rescanMs;
  m_bRunning = true;
  m_thread = std::thread([this] { Run(); });
}

void qevWPSShareLogicThread::RequestStop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void qevWPSShareLogicThread::Stop() {
  RequestStop();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bStop = false;
  m_nSharePid = 0;
  m_nWpsPid = 0;
}

bool qevWPSShareLogicThread::StopRequested() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bStop;
}

bool qevWPSShareLogicThread::WaitInterval() {
  std::unique_lock<std::mutex> lock(m_mutex);
  return !m_wake.wait_for(lock, std::chrono::milliseconds(m_nIntervalMs), [this] { return m_bStop; });
}

void qevWPSShareLogicThread::Run() {
  HWND lastForeground = nullptr;
  int unchanged = 0;
  int checks = 0;
  bool first = true;
  for (;;) {
    if (StopRequested()) break;
    if (!first) {
      if (!WaitInterval()) break;
      ++checks;
      HWND foreground = ::GetForegroundWindow();
      char line[64];
      std::snprintf(line, sizeof line, "\nXXXX wnd = %" PRIXPTR "\n", reinterpret_cast<uintptr_t>(foreground));
      ::OutputDebugStringA(line);
      if (foreground == lastForeground) {
        ++unchanged;
        if (unchanged < m_nRescanMs / m_nIntervalMs) continue;
      } else {
        lastForeground = foreground;
      }
      unchanged = 0;
    }
    const bool wasFirst = first;
    first = false;
    const bool found = Scan(wasFirst);
    if (m_scanHook) m_scanHook(checks);
    checks = 0;
    if (!found) break;
  }
  m_bRunning = false;
}

bool qevWPSShareLogicThread::Scan(bool wasFirst) {
  // A fresh enumerator reads the process table now, so a slide show started after the worker
  // began has its executable name.
  ShareWindowEnumerator enumerator(true);
  enumerator.ResetPresentationPids();
  enumerator.ClearProcessWindows();
  enumerator.CollectAll();
  DWORD wps = 0, wpp = 0;
  enumerator.GetPresentationPids(wps, wpp);
  m_nWpsPid = static_cast<int>(wps);
  m_nWppPid = static_cast<int>(wpp);

  if (const int wppPid = m_nWppPid.load(); wppPid != 0) {
    bool changed = wasFirst;
    if (wppPid != m_nSharePid.load()) {
      m_nSharePid = wppPid;
      PostSwitchSource();
      changed = true;
    }
    if (changed) {
      HWND largest = nullptr;
      int64_t largestArea = 0;
      for (HWND w : enumerator.GetProcessWindows(static_cast<DWORD>(wppPid))) {
        RECT rc{};
        if (!::GetClientRect(w, &rc)) continue;
        const int64_t area = int64_t{rc.right - rc.left} * (rc.bottom - rc.top);
        if (!largest || area > largestArea) {
          largest = w;
          largestArea = area;
        }
      }
      PostBringToFront(largest);
    }
    return true;
  }
  if (const int wpsPid = m_nWpsPid.load(); wpsPid != 0) {
    if (wpsPid != m_nSharePid.load()) {
      m_nSharePid = wpsPid;
      PostSwitchSource();
    }
    return true;
  }
  return false;
}

void qevWPSShareLogicThread::PostSwitchSource() {
  std::weak_ptr<qevWPSShareLogicThread> weak = weak_from_this();
  UiTaskDispatcher::Instance().Post([weak] {
    auto self = weak.lock();
    if (!self) return;
    // The latest process id, read when the task runs.
    const int pid = self->m_nSharePid.load();
    LOGI << "presentation share switches to process " << pid;
    qevUIMsgCenter::GetInstance().SendMsg(kSwitchSourceMsg, reinterpret_cast<void*>(static_cast<intptr_t>(pid)), 0,
                                          true, 0);
  });
}

void qevWPSShareLogicThread::PostBringToFront(HWND window) {
  if (!window) return;
  std::weak_ptr<qevWPSShareLogicThread> weak = weak_from_this();
  m_spEventLoop->PostDelayed(
      [weak, window] {
        // Only whether the object still exists is asked: holding it here could make this
        // thread the one that destroys it.
        if (weak.expired()) return;
        ForceForegroundWindow(window, true);
      },
      kBringToFrontDelayMs);
}

namespace {

class PresentationWatcher : public qev::mainui::qevPresentationWatcherApi {
 public:
  void Start(intptr_t pid, int intervalMs, int rescanMs) override {
    logic_->Start(static_cast<int>(pid), intervalMs, rescanMs);
  }
  void Stop() override { logic_->Stop(); }

 private:
  std::shared_ptr<qevWPSShareLogicThread> logic_ = qevWPSShareLogicThread::Create();
};

}  // namespace

void RegisterPresentationWatcher() {
  qev::mainui::SetPresentationWatcherCreator(
      [](qevMeetingMainWidget*) -> qev::mainui::qevPresentationWatcherApi* { return new PresentationWatcher(); });
}
