#include "ukey_main.h"

#include <cstdio>
#include <mutex>

#include "adaptor.h"
#include "ukey_log.h"

namespace ukey {

namespace {
std::mutex g_attachMutex;
bool g_attached = false;
}  // namespace

void ProcessAttach() {
  std::lock_guard<std::mutex> lock(g_attachMutex);
  if (g_attached) return;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  DebugOut("dll load now ,start init log file....\n");
  LogStart();
  hal_device_init();
  g_attached = true;
}

void ProcessDetach() {
  std::lock_guard<std::mutex> lock(g_attachMutex);
  if (!g_attached) return;
  LogStop();
  g_attached = false;
}

}  // namespace ukey
