#include "browser/client_handler.h"

#include "app/app_base_info.h"
#include "app/client_app_config.h"
#include "app/proxy_setting.h"
#include "app/touch_keyboard.h"
#include "browser/main_context.h"
#include "duilib/UIDisplayScale.h"
#include "browser/native_call_record.h"
#include "browser/root_window_manager.h"
#include "helpers/log.h"
#include "shared/browser/main_message_loop.h"
#include "win32/shell.h"
#include "win32/text.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fnmatch.h>
#include <mutex>

namespace client {

namespace {
// The account a proxy challenge gets when no stored proxy answers it, unless configured.
const char kDefaultProxyAccount[] = "iibyg";
std::mutex g_fallback_m;
std::string g_fallback_account = kDefaultProxyAccount;
}  // namespace

ClientHandler::ClientHandler(Delegate* delegate, bool, bool with_controls, const std::string& startup_url)
    : with_controls_(with_controls), startup_url_(startup_url), delegate_(delegate) {
  CefRefPtr<CefCommandLine> line = CefCommandLine::GetGlobalCommandLine();
  mouse_cursor_change_disabled_ = line->HasSwitch("mouse-cursor-change-disabled");
  offline_ = line->HasSwitch("offline");
  // The configuration is read on the main thread; challenges arrive on the IO thread.
  if (MainMessageLoop::Get() && CURRENTLY_ON_MAIN_THREAD()) {
    std::string account = ClientAppConfig::GetInstance().GetString("proxyFallbackAccount");
    std::lock_guard<std::mutex> lock(g_fallback_m);
    g_fallback_account = account.empty() ? kDefaultProxyAccount : account;
  }
}

std::string ClientHandler::FallbackProxyAccount() {
  std::lock_guard<std::mutex> lock(g_fallback_m);
  return g_fallback_account;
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

// Every notification reaches the delegate on the main thread, or nowhere once it is detached or
// the main loop has ended (a browser outliving the loop has no thread to reach it on).
#define NOTIFY_ON_MAIN_THREAD(call, ...)                                 \
  if (!client::MainMessageLoop::Get()) return;                           \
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

namespace {

const char kLoadErrorPage[] = "qev://localhost/dist/load_error.html";
const char kDownloadingPage[] = "qev://localhost/dist/downloading.html";
const char kDownloadingPageHk[] = "qev://localhost/dist-intel/downloading.html";
const char kAdjustPageScript[] =
    "CefWebInstance.call('h5.adjustPageWH',{width:document.body.scrollWidth,height:document.body.scrollHeight,"
    "outerWidth:document.body.scrollWidth,outerHeight:document.body.scrollHeight})";
const char kTouchScript[] =
    "let isTouch = 0;function _checkForTouch(){isTouch = 1;CefWebInstance.call('h5.isTouchable',"
    "{isTouchable:isTouch})}window.addEventListener('touchstart',_checkForTouch);";
// Quota a page may take for its storage.
constexpr int64_t kMaxQuotaBytes = 20 * 1024 * 1024;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// "scheme://host[:port]" in lower case; empty for a URL without an authority.
std::string OriginOf(const std::string& url) {
  size_t sep = url.find("://");
  if (sep == std::string::npos || sep == 0) return std::string();
  size_t end = url.find_first_of("/?#", sep + 3);
  return Lower(url.substr(0, end));
}

std::atomic<bool> g_cancel_download{false};

// The text inside a single-quoted script string: it cannot end the string or the script.
std::string JsSingleQuoted(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\' || c == '\'' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == '<' || c == '>') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";  // line ends in scripts
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

bool ClientHandler::cancel_download_requested() { return g_cancel_download; }
void ClientHandler::set_cancel_download_requested(bool requested) { g_cancel_download = requested; }

bool ClientHandler::MayCallNative(CefRefPtr<CefBrowser> browser) const {
  CefRefPtr<CefFrame> main = browser ? browser->GetMainFrame() : nullptr;
  if (!main) return false;
  const std::string origin = OriginOf(main->GetURL().ToString());
  if (origin.empty()) return false;
  if (origin == "qev://localhost") return true;
  return origin == OriginOf(startup_url_);
}

bool ClientHandler::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, CefProcessId,
                                             CefRefPtr<CefProcessMessage> message) {
  const std::string name = message->GetName().ToString();
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  auto text = [&](size_t i) {
    return args->GetSize() > i && args->GetType(i) == VTYPE_STRING ? args->GetString(i).ToString() : std::string();
  };
  if (name == "CallCppFunctionMessage") {
    const std::string function = text(0);
    if (!MayCallNative(browser)) {
      LOGW << "page call refused:" << function;
      return function == "h5.isTouchable";
    }
    if (function == "h5.isTouchable") {
      CefRefPtr<CefValue> value = CefParseJSON(text(1), JSON_PARSER_RFC);
      CefRefPtr<CefDictionaryValue> dict =
          value && value->GetType() == VTYPE_DICTIONARY ? value->GetDictionary() : nullptr;
      touch_capable_ = dict && dict->HasKey("isTouchable") && dict->GetInt("isTouchable") != 0;
      return true;
    }
    // Texts stay UTF-8 on their way to the window.
    auto* record = new NativeCallRecord;
    record->call_id = args->GetSize() > 2 && args->GetType(2) == VTYPE_INT ? args->GetInt(2) : 0;
    record->function_name = function;
    record->parameters = text(1);
    if (!PostMessageW(parent_hwnd_, kNativeCallMessage, static_cast<WPARAM>(record->call_id),
                      reinterpret_cast<LPARAM>(record)))
      delete record;  // no window takes it
    return false;
  }
  if (name == "ClientRenderer.FocusedNodeChanged") {
    if (!MayCallNative(browser)) return true;
    focus_on_editable_field_ = args->GetSize() > 0 && args->GetBool(0);
    // After a touch, the next focus change opens the keyboard for an editable node or closes it.
    if (touch_capable_) {
      touch_capable_ = false;
      const bool shown = IsInputPaneShown();
      if (focus_on_editable_field_ != shown) ToggleTouchKeyboard();
    }
    return true;
  }
  if (name == "AppUpdateMessage") {
    const std::string url = text(0);
    // Only the application's own pages start an update, and only from a secure address.
    if (!MayCallNative(browser) || Lower(url).rfind("https://", 0) != 0) {
      LOGW << "update refused";
      return true;
    }
    if (CefRefPtr<CefFrame> frame = browser->GetMainFrame())
      frame->LoadURL(AppBaseInfo::GetInstance().GetAppLanguage() == "zh-HK" ? kDownloadingPageHk : kDownloadingPage);
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
      POINT cursor{};
      GetCursorPos(&cursor);
      MONITORINFO info{};
      info.cbSize = sizeof info;
      GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &info);
      work = info.rcWork;
    }
    const double scale = DuiLib::GetDisplayScale();
    const int width = static_cast<int>(std::ceil(scale * 600.0)), height = static_cast<int>(std::ceil(scale * 400.0));
    const int x = work.left + ((work.right - work.left) - width) / 2;
    const int y = work.top + ((work.bottom - work.top) - height) / 2;
    MoveWindow(parent_hwnd_, x, y, width, height, TRUE);
    installer_download_text_ = url;
    return true;
  }
  if (name == "cancelDownload") {
    g_cancel_download = true;
    return false;
  }
  return false;
}

