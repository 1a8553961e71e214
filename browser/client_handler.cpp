#include "browser/client_handler.h"

#include "browser/main_context.h"
#include "browser/root_window_manager.h"
#include "helpers/log.h"
#include "shared/browser/main_message_loop.h"

namespace client {

ClientHandler::ClientHandler(Delegate* delegate, bool, bool with_controls, const std::string& startup_url)
    : with_controls_(with_controls), startup_url_(startup_url), delegate_(delegate) {
  CefRefPtr<CefCommandLine> line = CefCommandLine::GetGlobalCommandLine();
  mouse_cursor_change_disabled_ = line->HasSwitch("mouse-cursor-change-disabled");
  offline_ = line->HasSwitch("offline");
}

ClientHandler::~ClientHandler() = default;

void ClientHandler::DetachDelegate() {
  if (!CURRENTLY_ON_MAIN_THREAD()) {
    CefRefPtr<ClientHandler> self(this);
    MAIN_POST_CLOSURE([self] { self->DetachDelegate(); });
    return;
  }
  delegate_ = nullptr;
}

bool ClientHandler::CreatePopupWindow(CefRefPtr<CefBrowser>, bool is_devtools, const CefPopupFeatures& popup_features,
                                      CefWindowInfo& window_info, CefRefPtr<CefClient>& client,
                                      CefBrowserSettings& settings) {
  MainContext* context = MainContext::Get();
  if (RootWindowManager* manager = context ? context->GetRootWindowManager() : nullptr)
    manager->CreateRootWindowAsPopup(with_controls_ && !is_devtools, false, popup_features, window_info, client,
                                     settings);
  return true;
}

// Every notification reaches the delegate on the main thread, or nowhere once it is detached.
#define NOTIFY_ON_MAIN_THREAD(call, ...)                                 \
  if (!CURRENTLY_ON_MAIN_THREAD()) {                                     \
    CefRefPtr<ClientHandler> self(this);                                 \
    MAIN_POST_CLOSURE([self, __VA_ARGS__] { self->call(__VA_ARGS__); }); \
    return;                                                              \
  }                                                                      \
  if (!delegate_) return

void ClientHandler::NotifyBrowserCreated(CefRefPtr<CefBrowser> browser) {
  NOTIFY_ON_MAIN_THREAD(NotifyBrowserCreated, browser);
  delegate_->OnBrowserCreated(browser);
}
void ClientHandler::NotifyBrowserClosing(CefRefPtr<CefBrowser> browser) {
  NOTIFY_ON_MAIN_THREAD(NotifyBrowserClosing, browser);
  delegate_->OnBrowserClosing(browser);
}
void ClientHandler::NotifyBrowserClosed(CefRefPtr<CefBrowser> browser) {
  NOTIFY_ON_MAIN_THREAD(NotifyBrowserClosed, browser);
  delegate_->OnBrowserClosed(browser);
}
void ClientHandler::NotifyAddress(const CefString& url) {
  NOTIFY_ON_MAIN_THREAD(NotifyAddress, url);
  delegate_->OnSetAddress(url.ToString());
}
void ClientHandler::NotifyTitle(const CefString& title) {
  NOTIFY_ON_MAIN_THREAD(NotifyTitle, title);
  delegate_->OnSetTitle(title.ToString());
}
void ClientHandler::NotifyFavicon(CefRefPtr<CefBaseRefCounted> image) {
  NOTIFY_ON_MAIN_THREAD(NotifyFavicon, image);
  delegate_->OnSetFavicon(image);
}
void ClientHandler::NotifyFullscreen(bool fullscreen) {
  NOTIFY_ON_MAIN_THREAD(NotifyFullscreen, fullscreen);
  delegate_->OnSetFullscreen(fullscreen);
}
void ClientHandler::NotifyAutoResize(const CefSize& new_size) {
  NOTIFY_ON_MAIN_THREAD(NotifyAutoResize, new_size);
  delegate_->OnAutoResize(new_size);
}
void ClientHandler::NotifyLoadingState(bool is_loading, bool can_go_back, bool can_go_forward) {
  NOTIFY_ON_MAIN_THREAD(NotifyLoadingState, is_loading, can_go_back, can_go_forward);
  delegate_->OnSetLoadingState(is_loading, can_go_back, can_go_forward);
}
void ClientHandler::NotifyDraggableRegions(const std::vector<CefDraggableRegion>& regions) {
  NOTIFY_ON_MAIN_THREAD(NotifyDraggableRegions, regions);
  delegate_->OnSetDraggableRegions(regions);
}
void ClientHandler::NotifyTakeFocus(bool next) {
  NOTIFY_ON_MAIN_THREAD(NotifyTakeFocus, next);
  delegate_->OnTakeFocus(next);
}

#undef NOTIFY_ON_MAIN_THREAD

void ClientHandler::OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, const CefString& url) {
  if (frame && frame->IsMain()) NotifyAddress(url);
}

void ClientHandler::OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) { NotifyTitle(title); }

bool ClientHandler::CanDownload(CefRefPtr<CefBrowser>, const CefString&, const CefString&) { return true; }

void ClientHandler::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  if (offline_) SetOfflineState(browser, true);
  NotifyBrowserCreated(browser);
}

bool ClientHandler::DoClose(CefRefPtr<CefBrowser> browser) {
  LOGI << "browser is closing";
  NotifyBrowserClosing(browser);
  return false;
}

void ClientHandler::OnBeforeClose(CefRefPtr<CefBrowser> browser) { NotifyBrowserClosed(browser); }

void ClientHandler::OnLoadingStateChange(CefRefPtr<CefBrowser>, bool is_loading, bool can_go_back,
                                         bool can_go_forward) {
  if (!is_loading && initial_navigation_) initial_navigation_ = false;
  NotifyLoadingState(is_loading, can_go_back, can_go_forward);
}

bool ClientHandler::OnRequestMediaAccessPermission(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                                   uint32_t, CefRefPtr<CefMediaAccessCallback> callback) {
  callback->Continue(CEF_MEDIA_PERMISSION_NONE);
  return true;
}

CefRefPtr<CefResourceRequestHandler> ClientHandler::GetResourceRequestHandler(CefRefPtr<CefBrowser>,
                                                                              CefRefPtr<CefFrame>,
                                                                              CefRefPtr<CefRequest>, bool, bool,
                                                                              const CefString&, bool&) {
  return this;
}

CefResourceRequestHandler::ReturnValue ClientHandler::OnBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                           CefRefPtr<CefRequest>,
                                                                           CefRefPtr<CefCallback>) {
  return RV_CONTINUE;
}

CefRefPtr<CefResourceHandler> ClientHandler::GetResourceHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                CefRefPtr<CefRequest>) {
  return nullptr;
}

CefRefPtr<CefResponseFilter> ClientHandler::GetResourceResponseFilter(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                      CefRefPtr<CefRequest>, CefRefPtr<CefResponse>) {
  return nullptr;
}

void ClientHandler::SetOfflineState(CefRefPtr<CefBrowser> browser, bool offline) {
  CefRefPtr<CefDictionaryValue> params = CefDictionaryValue::Create();
  params->SetBool("offline", offline);
  params->SetDouble("latency", 0);
  params->SetDouble("downloadThroughput", 0);
  params->SetDouble("uploadThroughput", 0);
  browser->GetHost()->ExecuteDevToolsMethod(0, "Network.emulateNetworkConditions", params);
}

}  // namespace client
