// Browser runtime stand-in: browsers, frames, clients and their handlers, process messages,
// request contexts, scheme handler factories and resource handlers.
//
// A browser is a page of the headless browser program; its viewport follows the client size of
// its window in the Win32 stand-in. URLs of registered custom schemes are served under an
// internal origin and translated back at this interface: frames, loads, errors and requests show
// the custom scheme only.
#pragma once

#include "cef/cef_app.h"
#include "win32/user.h"

#pragma GCC visibility push(default)

class CefBrowser;
class CefFrame;
class CefClient;
class CefV8Context;
class CefDOMNode;
class CefRequestContext;

enum cef_process_id_t { PID_BROWSER = 0, PID_RENDERER };
typedef cef_process_id_t CefProcessId;

enum cef_errorcode_t {
  ERR_NONE = 0,
  ERR_FAILED = -2,
  ERR_ABORTED = -3,
  ERR_INVALID_ARGUMENT = -4,
  ERR_INVALID_HANDLE = -5,
  ERR_FILE_NOT_FOUND = -6,
  ERR_TIMED_OUT = -7,
  ERR_FILE_TOO_BIG = -8,
  ERR_UNEXPECTED = -9,
  ERR_ACCESS_DENIED = -10,
  ERR_NOT_IMPLEMENTED = -11,
  ERR_BLOCKED_BY_CLIENT = -20,
  ERR_BLOCKED_BY_RESPONSE = -27,
  ERR_CONNECTION_CLOSED = -100,
  ERR_CONNECTION_RESET = -101,
  ERR_CONNECTION_REFUSED = -102,
  ERR_CONNECTION_ABORTED = -103,
  ERR_CONNECTION_FAILED = -104,
  ERR_NAME_NOT_RESOLVED = -105,
  ERR_INTERNET_DISCONNECTED = -106,
  ERR_SSL_PROTOCOL_ERROR = -107,
  ERR_ADDRESS_INVALID = -108,
  ERR_ADDRESS_UNREACHABLE = -109,
  ERR_TUNNEL_CONNECTION_FAILED = -111,
  ERR_CONNECTION_TIMED_OUT = -118,
  ERR_CERT_COMMON_NAME_INVALID = -200,
  ERR_CERT_DATE_INVALID = -201,
  ERR_CERT_AUTHORITY_INVALID = -202,
  ERR_INVALID_URL = -300,
  ERR_DISALLOWED_URL_SCHEME = -301,
  ERR_UNKNOWN_URL_SCHEME = -302,
  ERR_TOO_MANY_REDIRECTS = -310,
  ERR_INVALID_RESPONSE = -320,
  ERR_EMPTY_RESPONSE = -324,
};

// ---------------------------------------------------------------------------------------------
// Process messages

class CefProcessMessage : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefProcessMessage> Create(const CefString& name);
  bool IsValid() const { return true; }
  bool IsReadOnly() const { return false; }
  CefRefPtr<CefProcessMessage> Copy() const;
  CefString GetName() const { return name_; }
  CefRefPtr<CefListValue> GetArgumentList() const { return args_; }

 private:
  CefString name_;
  CefRefPtr<CefListValue> args_;
  IMPLEMENT_REFCOUNTING(CefProcessMessage);
};

// ---------------------------------------------------------------------------------------------
// Frames and browsers

class CefFrame : public virtual CefBaseRefCounted {
 public:
  virtual bool IsValid() = 0;
  virtual bool IsMain() = 0;
  virtual bool IsFocused() = 0;
  virtual CefString GetName() = 0;
  // Unique within the run.
  virtual int64_t GetIdentifier() = 0;
  virtual CefRefPtr<CefFrame> GetParent() = 0;
  virtual CefString GetURL() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  virtual void LoadURL(const CefString& url) = 0;
  // Sent without waiting for the page.
  virtual void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) = 0;
  // Renderer thread: the frame's current main-world context (null before it has one).
  virtual CefRefPtr<CefV8Context> GetV8Context() = 0;
  virtual void SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) = 0;
};

class CefBrowserHost;

class CefBrowser : public virtual CefBaseRefCounted {
 public:
  virtual CefRefPtr<CefBrowserHost> GetHost() = 0;
  virtual bool IsValid() = 0;
  virtual int GetIdentifier() = 0;
  virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
  virtual bool IsPopup() = 0;
  virtual bool IsLoading() = 0;
  virtual bool CanGoBack() = 0;
  virtual bool CanGoForward() = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  virtual void Reload() = 0;
  virtual void ReloadIgnoreCache() = 0;
  virtual void StopLoad() = 0;
  virtual bool HasDocument() = 0;
  virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
  virtual CefRefPtr<CefFrame> GetFocusedFrame() = 0;
  virtual CefRefPtr<CefFrame> GetFrame(int64_t identifier) = 0;
  virtual CefRefPtr<CefFrame> GetFrame(const CefString& name) = 0;
  virtual size_t GetFrameCount() = 0;
  virtual void GetFrameIdentifiers(std::vector<int64_t>& identifiers) = 0;
};

