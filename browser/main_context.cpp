#include "browser/main_context.h"

namespace client {

namespace {
MainContext* g_main_context = nullptr;
}

MainContext* MainContext::Get() { return g_main_context; }
MainContext::MainContext() { g_main_context = this; }
MainContext::~MainContext() { g_main_context = nullptr; }

}  // namespace client
