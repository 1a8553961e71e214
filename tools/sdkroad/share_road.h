// A local share driven through the meeting SDK's windows as a user drives them, from a host
// program that loaded libQevSdk.so. The stand-ins are shared libraries, so the host sees the SDK's
// windows and their controls: it presses the main toolbar's share button, picks a tile of the
// chooser and presses start with clicks injected through the Win32 stand-in. The other side of the
// road: a member of the simulated room that receives the share, and the capture hosts read from
// /proc. Used by the default job of ./run.sh and by the share road's test.
//
// Threading: the SDK's UI thread (the one that called InitSDK) only, except the viewer's sink,
// which the engine's render thread feeds.
#pragma once

#include <UIlib.h>
#include <signal.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orvortc/orvo_meet.h"
#include "orvortc/rtc_engine.h"
#include "sessionkit/sessionkit.h"
#include "win32/user_test.h"
#include "win32/x11.h"

namespace shareroad {

using Clock = std::chrono::steady_clock;

// Pumps this thread's messages (and takes in the display's changes) until `done`; the limit
// bounds a hang only. Messages to the thread itself (no window; a timer's excepted) are left for
// the thread's own loop, posted again when the pump returns: a pump run from inside a task of an
// application's loop (the browser's) must not take that loop's wake-ups.
inline bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  struct Kept {
    std::vector<MSG> messages;
    ~Kept() {
      for (const MSG& m : messages) {
        if (m.message == WM_QUIT) ::PostQuitMessage(static_cast<int>(m.wParam));
        else ::PostThreadMessageW(::GetCurrentThreadId(), m.message, m.wParam, m.lParam);
      }
    }
  } kept;
  const auto end = Clock::now() + limit;
  for (;;) {
    if (!qev::win32::x11::displayName().empty()) qev::win32::x11::sync();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.hwnd == nullptr && msg.message != WM_TIMER) {
        kept.messages.push_back(msg);
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Pumps for a while (the SDK's timers run), e.g. to let a refresh happen.
inline void PumpFor(std::chrono::milliseconds span) {
  const auto until = Clock::now() + span;
  Pump([&] { return Clock::now() >= until; }, span + std::chrono::seconds(5));
}

inline DuiLib::CPaintManagerUI* Kit(HWND w) { return w ? DuiLib::CPaintManagerUI::FindPaintManager(w) : nullptr; }

inline DuiLib::CControlUI* Control(HWND w, const wchar_t* name) {
  auto* pm = Kit(w);
  return pm ? pm->FindControl(name) : nullptr;
}

// A visible window of this process (top-level or a child of one) whose layout holds a control of
// that name; null when none.
inline HWND KitWindowWith(const wchar_t* control) {
  struct Ctx {
    const wchar_t* name;
    HWND found = nullptr;
  } ctx{control};
  ::EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        auto* c = reinterpret_cast<Ctx*>(lp);
        DWORD pid = 0;
        ::GetWindowThreadProcessId(h, &pid);
        if (pid != ::GetCurrentProcessId()) return TRUE;
        if (::IsWindowVisible(h) && Control(h, c->name)) {
          c->found = h;
          return FALSE;
        }
        ::EnumChildWindows(
            h,
            [](HWND child, LPARAM p) -> BOOL {
              auto* cc = reinterpret_cast<Ctx*>(p);
              if (::IsWindowVisible(child) && Control(child, cc->name)) {
                cc->found = child;
                return FALSE;
              }
              return TRUE;
            },
            lp);
        return c->found == nullptr;
      },
      reinterpret_cast<LPARAM>(&ctx));
  return ctx.found;
}

// A top-level window titled so (own or another program's); null when none.
inline HWND WindowTitled(const std::wstring& title) { return ::FindWindowW(nullptr, title.c_str()); }

// This process's top-level windows, one line each (title, class, shown, rectangle): what a failed
// step saw.
inline std::string DescribeWindows() {
  std::string out;
  ::EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(h, &pid);
        if (pid != ::GetCurrentProcessId()) return TRUE;
        wchar_t title[128] = {}, cls[64] = {};
        ::GetWindowTextW(h, title, 128);
        ::GetClassNameW(h, cls, 64);
        RECT r{};
        ::GetWindowRect(h, &r);
        char line[4096];
        std::snprintf(line, sizeof line, "  window %ld '%ls' class %ls %s (%ld,%ld)-(%ld,%ld)%s\n",
                      static_cast<long>(reinterpret_cast<intptr_t>(h)), title, cls,
                      ::IsWindowVisible(h) ? "shown" : "hidden", long{r.left}, long{r.top}, long{r.right},
                      long{r.bottom},
                      Kit(h) ? " kit" : "");
        *reinterpret_cast<std::string*>(lp) += line;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

inline bool Over(HWND w, POINT p) {
  HWND under = ::WindowFromPoint(p);
  return under == w || ::IsChild(w, under);
}

// Makes the point reachable: a topmost notice in the way is closed (as by its close box), and the
// target is raised above a window of ours that covers it, as Windows keeps an owned window (the
// chooser is owned by the meeting window) above its owner. False when the point stays covered.
inline bool Uncover(HWND w, POINT p) {
  for (int attempt = 0; attempt < 4 && !Over(w, p); ++attempt) {
    HWND top = ::GetAncestor(::WindowFromPoint(p), GA_ROOT);
    if (top && (::GetWindowLongW(top, GWL_EXSTYLE) & WS_EX_TOPMOST) && top != w) {
      ::SendMessageW(top, WM_CLOSE, 0, 0);
    } else {
      ::SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    Pump([] { return true; });
  }
  return Over(w, p);
}

// A click injected at the control's centre (as a user's: hit test, activation, press, release).
inline bool Click(HWND w, DuiLib::CControlUI* c) {
  auto* pm = Kit(w);
  if (!pm || !c) return false;
  pm->UpdateLayout();
  RECT r = c->GetPos();
  POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ::ClientToScreen(w, &p);
  if (!Uncover(w, p)) {
    HWND under = ::WindowFromPoint(p);
    wchar_t title[128] = {};
    ::GetWindowTextW(under, title, 128);
    std::fprintf(stderr, "shareroad: the click at (%ld,%ld) would go to %ld '%ls', not %ld\n", long{p.x}, long{p.y},
                 static_cast<long>(reinterpret_cast<intptr_t>(under)), title,
                 static_cast<long>(reinterpret_cast<intptr_t>(w)));
    return false;
  }
  qev::win32::desktop::injectClick(qev::win32::desktop::MouseButton::Left, p);
  Pump([] { return true; });
  return true;
}

// The chooser: the main toolbar's share button clicked once cursor moves over the meeting window
// show the toolbar; while the toolbar stays hidden (the local share hides the meeting window, and
// on a display the injected moves have not shown it), the button's click notification through the
// kit, which queues the same 132109. The one-time privacy warning is acknowledged on the way when
// it comes. Null when no chooser opens.
inline HWND OpenChooser(std::string* how = nullptr) {
  HWND hidden = nullptr;
  ::EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(h, &pid);
        if (pid != ::GetCurrentProcessId() || !Control(h, L"btn_share")) return TRUE;
        *reinterpret_cast<HWND*>(lp) = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&hidden));
  // The toolbar shows while the cursor moves over the meeting window (its owner's top window).
  HWND meeting = hidden ? ::GetAncestor(::GetWindow(hidden, GW_OWNER), GA_ROOT) : nullptr;
  HWND toolbar = KitWindowWith(L"btn_share");
  if (!toolbar && meeting && ::IsWindowVisible(meeting)) {
    RECT r{};
    ::GetWindowRect(meeting, &r);
    int step = 0;
    Pump(
        [&] {
          const POINT p{(r.left + r.right) / 2 + (step++ % 8) * 4, r.bottom - 120};
          qev::win32::desktop::injectMouseMove(p);
          return (toolbar = KitWindowWith(L"btn_share")) != nullptr;
        },
        std::chrono::seconds(10));
  }
  if (toolbar) {
    if (!Click(toolbar, Control(toolbar, L"btn_share"))) return nullptr;
    if (how) *how = "the toolbar's share button clicked";
  } else {
    auto* pm = Kit(hidden);
    if (!pm) return nullptr;
    pm->SendNotify(pm->FindControl(L"btn_share"), L"click");
    if (how) *how = "the hidden toolbar's share button: its click notification through the kit";
  }
  // The warning is a message window of its own title (its layout file holds every message's
  // controls, shown or not).
  auto warningShown = [] {
    HWND w = ::FindWindowW(nullptr, L"CarefulInfoLeak");
    return w && ::IsWindowVisible(w) ? w : nullptr;
  };
  HWND chooser = nullptr, warning = nullptr;
  if (!Pump([&] { return (chooser = KitWindowWith(L"share_applist")) || (warning = warningShown()); })) return nullptr;
  if (!chooser) {
    auto* aware = Control(warning, L"btn_aware_careful_info_leak_limit");
    // Enabled once its countdown ran out.
    if (!aware || !Pump([&] { return aware->IsEnabled(); })) return nullptr;
    if (!Click(warning, aware)) return nullptr;
    if (how) *how += ", the privacy warning acknowledged";
    if (!Pump([&] { return (chooser = KitWindowWith(L"share_applist")) != nullptr; })) return nullptr;
  }
  return chooser;
}

// The sharer's toolbar: the visible window of this process of the toolbar's window class.
inline HWND SharerToolbar() {
  HWND found = nullptr;
  ::EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(h, &pid);
        wchar_t cls[64] = {};
        ::GetClassNameW(h, cls, 64);
        if (pid != ::GetCurrentProcessId() || !::IsWindowVisible(h) || std::wstring(cls) != L"qevShareUIToolbar")
          return TRUE;
        *reinterpret_cast<HWND*>(lp) = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Presses the sharer's toolbar's stop button as a user does: while the toolbar shows only its
// state row (it collapses after a few seconds without the cursor), the cursor rests on it until
// its buttons come back, then the click. False when the button cannot be reached.
inline bool PressStopOnTheToolbar(HWND toolbar, std::string* how = nullptr) {
  auto* stop = Control(toolbar, L"btn_stop");
  if (!stop) return false;
  if (!stop->IsVisible()) {
    RECT r{};
    ::GetWindowRect(toolbar, &r);
    int step = 0;
    const bool back = Pump(
        [&] {
          const POINT p{(r.left + r.right) / 2 + (step++ % 4), (r.top + r.bottom) / 2};
          qev::win32::desktop::injectMouseMove(p);
          return stop->IsVisible();
        },
        std::chrono::seconds(15));
    if (!back) return false;
    if (how) *how = "the cursor rested on the collapsed toolbar until its buttons came back, ";
  }
  if (how) *how += "the stop button clicked";
  return Click(toolbar, stop);
}

struct Tile {
  std::wstring label;
  std::wstring userData;  // the source id as decimal text
  DuiLib::CListContainerElementUI* element = nullptr;
};

// The tiles of one of the chooser's lists ("share_desklist", "share_applist"), in order.
inline std::vector<Tile> Tiles(HWND chooser, const wchar_t* list) {
  std::vector<Tile> out;
  auto* c = Control(chooser, list);
  auto* box = c ? static_cast<DuiLib::CContainerUI*>(c->GetInterface(L"Container")) : nullptr;
  for (int i = 0; box && i < box->GetCount(); ++i) {
    auto* t = static_cast<DuiLib::CListContainerElementUI*>(box->GetItemAt(i)->GetInterface(L"ListContainerElement"));
    if (!t) continue;
    auto* label = t->FindSubControl(L"itemText");
    out.push_back({label ? label->GetText().GetData() : L"", label ? label->GetUserData().GetData() : L"", t});
  }
  return out;
}

inline const Tile* TileLabelled(const std::vector<Tile>& tiles, const std::wstring& label) {
  for (const Tile& t : tiles)
    if (t.label == label) return &t;
  return nullptr;
}

// The colours of a tile's picture (snapshot or thumbnail) at its centre and around it, 0xRRGGBB;
// empty when the tile has no picture in the chooser's image table.
inline std::vector<uint32_t> TilePictureSamples(HWND chooser, const Tile& tile) {
  std::vector<uint32_t> out;
  auto* pm = Kit(chooser);
  const std::wstring bk = tile.element ? tile.element->GetBkImage() : L"";
  const size_t a = bk.find(L"file='");
  if (!pm || a == std::wstring::npos) return out;
  const size_t b = bk.find(L'\'', a + 6);
  const DuiLib::TImageInfo* img = pm->GetImage(bk.substr(a + 6, b - a - 6).c_str());
  if (!img || img->nX <= 0 || img->nY <= 0 || img->pixels.size() < size_t(img->nX) * img->nY) return out;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      const int x = img->nX * (2 + i) / 8, y = img->nY * (2 + j) / 8;  // the middle half
      out.push_back(img->pixels[size_t(y) * img->nX + x] & 0xFFFFFF);
    }
  return out;
}

inline bool Near(uint32_t a, uint32_t b, int tolerance = 40) {
  for (int s : {0, 8, 16})
    if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) return false;
  return true;
}

