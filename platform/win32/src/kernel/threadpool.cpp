#include "win32/threadpool.h"

#include "win32/kernel.h"
#include "win32/process.h"
#include "win32/text.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

extern char** environ;

namespace {

// One registration; the waiting thread and the registration handle share it.
struct Registration {
  HANDLE object = nullptr;
  HANDLE cancel = nullptr;  // manual-reset event that ends the wait
  WAITORTIMERCALLBACK callback = nullptr;
  PVOID context = nullptr;
  ULONG timeoutMs = INFINITE;
  std::thread thread;
  std::thread::id threadId;
  std::mutex lock;  // held while the callback runs; a blocking unregister takes it
  bool cancelled = false;
  ~Registration() {
    if (cancel != nullptr) CloseHandle(cancel);
  }
};

void runWait(const std::shared_ptr<Registration>& r) {
  const HANDLE handles[2] = {r->cancel, r->object};
  const DWORD res = WaitForMultipleObjects(2, handles, FALSE, r->timeoutMs);
  if (res == WAIT_OBJECT_0) return;
  std::lock_guard<std::mutex> hold(r->lock);
  if (r->cancelled) return;
  r->callback(r->context, res == WAIT_TIMEOUT ? TRUE : FALSE);
}

}  // namespace

BOOL RegisterWaitForSingleObject(PHANDLE phNewWaitObject, HANDLE hObject, WAITORTIMERCALLBACK Callback,
                                 PVOID Context, ULONG dwMilliseconds, ULONG /*dwFlags*/) {
  if (phNewWaitObject == nullptr || hObject == nullptr || Callback == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto r = std::make_shared<Registration>();
  r->cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (r->cancel == nullptr) return FALSE;
  r->object = hObject;
  r->callback = Callback;
  r->context = Context;
  r->timeoutMs = dwMilliseconds;
  {
    // The thread must not read threadId before it is stored.
    std::lock_guard<std::mutex> hold(r->lock);
    r->thread = std::thread([r] { runWait(r); });
    r->threadId = r->thread.get_id();
  }
  *phNewWaitObject = new std::shared_ptr<Registration>(std::move(r));
  return TRUE;
}

BOOL UnregisterWaitEx(HANDLE WaitHandle, HANDLE CompletionEvent) {
  if (WaitHandle == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::unique_ptr<std::shared_ptr<Registration>> holder(static_cast<std::shared_ptr<Registration>*>(WaitHandle));
  std::shared_ptr<Registration> r = *holder;
  SetEvent(r->cancel);
  const bool onOwnThread = std::this_thread::get_id() == r->threadId;
  if (CompletionEvent == INVALID_HANDLE_VALUE && !onOwnThread) {
    {
      std::lock_guard<std::mutex> hold(r->lock);  // waits for a running callback
      r->cancelled = true;
    }
    r->thread.join();
  } else {
    // Marked without waiting; the thread ends by itself and frees the record with its last reference.
    if (r->lock.try_lock()) {
      r->cancelled = true;
      r->lock.unlock();
    }
    r->thread.detach();
    if (CompletionEvent != nullptr && CompletionEvent != INVALID_HANDLE_VALUE) SetEvent(CompletionEvent);
  }
  return TRUE;
}

BOOL UnregisterWait(HANDLE WaitHandle) { return UnregisterWaitEx(WaitHandle, nullptr); }

WCHAR* GetEnvironmentStringsW() {
  std::wstring block;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    block += qev::text::toWide(*e);
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  if (block.size() == 1) block.push_back(L'\0');
  auto* out = new WCHAR[block.size()];
  std::memcpy(out, block.data(), block.size() * sizeof(WCHAR));
  return out;
}

BOOL FreeEnvironmentStringsW(WCHAR* penv) {
  delete[] penv;
  return TRUE;
}
