// DwmEnableComposition as a recorder.
#include <mutex>

#include "composition.h"
#include "win32/composition_test.h"

namespace {
std::mutex g_mu;
std::vector<UINT> g_requests;
}  // namespace

namespace qev::win32::os {

std::vector<UINT> compositionRequests() {
  std::lock_guard lock(g_mu);
  return g_requests;
}

void resetCompositionRequests() {
  std::lock_guard lock(g_mu);
  g_requests.clear();
}

namespace detail {
HRESULT WINAPI dwmEnableComposition(UINT action) {
  std::lock_guard lock(g_mu);
  g_requests.push_back(action);
  return S_OK;
}
}  // namespace detail

}  // namespace qev::win32::os
