#include "qevsdk/ui_task_dispatcher.h"

#include <thread>
#include <utility>

namespace {
const wchar_t kClassName[] = L"{817492E6-2D63-4369-A7D8-79ABB50017B1}";
}

UiTaskDispatcher& UiTaskDispatcher::Instance() {
  static UiTaskDispatcher* d = new UiTaskDispatcher();  // lives until exit, never destroyed
  return *d;
}

void UiTaskDispatcher::Init() {
  std::unique_lock lk(mu_);
  HWND old = hwnd_.load();
  if (old && ::IsWindow(old)) return;
  lk.unlock();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &UiTaskDispatcher::WndProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);  // fails harmlessly when already registered
  HWND h = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance,
                           nullptr);
  lk.lock();
  uiThread_.store(GetCurrentThreadId());
  // A message posted to an earlier window went with it.
  messagePosted_.store(false);
  // Sequentially consistent with a post's push and its read of the window: either the post sees
  // this window, or this sees its task and posts for it.
  hwnd_.store(h);
  bool pending = head_.load() != nullptr;
  lk.unlock();
  if (pending && h) {
    queued_.store(true);
    PostTaskMessage();
  }
}

void UiTaskDispatcher::Post(std::function<void()> task) {
  if (!task) return;
  DWORD ui = uiThread_.load(std::memory_order_acquire);
  if (ui != 0 && GetCurrentThreadId() == ui) {
    task();
    return;
  }
  Node* n = NewNode(std::move(task));
  // Once pushed, the node belongs to whoever takes the list (a drain or ClearPending may free it at
  // once): what the push replaced is kept here, never read back from the node.
  Node* prev = head_.load(std::memory_order_relaxed);
  do {
    n->next = prev;
  } while (!head_.compare_exchange_weak(prev, n));
  // Only the post into an empty list raises the flag; the others' tasks sit under its task.
  // Sequentially consistent, as the message flag below: see PostTaskMessage.
  if (prev == nullptr) queued_.store(true);
  // One message while tasks wait: its drain takes every task queued before it starts.
  if (!messagePosted_.load()) PostTaskMessage();
}

// Posts the task message unless one is on its way. The push, the raise of queued_, this flag's
// read and write, WndProc's clear and the drain's read of queued_ and take of the list are all
// sequentially consistent: a post that sees a message on its way pushed, and raised queued_ if it
// was first, before that message's drain looks; the first post of the list, if it raised queued_
// too late for that drain, reads the flag cleared and posts the next message itself.
void UiTaskDispatcher::PostTaskMessage() {
  if (messagePosted_.exchange(true)) return;
  HWND h = hwnd_.load();
  // No window, or a full queue: the next post, or the next Init, posts again.
  if (!h || !PostMessageW(h, kTaskMessage, 0, 0)) messagePosted_.store(false);
}

size_t UiTaskDispatcher::CountList(const Node* n) {
  size_t count = 0;
  for (; n; n = n->next) ++count;
  return count;
}

UiTaskDispatcher::Node* UiTaskDispatcher::NewNode(std::function<void()> task) {
  while (posterLock_.exchange(true, std::memory_order_acquire))
    while (posterLock_.load(std::memory_order_relaxed)) std::this_thread::yield();
  if (!posterSpare_ && spare_.load(std::memory_order_relaxed))
    posterSpare_ = spare_.exchange(nullptr, std::memory_order_acquire);
  Node* n = posterSpare_;
  if (n) posterSpare_ = n->next;
  posterLock_.store(false, std::memory_order_release);
  if (!n) {
    n = new Node;
    nodes_.fetch_add(1, std::memory_order_relaxed);
  }
  n->task = std::move(task);
  return n;
}

