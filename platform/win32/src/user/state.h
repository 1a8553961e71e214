// Internal state of the user side: the window table, classes, per-thread queues, timers, hooks,
// input state and monitors. One mutex (Manager::mu) guards all of it but the posted-message
// queues, which have a lock each (taken inside mu, never the other way round) so that a post and
// the retrieval of a posted message need no process-wide lock. No lock is held while a window
// procedure, hook or callback runs.
#pragma once

#include "win32/clock.h"
#include "win32/process.h"
#include "win32/user.h"
#include "win32/user_test.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <string>
#include <unordered_map>
#include <vector>

namespace qev::win32::user {

struct ThreadState;

struct WndClass {
  std::wstring name;  // as registered
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON iconSmall = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  bool unicode = true;
  int windowCount = 0;
  std::vector<std::uint8_t> extra;
};

struct Window {
  HWND hwnd = nullptr;
  std::shared_ptr<WndClass> cls;
  WNDPROC proc = nullptr;
  bool unicode = true;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;  // the desktop for top-level windows, the message root for message-only
  HWND owner = nullptr;
  std::vector<HWND> children;  // z-order, top first
  std::wstring text;
  RECT rect{};     // window rectangle in the parent's client coordinates
  RECT insets{};   // client area = rect deflated by these
  LONG_PTR userData = 0;
  LONG_PTR id = 0;  // GWLP_ID / hMenu of a child
  HINSTANCE instance = nullptr;
  std::vector<std::uint8_t> extra;
  DWORD tid = 0;
  std::shared_ptr<ThreadState> thread;
  bool destroying = false;
  bool created = false;  // WM_NCCREATE answered
  // Placement.
  RECT normal{};
  POINT minPos{-1, -1};
  POINT maxPos{-1, -1};
  bool minimized = false;
  bool maximized = false;
  // Painting.
  bool needPaint = false;
  bool needErase = false;
  RECT update{};
  // WM_DPICHANGED's suggested rectangle (lParam points here).
  RECT dpiSuggested{};
  UINT lastDpi = 0;
  // Layered attributes and region, recorded.
  COLORREF colorKey = 0;
  BYTE alpha = 255;
  DWORD layeredFlags = 0;
  HRGN region = nullptr;
  bool messageOnly = false;
  bool stateChanged = false;  // minimized/maximized changed: the next move sends WM_SIZE
  std::map<std::wstring, HANDLE> props;  // SetPropW, names in lower case
  bool restoreToMax = false;  // minimised from maximised
  // WM_SETICON's icons.
  HICON iconSmall = nullptr;
  HICON iconBig = nullptr;
  // Set by the system test API (win32/system_test.h).
  DWORD fakePid = 0;  // 0: this process
  DWORD fakeTid = 0;  // 0: the creating thread
  DWORD cloaked = 0;
  bool hasFrameBounds = false;
  RECT frameBounds{};
  DWORD affinity = 0;  // WDA_*
  bool refuseAffinity = false;
  std::wstring aumid;
};

// A FIFO on a ring buffer that keeps its capacity: a busy queue allocates nothing per message.
template <typename T>
class Ring {
 public:
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return buf_[(head_ + i) & (buf_.size() - 1)]; }
  void push_back(const T& v) {
    if (size_ == buf_.size()) grow();
    buf_[(head_ + size_) & (buf_.size() - 1)] = v;
    ++size_;
  }
  void push_front(const T& v) {
    if (size_ == buf_.size()) grow();
    head_ = (head_ + buf_.size() - 1) & (buf_.size() - 1);
    buf_[head_] = v;
    ++size_;
  }
  // Removes element i, keeping the order of the others.
  void erase(std::size_t i) {
    if (i == 0) {
      head_ = (head_ + 1) & (buf_.size() - 1);
    } else {
      for (std::size_t k = i; k + 1 < size_; ++k) (*this)[k] = (*this)[k + 1];
    }
    --size_;
  }
  template <typename Pred>
  void eraseIf(Pred pred) {
    std::size_t w = 0;
    for (std::size_t r = 0; r < size_; ++r) {
      if (pred((*this)[r])) continue;
      if (w != r) (*this)[w] = (*this)[r];
      ++w;
    }
    size_ = w;
  }
  void clear() {
    head_ = 0;
    size_ = 0;
  }
  void swap(Ring& other) {
    buf_.swap(other.buf_);
    std::swap(head_, other.head_);
    std::swap(size_, other.size_);
  }