inline int CountNear(const std::vector<uint32_t>& samples, uint32_t rgb) {
  return int(std::count_if(samples.begin(), samples.end(), [&](uint32_t s) { return Near(s, rgb); }));
}

// The frames a member receives: count and the last one.
struct FrameSink : orvortc::RtcRenderSink {
  int onRenderSetup(int32_t, int32_t) override { return 0; }
  int onRenderData(const uint8_t* data, int length, const orvortc::VideoFrameDesc* d) override {
    std::lock_guard lock(mu);
    ++frames;
    last.assign(data, data + length);
    desc = *d;
    return 0;
  }
  int Count() {
    std::lock_guard lock(mu);
    return frames;
  }
  // The colour at (x, y) of a picture of `width` x `height` shown scaled into the last frame.
  uint32_t RgbAt(int x, int y, int width, int height) {
    std::lock_guard lock(mu);
    if (last.empty() || width <= 0 || height <= 0) return 0;
    const int fx = x * desc.width / width, fy = y * desc.height / height;
    auto at = [&](int p, int px, int py) -> int {
      const size_t i = size_t(desc.offsets[p]) + size_t(py) * desc.strides[p] + px;
      return i < last.size() ? last[i] : 0;
    };
    const double Y = 1.164 * (at(0, fx, fy) - 16), U = at(1, fx / 2, fy / 2) - 128, V = at(2, fx / 2, fy / 2) - 128;
    auto c = [](double v) { return uint32_t(std::clamp(v, 0.0, 255.0)); };
    return c(Y + 1.596 * V) << 16 | c(Y - 0.813 * V - 0.391 * U) << 8 | c(Y + 2.018 * U);
  }
  // Nine samples of a rectangle of the picture (the middle half of it), as received.
  std::vector<uint32_t> Samples(RECT r, int width, int height) {
    std::vector<uint32_t> out;
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j)
        out.push_back(RgbAt(r.left + (r.right - r.left) * (2 + i) / 8, r.top + (r.bottom - r.top) * (2 + j) / 8, width,
                            height));
    return out;
  }
  std::pair<int, int> Size() {
    std::lock_guard lock(mu);
    return {desc.width, desc.height};
  }
  std::mutex mu;
  int frames = 0;
  std::vector<uint8_t> last;
  orvortc::VideoFrameDesc desc{};
};

