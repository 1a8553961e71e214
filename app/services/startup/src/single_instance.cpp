#include "app/single_instance.h"

#include <cstring>
#include <vector>

#include "app/app_base_info.h"
#include "helpers/log.h"

namespace client {
namespace {

constexpr wchar_t kMappingName[] = L"ShareMemory";

HANDLE g_mapping = nullptr;
void* g_view = nullptr;

// A later instance: wakes the running one and hands it the link.
int HandOver(HANDLE mapping) {
  void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  if (view == nullptr) {
    LOGE << "share memory not mapped:" << GetLastError();
    CloseHandle(mapping);
    return 0;
  }
  InstanceRecord record;
  std::memcpy(&record, view, sizeof record);
  if (record.ready != 0) {
    const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(record.window));
    SendMessageW(window, kMsgBringToFront, 0, 0);
    SendMessageW(window, kMsgAfterBringToFront, 0, 0);
    const std::string link = AppBaseInfo::GetInstance().GetProtocolArgument();
    if (link.size() >= kLinkBufferSize) {
      LOGE << "meeting link too long to hand over: " << link.size();
    } else if (!link.empty()) {
      std::vector<char> buffer(kLinkBufferSize, 0);
      std::memcpy(buffer.data(), link.c_str(), link.size() + 1);
      COPYDATASTRUCT data{1, kLinkBufferSize, buffer.data()};
      SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    }
  }
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  return 0;
}

}  // namespace

int SingleInstanceEntry(HINSTANCE instance, const std::wstring& commandLine, int showCommand, RunMainFn run) {
  HANDLE existing = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, kMappingName);
  AppBaseInfo::GetInstance().ParseProtocolArgument(commandLine);
  if (existing != nullptr) return HandOver(existing);
  HANDLE created = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kMappingSize, kMappingName);
  if (created != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
    // Another start made it just now: that one runs.
    return HandOver(created);
  }
  if (created == nullptr) {
    LOGE << "share memory not created:" << GetLastError();
  } else {
    g_view = MapViewOfFile(created, FILE_MAP_ALL_ACCESS, 0, 0, kMappingSize);
    if (g_view == nullptr) LOGE << "share memory not mapped:" << GetLastError();
    g_mapping = created;
  }
  return run(instance, showCommand);
}

bool PublishInstance(HWND rootWindow) {
  if (g_view == nullptr) return false;
  InstanceRecord record;
  record.ready = 1;
  record.window = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(rootWindow));
  std::memcpy(g_view, &record, sizeof record);
  UnmapViewOfFile(g_view);
  g_view = nullptr;
  return true;
}

HANDLE ShareMemoryHandle() { return g_mapping; }

void CloseShareMemory() {
  if (g_view != nullptr) {
    UnmapViewOfFile(g_view);
    g_view = nullptr;
  }
  if (g_mapping != nullptr) {
    CloseHandle(g_mapping);
    g_mapping = nullptr;
  }
}

std::optional<std::string> ReadHandOverLink(const COPYDATASTRUCT* record) {
  if (record == nullptr || record->dwData != 1 || record->lpData == nullptr || record->cbData == 0) return std::nullopt;
  const auto* bytes = static_cast<const char*>(record->lpData);
  const void* nul = std::memchr(bytes, 0, record->cbData);
  if (nul == nullptr) return std::nullopt;
  return std::string(bytes, static_cast<const char*>(nul));
}

}  // namespace client