 private:
  void grow() {
    std::vector<T> bigger(buf_.empty() ? 16 : buf_.size() * 2);
    for (std::size_t i = 0; i < size_; ++i) bigger[i] = (*this)[i];
    buf_.swap(bigger);
    head_ = 0;
  }
  std::vector<T> buf_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

struct QueuedMsg {
  MSG msg{};
  std::uint32_t sockReg = 0;  // socket-watch registration whose note this is (0: none)
};

// A lock for sections of a few dozen instructions that two threads take per message. A waiter
// spins briefly, then sleeps on a futex until the holder lets go: a holder that lost its
// processor (a busy machine) is not waited for by yielding in a loop, and an uncontended
// lock and unlock make no system call. States: 0 free, 1 held, 2 held with sleepers (or
// maybe so: the unlock that finds 2 wakes one).
class QueueLock {
 public:
  void lock() {
    int c = 0;
    if (state_.compare_exchange_strong(c, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
    lockSlow(c);
  }
  void unlock() {
    if (state_.exchange(0, std::memory_order_release) == 2) wakeOne();
  }

 private:
  // About 6 µs of pauses here: longer than a holder keeps the lock, shorter than a sleep and a
  // wake-up cost together.
  static constexpr int kSpins = 128;
  void lockSlow(int c) {
    for (int spins = 0; spins < kSpins && c != 2; ++spins) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      c = state_.load(std::memory_order_relaxed);
      if (c == 0) {
        if (state_.compare_exchange_weak(c, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
      }
    }
    // From here on this thread counts as a sleeper: it takes the lock in state 2, so that its own
    // unlock wakes whoever else went to sleep meanwhile.
    if (c != 2) c = state_.exchange(2, std::memory_order_acquire);
    while (c != 0) {
      sleepWhileContended();
      c = state_.exchange(2, std::memory_order_acquire);
    }
  }
  void sleepWhileContended();
  void wakeOne();

  std::atomic<int> state_{0};
};

// A thread's posted messages under a lock of their own. Writers with Manager::mu held use the
// locking members; a reader that walks the ring holds `mu` itself.
struct PostedQueue {
  QueueLock mu;
  Ring<QueuedMsg> ring;
  // The owner sleeps (or is about to, with Manager::mu held): the next post wakes it.
  bool ownerWaits = false;
  // Pushes so far, and as many as the owner had seen when it last looked: a post that came
  // between its look and its sleep keeps it awake.
  std::uint64_t pushes = 0;
  std::uint64_t seen = 0;
  // Purges of `ring` so far (written under mu), and their number when `taken` was filled: a purge
  // since then (a window that went away) may have left messages of its window in `taken`.
  alignas(64) std::atomic<std::uint64_t> purges{0};
  // What the owner took out of `ring` in one go, to hand out one by one without the lock: these
  // come before everything in `ring`. Owner thread only, on lines that posts do not write.
  alignas(64) Ring<QueuedMsg> taken;
  std::uint64_t takenPurges = 0;
  // Set (under mu) by the post that finds `ring` empty, cleared by the owner when it finds it
  // empty: an owner that looks for posts while none come reads only this line, never the one
  // every post writes.
  alignas(64) std::atomic<bool> filled{false};

  void noteFilledLocked() {
    if (!filled.load(std::memory_order_relaxed)) filled.store(true, std::memory_order_release);
  }

  bool empty() {
    std::lock_guard lock(mu);
    return ring.empty();
  }
  void push_back(const QueuedMsg& q) {
    std::lock_guard lock(mu);
    ring.push_back(q);
    ++pushes;
    noteFilledLocked();
  }
  void push_front(const QueuedMsg& q) {
    std::lock_guard lock(mu);
    ring.push_front(q);
    ++pushes;
    noteFilledLocked();
  }
  // Both parts: on the owner thread.
  void clear() {
    std::lock_guard lock(mu);
    ring.clear();
    taken.clear();
    filled.store(false, std::memory_order_relaxed);
  }
  // A purge: the owner drops what matches from `taken` when it next looks.
  template <typename Pred>
  void eraseIf(Pred pred) {
    std::lock_guard lock(mu);
    ring.eraseIf(pred);
    purges.store(purges.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
};

struct SentMsg {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;
  bool done = false;
  bool failed = false;     // the window died before answering
  bool noReply = false;    // SendNotifyMessage
  std::shared_ptr<ThreadState> sender;
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT period = 0;
  TIMERPROC proc = nullptr;
  std::int64_t due = 0;  // project clock, ms
  std::uint64_t seq = 0;
};

struct InputEvent {
  HWND target = nullptr;
  UINT message = 0;  // the client-area form (WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_KEYDOWN, ...)
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  POINT pt{};        // screen
  DWORD time = 0;
  BYTE vk = 0;       // key or button whose state the message changes
  bool down = false;
};

struct WinEventItem {
  WINEVENTPROC proc = nullptr;
  HWINEVENTHOOK hook = nullptr;
  DWORD event = 0;
  HWND hwnd = nullptr;
  DWORD thread = 0;
  DWORD time = 0;
  LONG idObject = OBJID_WINDOW;
  LONG idChild = CHILDID_SELF;
};

struct ThreadState : std::enable_shared_from_this<ThreadState> {
  DWORD tid = 0;
  bool alive = true;
  std::condition_variable cv;
  int waiters = 0;  // threads sleeping on cv (the owner, or a sender waiting for its answer)
  alignas(64) PostedQueue posted;  // kept off the lines the owner writes per message
  // Something may wait in `sent` or `winEvents` (set with mu held when one is queued, cleared when
  // both are drained): a posted message is taken without mu only when this is false.
  alignas(64) std::atomic<bool> incoming{false};
  // Bumped (mu held) by every wake, which follows whatever gives the thread input, paint, a timer,
  // a hover or its quit: while it stands at the owner's idleWakes, an unfiltered peek that found
  // nothing before finds nothing again without mu.
  std::atomic<std::uint64_t> wakes{0};
  std::deque<std::shared_ptr<SentMsg>> sent;
  std::deque<InputEvent> input;
  std::deque<WinEventItem> winEvents;
  bool quit = false;
  int quitCode = 0;
  std::map<std::pair<std::uintptr_t, UINT_PTR>, std::shared_ptr<Timer>> timers;
  std::set<std::tuple<std::int64_t, std::uint64_t, Timer*>> timerOrder;
  std::set<std::uintptr_t> needPaint;  // windows of this thread that wait for WM_PAINT
  // Mouse hover (TrackMouseEvent TME_HOVER) of a window of this thread.
  HWND hoverWnd = nullptr;
  std::int64_t hoverDue = -1;
  // `wakes` when an unfiltered peek last found nothing, with no timer or hover to wait for
  // (owner thread only); ~0: none recorded.
  std::uint64_t idleWakes = ~std::uint64_t{0};
  // Empty peeks in a row that found the thread still idle (owner thread only).
  unsigned idlePeeks = 0;
  // Messages being handled for other threads (innermost last): InSendMessage, ReplyMessage.
  std::vector<std::shared_ptr<SentMsg>> inSend;
  BYTE keyState[256] = {};
  DWORD lastTime = 0;
  POINT lastPos{};
  // Socket notes retrieved but not yet finished (see winsock.cpp).
  std::vector<std::uint32_t> sockNotes;
  // The procedure of the window of the last retrieved message, valid while Manager::procEpoch
  // has not moved: DispatchMessage then needs no lock.
  alignas(64) HWND cacheHwnd = nullptr;
  WNDPROC cacheProc = nullptr;
  std::uint64_t cacheEpoch = 0;
};

struct Hook {
  std::uintptr_t handle = 0;
  int type = 0;
  HOOKPROC proc = nullptr;
  DWORD tid = 0;  // 0: every thread
};

struct WinEventHook {
  std::uintptr_t handle = 0;
  DWORD eventMin = 0;
  DWORD eventMax = 0;
  WINEVENTPROC proc = nullptr;
  DWORD process = 0;
  DWORD thread = 0;
  DWORD flags = 0;
  DWORD ownerTid = 0;
};

struct MonitorRec {
  desktop::Monitor m;
  std::uintptr_t handle = 0;
};

struct MouseTrack {
  DWORD flags = 0;
  DWORD hoverTime = 0;
};

struct Manager {
  std::mutex mu;
  // Read per message without mu: on a line of their own, away from the lock's.
  // Moves whenever a window goes away or changes its procedure (under mu).
  alignas(64) std::atomic<std::uint64_t> procEpoch{1};
  // Installed WH_GETMESSAGE / WH_CALLWNDPROC hooks: none means no lookup per message.
  std::atomic<int> hookCount{0};
  // The cursor position, kept by setCursorLocked for posts.
  std::atomic<std::uint64_t> cursorBits{0};
  alignas(64) char endOfHotLine = 0;  // what follows is written under mu: not on that line
  std::unordered_map<std::uintptr_t, std::shared_ptr<Window>> windows;
  std::uintptr_t nextHandle = 0x10010;  // special windows, and every window when no block is had
  std::uintptr_t blockNext = 0, blockEnd = 0;  // handles of this process's current block
  std::map<std::wstring, std::shared_ptr<WndClass>> classes;  // key: lower-case name
  ATOM nextAtom = 0xC000;
  std::unordered_map<DWORD, std::shared_ptr<ThreadState>> threads;
  // The main thread's state after its thread-local objects ended: atexit handlers and static
  // destructors run later and may still make window calls.
  std::shared_ptr<ThreadState> exitedMain;
  std::map<std::wstring, UINT> registeredMessages;  // key: lower-case name
  UINT nextRegisteredMessage = 0xC000;
  HWND desktop = nullptr;
  HWND messageRoot = nullptr;
  std::uint64_t timerSeq = 0;
  UINT_PTR nextThreadTimerId = 1;
  // Input state. `cursor` is written through setCursorLocked, which keeps a copy that a post
  // reads without mu.
  POINT cursor{};
  BYTE asyncKeys[256] = {};
  HWND capture = nullptr;
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND foreground = nullptr;
  std::map<std::uintptr_t, MouseTrack> tracking;
  HWND lastMouseWnd = nullptr;
  // Last button press, for double clicks.
  HWND lastDownWnd = nullptr;
  UINT lastDownMsg = 0;
  std::int64_t lastDownTime = -1000000;
  POINT lastDownPt{};
  HCURSOR cursorShape = nullptr;
  // Hooks.
  std::vector<std::shared_ptr<Hook>> hooks;  // install order
  std::vector<std::shared_ptr<WinEventHook>> winEventHooks;
  std::uintptr_t nextHookHandle = 0x20010;
  // Monitors.
  std::vector<MonitorRec> monitors;
  std::map<std::wstring, std::uintptr_t> monitorHandles;  // by device name
  std::uintptr_t nextMonitorHandle = 0x30011;
  UINT systemDpi = USER_DEFAULT_SCREEN_DPI;
  PROCESS_DPI_AWARENESS dpiAwareness = PROCESS_DPI_UNAWARE;
  // Recorders.
  std::vector<UINT> beeps;
  std::deque<std::string> debugOutput;  // the newest desktop::kDebugOutputKept
  std::vector<desktop::MessageBoxRecord> messageBoxes;
  int messageBoxAnswer = IDOK;
  EXECUTION_STATE executionState = ES_CONTINUOUS;
  BOOL screenSaverActive = TRUE;
  // Clipboard.
  bool clipboardOpen = false;
  DWORD clipboardTid = 0;
  HWND clipboardOwner = nullptr;
  bool clipboardHasText = false;
  std::wstring clipboardText;
  HGLOBAL clipboardBlockW = nullptr;  // blocks handed out by GetClipboardData
  HGLOBAL clipboardBlockA = nullptr;
  // Device contexts handed out (token -> window): a window DC (GetWindowDC) spans the whole
  // window, the others (GetDC, BeginPaint) its client area.
  struct WindowDc {
    HWND hwnd = nullptr;
    bool whole = false;
  };
  std::unordered_map<std::uintptr_t, WindowDc> dcs;
  std::uintptr_t nextDc = 0x40010;
};

Manager& mgr();

// Handle helpers.
inline std::uintptr_t key(const void* h) { return reinterpret_cast<std::uintptr_t>(h); }
inline HWND toHwnd(std::uintptr_t v) { return reinterpret_cast<HWND>(v); }

// Lookups; call with mu held.
Window* find(HWND h);
std::shared_ptr<Window> findShared(HWND h);
// The calling thread's state, created on first use (takes mu itself; call without mu).
std::shared_ptr<ThreadState> currentThread();
// The same, with mu held.
std::shared_ptr<ThreadState> currentThreadLocked();
ThreadState* threadOf(DWORD tid);  // mu held; null when the thread has no queue

// Geometry helpers (mu held).
POINT clientOriginOnScreen(const Window& w);
RECT windowRectOnScreen(const Window& w);
RECT ncInsetsForStyle(DWORD style, DWORD exStyle);
bool isVisibleLocked(const Window& w);
HWND rootOf(HWND h);  // GA_ROOT

inline void setCursorLocked(POINT pt) {
  Manager& m = mgr();
  m.cursor = pt;
  m.cursorBits.store(static_cast<std::uint64_t>(static_cast<std::uint32_t>(pt.x)) << 32 |
                         static_cast<std::uint32_t>(pt.y),
                     std::memory_order_relaxed);
}
inline POINT cursorNow() {
  std::uint64_t b = mgr().cursorBits.load(std::memory_order_relaxed);
  return POINT{static_cast<LONG>(static_cast<std::int32_t>(b >> 32)),
               static_cast<LONG>(static_cast<std::int32_t>(b & 0xffffffffu))};
}

// Time of the project clock in ms.
inline std::int64_t nowMs() { return static_cast<std::int64_t>(qev::win32::clock::nowMs()); }

// Calls the window procedure on the calling thread (no lock held); 0 for a dead window.
LRESULT callWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// SendMessage without A/W difference.
LRESULT sendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL postMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, std::uint32_t sockReg = 0);
LRESULT defWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool unicode);

// Takes a finished window out of every table, without messages (mu held).
void eraseWindowLocked(HWND h);

// Drops what the queues hold for a window that is going away (mu held).
void purgeWindowLocked(Window& w);

// Raises an event for SetWinEventHook (mu held).
void raiseWinEventLocked(DWORD event, HWND hwnd, LONG idObject = OBJID_WINDOW, LONG idChild = CHILDID_SELF);

// Wakes a thread waiting for messages (mu held).
inline void wake(ThreadState& ts) {
  ts.wakes.fetch_add(1, std::memory_order_release);
  if (ts.waiters > 0) ts.cv.notify_all();
}

// Input pieces (input.cpp).
void setFocusInternal(HWND hwnd);
void activateInternal(HWND hwnd, bool foreground, WORD how);
// Turns a raw input event into the message the thread retrieves; false when it is eaten.
bool translateInput(InputEvent ev, MSG* out);
// Finishes socket notes the thread retrieved earlier (sockwatch).
void finishSocketNotes(ThreadState& ts);
void removeTrackingLocked(HWND hwnd);
void forgetWindowInputLocked(HWND hwnd);
// Drops the last UpdateLayeredWindow surface of a window that is going away (mu held; takes the
// surface table's lock after it).
void forgetLayeredSurfaceLocked(HWND hwnd);

// Monitors (monitors.cpp).
void ensureMonitorsLocked();
int MulDivScale(int v96, UINT dpi);  // a 96-DPI size at dpi
const MonitorRec* monitorFromRectLocked(const RECT& r, DWORD flags);

// Text conversions for the A calls.
std::wstring fromAnsi(const char* s);
std::string toAnsi(const std::wstring& s);
// How many bytes of s fit in max without cutting a UTF-8 sequence.
std::size_t utf8Cut(const std::string& s, std::size_t max);

}  // namespace qev::win32::user