struct CefWindowInfo {
  CefString window_name;
  RECT bounds{};
  DWORD style = 0;
  DWORD ex_style = 0;
  HWND parent_window = nullptr;
  HMENU menu = nullptr;
  int windowless_rendering_enabled = 0;
  int shared_texture_enabled = 0;
  int external_begin_frame_enabled = 0;
  HWND window = nullptr;
  void SetAsChild(HWND parent, const RECT& rc) {
    style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP | WS_VISIBLE;
    parent_window = parent;
    bounds = rc;
  }
  void SetAsPopup(HWND parent, const CefString& name) {
    style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE;
    parent_window = parent;
    window_name = name;
  }
  void SetAsWindowless(HWND parent) {
    windowless_rendering_enabled = 1;
    parent_window = parent;
  }
};

struct CefRect {
  int x = 0, y = 0, width = 0, height = 0;
  CefRect() = default;
  CefRect(int x_, int y_, int w, int h) : x(x_), y(y_), width(w), height(h) {}
  bool IsEmpty() const { return width <= 0 || height <= 0; }
};
struct CefSize {
  int width = 0, height = 0;
  CefSize() = default;
  CefSize(int w, int h) : width(w), height(h) {}
};

// What a page asked for when it opened a window (window.open features).
struct CefPopupFeatures {
  int x = 0;
  int xSet = 0;
  int y = 0;
  int ySet = 0;
  int width = 0;
  int widthSet = 0;
  int height = 0;
  int heightSet = 0;
  int menuBarVisible = 1;
  int statusBarVisible = 1;
  int toolBarVisible = 1;
  int scrollbarsVisible = 1;
};

class CefBrowserHost : public virtual CefBaseRefCounted {
 public:
  // Asynchronous: the client's life-span handler gets OnAfterCreated on the UI thread, then the
  // page loads url. A null context means the global one. False for a null client.
  static bool CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                            const CefString& url, const CefBrowserSettings& settings,
                            CefRefPtr<CefDictionaryValue> extra_info,
                            CefRefPtr<CefRequestContext> request_context);
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  // force false asks the life-span handler's DoClose first: true there stops here.
  virtual void CloseBrowser(bool force_close) = 0;
  virtual bool TryCloseBrowser() = 0;
  virtual void SetFocus(bool focus) = 0;
  virtual HWND GetWindowHandle() = 0;
  virtual HWND GetOpenerWindowHandle() = 0;
  virtual CefRefPtr<CefClient> GetClient() = 0;
  virtual CefRefPtr<CefRequestContext> GetRequestContext() = 0;
  virtual double GetZoomLevel() = 0;
  virtual void SetZoomLevel(double zoomLevel) = 0;
  // STATE_ENABLED turns the page's accessibility tree on.
  virtual void SetAccessibilityState(cef_state_t accessibility_state) = 0;
  virtual void WasResized() = 0;
  virtual void NotifyMoveOrResizeStarted() = 0;
  // Passed to the browser program as a protocol command of this page; 0 when it cannot be sent,
  // else the message id (a new one when message_id is 0).
  virtual int ExecuteDevToolsMethod(int message_id, const CefString& method,
                                    CefRefPtr<CefDictionaryValue> params) = 0;
};

// ---------------------------------------------------------------------------------------------
// Handlers

class CefLifeSpanHandler : public virtual CefBaseRefCounted {
 public:
  // UI thread: false lets the popup go ahead with the window info, client and settings given.
  // target_disposition is a cef_window_open_disposition_t.
  virtual bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                             const CefString& target_frame_name, int target_disposition,
                             bool user_gesture, const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                             CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                             CefRefPtr<CefDictionaryValue>& extra_info, bool* no_javascript_access) {
    (void)browser, (void)frame, (void)target_url, (void)target_frame_name, (void)target_disposition,
        (void)user_gesture, (void)popupFeatures, (void)windowInfo, (void)client, (void)settings, (void)extra_info,
        (void)no_javascript_access;
    return false;
  }
  virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) { (void)browser; }
  virtual bool DoClose(CefRefPtr<CefBrowser> browser) {
    (void)browser;
    return false;
  }
  virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) { (void)browser; }
};

class CefLoadHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_errorcode_t ErrorCode;
  typedef int TransitionType;
  virtual void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                                    bool canGoForward) {
    (void)browser, (void)isLoading, (void)canGoBack, (void)canGoForward;
  }
  virtual void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           TransitionType transition_type) {
    (void)browser, (void)frame, (void)transition_type;
  }
  virtual void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) {
    (void)browser, (void)frame, (void)httpStatusCode;
  }
  virtual void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                           const CefString& errorText, const CefString& failedUrl) {
    (void)browser, (void)frame, (void)errorCode, (void)errorText, (void)failedUrl;
  }
};

typedef void* CefCursorHandle;

class CefDisplayHandler : public virtual CefBaseRefCounted {
 public:
  virtual void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& url) {
    (void)browser, (void)frame, (void)url;
  }
  virtual void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) { (void)browser, (void)title; }
  virtual void OnFaviconURLChange(CefRefPtr<CefBrowser> browser, const std::vector<CefString>& icon_urls) {
    (void)browser, (void)icon_urls;
  }
  virtual void OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen) {
    (void)browser, (void)fullscreen;
  }
  virtual bool OnAutoResize(CefRefPtr<CefBrowser> browser, const CefSize& new_size) {
    (void)browser, (void)new_size;
    return false;
  }
  virtual bool OnCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor, int type) {
    (void)browser, (void)cursor, (void)type;
    return false;
  }
  virtual bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level, const CefString& message,
                                const CefString& source, int line) {
    (void)browser, (void)level, (void)message, (void)source, (void)line;
    return false;
  }
};

// A page's permission answer: a bit set of what is granted (0: nothing).
class CefMediaAccessCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Continue(uint32_t allowed_permissions) = 0;
  virtual void Cancel() = 0;
};
enum cef_media_access_permission_types_t {
  CEF_MEDIA_PERMISSION_NONE = 0,
  CEF_MEDIA_PERMISSION_DEVICE_AUDIO_CAPTURE = 1 << 0,
  CEF_MEDIA_PERMISSION_DEVICE_VIDEO_CAPTURE = 1 << 1,
  CEF_MEDIA_PERMISSION_DESKTOP_AUDIO_CAPTURE = 1 << 2,
  CEF_MEDIA_PERMISSION_DESKTOP_VIDEO_CAPTURE = 1 << 3,
};
class CefPermissionHandler : public virtual CefBaseRefCounted {
 public:
  virtual bool OnRequestMediaAccessPermission(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                              const CefString& requesting_origin, uint32_t requested_permissions,
                                              CefRefPtr<CefMediaAccessCallback> callback) {
    (void)browser, (void)frame, (void)requesting_origin, (void)requested_permissions, (void)callback;
    return false;
  }
};

// A download as the runtime reports it (a snapshot at the time of the callback).
class CefDownloadItem : public virtual CefBaseRefCounted {
 public:
  virtual bool IsValid() = 0;
  virtual bool IsInProgress() = 0;
  virtual bool IsComplete() = 0;
  virtual bool IsCanceled() = 0;
  virtual int64_t GetTotalBytes() = 0;     // 0 when the size is not known
  virtual int64_t GetReceivedBytes() = 0;
  virtual CefString GetFullPath() = 0;     // where the file is (or will be) saved
  virtual uint32_t GetId() = 0;            // unique within the run
  virtual CefString GetURL() = 0;
  virtual CefString GetOriginalUrl() = 0;
  virtual CefString GetSuggestedFileName() = 0;
};
class CefBeforeDownloadCallback : public virtual CefBaseRefCounted {
 public:
  // An empty path keeps the suggested name in the default folder; show_dialog asks the user.
  virtual void Continue(const CefString& download_path, bool show_dialog) = 0;
};
class CefDownloadItemCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Cancel() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
};
class CefDownloadHandler : public virtual CefBaseRefCounted {
 public:
  virtual bool CanDownload(CefRefPtr<CefBrowser> browser, const CefString& url, const CefString& request_method) {
    (void)browser, (void)url, (void)request_method;
    return true;
  }
  // UI thread. Without a Continue the download does not start.
  virtual void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback) {
    (void)browser, (void)download_item, (void)suggested_name, (void)callback;
  }
  // UI thread, on every change of the download.
  virtual void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                 CefRefPtr<CefDownloadItemCallback> callback) {
    (void)browser, (void)download_item, (void)callback;
  }
};

struct CefDraggableRegion {
  CefRect bounds;
  int draggable = 0;
  CefDraggableRegion() = default;
  CefDraggableRegion(const CefRect& b, bool d) : bounds(b), draggable(d) {}
};
typedef uint32_t cef_drag_operations_mask_t;
enum {
  DRAG_OPERATION_NONE = 0,
  DRAG_OPERATION_COPY = 1,
  DRAG_OPERATION_LINK = 2,
  DRAG_OPERATION_GENERIC = 4,
  DRAG_OPERATION_PRIVATE = 8,
  DRAG_OPERATION_MOVE = 16,
  DRAG_OPERATION_DELETE = 32,
};

