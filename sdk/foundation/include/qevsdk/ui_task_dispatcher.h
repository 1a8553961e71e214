// Hands tasks to the UI thread (the thread that called Init) through a window message: one
// message while tasks wait, whose handling runs every task queued by then.
//
// Threading: Instance and Post may be called from any thread; Init, DestroyWindow and
// CreateThumbnailWindow on the UI thread; ClearPending from any thread. Tasks run on the UI thread
// while it pumps messages; a Post made on the UI thread runs the task before returning. The
// object lives until process exit.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include <windows.h>

class UiTaskDispatcher {
 public:
  static constexpr UINT kTaskMessage = WM_USER + 123;  // 1147

  static UiTaskDispatcher& Instance();

  // Creates the (never shown) dispatcher window and records the calling thread as the UI thread;
  // nothing when a window exists. Tasks queued before run at the next pump.
  void Init();
  void Post(std::function<void()> task);
  void ClearPending();
  // Destroys the window; the thread id and the queued tasks stay until the next Init.
  void DestroyWindow();
  HWND CreateThumbnailWindow(int width, int height, const wchar_t* name);

  DWORD UiThreadId() const;
  HWND Window() const;
  size_t PendingCount() const;

 private:
  UiTaskDispatcher() = default;
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void PostTaskMessage();
  void Drain();

  struct Node {
    std::function<void()> task;
    Node* next = nullptr;
  };
  static size_t CountList(const Node* n);
  Node* NewNode(std::function<void()> task);
  void Recycle(Node* n);  // UI thread
  void FlushRecycled();  // UI thread
  void DeleteList(Node* n);

  // Read by every post, written by Init and DestroyWindow only.
  alignas(64) std::atomic<HWND> hwnd_{nullptr};
  std::atomic<DWORD> uiThread_{0};
  // Queued tasks, newest first: a post pushes with one compare-and-swap and never waits for the
  // UI thread, which takes the whole list at once and reverses it into a batch.
  alignas(64) std::atomic<Node*> head_{nullptr};
  // Set by the post that finds the list empty, cleared by the drain before it takes the list: a
  // drain that finds nothing queued reads no line that every post writes.
  alignas(64) std::atomic<bool> queued_{false};
  // A task message is on its way to the window: set by the post that posts it, cleared when the
  // window receives it. A burst of posts costs one message and one wake-up of the UI thread; a
  // post reads it and writes it only when it is clear.
  alignas(64) std::atomic<bool> messagePosted_{false};
  // Orders what takes the list (a drain, ClearPending) and PendingCount's walk of it; posts do
  // not take it. Also guards Init and DestroyWindow.
  alignas(64) mutable std::mutex mu_;
  // ClearPending calls so far (written under mu_), read before every task.
  std::atomic<uint64_t> clears_{0};
  // What a drain took in one go (UI thread only), oldest first, and the clears_ it saw then: a
  // later ClearPending drops the rest before the next one starts. batchLeft_ counts the rest for
  // PendingCount.
  alignas(64) Node* batch_ = nullptr;
  // Nodes of the batch run so far, handed to spare_ in one go when the batch is done: one locked
  // instruction per batch rather than per task (UI thread only).
  Node* recycled_ = nullptr;
  Node* recycledTail_ = nullptr;
  std::atomic<uint64_t> batchClears_{0};  // written under mu_
  std::atomic<size_t> batchLeft_{0};
  // Nodes run by the UI thread come back for later posts, so that a post seldom allocates: the
  // UI thread pushes them on spare_, a poster takes the whole stack into posterSpare_ when that
  // runs dry. One poster at a time pops (under posterLock_), which keeps the pop free of reuse
  // races; it holds that lock for a few instructions, so a waiter spins. Beyond a few thousand
  // nodes alive, run ones are freed instead.
  alignas(64) std::atomic<Node*> spare_{nullptr};
  std::atomic<size_t> nodes_{0};
  alignas(64) std::atomic<bool> posterLock_{false};
  Node* posterSpare_ = nullptr;
};