void UiTaskDispatcher::Recycle(Node* n) {
  constexpr size_t kKeptNodes = 4096;
  if (nodes_.load(std::memory_order_relaxed) > kKeptNodes) {
    delete n;
    nodes_.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  n->next = recycled_;
  if (!recycled_) recycledTail_ = n;
  recycled_ = n;
}

void UiTaskDispatcher::FlushRecycled() {
  if (!recycled_) return;
  Node* head = std::exchange(recycled_, nullptr);
  recycledTail_->next = spare_.load(std::memory_order_relaxed);
  while (!spare_.compare_exchange_weak(recycledTail_->next, head, std::memory_order_release,
                                       std::memory_order_relaxed)) {
  }
}

void UiTaskDispatcher::DeleteList(Node* n) {
  for (; n; nodes_.fetch_sub(1, std::memory_order_relaxed)) delete std::exchange(n, n->next);
}

void UiTaskDispatcher::ClearPending() {
  Node* dropped;
  {
    std::lock_guard lk(mu_);
    dropped = head_.exchange(nullptr, std::memory_order_acquire);
    clears_.fetch_add(1, std::memory_order_release);
  }
  DeleteList(dropped);
}

void UiTaskDispatcher::DestroyWindow() {
  HWND h;
  {
    std::lock_guard lk(mu_);
    h = hwnd_.exchange(nullptr);
  }
  if (h) ::DestroyWindow(h);
}

HWND UiTaskDispatcher::CreateThumbnailWindow(int width, int height, const wchar_t* name) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
  return CreateWindowExW(WS_EX_TOOLWINDOW, name, name, WS_POPUP | WS_VISIBLE, -30000, -30000,
                         width, height, nullptr, nullptr, wc.hInstance, nullptr);
}

DWORD UiTaskDispatcher::UiThreadId() const { return uiThread_.load(std::memory_order_acquire); }

HWND UiTaskDispatcher::Window() const { return hwnd_.load(); }

size_t UiTaskDispatcher::PendingCount() const {
  // Under mu_ nothing takes the list, so its nodes stay while they are counted.
  std::lock_guard lk(mu_);
  // A batch that a ClearPending dropped counts for nothing, though the drain has not looked yet.
  bool dropped = clears_.load(std::memory_order_relaxed) != batchClears_.load(std::memory_order_relaxed);
  return CountList(head_.load(std::memory_order_acquire)) +
         (dropped ? 0 : batchLeft_.load(std::memory_order_acquire));
}

// Tasks are taken from the queue in batches; a drain nested in a task (a modal loop) goes on with
// the same batch, keeping the order.
void UiTaskDispatcher::Drain() {
  for (;;) {
    if (batch_ && clears_.load(std::memory_order_acquire) != batchClears_.load(std::memory_order_relaxed)) {
      // Dropped by a ClearPending: destroyed here, on the UI thread.
      DeleteList(std::exchange(batch_, nullptr));
    }
    if (!batch_) {
      batchLeft_.store(0, std::memory_order_release);
      FlushRecycled();
      // Tasks posted while the batch ran are taken now; their message finds nothing left.
      if (!queued_.load()) return;
      Node* taken;
      {
        std::lock_guard lk(mu_);
        // Cleared before the list is taken (the exchange releases it to the next post into the
        // empty list, which raises it again): a raised flag is never lost.
        queued_.store(false, std::memory_order_relaxed);
        taken = head_.exchange(nullptr);
        if (!taken) return;
        // Newest first in the list: reversed, the oldest runs first.
        size_t count = 0;
        for (; taken; ++count) {
          Node* next = taken->next;
          taken->next = batch_;
          batch_ = taken;
          taken = next;
        }
        batchClears_.store(clears_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        batchLeft_.store(count, std::memory_order_release);
      }
    }
    Node* n = std::exchange(batch_, batch_->next);
    batchLeft_.store(batchLeft_.load(std::memory_order_relaxed) - 1, std::memory_order_release);
    std::function<void()> task = std::move(n->task);
    n->task = nullptr;
    Recycle(n);
    // Tasks left behind this one: a message for them, so that a modal loop inside this task goes
    // on with them.
    if ((batch_ || queued_.load()) && !messagePosted_.load()) PostTaskMessage();
    task();
  }
}

LRESULT CALLBACK UiTaskDispatcher::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kTaskMessage) {
    // Cleared before the drain takes the list: a task pushed after this posts the next message.
    Instance().messagePosted_.store(false);
    Instance().Drain();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}