void ClientHandler::OnFullscreenModeChange(CefRefPtr<CefBrowser>, bool fullscreen) { NotifyFullscreen(fullscreen); }

bool ClientHandler::OnAutoResize(CefRefPtr<CefBrowser>, const CefSize& new_size) {
  NotifyAutoResize(new_size);
  return true;
}

bool ClientHandler::OnCursorChange(CefRefPtr<CefBrowser>, CefCursorHandle, int) {
  return mouse_cursor_change_disabled_;
}

bool ClientHandler::OnDragEnter(CefRefPtr<CefBrowser>, CefRefPtr<CefDragData> drag_data,
                                cef_drag_operations_mask_t mask) {
  // Links and files dropped on a page would navigate it away: refused without a word.
  return (mask & DRAG_OPERATION_LINK) != 0 && !drag_data->IsFragment();
}

void ClientHandler::OnDraggableRegionsChanged(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                              const std::vector<CefDraggableRegion>& regions) {
  NotifyDraggableRegions(regions);
}

void ClientHandler::OnTakeFocus(CefRefPtr<CefBrowser>, bool next) { NotifyTakeFocus(next); }

bool ClientHandler::OnSetFocus(CefRefPtr<CefBrowser>, FocusSource) {
  return initial_navigation_ && CefCommandLine::GetGlobalCommandLine()->HasSwitch("no-activate");
}

