// Win32 stand-in: network adapters (IP Helper's GetAdaptersInfo) and the physical memory
// (GlobalMemoryStatusEx, also offered by the built-in "KERNEL32.dll" module), backed by Linux:
// the interfaces of getifaddrs, their hardware address and Wi-Fi mark under /sys/class/net, the
// default routes of /proc/net/route and sysinfo(2). The loopback interface is left out, as
// Windows leaves it out of GetAdaptersInfo.
//
// QEV_WIN32_NET_SYSROOT, when set, replaces /sys/class/net for GetAdaptersInfo (tests mark an
// interface as Wi-Fi there).
//
// Threading: every function may be called from any thread.
#pragma once

#include "win32/base.h"

#include <string>
#include <vector>

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

#define MAX_ADAPTER_NAME_LENGTH 256
#define MAX_ADAPTER_DESCRIPTION_LENGTH 128
#define MAX_ADAPTER_ADDRESS_LENGTH 8
#define MIB_IF_TYPE_ETHERNET 6
#define IF_TYPE_IEEE80211 71

typedef struct {
  char String[16];  // dotted IPv4 text
} IP_ADDRESS_STRING, IP_MASK_STRING;

typedef struct _IP_ADDR_STRING {
  struct _IP_ADDR_STRING* Next;
  IP_ADDRESS_STRING IpAddress;
  IP_MASK_STRING IpMask;
  DWORD Context;
} IP_ADDR_STRING, *PIP_ADDR_STRING;

typedef struct _IP_ADAPTER_INFO {
  struct _IP_ADAPTER_INFO* Next;
  DWORD ComboIndex;
  char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
  char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
  UINT AddressLength;
  BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
  DWORD Index;
  UINT Type;  // MIB_IF_TYPE_ETHERNET, or IF_TYPE_IEEE80211 for Wi-Fi
  UINT DhcpEnabled;
  PIP_ADDR_STRING CurrentIpAddress;
  IP_ADDR_STRING IpAddressList;  // "0.0.0.0" when the adapter has no IPv4 address
  IP_ADDR_STRING GatewayList;    // the default route's gateway through it, else "0.0.0.0"
} IP_ADAPTER_INFO, *PIP_ADAPTER_INFO;

// Fills the buffer with the adapters as one list. A buffer smaller than the list needs fails with
// ERROR_BUFFER_OVERFLOW and the size needed in *SizePointer; no adapter gives ERROR_NO_DATA.
ULONG GetAdaptersInfo(PIP_ADAPTER_INFO AdapterInfo, ULONG* SizePointer);

typedef struct _MEMORYSTATUSEX {
  DWORD dwLength;  // the caller sets sizeof(MEMORYSTATUSEX)
  DWORD dwMemoryLoad;
  std::uint64_t ullTotalPhys;
  std::uint64_t ullAvailPhys;
  std::uint64_t ullTotalPageFile;
  std::uint64_t ullAvailPageFile;
  std::uint64_t ullTotalVirtual;
  std::uint64_t ullAvailVirtual;
  std::uint64_t ullAvailExtendedVirtual;
} MEMORYSTATUSEX, *LPMEMORYSTATUSEX;
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer);

namespace qev::win32 {

// One network interface as Linux reports it; the one scan behind GetAdaptersInfo and the SDK's
// own adapter list.
struct NetInterface {
  std::string name;
  std::string mac;  // "aa:bb:cc:dd:ee:ff" as the sysfs root has it; empty when unreadable
  std::vector<std::pair<std::string, std::string>> ipv4;  // address, mask
  std::vector<std::string> ipv6;
  bool up = false;
  bool loopback = false;
  bool wireless = false;  // <root>/<name>/wireless exists
  std::string gateway;    // the default route's gateway through it; empty when none
};
// `sysRoot` replaces /sys/class/net; empty: QEV_WIN32_NET_SYSROOT, else /sys/class/net.
std::vector<NetInterface> scanNetInterfaces(const std::string& sysRoot = std::string());

}  // namespace qev::win32

#pragma GCC visibility pop
