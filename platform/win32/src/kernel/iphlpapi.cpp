#include "win32/iphlpapi.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/sysinfo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

std::string FirstLine(const fs::path& p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  return line;
}

// Interface -> gateway of its default route (/proc/net/route: hexadecimal, network byte order).
std::map<std::string, std::string> DefaultGateways() {
  std::map<std::string, std::string> out;
  std::ifstream in("/proc/net/route");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    char iface[64] = {};
    unsigned dest = 0, gw = 0, flags = 0;
    if (std::sscanf(line.c_str(), "%63s %x %x %x", iface, &dest, &gw, &flags) != 4) continue;
    if (dest != 0 || !(flags & 0x2) || out.count(iface)) continue;  // RTF_GATEWAY
    in_addr a{};
    a.s_addr = gw;
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    out[iface] = buf;
  }
  return out;
}

void Copy16(char (&dst)[16], const std::string& s) {
  std::memset(dst, 0, sizeof dst);
  std::strncpy(dst, s.c_str(), sizeof dst - 1);
}

}  // namespace

std::vector<qev::win32::NetInterface> qev::win32::scanNetInterfaces(const std::string& sysRoot) {
  std::string root = sysRoot;
  if (root.empty()) {
    const char* env = std::getenv("QEV_WIN32_NET_SYSROOT");
    root = env && *env ? env : "/sys/class/net";
  }
  std::vector<NetInterface> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  auto find = [&out](const char* name) -> NetInterface& {
    for (auto& a : out)
      if (a.name == name) return a;
    out.push_back({});
    out.back().name = name;
    return out.back();
  };
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_name) continue;
    NetInterface& a = find(i->ifa_name);
    a.up = (i->ifa_flags & IFF_UP) != 0;
    a.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
    if (!i->ifa_addr) continue;
    char buf[INET6_ADDRSTRLEN] = {};
    if (i->ifa_addr->sa_family == AF_INET) {
      ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, buf, sizeof buf);
      char mask[INET_ADDRSTRLEN] = "0.0.0.0";
      if (i->ifa_netmask)
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr, mask, sizeof mask);
      a.ipv4.emplace_back(buf, mask);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr, buf, sizeof buf);
      a.ipv6.push_back(buf);
    }
  }
  ::freeifaddrs(list);
  auto gateways = DefaultGateways();
  for (auto& a : out) {
    a.mac = FirstLine(fs::path(root) / a.name / "address");
    std::error_code ec;
    a.wireless = fs::exists(fs::path(root) / a.name / "wireless", ec);
    auto g = gateways.find(a.name);
    if (g != gateways.end()) a.gateway = g->second;
  }
  return out;
}

ULONG GetAdaptersInfo(PIP_ADAPTER_INFO AdapterInfo, ULONG* SizePointer) {
  if (!SizePointer) return ERROR_INVALID_PARAMETER;
  std::vector<qev::win32::NetInterface> all = qev::win32::scanNetInterfaces();
  std::vector<const qev::win32::NetInterface*> adapters;
  for (auto& a : all)
    if (!a.loopback) adapters.push_back(&a);
  if (adapters.empty()) return ERROR_NO_DATA;
  // One record per adapter, then the further addresses of each.
  size_t extra = 0;
  for (auto* a : adapters) extra += a->ipv4.size() > 1 ? a->ipv4.size() - 1 : 0;
  size_t need = adapters.size() * sizeof(IP_ADAPTER_INFO) + extra * sizeof(IP_ADDR_STRING);
  if (!AdapterInfo || *SizePointer < need) {
    *SizePointer = static_cast<ULONG>(need);
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memset(AdapterInfo, 0, need);
  auto* more = reinterpret_cast<IP_ADDR_STRING*>(AdapterInfo + adapters.size());
  for (size_t k = 0; k < adapters.size(); ++k) {
    const auto& a = *adapters[k];
    IP_ADAPTER_INFO& r = AdapterInfo[k];
    r.Next = k + 1 < adapters.size() ? &AdapterInfo[k + 1] : nullptr;
    r.ComboIndex = r.Index = ::if_nametoindex(a.name.c_str());
    std::strncpy(r.AdapterName, a.name.c_str(), MAX_ADAPTER_NAME_LENGTH);
    std::strncpy(r.Description, a.name.c_str(), MAX_ADAPTER_DESCRIPTION_LENGTH);
    unsigned b[6] = {};
    if (std::sscanf(a.mac.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) == 6) {
      r.AddressLength = 6;
      for (int i = 0; i < 6; ++i) r.Address[i] = static_cast<BYTE>(b[i]);
    }
    r.Type = a.wireless ? IF_TYPE_IEEE80211 : MIB_IF_TYPE_ETHERNET;
    IP_ADDR_STRING* cur = &r.IpAddressList;
    Copy16(cur->IpAddress.String, a.ipv4.empty() ? "0.0.0.0" : a.ipv4[0].first);
    Copy16(cur->IpMask.String, a.ipv4.empty() ? "0.0.0.0" : a.ipv4[0].second);
    for (size_t i = 1; i < a.ipv4.size(); ++i) {
      cur->Next = more;
      cur = more++;
      Copy16(cur->IpAddress.String, a.ipv4[i].first);
      Copy16(cur->IpMask.String, a.ipv4[i].second);
    }
    Copy16(r.GatewayList.IpAddress.String, a.gateway.empty() ? "0.0.0.0" : a.gateway);
    Copy16(r.GatewayList.IpMask.String, a.gateway.empty() ? "0.0.0.0" : "255.255.255.255");
  }
  return 0;
}

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer) {
  if (!lpBuffer || lpBuffer->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct sysinfo si {};
  if (::sysinfo(&si) != 0) return FALSE;
  uint64_t unit = si.mem_unit ? si.mem_unit : 1;
  lpBuffer->ullTotalPhys = uint64_t(si.totalram) * unit;
  lpBuffer->ullAvailPhys = (uint64_t(si.freeram) + uint64_t(si.bufferram)) * unit;
  lpBuffer->ullTotalPageFile = lpBuffer->ullTotalPhys + uint64_t(si.totalswap) * unit;
  lpBuffer->ullAvailPageFile = lpBuffer->ullAvailPhys + uint64_t(si.freeswap) * unit;
  lpBuffer->ullTotalVirtual = uint64_t(1) << 47;
  lpBuffer->ullAvailVirtual = lpBuffer->ullTotalVirtual;
  lpBuffer->ullAvailExtendedVirtual = 0;
  lpBuffer->dwMemoryLoad =
      lpBuffer->ullTotalPhys ? DWORD(100 - lpBuffer->ullAvailPhys * 100 / lpBuffer->ullTotalPhys) : 0;
  return TRUE;
}