void ClientHandler::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int) {
  const std::string url = frame->GetURL().ToString();
  if (url == kDownloadingPage || url == kDownloadingPageHk) {
    downloading_page_ready_ = true;
    frame->ExecuteJavaScript("createDownload('" + JsSingleQuoted(installer_download_text_) + "');", url, 0);
  }
  frame->ExecuteJavaScript(kAdjustPageScript, url, 0);
  frame->ExecuteJavaScript(kTouchScript, url, 0);
  SendMessageW(parent_hwnd_, 3038, 0, 0);
}

void ClientHandler::OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, ErrorCode error_code,
                                const CefString& error_text, const CefString& failed_url) {
  if (error_code == ERR_ABORTED) return;  // e.g. a navigation that became a download
  if (error_code == ERR_UNKNOWN_URL_SCHEME && frame->GetURL().ToString().rfind("spotify:", 0) == 0) return;
  if (failed_url.ToString().find("manMachine.html?") != std::string::npos) return;
  LoadErrorPage(frame, failed_url.ToString(), error_code, error_text.ToString());
}

void ClientHandler::LoadErrorPage(CefRefPtr<CefFrame> frame, const std::string&, cef_errorcode_t, const std::string&) {
  frame->LoadURL(kLoadErrorPage);
}

bool ClientHandler::OnOpenURLFromTab(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& target_url,
                                     WindowOpenDisposition target_disposition, bool) {
  if (target_disposition != WOD_NEW_FOREGROUND_TAB && target_disposition != WOD_NEW_BACKGROUND_TAB) return false;
  auto config = std::make_unique<RootWindowConfig>();
  config->with_controls = with_controls_;
  config->with_osr = false;
  config->url = target_url.ToString();
  MainContext* context = MainContext::Get();
  if (RootWindowManager* manager = context ? context->GetRootWindowManager() : nullptr)
    manager->CreateRootWindow(std::move(config));
  return true;
}

bool ClientHandler::OnQuotaRequest(CefRefPtr<CefBrowser>, const CefString&, int64_t new_size,
                                   CefRefPtr<CefCallback> callback) {
  if (new_size <= kMaxQuotaBytes) callback->Continue();
  else callback->Cancel();
  return true;
}

void ClientHandler::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus) {
  if (startup_url_.empty() || startup_url_ == "chrome://crash") return;
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  if (!frame) return;
  const std::string url = frame->GetURL().ToString();
  if (url.empty()) return;
  // A page under the start URL is not reloaded after its process died.
  if (Lower(url).rfind(Lower(startup_url_), 0) == 0) return;
  frame->LoadURL(startup_url_);
}

void ClientHandler::OnDocumentAvailableInMainFrame(CefRefPtr<CefBrowser> browser) {
  if (offline_) SetOfflineState(browser, true);
}

bool ClientHandler::CanDownload(CefRefPtr<CefBrowser>, const CefString&, const CefString&) { return true; }

namespace {

std::string DownloadPath(const std::string& name) {
  MainContext* context = MainContext::Get();
  return context ? context->GetDownloadPath(name) : std::string();
}

// Earlier installers of the folder (not of its sub-folders); errors leave a file where it is.
void RemoveOldInstallers(const std::filesystem::path& folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file(ec) && fnmatch("Halvora_install*.exe", name.c_str(), 0) == 0)
      std::filesystem::remove(entry.path(), ec);
  }
}

}  // namespace

void ClientHandler::OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> download_item,
                                     const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback) {
  const std::string url = download_item->GetOriginalUrl().ToString();
  installer_download_ = !installer_download_text_.empty() && url == installer_download_text_;
  if (!installer_download_) {
    callback->Continue(DownloadPath(suggested_name.ToString()), true);
    return;
  }
  installer_download_id_ = download_item->GetId();
  const std::string target = DownloadPath("Halvora_install_" + std::to_string(std::time(nullptr)) + ".exe");
  if (!target.empty()) RemoveOldInstallers(std::filesystem::path(target).parent_path());
  callback->Continue(target, false);
  if (!downloading_page_ready_) download_started_ = true;
}

