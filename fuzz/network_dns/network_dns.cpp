// Name-resolution answers stored into a record's address slots: the resolver's list (families,
// address lengths and bytes) comes from the input, then every stored slot is read back.
#include <netdb.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "rtdnsmanager.h"
#include "rtthreadmanager.h"

namespace {

const uint8_t* g_data;
size_t g_size;

// Each answer: family (0: IPv4, 1: IPv6, other: that number), length, then that many bytes.
int FuzzGetAddrInfo(const char*, const char*, const addrinfo*, addrinfo** out) {
  addrinfo* head = nullptr;
  addrinfo** tail = &head;
  size_t at = 0;
  int n = 0;
  if (g_size > 0 && g_data[0] == 0xFF) return EAI_AGAIN;
  while (at + 2 <= g_size && n < 64) {
    const uint8_t fam = g_data[at], len = g_data[at + 1];
    at += 2;
    auto* ai = static_cast<addrinfo*>(std::calloc(1, sizeof(addrinfo)));
    ai->ai_family = fam == 0 ? AF_INET : fam == 1 ? AF_INET6 : fam;
    ai->ai_addrlen = len;
    // Exactly the bytes the answer claims, so a read past them is seen.
    ai->ai_addr = len ? static_cast<sockaddr*>(std::calloc(1, len)) : nullptr;
    const size_t have = g_size - at < len ? g_size - at : len;
    if (ai->ai_addr && have) std::memcpy(ai->ai_addr, g_data + at, have);
    at += have;
    *tail = ai;
    tail = &ai->ai_next;
    ++n;
  }
  *out = head;
  return 0;
}

void FuzzFreeAddrInfo(addrinfo* ai) {
  while (ai) {
    addrinfo* next = ai->ai_next;
    std::free(ai->ai_addr);
    std::free(ai);
    ai = next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CRtThreadManager::Instance();
  CRtDnsManager::SetResolver(&FuzzGetAddrInfo, &FuzzFreeAddrInfo);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_data = data;
  g_size = size;
  CRtAutoPtr<CRtDnsRecord> record;
  if (CRtDnsManager::Instance()->SyncResolve(record, "answers.fuzz.test", true) == 0 && record.Get()) {
    const int count = record->GetAddressCount();
    for (int i = 0; i <= count; ++i) {
      sockaddr_storage ss;
      record->GetAddress(i, ss);
    }
  }
  return 0;
}
