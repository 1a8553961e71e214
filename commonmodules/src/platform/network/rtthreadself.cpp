#include <windows.h>

#include "rthashmap.h"
#include "rtthreadmanager.h"

uint32_t RtHashNextPrime(uint32_t aN) {
  static const uint32_t kPrimes[] = {
      53,        97,        193,       389,       769,       1543,       3079,       6151,
      12289,     24593,     49157,     98317,     196613,    393241,     786433,     1572869,
      3145739,   6291469,   12582917,  25165843,  50331653,  100663319,  201326611,  402653189,
      805306457, 1610612741, 3221225473u, 4294967291u};
  for (uint32_t p : kPrimes)
    if (p >= aN) return p;
  return 4294967291u;
}

bool CRtThreadManager::IsEqualCurrentThread(uint32_t aTid) { return aTid == ::GetCurrentThreadId(); }

uint32_t CRtThreadManager::GetThreadSelfId() { return ::GetCurrentThreadId(); }

