#include "detours/detours.h"

#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Entry {
  void* original;
  std::atomic<void*>* slot;
};

struct Pending {
  PVOID* pointer;
  void* detour;
  const Entry* entry;
  bool attach;
};

std::mutex g_mutex;
std::map<const void*, Entry>& entries() {
  static auto* m = new std::map<const void*, Entry>;
  return *m;
}
bool g_open = false;
std::thread::id g_owner;
std::vector<Pending> g_pending;
LONG g_pendingError = NO_ERROR;
LONG g_failNext = NO_ERROR;
int g_slotsSet = 0;

// The entry a pointer names, by its address or by its original (a detach hands the trampoline).
const Entry* find(const void* address) {
  auto it = entries().find(address);
  if (it != entries().end()) return &it->second;
  for (auto& [entry, e] : entries())
    if (e.original == address) return &e;
  return nullptr;
}

bool owned() { return g_open && g_owner == std::this_thread::get_id(); }

LONG queue(PVOID* pointer, PVOID detour, bool attach) {
  std::lock_guard lock(g_mutex);
  if (!owned()) return ERROR_INVALID_OPERATION;
  if (!pointer || !*pointer || !detour) {
    g_pendingError = ERROR_INVALID_HANDLE;
    return ERROR_INVALID_HANDLE;
  }
  const Entry* e = find(*pointer);
  if (!e) {
    g_pendingError = ERROR_INVALID_BLOCK;
    return ERROR_INVALID_BLOCK;
  }
  g_pending.push_back({pointer, detour, e, attach});
  return NO_ERROR;
}

}  // namespace

LONG DetourTransactionBegin() {
  std::lock_guard lock(g_mutex);
  if (g_open) return ERROR_INVALID_OPERATION;
  g_open = true;
  g_owner = std::this_thread::get_id();
  g_pending.clear();
  g_pendingError = NO_ERROR;
  return NO_ERROR;
}

LONG DetourUpdateThread(HANDLE) {
  std::lock_guard lock(g_mutex);
  return owned() ? NO_ERROR : ERROR_INVALID_OPERATION;
}

LONG DetourAttach(PVOID* pointer, PVOID detour) { return queue(pointer, detour, true); }
LONG DetourDetach(PVOID* pointer, PVOID detour) { return queue(pointer, detour, false); }

LONG DetourTransactionCommit() {
  std::lock_guard lock(g_mutex);
  if (!owned()) return ERROR_INVALID_OPERATION;
  g_open = false;
  // A failed attach, or a failure asked for, fails the whole transaction: nothing is set.
  LONG error = g_pendingError != NO_ERROR ? g_pendingError : g_failNext;
  g_failNext = NO_ERROR;
  if (error != NO_ERROR) {
    g_pending.clear();
    return error;
  }
  for (const Pending& p : g_pending) {
    if (p.attach) {
      p.entry->slot->store(p.detour);
      *p.pointer = p.entry->original;
    } else {
      p.entry->slot->store(nullptr);
      for (auto& [entry, e] : entries())
        if (&e == p.entry) *p.pointer = const_cast<void*>(entry);
    }
    ++g_slotsSet;
  }
  g_pending.clear();
  return NO_ERROR;
}

LONG DetourTransactionAbort() {
  std::lock_guard lock(g_mutex);
  if (!owned()) return ERROR_INVALID_OPERATION;
  g_open = false;
  g_pending.clear();
  return NO_ERROR;
}

namespace qev::detours {

void registerEntry(const void* entry, void* original, std::atomic<void*>* slot) {
  std::lock_guard lock(g_mutex);
  entries()[entry] = Entry{original, slot};
}

void failNextCommit(LONG code) {
  std::lock_guard lock(g_mutex);
  g_failNext = code;
}

int slotsSet() {
  std::lock_guard lock(g_mutex);
  return g_slotsSet;
}

}  // namespace qev::detours