// Another member of the meeting: a signalling session and a media join of its own, subscribed to
// the share of `sharer`.
struct Viewer {
  Viewer(const std::string& meeting, uint64_t id, uint64_t sharer) : userId(std::to_string(id)), sharerId(sharer) {
    handle = mc_new_controlSignal();
    mc_set_eventCallBack(handle, &table, this);
    mc_connect(handle, meeting.c_str(), userId.c_str(), "wss://signal.localhost/ws", "viewer-token");
    media = createOrvoMeeting();
    media->setCallback(&callback);
    orvortc::OrvoMeetingInitConfig cfg{};
    cfg.appId = "qev-road";
    cfg.serverUrl = "https://media.localhost";
    media->init(&cfg);
    const std::string name = "Viewer " + userId;
    orvortc::OrvoMeetingJoinConfig jc{};
    jc.token = "viewer-token";
    jc.meetingId = meeting.c_str();
    jc.userId = id;
    jc.joinFlag = 1;
    jc.userName = name.c_str();
    jc.trailingSetting = -1;
    media->join(&jc);
  }
  ~Viewer() {
    if (subscribed) media->getSharing()->unsubscribe(sharerId);
    mc_close(handle);
    media->leave();
    media->destroy();
  }
  bool Subscribe() { return subscribed = media->getSharing() && media->getSharing()->subscribe(sharerId, &sink) == 0; }
  std::string userId;
  uint64_t sharerId;
  EventCallBackTable table{};
  mc_handle handle = 0;
  orvortc::OrvoMeeting* media = nullptr;
  orvortc::OrvoMeeting::Callback callback;
  FrameSink sink;
  bool subscribed = false;
};

struct HostProcess {
  int pid = 0;
  std::string cmdline;  // arguments joined by blanks
};

// The capture hosts this process started (its children that run jixhost), from /proc.
inline std::vector<HostProcess> CaptureHosts() {
  namespace fs = std::filesystem;
  std::vector<HostProcess> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return c >= '0' && c <= '9'; })) continue;
    // A process that ends while its files are read fails the read (ESRCH): the stream goes bad
    // (reading through stream iterators would throw instead).
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text, '\0');
    if (stat.bad()) continue;
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid != ::getpid() || state == 'Z') continue;
    std::error_code e2;
    if (fs::read_symlink(entry.path() / "exe", e2).filename() != "jixhost") continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();  // a failing read ends the copy (it does not throw)
    std::string cmdline = all.str();
    if (cmdline.empty()) continue;  // ended meanwhile
    while (!cmdline.empty() && cmdline.back() == '\0') cmdline.pop_back();
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    out.push_back({std::stoi(name), cmdline});
  }
  return out;
}

inline bool HasHost(int pid) {
  for (const auto& h : CaptureHosts())
    if (h.pid == pid) return true;
  return false;
}

}  // namespace shareroad
