// The exports that forward to the vendor function of the same name.
#include <mutex>
#include <type_traits>

#include "devlist.h"
#include "skf_interface.h"
#include "ukey_log.h"

using namespace ukey;

namespace {

enum class Lock {
  kApi,           // the vendor call runs under apiLock
  kNone,          // a device-event wait: never blocks the other exports
  kNoneLogFirst,  // the wait's cancel: logs before calling
};

template <typename T>
bool IsNull(const T& v) {
  if constexpr (std::is_pointer_v<T> || std::is_integral_v<T>) return v == T{};
  else return false;
}

template <typename... A>
bool AnyNull(const A&... a) {
  return (false || ... || IsNull(a));
}

inline ULONG OUTV(const ULONG* p) { return p ? *p : 0; }

}  // namespace

#define SKF_FWD(name, mode, params, args, nonnull, log)                   \
  PLOVK_EXPORT ULONG name params {                                        \
    if (skfReady.load() != 1) return SAR_NOTINITIALIZEERR;                \
    if (AnyNull nonnull) return SAR_INVALIDPARAMERR;                      \
    auto fn = SKF_Interface::Instance()->name;                            \
    ULONG rv = SAR_OK;                                                    \
    if (mode == Lock::kNoneLogFirst) { log; }                             \
    if (!fn) {                                                            \
      rv = SAR_NOTSUPPORTYETERR; /* missing in the vendor library */      \
    } else if (mode == Lock::kApi) {                                      \
      std::lock_guard<std::mutex> guard(apiLock);                         \
      rv = fn args;                                                       \
    } else {                                                              \
      rv = fn args;                                                       \
    }                                                                     \
    if (mode != Lock::kNoneLogFirst) { log; }                             \
    return rv;                                                            \
  }
#include "skf_forward.def"
#undef SKF_FWD
