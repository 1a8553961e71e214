// One instance per user: the first start keeps the named mapping "ShareMemory" and publishes its
// root window there; a later start wakes that window, hands it the pending meeting link and ends.
//
// Threading: the entry and the publishing run on the main thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace client {

// The 8 bytes at the start of the mapping.
struct InstanceRecord {
  std::uint8_t ready = 0;
  std::uint8_t padding[3] = {};
  std::uint32_t window = 0;
};
static_assert(sizeof(InstanceRecord) == 8);

constexpr UINT kMsgBringToFront = 3028;
constexpr UINT kMsgAfterBringToFront = 3032;
constexpr DWORD kLinkBufferSize = 512;
constexpr DWORD kMappingSize = 1024;

using RunMainFn = int (*)(HINSTANCE instance, int showCommand);

// The program's entry after the command line was read: the first instance (no mapping yet, or none
// could be made) returns run(instance, show); a later one hands over and returns 0.
int SingleInstanceEntry(HINSTANCE instance, const std::wstring& commandLine, int showCommand, RunMainFn run);

// The first instance, once its root window exists: ready 1 and the window in the record; the view
// is unmapped, the mapping stays open. False when there is no view to write.
bool PublishInstance(HWND rootWindow);
// The mapping of the first instance (null when it has none); closed in the shutdown order.
HANDLE ShareMemoryHandle();
void CloseShareMemory();

// The link of a hand-over copy-data record: kind 1 with data holding a NUL within its cbData bytes;
// never reads past cbData.
std::optional<std::string> ReadHandOverLink(const COPYDATASTRUCT* record);

}  // namespace client