// What a drag carries: a link, files, or else a text (or HTML) fragment.
class CefDragData : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefDragData> Create() { return new CefDragData(); }
  bool IsLink() { return !link_url_.empty(); }
  bool IsFile() { return !files_.empty(); }
  bool IsFragment() { return link_url_.empty() && files_.empty(); }
  CefString GetLinkURL() { return link_url_; }
  CefString GetFragmentText() { return fragment_text_; }
  bool GetFileNames(std::vector<CefString>& names) {
    names.assign(files_.begin(), files_.end());
    return !files_.empty();
  }
  void SetLinkURL(const CefString& url) { link_url_ = url.ToString(); }
  void SetFragmentText(const CefString& text) { fragment_text_ = text.ToString(); }
  void AddFile(const CefString& path, const CefString&) { files_.push_back(path.ToString()); }

 private:
  std::string link_url_, fragment_text_;
  std::vector<std::string> files_;
  IMPLEMENT_REFCOUNTING(CefDragData);
};

class CefDragHandler : public virtual CefBaseRefCounted {
 public:
  // A drag entered the browser's window; true refuses it (the page sees nothing of it).
  virtual bool OnDragEnter(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDragData> drag_data,
                           cef_drag_operations_mask_t mask) {
    (void)browser, (void)drag_data, (void)mask;
    return false;
  }
  virtual void OnDraggableRegionsChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         const std::vector<CefDraggableRegion>& regions) {
    (void)browser, (void)frame, (void)regions;
  }
};

class CefFocusHandler : public virtual CefBaseRefCounted {
 public:
  enum FocusSource { FOCUS_SOURCE_NAVIGATION = 0, FOCUS_SOURCE_SYSTEM };
  virtual void OnTakeFocus(CefRefPtr<CefBrowser> browser, bool next) { (void)browser, (void)next; }
  virtual bool OnSetFocus(CefRefPtr<CefBrowser> browser, FocusSource source) {
    (void)browser, (void)source;
    return false;
  }
};

enum cef_key_event_type_t { KEYEVENT_RAWKEYDOWN = 0, KEYEVENT_KEYDOWN, KEYEVENT_KEYUP, KEYEVENT_CHAR };
struct CefKeyEvent {
  cef_key_event_type_t type = KEYEVENT_RAWKEYDOWN;
  uint32_t modifiers = 0;
  int windows_key_code = 0;
  int native_key_code = 0;
  bool is_system_key = false;
  char16_t character = 0;
  char16_t unmodified_character = 0;
  bool focus_on_editable_field = false;
};
typedef MSG* CefEventHandle;
class CefKeyboardHandler : public virtual CefBaseRefCounted {
 public:
  // UI thread, before the page sees the key: true consumes it.
  virtual bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event,
                             bool* is_keyboard_shortcut) {
    (void)browser, (void)event, (void)os_event, (void)is_keyboard_shortcut;
    return false;
  }
};

// The items of a context menu; an empty model shows no menu.
class CefMenuModel : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefMenuModel> Create() { return new CefMenuModel(); }
  bool AddItem(int command_id, const CefString& label) {
    items_.push_back({command_id, label});
    return true;
  }
  bool Clear() {
    items_.clear();
    return true;
  }
  size_t GetCount() const { return items_.size(); }
  int GetCommandIdAt(size_t index) const { return index < items_.size() ? items_[index].first : -1; }

 private:
  std::vector<std::pair<int, CefString>> items_;
  IMPLEMENT_REFCOUNTING(CefMenuModel);
};
class CefContextMenuParams : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefContextMenuParams> Create(int x, int y) { return new CefContextMenuParams(x, y); }
  int GetXCoord() const { return x_; }
  int GetYCoord() const { return y_; }

 private:
  CefContextMenuParams(int x, int y) : x_(x), y_(y) {}
  int x_, y_;
  IMPLEMENT_REFCOUNTING(CefContextMenuParams);
};
class CefContextMenuHandler : public virtual CefBaseRefCounted {
 public:
  // UI thread: the model may be changed before the menu shows.
  virtual void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) {
    (void)browser, (void)frame, (void)params, (void)model;
  }
};
class CefCommandHandler : public virtual CefBaseRefCounted {
 public:
  // UI thread, the runtime's own commands: true blocks the command.
  virtual bool OnChromeCommand(CefRefPtr<CefBrowser> browser, int command_id, int disposition) {
    (void)browser, (void)command_id, (void)disposition;
    return false;
  }
};

class CefRequest;
class CefResponse;
class CefCallback;
class CefResourceHandler;
class CefResponseFilter : public virtual CefBaseRefCounted {};
class CefCookieAccessFilter : public virtual CefBaseRefCounted {};

