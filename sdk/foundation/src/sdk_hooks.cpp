#include "qevsdk/sdk_hooks.h"

#include <mutex>

namespace qev::sdk {
namespace {
std::mutex& mu() {
  static std::mutex m;
  return m;
}
Hooks& hooks() {
  static Hooks h;
  return h;
}
}  // namespace

void SetHooks(Hooks h) {
  std::lock_guard lk(mu());
  hooks() = std::move(h);
}

Hooks GetHooks() {
  std::lock_guard lk(mu());
  return hooks();
}

}  // namespace qev::sdk
