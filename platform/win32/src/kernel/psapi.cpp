#include "win32/psapi.h"

#include <elf.h>
#include <link.h>

namespace {

struct Search {
  std::uintptr_t base;
  std::uintptr_t size = 0;
  std::uintptr_t entry = 0;
  bool found = false;
};

int visit(dl_phdr_info* info, size_t, void* data) {
  auto* s = static_cast<Search*>(data);
  std::uintptr_t low = UINTPTR_MAX, high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    low = std::min<std::uintptr_t>(low, info->dlpi_addr + ph.p_vaddr);
    high = std::max<std::uintptr_t>(high, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
  }
  if (low != s->base || high <= low) return 0;
  s->size = high - low;
  s->found = true;
  return 1;
}

}  // namespace

BOOL K32GetModuleInformation(HANDLE hProcess, HMODULE hModule, LPMODULEINFO lpmodinfo, DWORD cb) {
  if (hProcess != GetCurrentProcess() || !hModule) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!lpmodinfo || cb != sizeof(MODULEINFO)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  Search s{reinterpret_cast<std::uintptr_t>(hModule)};
  dl_iterate_phdr(&visit, &s);
  if (!s.found || s.size > 0xFFFFFFFFu) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  lpmodinfo->lpBaseOfDll = hModule;
  lpmodinfo->SizeOfImage = static_cast<DWORD>(s.size);
  lpmodinfo->EntryPoint = nullptr;
  return TRUE;
}
