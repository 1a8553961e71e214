// Hook transactions (begin, attach with the pointer that receives the trampoline, commit) with the
// hooking library's error numbers. Nothing rewrites machine code: a library that offers hookable
// entries routes each through a redirect slot and registers it here; DetourAttach of a registered
// entry's address hands the caller the original and, at commit, points the slot at the detour for
// every caller in the process. Any other address fails with ERROR_INVALID_BLOCK.
#pragma once

#include <atomic>

#include "win32/base.h"

#pragma GCC visibility push(default)

#ifndef ERROR_INVALID_BLOCK
#define ERROR_INVALID_BLOCK 9L
#endif
#ifndef ERROR_NOT_ENOUGH_MEMORY
#define ERROR_NOT_ENOUGH_MEMORY 8L
#endif
#ifndef ERROR_INVALID_OPERATION
#define ERROR_INVALID_OPERATION 4317L
#endif

LONG DetourTransactionBegin();
// Threads need no suspending here: slots change atomically.
LONG DetourUpdateThread(HANDLE thread);
// *pointer holds the entry's address; after the commit it holds the original (the trampoline).
LONG DetourAttach(PVOID* pointer, PVOID detour);
// *pointer holds the trampoline; after the commit it holds the entry's address again.
LONG DetourDetach(PVOID* pointer, PVOID detour);
LONG DetourTransactionCommit();
LONG DetourTransactionAbort();

namespace qev::detours {

// A hookable entry of a stand-in library: its address (what a virtual table holds), the function
// that does the entry's work without looking at the slot (the trampoline), and the slot the entry
// reads on every call (null: not hooked).
void registerEntry(const void* entry, void* original, std::atomic<void*>* slot);

// Test switch: the next commit fails with this code (0: none) and sets no slot.
void failNextCommit(LONG code);
// Slots set by commits since start (a test's way to see that a commit did nothing).
int slotsSet();

}  // namespace qev::detours

#pragma GCC visibility pop