void ClientHandler::OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                      CefRefPtr<CefDownloadItemCallback> callback) {
  if (installer_download_id_ == 0 || download_item->GetId() != installer_download_id_) return;
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  if (!downloading_page_ready_ && !download_started_) {
    if (frame) frame->LoadURL(AppBaseInfo::GetInstance().GetAppLanguage() == "zh-HK" ? kDownloadingPageHk
                                                                                      : kDownloadingPage);
    return;
  }
  if (g_cancel_download) {
    callback->Cancel();
    downloading_page_ready_ = download_started_ = false;
    g_cancel_download = false;
    browser->GetHost()->CloseBrowser(false);
    return;
  }
  const int64_t total = download_item->GetTotalBytes(), received = download_item->GetReceivedBytes();
  char percent[64];
  std::snprintf(percent, sizeof percent, "%f", static_cast<double>(received) / static_cast<double>(total) * 100);
  const std::string url = frame ? frame->GetURL().ToString() : std::string();
  if (frame)
    frame->ExecuteJavaScript("setProcess(" + std::to_string(total / 1048576) + "," +
                                 std::to_string(received / 1048576) + "," + percent + ");",
                             url, 0);
  if (!download_item->IsComplete()) return;
  const std::wstring path = qev::text::toWide(download_item->GetFullPath().ToString());
  if (frame) frame->ExecuteJavaScript("changeTip()", url, 0);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.lpVerb = L"runas";
  info.lpFile = path.c_str();
  info.nShow = SW_SHOWNORMAL;
  ShellExecuteExW(&info);
  downloading_page_ready_ = download_started_ = false;
  browser->GetHost()->CloseBrowser(false);
}

bool ClientHandler::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, const CefString&,
                                  const CefString&, int, bool, const CefPopupFeatures& popupFeatures,
                                  CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                                  CefRefPtr<CefDictionaryValue>&, bool*) {
  CreatePopupWindow(browser, false, popupFeatures, windowInfo, client, settings);
  return false;
}

void ClientHandler::OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams>,
                                        CefRefPtr<CefMenuModel> model) {
  model->Clear();
}

bool ClientHandler::OnChromeCommand(CefRefPtr<CefBrowser>, int command_id, int disposition) {
  static const int kAllowed[] = {33000, 33001, 33002, 33007, 33009, 33006, 35003, 50141,
                                 50140, 50142, 50147, 50143, 50146, 50144, 50145};
  const bool allowed = std::find(std::begin(kAllowed), std::end(kAllowed), command_id) != std::end(kAllowed);
  if (!with_controls_ && (disposition != WOD_CURRENT_TAB || !allowed)) {
    LOGI << "Blocking command " << command_id << " with disposition " << disposition;
    return true;
  }
  return false;
}

void ClientHandler::OnProtocolExecution(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                                        bool& allow_os_execution) {
  if (request && request->GetURL().ToString().rfind("spotify:", 0) == 0) allow_os_execution = true;
}

bool ClientHandler::OnCertificateError(CefRefPtr<CefBrowser> browser, cef_errorcode_t cert_error,
                                       const CefString& request_url, CefRefPtr<CefSSLInfo> ssl_info,
                                       CefRefPtr<CefCallback>) {
  if (ssl_info && ssl_info->GetX509Certificate() && browser) {
    if (CefRefPtr<CefFrame> frame = browser->GetMainFrame())
      LoadErrorPage(frame, request_url.ToString(), cert_error, std::string());
  }
  return false;  // never accepted
}

bool ClientHandler::OnSelectClientCertificate(CefRefPtr<CefBrowser>, bool, const CefString&, int,
                                              const X509CertificateList& certificates,
                                              CefRefPtr<CefSelectClientCertificateCallback> callback) {
  CefRefPtr<CefCommandLine> line = CefCommandLine::GetGlobalCommandLine();
  if (!line->HasSwitch("ssl-client-certificate")) return false;
  const std::string subject = line->GetSwitchValue("ssl-client-certificate").ToString();
  CefRefPtr<CefX509Certificate> chosen;
  if (!subject.empty()) {
    for (const auto& cert : certificates)
      if (cert && cert->GetSubjectDisplayName().ToString() == subject) {
        chosen = cert;
        break;
      }
  }
  // No match: the request goes on without a certificate rather than waiting for ever.
  callback->Select(chosen);
  return true;
}

bool ClientHandler::GetAuthCredentials(CefRefPtr<CefBrowser>, const CefString&, bool isProxy, const CefString& host,
                                       int port, const CefString&, const CefString&,
                                       CefRefPtr<CefAuthCallback> callback) {
  if (!isProxy) return false;  // pages cannot log in to servers through the browser
  std::shared_ptr<ProxyInfo> proxy = qevProxySetting::GetInstance()->GetCurrentProxy();
  // The stored account only goes to the proxy it was entered for.
  if (proxy && Lower(proxy->ip) == Lower(host.ToString()) && proxy->port == std::to_string(port)) {
    callback->Continue(proxy->username, proxy->password);
    return true;
  }
  LOGE << "need authcredential, but not set";
  const std::string account = FallbackProxyAccount();
  callback->Continue(account, account);
  return true;
}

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