enum cef_return_value_t { RV_CANCEL = 0, RV_CONTINUE, RV_CONTINUE_ASYNC };

// IO thread, per request.
class CefResourceRequestHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_return_value_t ReturnValue;
  virtual CefRefPtr<CefCookieAccessFilter> GetCookieAccessFilter(CefRefPtr<CefBrowser> browser,
                                                                 CefRefPtr<CefFrame> frame,
                                                                 CefRefPtr<CefRequest> request) {
    (void)browser, (void)frame, (void)request;
    return nullptr;
  }
  virtual ReturnValue OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                           CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) {
    (void)browser, (void)frame, (void)request, (void)callback;
    return RV_CONTINUE;
  }
  virtual CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                           CefRefPtr<CefRequest> request) {
    (void)browser, (void)frame, (void)request;
    return nullptr;
  }
  virtual CefRefPtr<CefResponseFilter> GetResourceResponseFilter(CefRefPtr<CefBrowser> browser,
                                                                 CefRefPtr<CefFrame> frame,
                                                                 CefRefPtr<CefRequest> request,
                                                                 CefRefPtr<CefResponse> response) {
    (void)browser, (void)frame, (void)request, (void)response;
    return nullptr;
  }
  // IO thread: a URL of a scheme the browser cannot load; allow_os_execution hands it to the
  // operating system.
  virtual void OnProtocolExecution(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefRequest> request, bool& allow_os_execution) {
    (void)browser, (void)frame, (void)request, (void)allow_os_execution;
  }
};

// A server certificate as the runtime saw it: the subject's display name and the DER bytes.
class CefX509Certificate : public virtual CefBaseRefCounted {
 public:
  CefX509Certificate(std::string subject_name, std::vector<unsigned char> der)
      : subject_(std::move(subject_name)), der_(std::move(der)) {}
  CefString GetSubjectDisplayName() const { return subject_; }
  const std::vector<unsigned char>& GetDEREncoded() const { return der_; }

 private:
  std::string subject_;
  std::vector<unsigned char> der_;
  IMPLEMENT_REFCOUNTING(CefX509Certificate);
};
typedef std::vector<CefRefPtr<CefX509Certificate>> X509CertificateList;
class CefSSLInfo : public virtual CefBaseRefCounted {
 public:
  explicit CefSSLInfo(CefRefPtr<CefX509Certificate> certificate) : certificate_(certificate) {}
  CefRefPtr<CefX509Certificate> GetX509Certificate() const { return certificate_; }

 private:
  CefRefPtr<CefX509Certificate> certificate_;
  IMPLEMENT_REFCOUNTING(CefSSLInfo);
};
class CefSelectClientCertificateCallback : public virtual CefBaseRefCounted {
 public:
  // Null continues without a certificate.
  virtual void Select(CefRefPtr<CefX509Certificate> cert) = 0;
};
class CefAuthCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Continue(const CefString& username, const CefString& password) = 0;
  virtual void Cancel() = 0;
};

enum cef_window_open_disposition_t {
  WOD_UNKNOWN = 0,
  WOD_CURRENT_TAB,
  WOD_SINGLETON_TAB,
  WOD_NEW_FOREGROUND_TAB,
  WOD_NEW_BACKGROUND_TAB,
  WOD_NEW_POPUP,
  WOD_NEW_WINDOW,
};
enum cef_termination_status_t {
  TS_ABNORMAL_TERMINATION = 0,
  TS_PROCESS_WAS_KILLED,
  TS_PROCESS_CRASHED,
  TS_PROCESS_OOM,
};

class CefRequestHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_window_open_disposition_t WindowOpenDisposition;
  typedef cef_termination_status_t TerminationStatus;
  // UI thread: true cancels the navigation.
  virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                              bool user_gesture, bool is_redirect) {
    (void)browser, (void)frame, (void)request, (void)user_gesture, (void)is_redirect;
    return false;
  }
  // UI thread: true when the handler opened the URL elsewhere.
  virtual bool OnOpenURLFromTab(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                                WindowOpenDisposition target_disposition, bool user_gesture) {
    (void)browser, (void)frame, (void)target_url, (void)target_disposition, (void)user_gesture;
    return false;
  }
  // IO thread: true when the callback will be (or was) answered.
  virtual bool OnQuotaRequest(CefRefPtr<CefBrowser> browser, const CefString& origin_url, int64_t new_size,
                              CefRefPtr<CefCallback> callback) {
    (void)browser, (void)origin_url, (void)new_size, (void)callback;
    return false;
  }
  // UI thread: true when the callback will decide; false cancels the request.
  virtual bool OnCertificateError(CefRefPtr<CefBrowser> browser, cef_errorcode_t cert_error,
                                  const CefString& request_url, CefRefPtr<CefSSLInfo> ssl_info,
                                  CefRefPtr<CefCallback> callback) {
    (void)browser, (void)cert_error, (void)request_url, (void)ssl_info, (void)callback;
    return false;
  }
  // UI thread: true when the callback will select; false takes the runtime's default.
  virtual bool OnSelectClientCertificate(CefRefPtr<CefBrowser> browser, bool isProxy, const CefString& host, int port,
                                         const X509CertificateList& certificates,
                                         CefRefPtr<CefSelectClientCertificateCallback> callback) {
    (void)browser, (void)isProxy, (void)host, (void)port, (void)certificates, (void)callback;
    return false;
  }
  // IO thread: true when the callback will answer; false cancels the request.
  virtual bool GetAuthCredentials(CefRefPtr<CefBrowser> browser, const CefString& origin_url, bool isProxy,
                                  const CefString& host, int port, const CefString& realm, const CefString& scheme,
                                  CefRefPtr<CefAuthCallback> callback) {
    (void)browser, (void)origin_url, (void)isProxy, (void)host, (void)port, (void)realm, (void)scheme,
        (void)callback;
    return false;
  }
  virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) {
    (void)browser, (void)status;
  }
  virtual void OnDocumentAvailableInMainFrame(CefRefPtr<CefBrowser> browser) { (void)browser; }
  // IO thread: the per-request handler; null lets the request go on unseen.
  virtual CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(
      CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request, bool is_navigation,
      bool is_download, const CefString& request_initiator, bool& disable_default_handling) {
    (void)browser, (void)frame, (void)request, (void)is_navigation, (void)is_download, (void)request_initiator,
        (void)disable_default_handling;
    return nullptr;
  }
};

class CefClient : public virtual CefBaseRefCounted {
 public:
  virtual CefRefPtr<CefCommandHandler> GetCommandHandler() { return nullptr; }
  virtual CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() { return nullptr; }
  virtual CefRefPtr<CefDisplayHandler> GetDisplayHandler() { return nullptr; }
  virtual CefRefPtr<CefDownloadHandler> GetDownloadHandler() { return nullptr; }
  virtual CefRefPtr<CefDragHandler> GetDragHandler() { return nullptr; }
  virtual CefRefPtr<CefFocusHandler> GetFocusHandler() { return nullptr; }
  virtual CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() { return nullptr; }
  virtual CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() { return nullptr; }
  virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
  virtual CefRefPtr<CefPermissionHandler> GetPermissionHandler() { return nullptr; }
  virtual CefRefPtr<CefRequestHandler> GetRequestHandler() { return nullptr; }
  // UI thread: a message sent by the renderer side through frame.
  virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                        CefProcessId source_process, CefRefPtr<CefProcessMessage> message) {
    (void)browser, (void)frame, (void)source_process, (void)message;
    return false;
  }
};

enum cef_dom_node_type_t { DOM_NODE_TYPE_UNSUPPORTED = 0, DOM_NODE_TYPE_ELEMENT, DOM_NODE_TYPE_TEXT };

// A snapshot of the focused node, taken when focus moved.
class CefDOMNode : public virtual CefBaseRefCounted {
 public:
  cef_dom_node_type_t GetType() const { return DOM_NODE_TYPE_ELEMENT; }
  bool IsElement() const { return true; }
  bool IsEditable() const { return editable_; }
  bool IsFormControlElement() const { return form_control_; }
  CefString GetElementTagName() const { return tag_; }
  CefString GetName() const { return tag_; }

  CefDOMNode(std::string tag, bool editable, bool form_control)
      : tag_(std::move(tag)), editable_(editable), form_control_(form_control) {}

 private:
  std::string tag_;
  bool editable_;
  bool form_control_;
  IMPLEMENT_REFCOUNTING(CefDOMNode);
};

class CefV8Exception;
class CefV8StackTrace;
class CefV8Value;

class CefRenderProcessHandler : public virtual CefBaseRefCounted {
 public:
  virtual void OnWebKitInitialized() {}
  virtual void OnBrowserCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDictionaryValue> extra_info) {
    (void)browser, (void)extra_info;
  }
  virtual void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) { (void)browser; }
  virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
  virtual void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefV8Context> context) {
    (void)browser, (void)frame, (void)context;
  }
  virtual void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 CefRefPtr<CefV8Context> context) {
    (void)browser, (void)frame, (void)context;
  }
  virtual void OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception,
                                   CefRefPtr<CefV8StackTrace> stackTrace) {
    (void)browser, (void)frame, (void)context, (void)exception, (void)stackTrace;
  }
  virtual void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefDOMNode> node) {
    (void)browser, (void)frame, (void)node;
  }
  // Renderer thread: a message sent by the browser side through frame.
  virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                        CefProcessId source_process, CefRefPtr<CefProcessMessage> message) {
    (void)browser, (void)frame, (void)source_process, (void)message;
    return false;
  }
};

