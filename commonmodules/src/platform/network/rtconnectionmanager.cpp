#include "rtconnectionmanager.h"

namespace {
CRtNetworkOptions& Options() {
  static CRtNetworkOptions s_options;
  return s_options;
}
}  // namespace

CRtNetworkOptions* CRtConnectionManager::GetGlobalOptions() { return &Options(); }

void CRtConnectionManager::SetGlobalOptions(const CRtNetworkOptions& aOptions) { Options() = aOptions; }
