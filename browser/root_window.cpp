#include "browser/root_window.h"

#include "browser/main_context.h"
#include "browser/root_window_manager.h"

namespace client {

namespace {
RootWindowFactory g_root_window_factory = nullptr;
}

void SetRootWindowFactory(RootWindowFactory factory) { g_root_window_factory = factory; }

RootWindowConfig::RootWindowConfig() {
  if (MainContext* context = MainContext::Get()) url = context->GetMainURL();
}

RootWindow::~RootWindow() = default;

void RootWindow::OnExtensionsChanged(const std::set<std::string>&) {}

std::shared_ptr<RootWindow> CreateRootWindowWin();

std::shared_ptr<RootWindow> RootWindow::Create(bool) {
  return g_root_window_factory ? g_root_window_factory() : CreateRootWindowWin();
}

std::shared_ptr<RootWindow> RootWindow::GetForBrowser(int browser_id) {
  MainContext* context = MainContext::Get();
  RootWindowManager* manager = context ? context->GetRootWindowManager() : nullptr;
  return manager ? manager->GetWindowForBrowser(browser_id) : nullptr;
}

}  // namespace client
