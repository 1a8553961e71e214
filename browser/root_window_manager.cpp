#include "browser/root_window_manager.h"

#include "browser/client_handler.h"
#include "browser/main_context.h"
#include "browser/temp_window_win.h"
#include "duilib/UIDisplayScale.h"
#include "shared/browser/main_message_loop.h"

#include <chrono>

namespace client {

namespace {

class ContextHandler : public CefRequestContextHandler {
  IMPLEMENT_REFCOUNTING(ContextHandler);
};

int64_t SecondsSince1970() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

RootWindowManager::RootWindowManager(bool terminate_when_all_windows_closed)
    : terminate_when_all_windows_closed_(terminate_when_all_windows_closed), clock_(SecondsSince1970) {
  CefRefPtr<CefCommandLine> line = CefCommandLine::GetGlobalCommandLine();
  request_context_per_browser_ = line->HasSwitch("request-context-per-browser");
  request_context_shared_cache_ = line->HasSwitch("request-context-shared-cache");
}

RootWindowManager::~RootWindowManager() = default;

std::shared_ptr<RootWindow> RootWindowManager::CreateRootWindow(std::unique_ptr<RootWindowConfig> config) {
  CefBrowserSettings settings;
  MainContext* context = MainContext::Get();
  if (context) context->PopulateBrowserSettings(&settings);
  std::shared_ptr<RootWindow> root_window = RootWindow::Create(context && context->UseViews());
  if (!root_window) return nullptr;
  root_window->Init(this, std::move(config), settings);
  OnRootWindowCreated(root_window);
  return root_window;
}

std::shared_ptr<RootWindow> RootWindowManager::CreateRootWindowAsPopup(bool with_controls, bool with_osr,
                                                                       const CefPopupFeatures& popup_features,
                                                                       CefWindowInfo& window_info,
                                                                       CefRefPtr<CefClient>& client,
                                                                       CefBrowserSettings& settings) {
  MainContext* context = MainContext::Get();
  if (context) context->PopulateBrowserSettings(&settings);
  if (context && context->UseDefaultPopup()) {
    client = new ClientHandlerStd(nullptr, with_controls, std::string());
    return nullptr;
  }
  if (!temp_window_) temp_window_ = std::make_unique<TempWindowWin>();
  std::shared_ptr<RootWindow> root_window = RootWindow::Create(context && context->UseViews());
  if (!root_window) return nullptr;
  root_window->InitAsPopup(this, with_controls, with_osr, popup_features, window_info, client, settings);
  OnRootWindowCreated(root_window);
  return root_window;
}

void RootWindowManager::OnRootWindowCreated(std::shared_ptr<RootWindow> root_window) {
  if (!CURRENTLY_ON_MAIN_THREAD()) {
    MAIN_POST_CLOSURE([this, root_window] { OnRootWindowCreated(root_window); });
    return;
  }
  root_windows_.insert(root_window);
  if (root_windows_.size() == 1) OnRootWindowActivated(root_window.get());
}

void RootWindowManager::CloseAllWindows(bool force) {
  if (!CURRENTLY_ON_MAIN_THREAD()) {
    MAIN_POST_CLOSURE([this, force] { CloseAllWindows(force); });
    return;
  }
  // Closing a window takes it out of the set.
  auto windows = root_windows_;
  for (auto& w : windows) w->Close(force);
}

std::shared_ptr<RootWindow> RootWindowManager::GetRootWindowByName(const std::string& text) const {
  for (auto& w : root_windows_)
    if (w->GetWindowName().find(text) != std::string::npos) return w;
  return nullptr;
}

RootWindow* RootWindowManager::GetInMeetingWindow() const { return GetRootWindowByName("InMeetingWindow").get(); }

RootWindow* RootWindowManager::GetOutMeetingWindow() const { return GetRootWindowByName("OutMeetingWindow").get(); }

std::shared_ptr<RootWindow> RootWindowManager::GetWindowForBrowser(int browser_id) const {
  for (auto& w : root_windows_) {
    CefRefPtr<CefBrowser> browser = w->GetBrowser();
    if (browser && browser->GetIdentifier() == browser_id) return w;
  }
  return nullptr;
}

void RootWindowManager::HideOutMeetingWindow() {
  if (RootWindow* out = GetOutMeetingWindow()) out->Hide();
}

void RootWindowManager::CloseInMeetingWindow() {
  if (RootWindow* out = GetOutMeetingWindow()) {
    if (CefRefPtr<CefBrowser> browser = out->GetBrowser()) browser->GetHost()->SetZoomLevel(0);
  }
  if (RootWindow* in = GetInMeetingWindow()) in->Close(true);
}

void RootWindowManager::ShowOutMeetingWindow() {
  CloseInMeetingWindow();
  if (RootWindow* out = GetOutMeetingWindow()) out->Show(RootWindow::ShowNormal);
}

RECT RootWindowManager::GetCenteredWindowRect(const MeetingWindowRequest& request, int width, int height) const {
  RECT window = {};
  GetWindowRect(reinterpret_cast<HWND>(static_cast<uintptr_t>(request.mainWindow)), &window);
  const double scale = DuiLib::GetDisplayScale();
  const int w = static_cast<int>(static_cast<unsigned>(width * scale + 0.5));
  const int h = static_cast<int>(static_cast<unsigned>(height * scale + 0.5));
  RECT rc;
  rc.left = window.left + ((window.right - window.left) - w) / 2;
  rc.top = window.top + ((window.bottom - window.top) - h) / 2;
  rc.right = rc.left + w;
  rc.bottom = rc.top + h;
  return rc;
}

CefRefPtr<CefRequestContext> RootWindowManager::GetRequestContext(RootWindow*) {
  if (request_context_per_browser_) {
    CefRequestContextSettings settings;
    CefRefPtr<CefCommandLine> line = CefCommandLine::GetGlobalCommandLine();
    if (line->HasSwitch("cache-path")) {
      std::string path = line->GetSwitchValue("cache-path").ToString();
      // Each browser its own folder unless the cache is shared.
      if (!request_context_shared_cache_) path += "/" + std::to_string(clock_());
      settings.cache_path = path;
    }
    return CefRequestContext::CreateContext(settings, new ContextHandler);
  }
  if (!shared_request_context_)
    shared_request_context_ = CefRequestContext::CreateContext(CefRequestContext::GetGlobalContext(), new ContextHandler);
  return shared_request_context_;
}

void RootWindowManager::OnRootWindowDestroyed(RootWindow* root_window) {
  for (auto it = root_windows_.begin(); it != root_windows_.end(); ++it) {
    if (it->get() == root_window) {
      root_windows_.erase(it);
      break;
    }
  }
  if (active_root_window_.get() == root_window) active_root_window_.reset();
  if (terminate_when_all_windows_closed_ && root_windows_.empty()) {
    CefPostTask(TID_UI, CefCreateClosureTask([this] {
                  temp_window_.reset();
                  MainMessageLoop::Get()->Quit();
                }));
  }
}

void RootWindowManager::OnRootWindowActivated(RootWindow* root_window) {
  if (active_root_window_.get() == root_window) return;
  for (auto& w : root_windows_) {
    if (w.get() == root_window) {
      active_root_window_ = w;
      return;
    }
  }
}

void RootWindowManager::OnBrowserCreated(RootWindow*, CefRefPtr<CefBrowser>) {}

void RootWindowManager::OnExit(RootWindow*) { CloseAllWindows(false); }

}  // namespace client