// ---------------------------------------------------------------------------------------------
// Requests and resources

class CefPostDataElement : public virtual CefBaseRefCounted {
 public:
  enum Type { PDE_TYPE_EMPTY = 0, PDE_TYPE_BYTES, PDE_TYPE_FILE };
  static CefRefPtr<CefPostDataElement> Create();
  bool IsReadOnly() const { return false; }
  void SetToEmpty() { bytes_.clear(), type_ = PDE_TYPE_EMPTY; }
  void SetToBytes(size_t size, const void* bytes);
  Type GetType() const { return type_; }
  size_t GetBytesCount() const { return bytes_.size(); }
  // Copies at most size bytes; returns the number copied.
  size_t GetBytes(size_t size, void* bytes) const;

 private:
  Type type_ = PDE_TYPE_EMPTY;
  std::vector<unsigned char> bytes_;
  IMPLEMENT_REFCOUNTING(CefPostDataElement);
};

class CefPostData : public virtual CefBaseRefCounted {
 public:
  typedef std::vector<CefRefPtr<CefPostDataElement>> ElementVector;
  static CefRefPtr<CefPostData> Create();
  bool IsReadOnly() const { return false; }
  size_t GetElementCount() const { return elements_.size(); }
  void GetElements(ElementVector& elements) const { elements = elements_; }
  bool AddElement(CefRefPtr<CefPostDataElement> element);
  void RemoveElements() { elements_.clear(); }

 private:
  ElementVector elements_;
  IMPLEMENT_REFCOUNTING(CefPostData);
};

class CefRequest : public virtual CefBaseRefCounted {
 public:
  typedef std::multimap<CefString, CefString> HeaderMap;
  static CefRefPtr<CefRequest> Create();
  bool IsReadOnly() const { return false; }
  CefString GetURL() const { return url_; }
  void SetURL(const CefString& url) { url_ = url; }
  CefString GetMethod() const { return method_; }
  void SetMethod(const CefString& method) { method_ = method; }
  CefRefPtr<CefPostData> GetPostData() const { return post_; }
  void SetPostData(CefRefPtr<CefPostData> postData) { post_ = postData; }
  void GetHeaderMap(HeaderMap& headerMap) const { headerMap = headers_; }
  void SetHeaderMap(const HeaderMap& headerMap) { headers_ = headerMap; }
  // Case-insensitive; empty when absent.
  CefString GetHeaderByName(const CefString& name) const;
  void SetHeaderByName(const CefString& name, const CefString& value, bool overwrite);
  uint64_t GetIdentifier() const { return id_; }
  void SetIdentifier(uint64_t id) { id_ = id; }

 private:
  CefString url_;
  CefString method_ = "GET";
  CefRefPtr<CefPostData> post_;
  HeaderMap headers_;
  uint64_t id_ = 0;
  IMPLEMENT_REFCOUNTING(CefRequest);
};

class CefResponse : public virtual CefBaseRefCounted {
 public:
  typedef std::multimap<CefString, CefString> HeaderMap;
  static CefRefPtr<CefResponse> Create();
  bool IsReadOnly() const { return false; }
  cef_errorcode_t GetError() const { return error_; }
  void SetError(cef_errorcode_t error) { error_ = error; }
  int GetStatus() const { return status_; }
  void SetStatus(int status) { status_ = status; }
  CefString GetStatusText() const { return status_text_; }
  void SetStatusText(const CefString& statusText) { status_text_ = statusText; }
  CefString GetMimeType() const { return mime_; }
  void SetMimeType(const CefString& mimeType) { mime_ = mimeType; }
  CefString GetCharset() const { return charset_; }
  void SetCharset(const CefString& charset) { charset_ = charset; }
  CefString GetHeaderByName(const CefString& name) const;
  void SetHeaderByName(const CefString& name, const CefString& value, bool overwrite);
  void GetHeaderMap(HeaderMap& headerMap) const { headerMap = headers_; }
  void SetHeaderMap(const HeaderMap& headerMap) { headers_ = headerMap; }

 private:
  cef_errorcode_t error_ = ERR_NONE;
  int status_ = 0;
  CefString status_text_;
  CefString mime_;
  CefString charset_;
  HeaderMap headers_;
  IMPLEMENT_REFCOUNTING(CefResponse);
};

class CefCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Continue() = 0;
  virtual void Cancel() = 0;
};
class CefResourceSkipCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Continue(int64_t bytes_skipped) = 0;
};
class CefResourceReadCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Continue(int bytes_read) = 0;
};

