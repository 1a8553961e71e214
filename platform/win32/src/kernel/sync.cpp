// Events, mutexes, semaphores, waits and CloseHandle.
#include "objects.h"
#include "win32/kernel.h"
#include "win32/text.h"

#include <unistd.h>

namespace qev::win32::detail {
namespace {

class SyncObject : public KObject {
 public:
  SyncObject(Kind k, std::shared_ptr<NamedSegment> seg)
      : KObject(k), seg_(std::move(seg)), local_(seg_ ? nullptr : std::make_unique<SyncState>()) {}
  SyncState* sync() override { return seg_ ? &seg_->sync() : local_.get(); }

 private:
  std::shared_ptr<NamedSegment> seg_;
  std::unique_ptr<SyncState> local_;
};

std::string nameOf(LPCWSTR w) { return w ? qev::text::toUtf8(w) : std::string(); }

// Creates (or, for a live name, opens) a synchronisation object. Sets ERROR_ALREADY_EXISTS when
// the name was taken, else ERROR_SUCCESS, as Windows does.
HANDLE createSync(Kind kind, LPCSTR name, const std::function<void(SyncState&)>& init) {
  std::shared_ptr<KObject> obj;
  bool existed = false;
  if (name && *name) {
    NamedSegment::Params p{kind, true, 0, init};
    auto seg = NamedSegment::open(name, p, &existed);
    if (!seg) return nullptr;
    obj = std::make_shared<SyncObject>(kind, std::move(seg));
  } else {
    obj = std::make_shared<SyncObject>(kind, nullptr);
    init(*obj->sync());
  }
  HANDLE h = addHandle(std::move(obj));
  if (h) SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

HANDLE openSync(Kind kind, LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool existed = false;
  NamedSegment::Params p{kind, false, 0, {}};
  auto seg = NamedSegment::open(name, p, &existed);
  if (!seg) return nullptr;
  HANDLE h = addHandle(std::make_shared<SyncObject>(kind, std::move(seg)));
  if (h) SetLastError(ERROR_SUCCESS);
  return h;
}

SyncState* syncOf(HANDLE h, Kind k, std::shared_ptr<KObject>* keep) {
  *keep = lookup(h, k);
  return *keep ? (*keep)->sync() : nullptr;
}

}  // namespace
}  // namespace qev::win32::detail

using namespace qev::win32::detail;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  return createSync(Kind::Event, lpName, [&](SyncState& s) {
    s.manualReset.store(bManualReset ? 1 : 0);
    s.signalled.store(bInitialState ? 1 : 0);
  });
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES sa, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  const std::string name = nameOf(lpName);
  return CreateEventA(sa, bManualReset, bInitialState, lpName ? name.c_str() : nullptr);
}

HANDLE OpenEventA(DWORD, BOOL, LPCSTR lpName) { return openSync(Kind::Event, lpName); }

HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR lpName) {
  const std::string name = nameOf(lpName);
  return OpenEventA(access, inherit, lpName ? name.c_str() : nullptr);
}

BOOL SetEvent(HANDLE hEvent) {
  std::shared_ptr<KObject> keep;
  SyncState* s = syncOf(hEvent, Kind::Event, &keep);
  if (!s) return FALSE;
  if (s->signalled.exchange(1) == 0) notify(*s);
  return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
  std::shared_ptr<KObject> keep;
  SyncState* s = syncOf(hEvent, Kind::Event, &keep);
  if (!s) return FALSE;
  s->signalled.store(0);
  return TRUE;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName) {
  const std::uint64_t me =
      (static_cast<std::uint64_t>(getpid()) << 32) | static_cast<std::uint32_t>(currentTid());
  // The initial owner applies only to a new mutex.
  return createSync(Kind::Mutex, lpName, [&](SyncState& s) {
    if (bInitialOwner) {
      s.owner.store(me);
      s.recursion.store(1);
    }
  });
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES sa, BOOL bInitialOwner, LPCWSTR lpName) {
  const std::string name = nameOf(lpName);
  return CreateMutexA(sa, bInitialOwner, lpName ? name.c_str() : nullptr);
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR lpName) { return openSync(Kind::Mutex, lpName); }

HANDLE OpenMutexW(DWORD access, BOOL inherit, LPCWSTR lpName) {
  const std::string name = nameOf(lpName);
  return OpenMutexA(access, inherit, lpName ? name.c_str() : nullptr);
}

BOOL ReleaseMutex(HANDLE hMutex) {
  std::shared_ptr<KObject> keep;
  SyncState* s = syncOf(hMutex, Kind::Mutex, &keep);
  if (!s) return FALSE;
  const std::uint64_t me =
      (static_cast<std::uint64_t>(getpid()) << 32) | static_cast<std::uint32_t>(currentTid());
  if (s->owner.load() != me) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  if (s->recursion.fetch_sub(1) == 1) {
    s->owner.store(0);
    notify(*s);
  }
  return TRUE;
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCSTR lpName) {
  if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return createSync(Kind::Semaphore, lpName, [&](SyncState& s) {
    s.count.store(lInitialCount);
    s.maxCount.store(lMaximumCount);
  });
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES sa, LONG lInitialCount, LONG lMaximumCount,
                        LPCWSTR lpName) {
  const std::string name = nameOf(lpName);
  return CreateSemaphoreA(sa, lInitialCount, lMaximumCount, lpName ? name.c_str() : nullptr);
}

HANDLE OpenSemaphoreA(DWORD, BOOL, LPCSTR lpName) { return openSync(Kind::Semaphore, lpName); }

HANDLE OpenSemaphoreW(DWORD access, BOOL inherit, LPCWSTR lpName) {
  const std::string name = nameOf(lpName);
  return OpenSemaphoreA(access, inherit, lpName ? name.c_str() : nullptr);
}

BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
  std::shared_ptr<KObject> keep;
  SyncState* s = syncOf(hSemaphore, Kind::Semaphore, &keep);
  if (!s) return FALSE;
  if (lReleaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::int32_t cur = s->count.load();
  do {
    if (static_cast<std::int64_t>(cur) + lReleaseCount > s->maxCount.load()) {
      SetLastError(ERROR_TOO_MANY_POSTS);
      return FALSE;
    }
  } while (!s->count.compare_exchange_weak(cur, cur + lReleaseCount));
  if (lpPreviousCount) *lpPreviousCount = cur;
  notify(*s);
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  const std::shared_ptr<KObject> keep = lookup(hHandle);
  if (!keep) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  KObject* obj = keep.get();
  return waitFor(&obj, 1, false, dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                             DWORD dwMilliseconds) {
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::shared_ptr<KObject> keep[MAXIMUM_WAIT_OBJECTS];
  KObject* objs[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < nCount; ++i) {
    keep[i] = lookup(lpHandles[i]);
    if (!keep[i]) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objs[i] = keep[i].get();
  }
  return waitFor(objs, nCount, bWaitAll != FALSE, dwMilliseconds);
}

BOOL CloseHandle(HANDLE hObject) {
  if (!removeHandle(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor, DWORD dwRevision) {
  if (!pSecurityDescriptor || dwRevision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pSecurityDescriptor = SECURITY_DESCRIPTOR{};
  pSecurityDescriptor->Revision = SECURITY_DESCRIPTOR_REVISION;
  return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, BOOL bDaclPresent,
                               PACL pDacl, BOOL) {
  if (!pSecurityDescriptor) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pSecurityDescriptor->Dacl = bDaclPresent ? pDacl : nullptr;
  return TRUE;
}
