#include "shared/browser/main_message_loop.h"

namespace client {

namespace {
MainMessageLoop* g_main_message_loop = nullptr;
}

MainMessageLoop::MainMessageLoop() { g_main_message_loop = this; }
MainMessageLoop::~MainMessageLoop() { g_main_message_loop = nullptr; }
MainMessageLoop* MainMessageLoop::Get() { return g_main_message_loop; }

void MainMessageLoop::PostClosure(std::function<void()> closure) { PostTask(CefCreateClosureTask(std::move(closure))); }

}  // namespace client
