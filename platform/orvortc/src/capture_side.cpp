// The capture side of the sharing object (ShareCapture::Hosts): sources from the Win32 stand-in's
// desktop, shares captured by the capture hosts, their frames as this member's share stream.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "sim_engine.h"
#include <windows.h>

namespace orvortc::simimpl {
namespace {

std::string processName(DWORD pid) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (!ec && !exe.filename().empty()) return exe.filename().string();
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (std::getline(comm, name) && !name.empty()) return name;
  return "process " + std::to_string(pid);
}

struct TopWindow {
  HWND window;
  DWORD pid;
  std::string title;
};

BOOL CALLBACK collectTop(HWND w, LPARAM param) {
  auto* out = reinterpret_cast<std::vector<TopWindow>*>(param);
  if (!::IsWindowVisible(w)) return TRUE;
  const int n = ::GetWindowTextLengthW(w);
  if (n <= 0) return TRUE;
  std::wstring title(static_cast<size_t>(n) + 1, L'\0');
  title.resize(static_cast<size_t>(std::max(0, ::GetWindowTextW(w, title.data(), n + 1))));
  if (title.empty()) return TRUE;
  DWORD pid = 0;
  ::GetWindowThreadProcessId(w, &pid);
  out->push_back({w, pid, qev::text::toUtf8(title)});
  return TRUE;
}

BOOL CALLBACK collectMonitor(HMONITOR m, HDC, LPRECT, LPARAM param) {
  auto* out = reinterpret_cast<std::vector<std::pair<intptr_t, std::string>>*>(param);
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  std::string name;
  if (::GetMonitorInfoW(m, &info)) name = qev::text::toUtf8(info.szDevice);
  out->emplace_back(reinterpret_cast<intptr_t>(m), name);
  return TRUE;
}

intptr_t primaryMonitor() {
  return reinterpret_cast<intptr_t>(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

}  // namespace

bool SimScreenSource::capturing() {
  std::lock_guard lock(world().mu);
  return world().settings.shareCapture == sim::ShareCapture::Hosts;
}

// Monitors by their device names; visible top-level windows with titles, own or foreign, top of
// the z-order first, and the processes that own them. The own application and the registered
// windows are left out while their filters are on; without the controller flag (single-window
// mode) a window stands for its whole application, so each process lists its top window only.
std::vector<std::pair<intptr_t, std::string>> SimScreenSource::desktopSources(List list) {
  std::vector<std::pair<intptr_t, std::string>> out;
  if (list == List::Displays) {
    ::EnumDisplayMonitors(nullptr, nullptr, collectMonitor, reinterpret_cast<LPARAM>(&out));
    return out;
  }
  bool self, windows, single;
  std::set<intptr_t> listed;
  {
    std::lock_guard lock(world().mu);
    self = filterSelf;
    windows = filterWindows;
    single = controllerFlag;
    listed = registered;
  }
  std::vector<TopWindow> top;
  ::EnumWindows(collectTop, reinterpret_cast<LPARAM>(&top));
  const DWORD own = ::GetCurrentProcessId();
  std::set<DWORD> seen;
  for (const TopWindow& t : top) {
    if (self && t.pid == own) continue;
    if (windows && listed.count(reinterpret_cast<intptr_t>(t.window))) continue;
    const bool first = seen.insert(t.pid).second;
    if (list == List::Applications) {
      if (first) out.emplace_back(static_cast<intptr_t>(t.pid), processName(t.pid));
    } else if (single || first) {
      out.emplace_back(reinterpret_cast<intptr_t>(t.window), t.title);
    }
  }
  return out;
}

capture::Options SimScreenSource::captureOptionsLocked() const {
  capture::Options o;
  const int fps = std::clamp(1000 / std::max(1, world().settings.frameIntervalMs), 1, 60);
  // Fluency (the share mode set) trades size for rate.
  o.fps = e_.shareMode ? std::min(60, fps * 2) : fps;
  o.maxWidth = e_.shareMode ? 1280 : 1920;
  o.maxHeight = e_.shareMode ? 720 : 1080;
  o.singleWindow = controllerFlag;
  o.capturerKind = world().settings.shareCapturerKind;
  o.filterWindows = filterWindows;
  // Registered windows (the sharer's highlight border) never show in the picture.
  o.unsharedWindows.assign(registered.begin(), registered.end());
  if (filterSelf) o.unsharedProcesses = {static_cast<int32_t>(::GetCurrentProcessId())};
  return o;
}

int SimScreenSource::setCapturedSource(intptr_t id, int type) {
  bool valid = false;
  if (type == sim::kCaptureSourceScreen) {
    for (const auto& [m, name] : desktopSources(List::Displays)) valid = valid || m == id;
  } else if (type == sim::kCaptureSourceApplication) {
    valid = id > 0 && std::filesystem::exists("/proc/" + std::to_string(id));
  } else if (type == sim::kCaptureSourceWindow) {
    valid = id != 0 && ::IsWindow(reinterpret_cast<HWND>(id));
  }
  if (!valid) return kRtcInvalidArgument;
  bool running;
  capture::Options options;
  {
    std::lock_guard lock(world().mu);
    sourceId = id;
    sourceType = type;
    running = e_.shareCaptured && e_.shareState >= 0;
    options = captureOptionsLocked();
  }
  // A running share switches to the new source through the source record.
  if (running && !capture::HostShare::instance().update(capture::Source{type, id}, options)) return kRtcFailed;
  return kRtcOk;
}

void SimScreenSource::refreshCapturedSource() {
  capture::Source source;
  capture::Options options;
  {
    std::lock_guard lock(world().mu);
    if (!e_.shareCaptured || e_.shareState < 0) return;
    source = capture::Source{sourceType, sourceId};
    options = captureOptionsLocked();
  }
  if (source.id == 0) source = capture::Source{sim::kCaptureSourceScreen, primaryMonitor()};
  capture::HostShare::instance().update(source, options);
}

int SimEngine::startCapturedShare(RtcRenderSink* sink) {
  capture::Source source;
  capture::Options options;
  uint64_t gen;
  RtcRenderSink* ended;
  {
    std::lock_guard lock(world().mu);
    if (channel != Channel::Joined) return kRtcNotJoined;
    if (shareState >= 0) return kRtcFailed;
    // The pair of hosts is one per process: another engine's share holds it.
    if (world().captureOwner != 0 && world().captureOwner != id) return kRtcFailed;
    world().captureOwner = id;
    source = capture::Source{screenSource.sourceType, screenSource.sourceId};
    options = screenSource.captureOptionsLocked();
    gen = ++shareGeneration;
    shareState = 0;
    shareCaptured = true;
    hostsLeft = false;
    shareSink = sink;
    ended = std::exchange(endedShareSink, nullptr);
  }
  if (source.id == 0) source = capture::Source{sim::kCaptureSourceScreen, primaryMonitor()};
  capture::Handlers handlers;
  handlers.frame = [this, gen](const capture::Frame& f) { onCapturedFrame(gen, f); };
  handlers.region = [this](int x, int y, int w, int h) {
    postEvent([=](IRtcEngineEventHandler& ev) { ev.onCaptureRegionChanged(x, y, w, h); });
  };
  handlers.state = [this](int state, int reason) {
    rtcLog("SimEngine::capture, engine=" + std::to_string(id) + ", host state=" + std::to_string(state) +
           ", reason=" + std::to_string(reason));
  };
  handlers.died = [this, gen] { loop.post([this, gen] { endCapturedShare(gen); }); };
  const bool ok = capture::HostShare::instance().start(source, options, std::move(handlers));
  bool gone = false;
  {
    std::lock_guard lock(world().mu);
    if (!ok) {
      if (shareGeneration == gen && shareCaptured) {
        shareState = -1;
        shareCaptured = false;
        shareSink = nullptr;
      }
      if (world().captureOwner == id) world().captureOwner = 0;
    } else if (shareGeneration != gen || !shareCaptured || shareState < 0) {
      gone = true;  // the channel was left while the hosts started
    } else {
      postEvent([](IRtcEngineEventHandler& h) {
        h.onSharingStartResult(0);
        h.onSharingCaptureStateChanged(1, 0);
        h.onCaptureVisibility(1);
      });
      UserSharingState st{uid, 0, 0};
      notifyRoomLocked([st](IRtcEngineEventHandler& h) { h.onUserSharingState(&st, 1); });
    }
  }
  rtcLog("SimEngine::startShare, engine=" + std::to_string(id) + ", captured kind=" + std::to_string(source.kind) +
         ", id=" + std::to_string(source.id) + ", ok=" + std::to_string(ok ? 1 : 0));
  if (ended && ended != sink) render.purge(ended);
  if (!ok) {
    render.purge(sink);
    return kRtcFailed;
  }
  if (gone) {
    stopLeftHosts();
    render.purge(sink);
    return kRtcNotJoined;
  }
  return kRtcOk;
}

void SimEngine::onCapturedFrame(uint64_t gen, const capture::Frame& f) {
  uint64_t me;
  uint32_t sequence;
  {
    std::lock_guard lock(world().mu);
    if (shareGeneration != gen || !shareCaptured || (shareState != 0 && shareState != 2)) return;
    me = uid;
    sequence = ++shareSequence;
  }
  // The pixels as captured, packed; the tag marks the picture as this member's share.
  VideoFrameDesc desc;
  std::vector<uint8_t> frame = packI420(f.plane, f.stride, f.width, f.height, &desc);
  const sim::FrameTag tag{me, sim::kShareStream, sequence, nowNs()};
  stampTag(frame.data(), desc, tag);
  auto data = std::make_shared<const std::vector<uint8_t>>(std::move(frame));
  std::lock_guard lock(world().mu);
  if (released || shareGeneration != gen || !shareCaptured || (shareState != 0 && shareState != 2) ||
      channel != Channel::Joined)
    return;
  const int limit = world().settings.renderQueueLimit;
  if (shareSink) render.push(RenderJob{data, desc, shareSink, tag, id, true}, limit);
  Room* r = roomLocked();
  if (!r) return;
  for (auto& [memberId, m] : r->members) {
    if (m.engine == this) continue;
    auto it = m.engine->subs.find({me, sim::kShareStream});
    if (it == m.engine->subs.end()) continue;
    m.engine->render.push(RenderJob{data, desc, it->second.target, tag, m.engine->id, false}, limit);
    if (!it->second.firstData) {
      it->second.firstData = true;
      m.engine->postEvent([me](IRtcEngineEventHandler& h) { h.onFirstSharingDataReceived(me); });
    }
  }
}

// The host in use died: the share ends as a stop would, told by the capture-state event.
void SimEngine::endCapturedShare(uint64_t gen) {
  std::lock_guard lock(world().mu);
  if (shareGeneration != gen || !shareCaptured || shareState < 0) return;
  shareState = -1;
  shareCaptured = false;
  hostsLeft = true;
  ++shareGeneration;
  if (shareSink) endedShareSink = std::exchange(shareSink, nullptr);
  rtcLog("SimEngine::capture, engine=" + std::to_string(id) + ", the capture host died, the share ends");
  postEvent([](IRtcEngineEventHandler& h) {
    h.onCaptureRegionChanged(0, 0, 0, 0);
    h.onCaptureVisibility(0);
    h.onSharingCaptureStateChanged(0, sim::kRtcCaptureHostDied);
  });
  UserSharingState st{uid, 4, 0};
  notifyRoomLocked([st](IRtcEngineEventHandler& h) { h.onUserSharingState(&st, 1); });
}

void SimEngine::stopLeftHosts() {
  {
    std::lock_guard lock(world().mu);
    if (!hostsLeft) return;
    hostsLeft = false;
  }
  capture::HostShare::instance().stop();
  std::lock_guard lock(world().mu);
  if (world().captureOwner == id && !shareCaptured) world().captureOwner = 0;
}

}  // namespace orvortc::simimpl

namespace orvortc::sim {

int shareHostProcess(int engineId) {
  {
    std::lock_guard lock(simimpl::world().mu);
    if (simimpl::world().captureOwner != engineId) return 0;
  }
  return capture::HostShare::instance().hostProcessId();
}

ShareCapturer shareCapturer(int engineId) {
  {
    std::lock_guard lock(simimpl::world().mu);
    if (simimpl::world().captureOwner != engineId) return {};
  }
  // A share that its host's death ended is served by nothing.
  if (!capture::HostShare::instance().sharing()) return {};
  const capture::Served s = capture::HostShare::instance().served();
  return ShareCapturer{s.kind, s.kindName, s.capturer, s.throughHosts, s.hostProcessId};
}

bool windowFrame(intptr_t window, std::vector<uint8_t>* data, VideoFrameDesc* desc) {
  std::lock_guard lock(simimpl::world().mu);
  auto it = simimpl::world().surfaceFrames.find(window);
  if (it == simimpl::world().surfaceFrames.end() || !it->second.first) return false;
  if (data) *data = *it->second.first;
  if (desc) *desc = it->second.second;
  return true;
}

}  // namespace orvortc::sim