// Driven on the IO thread: Open (or ProcessRequest when Open returns false without handling),
// GetResponseHeaders, then Read until it returns false; Cancel when the request goes away first.
class CefResourceHandler : public virtual CefBaseRefCounted {
 public:
  virtual bool Open(CefRefPtr<CefRequest> request, bool& handle_request, CefRefPtr<CefCallback> callback) {
    (void)request, (void)callback;
    handle_request = false;
    return false;
  }
  virtual bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) {
    (void)request, (void)callback;
    return false;
  }
  virtual void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& response_length,
                                  CefString& redirectUrl) = 0;
  virtual bool Read(void* data_out, int bytes_to_read, int& bytes_read, CefRefPtr<CefResourceReadCallback> callback) {
    (void)data_out, (void)bytes_to_read, (void)callback;
    bytes_read = -2;
    return false;
  }
  virtual bool ReadResponse(void* data_out, int bytes_to_read, int& bytes_read, CefRefPtr<CefCallback> callback) {
    (void)data_out, (void)bytes_to_read, (void)callback;
    bytes_read = 0;
    return false;
  }
  virtual void Cancel() = 0;
};

class CefSchemeHandlerFactory : public virtual CefBaseRefCounted {
 public:
  // IO thread. browser and frame are null for requests without one.
  virtual CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                               const CefString& scheme_name, CefRefPtr<CefRequest> request) = 0;
};

// On the global request context. An empty domain matches every host of the scheme; a null factory
// removes the entry.
bool CefRegisterSchemeHandlerFactory(const CefString& scheme_name, const CefString& domain_name,
                                     CefRefPtr<CefSchemeHandlerFactory> factory);
bool CefClearSchemeHandlerFactories();

class CefReadHandler : public virtual CefBaseRefCounted {};

class CefStreamReader : public virtual CefBaseRefCounted {
 public:
  // Null for a missing file or a folder.
  static CefRefPtr<CefStreamReader> CreateForFile(const CefString& fileName);
  static CefRefPtr<CefStreamReader> CreateForData(const void* data, size_t size);
  virtual size_t Read(void* ptr, size_t size, size_t n) = 0;
  virtual int Seek(int64_t offset, int whence) = 0;
  virtual int64_t Tell() = 0;
  virtual int Eof() = 0;
  virtual bool MayBlock() = 0;
};

// Serves a stream: status 200 "OK", the MIME type, no length.
class CefStreamResourceHandler : public CefResourceHandler {
 public:
  CefStreamResourceHandler(const CefString& mime_type, CefRefPtr<CefStreamReader> stream);
  CefStreamResourceHandler(int status_code, const CefString& status_text, const CefString& mime_type,
                           CefResponse::HeaderMap header_map, CefRefPtr<CefStreamReader> stream);
  bool Open(CefRefPtr<CefRequest> request, bool& handle_request, CefRefPtr<CefCallback> callback) override;
  void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& response_length, CefString& redirectUrl) override;
  bool Read(void* data_out, int bytes_to_read, int& bytes_read, CefRefPtr<CefResourceReadCallback> callback) override;
  void Cancel() override {}

 private:
  int status_;
  CefString status_text_;
  CefString mime_;
  CefResponse::HeaderMap headers_;
  CefRefPtr<CefStreamReader> stream_;
  IMPLEMENT_REFCOUNTING(CefStreamResourceHandler);
};

// ---------------------------------------------------------------------------------------------
// Request contexts (each one a browser context of the browser program)

class CefRequestContextHandler : public virtual CefBaseRefCounted {};

class CefRequestContext : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefRequestContext> GetGlobalContext();
  static CefRefPtr<CefRequestContext> CreateContext(const CefRequestContextSettings& settings,
                                                    CefRefPtr<CefRequestContextHandler> handler);
  // Shares the other's storage (and so its browser context).
  static CefRefPtr<CefRequestContext> CreateContext(CefRefPtr<CefRequestContext> other,
                                                    CefRefPtr<CefRequestContextHandler> handler);
  virtual bool IsSame(CefRefPtr<CefRequestContext> other) = 0;
  virtual bool IsSharingWith(CefRefPtr<CefRequestContext> other) = 0;
  virtual bool IsGlobal() = 0;
  virtual CefString GetCachePath() = 0;
  virtual bool RegisterSchemeHandlerFactory(const CefString& scheme_name, const CefString& domain_name,
                                            CefRefPtr<CefSchemeHandlerFactory> factory) = 0;
  virtual bool ClearSchemeHandlerFactories() = 0;
  // Kept per context and readable again; the stand-in applies none of them.
  virtual bool HasPreference(const CefString& name) = 0;
  virtual CefRefPtr<CefValue> GetPreference(const CefString& name) = 0;
  virtual bool SetPreference(const CefString& name, CefRefPtr<CefValue> value, CefString& error) = 0;
};

#pragma GCC visibility pop
