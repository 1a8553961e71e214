// Small process-wide services: clocks, MD5, base64, counted per-thread COM initialisation,
// network-change observers and a few text and host helpers. All functions are thread-safe unless
// noted; MD5_CTX is a plain value used by one thread at a time.
#pragma once

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "rtdefines.h"
#include "rtutilclasses.h"

class NetworkStatus {
 public:
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void OnNetworkChanged() = 0;
  };

  static NetworkStatus* Instance();
  void AddObserver(Observer* aObserver);
  void RemoveObserver(Observer* aObserver);
  // Calls every observer on the calling thread with the registry's (non-recursive) mutex held.
  void OnNetworkChanged();

 private:
  friend class CRtSingletonT<NetworkStatus>;
  NetworkStatus() = default;
  std::unordered_set<Observer*> m_Observers;
  std::mutex m_Mutex;
};

// COM initialisation counted per thread: only the first call on a thread initialises COM and only
// the balancing last uninitialise releases it. 0 or RT_ERROR_FAILURE.
RtResult RtCoInitialize();
void RtCoUninitialize();

// The COM calls underneath (a small stand-in: a per-thread count; tests may replace them).
struct RtComApi {
  int32_t (*CoInitialize)(void* aReserved);
  void (*CoUninitialize)();
};
RtComApi& RtGetComApi();

// Milliseconds of the performance counter, cut to 32 bits (wraps).
uint32_t RtGetTickCountMs();
// Microseconds of the same counter, not cut (the reliable UDP's protocol time).
int64_t RtGetTickCountUs();
// Milliseconds of the monotonic steady clock.
int64_t RtSteadyClockMs();

typedef struct {
  uint32_t count[2];  // bit count, low word first
  uint32_t state[4];
  unsigned char buffer[64];
  unsigned char digest[16];
} MD5_CTX;

void MD5Init(MD5_CTX* aContext);
void MD5Update(MD5_CTX* aContext, const unsigned char* aInput, uint32_t aLength);
void MD5Final(MD5_CTX* aContext);
// One-shot MD5 into aOutput (16 bytes), which is returned. A null output is refused (null result):
// a shared static buffer would give concurrent callers each other's digests.
unsigned char* MD5Digest(const unsigned char* aInput, int aLength, unsigned char* aOutput);

void Base64EncodeToString(const unsigned char* aData, int aLength, std::string& aTarget);
void Base64DecodeToString(const char* aText, std::string& aTarget);

// The last place of aPattern in aText, letter case ignored; null when absent or either is empty.
const char* RtStrRFindNoCase(const char* aText, const char* aPattern);
// The first IPv4 address of the local host name (network order read as one 32-bit value); 0 on
// failure.
uint32_t RtGetLocalHostIp();
int RtGetLastSocketError();

namespace orvo_common {
class OptionalEmptyException : public std::runtime_error {
 public:
  OptionalEmptyException() : std::runtime_error("Empty Optional cannot be unwrapped") {}
};
}  // namespace orvo_common
