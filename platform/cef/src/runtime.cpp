// The runtime: threads and loops, start-up, request contexts, browsers and frames over the
// browser program, scheme handler factories, V8 contexts and extensions, process messages.
#include "runtime_internal.h"

#include "proxy_relay.h"

#include "win32/process.h"
#include "win32/text.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <random>
#include <set>
#include <sys/types.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/time.h>

#include <csignal>
#include <pthread.h>

#include <openssl/ssl.h>
#include <openssl/x509.h>

using cefsi::json;

namespace cefsi {
namespace {

constexpr UINT kWakeMessage = WM_APP + 0x3CE;  // thread message: UI tasks are queued
constexpr const char* kPromptMark = "\x01qevcef\x01";

struct Extension {
  std::string name;
  std::string script;  // translated
  CefRefPtr<CefV8Handler> handler;
};

// Delayed tasks: one thread keeps them by due time and hands each to its thread's queue when it is
// due. What still waits when the runtime shuts down is dropped, its references released.
class DelayedTasks {
 public:
  bool Post(CefThreadId tid, CefRefPtr<CefTask> task, int64_t delayMs) {
    {
      std::lock_guard<std::mutex> lock(m_);
      if (stop_) return false;
      if (!t_.joinable()) t_ = std::thread([this] { Run(); });
      q_.emplace(Key{std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), seq_++},
                 Item{tid, std::move(task)});
    }
    cv_.notify_one();
    return true;
  }
  void Stop() {
    std::map<Key, Item> dropped;
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
      dropped.swap(q_);
    }
    cv_.notify_one();
    if (t_.joinable()) t_.join();
  }

 private:
  using Key = std::pair<std::chrono::steady_clock::time_point, uint64_t>;  // due, then posting order
  struct Item {
    CefThreadId tid;
    CefRefPtr<CefTask> task;
  };
  void Run() {
    pthread_setname_np(pthread_self(), "cef-delayed");
    std::unique_lock<std::mutex> lock(m_);
    while (!stop_) {
      if (q_.empty()) {
        cv_.wait(lock);
        continue;
      }
      if (std::chrono::steady_clock::now() < q_.begin()->first.first) {
        cv_.wait_until(lock, q_.begin()->first.first);
        continue;
      }
      Item item = std::move(q_.begin()->second);
      q_.erase(q_.begin());
      lock.unlock();
      CefPostTask(item.tid, item.task);
      item.task = nullptr;  // released off the lock
      lock.lock();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::map<Key, Item> q_;
  uint64_t seq_ = 0;
  bool stop_ = false;
  std::thread t_;
};

struct Runtime {
  std::mutex m;
  bool initialized = false;
  CefSettings settings;
  CefRefPtr<CefApp> app;
  CefRefPtr<CefRenderProcessHandler> rph;
  CefRefPtr<CefBrowserProcessHandler> bph;
  std::map<std::string, int> custom_schemes;  // name -> options

  // UI thread.
  std::thread::id ui_id;
  DWORD ui_win32 = 0;
  std::thread ui_thread;  // multi_threaded_message_loop only
  std::mutex ui_m;
  std::deque<CefRefPtr<CefTask>> ui_tasks;
  bool ui_wake_pending = false;

  TaskThread* io = nullptr;
  TaskThread* renderer = nullptr;
  TaskThread* worker = nullptr;  // protocol steps that wait
  DelayedTasks delayed;

  Protocol protocol;
  std::string program = [] {
    const char* e = std::getenv("QEV_CHROMIUM");
    return std::string(e && *e ? e : "/usr/bin/chromium");
  }();
  std::string profile;
  std::string token;  // random name part of the page-side helpers
  std::vector<Extension> extensions;
  // Every browser until it has closed and nothing but this list refers to it or to its frames
  // (see ReleaseClosedBrowsers).
  std::vector<CefRefPtr<BrowserImpl>> browsers;
  std::map<std::string, BrowserImpl*> by_session;  // live ones: a browser's session goes with its close
  int next_browser_id = 1;
  std::set<std::string> download_contexts;  // browser contexts whose downloads are reported
  // Spare pages (below), by browser context, of the program's current run.
  std::mutex spare_m;
  int program_run = 0;
  std::map<std::string, std::string> spares;  // context -> page ("" while it is being opened)
  std::map<std::string, int> opened;          // context -> pages opened in this run
  int spares_taken = 0;
  std::atomic<int64_t> next_frame_id{1};
};

Runtime& R() {
  static auto* r = new Runtime();
  return *r;
}

std::string RegName() { return "__qevcef_" + R().token; }
std::string FocusBinding() { return "__qevcefFocus_" + R().token; }
std::string OpenBinding() { return "__qevcefOpen_" + R().token; }

// One batch: the tasks queued now. A task posted meanwhile wakes the thread again.
void RunUiTasks() {
  std::deque<CefRefPtr<CefTask>> tasks;
  {
    std::lock_guard<std::mutex> lock(R().ui_m);
    tasks.swap(R().ui_tasks);
    R().ui_wake_pending = false;
  }
  for (auto& t : tasks) t->Execute();
}

bool UiTasksWaiting() {
  std::lock_guard<std::mutex> lock(R().ui_m);
  return !R().ui_tasks.empty();
}

bool PostUi(CefRefPtr<CefTask> task) {
  auto& r = R();
  bool wake;
  {
    std::lock_guard<std::mutex> lock(r.ui_m);
    if (!r.ui_win32) return false;
    r.ui_tasks.push_back(task);
    wake = !r.ui_wake_pending;
    r.ui_wake_pending = true;
  }
  if (wake) {
    PostThreadMessageW(r.ui_win32, kWakeMessage, 0, 0);
    if (r.bph && r.settings.external_message_pump) r.bph->OnScheduleMessagePumpWork(0);
  }
  return true;
}

void Ui(std::function<void()> fn) { PostUi(CefCreateClosureTask(std::move(fn))); }
void Renderer(std::function<void()> fn) {
  if (R().renderer) R().renderer->Post(std::move(fn));
}
void Io(std::function<void()> fn) {
  if (R().io) R().io->Post(std::move(fn));
}

void UiLoop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!msg.hwnd && msg.message == kWakeMessage) {
      RunUiTasks();
    } else {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // A loop of the application's own that ran meanwhile (a modal one, in a task or in a window's
    // handler) drops the wake it takes, and no other is posted while that one is pending: a
    // wake is posted again for the tasks left waiting.
    MSG wake;
    if (UiTasksWaiting() && !PeekMessageW(&wake, nullptr, kWakeMessage, kWakeMessage, PM_NOREMOVE))
      PostThreadMessageW(GetCurrentThreadId(), kWakeMessage, 0, 0);
  }
}

int NetError(const std::string& text) {
  static const std::pair<const char*, int> table[] = {
      {"net::ERR_FAILED", ERR_FAILED}, {"net::ERR_ABORTED", ERR_ABORTED},
      {"net::ERR_FILE_NOT_FOUND", ERR_FILE_NOT_FOUND}, {"net::ERR_TIMED_OUT", ERR_TIMED_OUT},
      {"net::ERR_ACCESS_DENIED", ERR_ACCESS_DENIED}, {"net::ERR_BLOCKED_BY_CLIENT", ERR_BLOCKED_BY_CLIENT},
      {"net::ERR_BLOCKED_BY_RESPONSE", ERR_BLOCKED_BY_RESPONSE}, {"net::ERR_CONNECTION_CLOSED", ERR_CONNECTION_CLOSED},
      {"net::ERR_CONNECTION_RESET", ERR_CONNECTION_RESET}, {"net::ERR_CONNECTION_REFUSED", ERR_CONNECTION_REFUSED},
      {"net::ERR_CONNECTION_ABORTED", ERR_CONNECTION_ABORTED}, {"net::ERR_CONNECTION_FAILED", ERR_CONNECTION_FAILED},
      {"net::ERR_NAME_NOT_RESOLVED", ERR_NAME_NOT_RESOLVED}, {"net::ERR_INTERNET_DISCONNECTED", ERR_INTERNET_DISCONNECTED},
      {"net::ERR_ADDRESS_UNREACHABLE", ERR_ADDRESS_UNREACHABLE}, {"net::ERR_CONNECTION_TIMED_OUT", ERR_CONNECTION_TIMED_OUT},
      {"net::ERR_CERT_COMMON_NAME_INVALID", ERR_CERT_COMMON_NAME_INVALID}, {"net::ERR_CERT_DATE_INVALID", ERR_CERT_DATE_INVALID},
      {"net::ERR_CERT_AUTHORITY_INVALID", ERR_CERT_AUTHORITY_INVALID}, {"net::ERR_INVALID_URL", ERR_INVALID_URL},
      {"net::ERR_UNKNOWN_URL_SCHEME", ERR_UNKNOWN_URL_SCHEME}, {"net::ERR_INVALID_RESPONSE", ERR_INVALID_RESPONSE},
      {"net::ERR_EMPTY_RESPONSE", ERR_EMPTY_RESPONSE}, {"net::ERR_TOO_MANY_REDIRECTS", ERR_TOO_MANY_REDIRECTS},
  };
  for (auto& [k, v] : table)
    if (text == k) return v;
  return ERR_FAILED;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Request contexts

class RequestContextImpl : public CefRequestContext {
 public:
  RequestContextImpl(bool global, CefRefPtr<RequestContextImpl> shares, std::string cache)
      : global_(global), shares_(shares), cache_(std::move(cache)) {}
  bool IsSame(CefRefPtr<CefRequestContext> o) override { return o.get() == this; }
  bool IsSharingWith(CefRefPtr<CefRequestContext> o) override {
    auto* other = dynamic_cast<RequestContextImpl*>(o.get());
    return other && other->Root() == Root();
  }
  bool IsGlobal() override { return global_; }
  CefString GetCachePath() override { return cache_; }
  bool RegisterSchemeHandlerFactory(const CefString& scheme, const CefString& domain,
                                    CefRefPtr<CefSchemeHandlerFactory> factory) override {
    std::lock_guard<std::mutex> lock(m_);
    auto key = std::make_pair(Lower(scheme), Lower(domain));
    if (factory) factories_[key] = factory;
    else factories_.erase(key);
    return true;
  }
  bool ClearSchemeHandlerFactories() override {
    std::lock_guard<std::mutex> lock(m_);
    factories_.clear();
    return true;
  }
  // Preferences belong to the browser context: contexts that share one share them.
  bool HasPreference(const CefString& name) override {
    RequestContextImpl* root = Root();
    std::lock_guard<std::mutex> lock(root->m_);
    return root->prefs_->HasKey(name);
  }
  CefRefPtr<CefValue> GetPreference(const CefString& name) override {
    RequestContextImpl* root = Root();
    std::lock_guard<std::mutex> lock(root->m_);
    auto v = root->prefs_->GetValue(name);
    return v ? v->Copy() : nullptr;
  }
  // "proxy" takes effect at once: {"mode": "direct"} or {"mode": "fixed_servers", "server": rules};
  // "system" and "auto_detect" go direct here (no system proxy), "pac_script" is not run (direct).
  bool SetPreference(const CefString& name, CefRefPtr<CefValue> value, CefString& error) override {
    RequestContextImpl* root = Root();
    relay::Rules rules;
    const bool proxy = name.ToString() == "proxy";
    if (proxy && value && !ProxyRules(value, &rules, &error)) return false;
    {
      std::lock_guard<std::mutex> lock(root->m_);
      if (!value) root->prefs_->Remove(name);
      else root->prefs_->SetValue(name, value->Copy());
    }
    if (proxy) {
      if (!value) rules = InitialRules();
      root->Relay()->SetRules(rules);
    }
    error.clear();
    return true;
  }

  // The relay of this context's browser context (started on first use).
  relay::ProxyRelay* Relay();
  // Whether a request of the scheme leaves this machine without a proxy.
  bool GoesDirect(const std::string& scheme) { return Relay()->rules().For(scheme).kind == relay::Server::kDirect; }
  // The route before any "proxy" preference: the "proxy-server" switch, else direct.
  static relay::Rules InitialRules();
  static bool ProxyRules(CefRefPtr<CefValue> value, relay::Rules* rules, CefString* error);

  // The factory for a URL (scheme and host); this context's, else the global one's.
  CefRefPtr<CefSchemeHandlerFactory> FactoryFor(const std::string& scheme, const std::string& host);
  bool HasFactoryHost(const std::string& scheme, const std::string& host) { return FactoryFor(scheme, host) != nullptr; }
  RequestContextImpl* Root() { return shares_ ? shares_->Root() : this; }
  // The browser program's context id (created on first use, on the worker thread).
  std::string BrowserContextId();

  static std::string Lower(const CefString& s) {
    std::string t = s.ToString();
    for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    return t;
  }

 private:
  bool global_;
  CefRefPtr<RequestContextImpl> shares_;
  std::string cache_;
  std::mutex m_;
  std::map<std::pair<std::string, std::string>, CefRefPtr<CefSchemeHandlerFactory>> factories_;
  CefRefPtr<CefDictionaryValue> prefs_ = CefDictionaryValue::Create();
  std::string browser_context_;
  std::mutex relay_m_;  // before m_ when both are taken
  std::unique_ptr<relay::ProxyRelay> relay_;
  IMPLEMENT_REFCOUNTING(RequestContextImpl);
};

namespace {
CefRefPtr<RequestContextImpl>& GlobalContext() {
  static auto* g = new CefRefPtr<RequestContextImpl>(new RequestContextImpl(true, nullptr, ""));
  return *g;
}
}  // namespace

CefRefPtr<CefSchemeHandlerFactory> RequestContextImpl::FactoryFor(const std::string& scheme, const std::string& host) {
  {
    std::lock_guard<std::mutex> lock(m_);
    auto it = factories_.find({scheme, host});
    if (it != factories_.end()) return it->second;
    it = factories_.find({scheme, ""});
    if (it != factories_.end()) return it->second;
  }
  if (!global_) return GlobalContext()->FactoryFor(scheme, host);
  return nullptr;
}

relay::Rules RequestContextImpl::InitialRules() {
  relay::Rules rules;
  auto line = CefCommandLine::GetGlobalCommandLine();
  if (line->HasSwitch("proxy-server") && !relay::ParseProxyRules(line->GetSwitchValue("proxy-server").ToString(), &rules))
    rules = relay::Rules();
  return rules;
}

bool RequestContextImpl::ProxyRules(CefRefPtr<CefValue> value, relay::Rules* rules, CefString* error) {
  CefRefPtr<CefDictionaryValue> dict = value->GetType() == VTYPE_DICTIONARY ? value->GetDictionary() : nullptr;
  if (!dict || dict->GetType("mode") != VTYPE_STRING) {
    *error = "Invalid value for preference: proxy";
    return false;
  }
  const std::string mode = dict->GetString("mode").ToString();
  *rules = relay::Rules();
  if (mode == "direct" || mode == "system" || mode == "auto_detect" || mode == "pac_script") return true;
  if (mode != "fixed_servers") {
    *error = "Invalid proxy mode: " + mode;
    return false;
  }
  const std::string server = dict->GetType("server") == VTYPE_STRING ? dict->GetString("server").ToString() : "";
  if (!relay::ParseProxyRules(server, rules)) {
    *error = "Invalid proxy server: " + server;
    return false;
  }
  return true;
}

relay::ProxyRelay* RequestContextImpl::Relay() {
  RequestContextImpl* root = Root();
  std::lock_guard<std::mutex> lock(root->relay_m_);
  if (!root->relay_) {
    relay::Rules rules = InitialRules();
    CefRefPtr<CefValue> pref = root->GetPreference("proxy");
    CefString ignored;
    if (pref && !ProxyRules(pref, &rules, &ignored)) rules = InitialRules();
    auto r = std::make_unique<relay::ProxyRelay>();
    if (!r->Start(rules)) fprintf(stderr, "cef: the proxy relay cannot listen on 127.0.0.1\n");
    root->relay_ = std::move(r);
  }
  return root->relay_.get();
}

std::string RequestContextImpl::BrowserContextId() {
  RequestContextImpl* root = Root();
  Relay();
  std::lock_guard<std::mutex> lock(root->m_);
  if (root->browser_context_.empty()) {
    json r;
    json create = json::object();
    // Every request of the context, loopback ones too, goes through its relay.
    if (root->relay_) {
      create["proxyServer"] = "http://127.0.0.1:" + std::to_string(root->relay_->port());
      create["proxyBypassList"] = "<-loopback>";
    }
    if (R().protocol.Call("Target.createBrowserContext", create, "", &r))
      root->browser_context_ = r.value("browserContextId", "");
  }
  return root->browser_context_;
}

// ---------------------------------------------------------------------------------------------
// Frames, V8 contexts, browsers

class FrameImpl : public CefFrame {
 public:
  FrameImpl(BrowserImpl* b, std::string cdp, int64_t id) : browser_(b), cdp_(std::move(cdp)), id_(id) {}
  bool IsValid() override { return valid_; }
  bool IsMain() override;
  bool IsFocused() override { return false; }
  CefString GetName() override {
    std::lock_guard<std::mutex> lock(m_);
    return name_;
  }
  int64_t GetIdentifier() override { return id_; }
  CefRefPtr<CefFrame> GetParent() override;
  CefString GetURL() override {
    std::lock_guard<std::mutex> lock(m_);
    return url_;
  }
  CefRefPtr<CefBrowser> GetBrowser() override;
  void LoadURL(const CefString& url) override;
  void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override;
  CefRefPtr<CefV8Context> GetV8Context() override;
  void SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override;

  const std::string& cdp() const { return cdp_; }
  void SetUrl(const std::string& url, const std::string& name) {
    std::lock_guard<std::mutex> lock(m_);
    url_ = url;
    name_ = name;
  }
  std::string parent_cdp;
  bool valid_ = true;
  // Set as the browser lets the frame go: a frame the application still holds keeps its browser.
  CefRefPtr<CefBrowser> owner_;
  // Load state of the current navigation (reader thread).
  int status = 0;
  bool failed = false;

 private:
  BrowserImpl* browser_;
  std::string cdp_;
  int64_t id_;
  std::mutex m_;
  std::string url_;
  std::string name_;
  IMPLEMENT_REFCOUNTING(FrameImpl);
};

class ContextImpl : public CefV8Context {
 public:
  // `owner` is `b`: a context the application still holds keeps its browser.
  ContextImpl(BrowserImpl* b, CefRefPtr<CefBrowser> owner, CefRefPtr<FrameImpl> f, int id)
      : browser_(b), owner_(std::move(owner)), frame_(f), id_(id) {}
  bool IsValid() override { return valid_; }
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefFrame> GetFrame() override { return frame_.get(); }
  CefRefPtr<CefV8Value> GetGlobal() override { return new CefV8Value(CefV8Value::kObject); }
  bool Enter() override;
  bool Exit() override;
  bool IsSame(CefRefPtr<CefV8Context> that) override { return that.get() == this; }
  bool Eval(const CefString& code, const CefString& url, int line, CefRefPtr<CefV8Value>& retval,
            CefRefPtr<CefV8Exception>& exception) override;
  int id() const { return id_; }
  BrowserImpl* browser() const { return browser_; }
  std::atomic<bool> valid_{true};

 private:
  BrowserImpl* browser_;
  CefRefPtr<CefBrowser> owner_;
  CefRefPtr<FrameImpl> frame_;
  int id_;
  IMPLEMENT_REFCOUNTING(ContextImpl);
};

namespace {
// Test seam: called on the reader thread as a new context is about to be kept, and once it is.
std::mutex g_context_hook_m;
std::function<void(bool done)> g_context_hook;
void ContextHook(bool done) {
  std::function<void(bool)> hook;
  {
    std::lock_guard<std::mutex> lock(g_context_hook_m);
    hook = g_context_hook;
  }
  if (hook) hook(done);
}
}  // namespace

class BrowserImpl : public CefBrowser, public CefBrowserHost {
 public:
  BrowserImpl(int id, CefRefPtr<CefClient> client, CefRefPtr<RequestContextImpl> ctx, CefRefPtr<CefDictionaryValue> extra)
      : id_(id), client_(client), context_(ctx), extra_(extra) {}

  // CefBrowser
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  bool IsValid() override { return !closed_; }
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == id_; }
  bool IsPopup() override { return false; }
  bool IsLoading() override { return loading_; }
  bool CanGoBack() override { return false; }
  bool CanGoForward() override { return false; }
  void GoBack() override { Eval("history.back()"); }
  void GoForward() override { Eval("history.forward()"); }
  void Reload() override { Send("Page.reload", json::object()); }
  void ReloadIgnoreCache() override { Send("Page.reload", {{"ignoreCache", true}}); }
  void StopLoad() override { Send("Page.stopLoading", json::object()); }
  bool HasDocument() override { return MainFrameImpl() != nullptr; }
  CefRefPtr<CefFrame> GetMainFrame() override { return MainFrameImpl().get(); }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
  CefRefPtr<CefFrame> GetFrame(int64_t identifier) override {
    std::lock_guard<std::mutex> lock(m_);
    for (auto& kv : frames_)
      if (kv.second->GetIdentifier() == identifier) return kv.second.get();
    return nullptr;
  }
  CefRefPtr<CefFrame> GetFrame(const CefString& name) override {
    std::lock_guard<std::mutex> lock(m_);
    for (auto& kv : frames_)
      if (kv.second->GetName() == name) return kv.second.get();
    return nullptr;
  }
  size_t GetFrameCount() override {
    std::lock_guard<std::mutex> lock(m_);
    return frames_.size();
  }
  void GetFrameIdentifiers(std::vector<int64_t>& ids) override {
    std::lock_guard<std::mutex> lock(m_);
    ids.clear();
    for (auto& kv : frames_) ids.push_back(kv.second->GetIdentifier());
  }

  // CefBrowserHost
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  void CloseBrowser(bool force_close) override;
  bool TryCloseBrowser() override {
    CloseBrowser(false);
    return closed_;
  }
  void SetFocus(bool focus) override {
    if (focus) Send("Page.bringToFront", json::object());
  }
  HWND GetWindowHandle() override { return hwnd_; }
  HWND GetOpenerWindowHandle() override { return nullptr; }
  CefRefPtr<CefClient> GetClient() override { return client_; }
  CefRefPtr<CefRequestContext> GetRequestContext() override { return context_.get(); }
  double GetZoomLevel() override { return zoom_; }
  void SetZoomLevel(double z) override { zoom_ = z; }
  void SetAccessibilityState(cef_state_t state) override {
    if (state == STATE_ENABLED) Send("Accessibility.enable", json::object());
  }
  void WasResized() override;
  void NotifyMoveOrResizeStarted() override {}
  int ExecuteDevToolsMethod(int message_id, const CefString& method, CefRefPtr<CefDictionaryValue> params) override {
    static std::atomic<int> next_id{1};
    if (session_.empty() || closed_ || method.empty()) return 0;
    json p = json::object();
    if (params) {
      CefRefPtr<CefValue> v = CefValue::Create();
      v->SetDictionary(params->Copy());
      p = json::parse(CefWriteJSON(v, JSON_WRITER_DEFAULT).ToString(), nullptr, false);
      if (!p.is_object()) return 0;
    }
    Send(method.ToString(), p);
    return message_id ? message_id : next_id++;
  }

  void AddRef() const override { rc_.AddRef(); }
  bool Release() const override {
    if (rc_.Release()) {
      delete this;
      return true;
    }
    return false;
  }
  bool HasOneRef() const override { return rc_.HasOneRef(); }
  bool HasAtLeastOneRef() const override { return rc_.HasAtLeastOneRef(); }

  // Stand-in side.
  void Send(const std::string& method, const json& params, Protocol::Reply reply = nullptr) {
    if (!session_.empty() && !closed_) R().protocol.Send(method, params, session_, std::move(reply));
    else if (reply) reply(json{{"error", {{"message", "no page"}}}});
  }
  bool Call(const std::string& method, const json& params, json* result, int timeout_ms) {
    if (session_.empty() || closed_) return false;
    return R().protocol.Call(method, params, session_, result, timeout_ms);
  }
  void Eval(const std::string& expression, int context_id = 0) {
    json p = {{"expression", expression}};
    if (context_id) p["contextId"] = context_id;
    {
      std::lock_guard<std::mutex> lock(m_);
      ++evals_;
    }
    CefRefPtr<BrowserImpl> self(this);
    Send("Runtime.evaluate", p, [self](const json&) { self->EvalDone(); });
  }
  void Navigate(const std::string& url, const std::string& frame_cdp);
  // Navigations wait for the scripts sent to the page before them (see Navigate).
  void EvalDone();
  void SendDeferredNavigations();
  // Waits (at most timeout_ms) until the scripts sent to the page have finished and no dialog of
  // the page is open: input that reaches a page while a dialog is open is dropped, and a script
  // that calls the application holds the page in one.
  void WaitUntilQuiet(int timeout_ms) {
    std::unique_lock<std::mutex> lock(m_);
    quiet_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                       [this] { return closed_ || (evals_ == 0 && dialogs_open_ == 0); });
  }
  void Setup(const CefWindowInfo& info, const std::string& url);  // worker thread
  void OnEvent(const json& ev);                                      // reader thread
  void ReportTitle();
  void ReportDraggableRegions();
  CefRefPtr<FrameImpl> MainFrameImpl() {
    std::lock_guard<std::mutex> lock(m_);
    auto it = frames_.find(target_);
    return it == frames_.end() ? nullptr : it->second;
  }
  CefRefPtr<FrameImpl> FrameByCdp(const std::string& cdp, const std::string& parent = std::string()) {
    std::lock_guard<std::mutex> lock(m_);
    auto& f = frames_[cdp];
    if (!f) {
      f = new FrameImpl(this, cdp, R().next_frame_id++);
      f->parent_cdp = parent;
    } else if (!parent.empty()) {
      f->parent_cdp = parent;
    }
    return f;
  }
  CefRefPtr<FrameImpl> FindFrame(const std::string& cdp) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = frames_.find(cdp);
    return it == frames_.end() ? nullptr : it->second;
  }
  std::vector<CefRefPtr<FrameImpl>> AllFrames() {
    std::lock_guard<std::mutex> lock(m_);
    std::vector<CefRefPtr<FrameImpl>> v;
    for (auto& kv : frames_) v.push_back(kv.second);
    return v;
  }
  // A new document in the frame: the frames of its old one went with it (the program names no
  // detach for them), and their contexts too.
  void RemoveFramesWithin(const std::string& cdp) {
    std::lock_guard<std::mutex> lock(m_);
    std::set<std::string> gone;
    for (bool more = true; more;) {
      more = false;
      for (auto& [id, f] : frames_)
        if (!gone.count(id) && (f->parent_cdp == cdp || gone.count(f->parent_cdp))) more = gone.insert(id).second;
    }
    for (auto& id : gone) {
      frames_[id]->valid_ = false;
      frames_[id]->owner_ = this;
      frames_.erase(id);
      frame_context_.erase(id);
    }
  }
  CefRefPtr<ContextImpl> ContextOfFrame(const std::string& cdp) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = frame_context_.find(cdp);
    return it == frame_context_.end() ? nullptr : it->second;
  }
  size_t ContextsKept() {
    std::lock_guard<std::mutex> lock(m_);
    return contexts_.size();
  }
  // No frame of the browser is held by anything but the browser.
  bool FramesHeldByItAlone() {
    std::lock_guard<std::mutex> lock(m_);
    return std::all_of(frames_.begin(), frames_.end(), [](const auto& kv) { return kv.second->HasOneRef(); });
  }
  size_t DocumentRequestsKept() {
    std::lock_guard<std::mutex> lock(m_);
    return doc_requests_.size();
  }
  CefRefPtr<ContextImpl> ContextById(int id) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = contexts_.find(id);
    return it == contexts_.end() ? nullptr : it->second;
  }
  const std::string& main_cdp() const { return target_; }
  bool closed() const { return closed_; }
  // UI thread: the browser ends (its window destroyed unless it is going already).
  void FinishClose(bool destroy_window);
  // Downloads of the browser context are reported (once per context).
  static void EnableDownloads(const std::string& browser_context);
  // A page opened ahead for the context, now in front ("" when there is none ready).
  static std::string TakeSparePage(const std::string& browser_context);
  // Opens the context's next page ahead unless the context has opened only this one so far.
  static void OpenSparePage(const std::string& browser_context);
  CefRefPtr<CefDictionaryValue> extra() const { return extra_; }
  CefRefPtr<RequestContextImpl> context() const { return context_; }
  void HandleRequest(const json& params);  // reader thread

  HWND hwnd_ = nullptr;

 private:
  void ContextCreated(const json& ctx);
  void ContextGone(CefRefPtr<ContextImpl> ctx);
  void ReleaseContextLocked(const CefRefPtr<ContextImpl>& ctx);  // m_ held
  void Dialog(const json& params);
  void Focus(const json& params);
  void Console(const json& params);
  void CertificateError(CefRefPtr<CefFrame> frame, int code, const std::string& text, const std::string& url);
  void Popup(const json& params);
  void OpenFromTab(const json& params);
  void AuthRequired(const json& params);
  template <class F>
  void WithLoadHandler(F f) {
    CefRefPtr<BrowserImpl> self(this);
    Ui([self, f] {
      if (self->closed_) return;  // no load events after OnBeforeClose
      if (auto c = self->client_)
        if (auto h = c->GetLoadHandler()) f(self, h);
    });
  }

  CefRefCount rc_;
  int id_;
  CefRefPtr<CefClient> client_;
  CefRefPtr<RequestContextImpl> context_;
  CefRefPtr<CefDictionaryValue> extra_;
  std::string target_;
  std::string session_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> loading_{false};
  int evals_ = 0;                   // scripts sent and not answered yet (m_)
  std::vector<json> deferred_navs_;  // navigations waiting for them, oldest first (m_)
  std::mutex nav_m_;                 // keeps navigations in the order they were asked for
  int dialogs_open_ = 0;             // (m_)
  std::condition_variable quiet_cv_;  // evals_ or dialogs_open_ fell (m_)
  double zoom_ = 0;
  std::string title_;  // UI thread
  bool had_regions_ = false;  // UI thread
  std::mutex m_;
  std::map<std::string, CefRefPtr<FrameImpl>> frames_;
  std::map<int, CefRefPtr<ContextImpl>> contexts_;  // live ones
  std::map<std::string, CefRefPtr<ContextImpl>> frame_context_;
  std::map<std::string, std::pair<std::string, std::string>> doc_requests_;  // request -> (frame, url)
};

bool FrameImpl::IsMain() { return cdp_ == browser_->main_cdp(); }
CefRefPtr<CefFrame> FrameImpl::GetParent() {
  if (parent_cdp.empty()) return nullptr;
  return browser_->FindFrame(parent_cdp).get();
}
CefRefPtr<CefBrowser> FrameImpl::GetBrowser() { return browser_; }
CefRefPtr<CefBrowser> ContextImpl::GetBrowser() { return browser_; }

void FrameImpl::LoadURL(const CefString& url) { browser_->Navigate(url.ToString(), cdp_); }

void FrameImpl::ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) {
  std::string expr = code.ToString();
  if (!script_url.empty()) expr += "\n//# sourceURL=" + script_url.ToString();
  (void)start_line;
  auto ctx = browser_->ContextOfFrame(cdp_);
  browser_->Eval(expr, ctx ? ctx->id() : 0);
}

CefRefPtr<CefV8Context> FrameImpl::GetV8Context() { return browser_->ContextOfFrame(cdp_).get(); }

void FrameImpl::SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) {
  if (!message) return;
  CefRefPtr<BrowserImpl> b(browser_);
  CefRefPtr<FrameImpl> f(this);
  if (target == PID_RENDERER) {
    Renderer([b, f, message] {
      if (auto rph = R().rph) rph->OnProcessMessageReceived(b.get(), f.get(), PID_BROWSER, message);
    });
  } else {
    Ui([b, f, message] {
      if (b->closed()) return;  // nothing reaches the client after OnBeforeClose
      if (auto c = b->GetClient()) c->OnProcessMessageReceived(b.get(), f.get(), PID_RENDERER, message);
    });
  }
}

// Current V8 context of the renderer thread (native function calls and Enter/Exit).
namespace {
thread_local std::vector<CefRefPtr<ContextImpl>> t_contexts;
}
bool ContextImpl::Enter() {
  t_contexts.push_back(this);
  return true;
}
bool ContextImpl::Exit() {
  if (t_contexts.empty() || t_contexts.back().get() != this) return false;
  t_contexts.pop_back();
  return true;
}
bool ContextImpl::Eval(const CefString& code, const CefString&, int, CefRefPtr<CefV8Value>& retval,
                       CefRefPtr<CefV8Exception>& exception) {
  retval = nullptr;
  exception = nullptr;
  if (!valid_) return false;
  browser_->Eval(code.ToString(), id_);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Page side: helpers injected into every document before its scripts.

namespace {

std::string HelperScript() {
  std::string reg = RegName();
  std::string focus = FocusBinding();
  std::string open = OpenBinding();
  return R"JS(
{
  const prompt_ = window.prompt.bind(window);
  const fns = new Map();
  let next = 1;
  const enc = (a) => {
    switch (typeof a) {
      case 'undefined': return {t: 'u'};
      case 'boolean': return {t: 'b', v: a};
      case 'number': return (Number.isInteger(a) && a >= -2147483648 && a <= 2147483647) ? {t: 'i', v: a} : {t: 'd', v: a};
      case 'string': return {t: 's', v: a};
      case 'function': { const id = next++; fns.set(id, a); return {t: 'f', v: id, n: a.name || ''}; }
      default: {
        if (a === null) return {t: 'n'};
        if (a instanceof ArrayBuffer) return {t: 'o', v: ''};
        let j; try { j = JSON.stringify(a); } catch (e) {}
        return {t: Array.isArray(a) ? 'a' : 'o', v: j === undefined ? '' : j};
      }
    }
  };
  const dec = (r) => {
    if (!r) return undefined;
    switch (r.t) { case 'n': return null; case 'b': case 'i': case 'd': case 's': return r.v; default: return undefined; }
  };
  const ab = (b64) => {
    const s = atob(b64); const u = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) u[i] = s.charCodeAt(i);
    return u.buffer;
  };
  const native = (ext, name, args) => {
    const text = prompt_(')JS" + std::string("\\u0001qevcef\\u0001") + R"JS(' + JSON.stringify({x: ext, n: name, a: Array.from(args).map(enc)}));
    let a = {};
    try { a = JSON.parse(text); } catch (e) {}
    if (a.e !== undefined) throw new Error(a.e);
    return dec(a.r);
  };
  const run = (id, args) => { const f = fns.get(id); if (f) f(...args); };
  Object.defineProperty(window, ')JS" + reg + R"JS(', {value: Object.freeze({native, run, ab}), enumerable: false});
  const editable = (el) => {
    if (!el || el.nodeType !== 1) return false;
    if (el.isContentEditable) return true;
    const tag = el.tagName;
    if (tag === 'TEXTAREA') return !el.readOnly && !el.disabled;
    if (tag === 'INPUT') {
      const t = (el.getAttribute('type') || 'text').toLowerCase();
      const text = ['text', 'search', 'url', 'tel', 'email', 'password', 'number', 'date', 'datetime-local', 'month', 'time', 'week'];
      return text.includes(t) && !el.readOnly && !el.disabled;
    }
    return false;
  };
  const report = (el) => {
    const b = window[')JS" + focus + R"JS('];
    if (typeof b !== 'function') return;
    const form = !!el && ['INPUT', 'TEXTAREA', 'SELECT', 'BUTTON'].includes(el.tagName);
    b(JSON.stringify(el ? {tag: el.tagName, editable: editable(el), form} : null));
  };
  document.addEventListener('focusin', (e) => report(e.target), true);
  document.addEventListener('focusout', (e) => { if (!e.relatedTarget) report(null); }, true);
  // A link clicked with the middle button, or with Ctrl (Meta), asks for a new tab (Shift: in the
  // foreground); the host decides instead of the browser. A page that took the click keeps it.
  const tab = (e) => {
    if (!e.isTrusted || e.defaultPrevented) return;
    const middle = e.type === 'auxclick' && e.button === 1;
    const modified = e.type === 'click' && e.button === 0 && (e.ctrlKey || e.metaKey);
    if (!middle && !modified) return;
    const a = e.target && e.target.closest ? e.target.closest('a[href]') : null;
    const b = window[')JS" + open + R"JS('];
    if (!a || typeof b !== 'function') return;
    e.preventDefault();
    b(JSON.stringify({url: a.href, foreground: e.shiftKey}));
  };
  window.addEventListener('click', tab);
  window.addEventListener('auxclick', tab);
}
)JS";
}

bool IsScriptSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
}

// The end of "native function NAME ( ) ;" (any white space between words, at least one after the
// first two) when one starts at `at` and its NAME, or npos.
size_t NativeDeclarationAt(const std::string& s, size_t at, std::string* name) {
  size_t i = at;
  const auto word = [&](const char* w) {
    const size_t n = std::strlen(w);
    if (s.compare(i, n, w) != 0) return false;
    i += n;
    return true;
  };
  const auto spaces = [&] {
    const size_t start = i;
    while (i < s.size() && IsScriptSpace(s[i])) ++i;
    return i - start;
  };
  if (!word("native") || spaces() == 0 || !word("function") || spaces() == 0) return std::string::npos;
  if (i >= s.size() || !IsNameStart(s[i])) return std::string::npos;
  const size_t start = i;
  while (i < s.size() && (IsNameStart(s[i]) || (s[i] >= '0' && s[i] <= '9'))) ++i;
  *name = s.substr(start, i - start);
  spaces();
  if (!word("(")) return std::string::npos;
  spaces();
  if (!word(")")) return std::string::npos;
  spaces();
  if (!word(";")) return std::string::npos;
  return i;
}

// "native function NAME();" becomes a function that calls the native side.
std::string TranslateExtension(size_t index, const std::string& script) {
  std::string body;
  body.reserve(script.size());
  const std::string call = "(){return __qevcefNative(" + std::to_string(index) + ",'";
  std::string name;
  for (size_t i = 0; i < script.size();) {
    const size_t end = script[i] == 'n' ? NativeDeclarationAt(script, i, &name) : std::string::npos;
    if (end == std::string::npos) {
      body += script[i++];
      continue;
    }
    body += "function " + name + call + name + "',arguments);}";
    i = end;
  }
  return "{\nconst __qevcefNative = window['" + RegName() + "'].native;\n" + body + "\n}\n";
}

// Pages write the JSON of the native calls, of the focus and tab bindings and of the draggable
// regions (their scripts may replace what the stand-in's scripts call): a field of another kind
// than expected reads as missing, never as a throw on the stand-in's threads.
const json& PageField(const json& o, const char* key) {
  static const json kMissing;
  if (!o.is_object()) return kMissing;
  const auto it = o.find(key);
  return it == o.end() ? kMissing : *it;
}

std::string PageText(const json& o, const char* key, const std::string& fallback) {
  const json& v = PageField(o, key);
  return v.is_string() ? v.get<std::string>() : fallback;
}

bool PageBool(const json& o, const char* key, bool fallback) {
  const json& v = PageField(o, key);
  return v.is_boolean() ? v.get<bool>() : fallback;
}

// An integer within int's range, else the fallback (a float, a string or a value out of range).
int PageInt(const json& v, int fallback) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    return u <= uint64_t(INT_MAX) ? int(u) : fallback;
  }
  if (v.is_number_integer()) {
    const auto i = v.get<int64_t>();
    return i >= INT_MIN && i <= INT_MAX ? int(i) : fallback;
  }
  return fallback;
}

int PageInt(const json& o, const char* key, int fallback) { return PageInt(PageField(o, key), fallback); }

// A page value as a script literal.
std::string Literal(CefRefPtr<CefV8Value> v) {
  if (!v || v->IsUndefined()) return "undefined";
  if (v->IsNull()) return "null";
  if (v->IsBool()) return v->GetBoolValue() ? "true" : "false";
  if (v->IsInt()) return std::to_string(v->GetIntValue());
  if (v->IsDouble()) return json(v->GetDoubleValue()).dump();
  if (v->IsString()) return json(v->GetStringValue().ToString()).dump(-1, ' ', false, json::error_handler_t::replace);
  if (v->IsArrayBuffer()) {
    std::string bytes = v->TakeArrayBufferBytes();
    return "window['" + RegName() + "'].ab('" + Base64Encode(bytes.data(), bytes.size()) + "')";
  }
  return "undefined";
}

json Encode(CefRefPtr<CefV8Value> v) {
  if (!v || v->IsUndefined()) return {{"t", "u"}};
  if (v->IsNull()) return {{"t", "n"}};
  if (v->IsBool()) return {{"t", "b"}, {"v", v->GetBoolValue()}};
  if (v->IsInt()) return {{"t", "i"}, {"v", v->GetIntValue()}};
  if (v->IsDouble()) return {{"t", "d"}, {"v", v->GetDoubleValue()}};
  if (v->IsString()) return {{"t", "s"}, {"v", v->GetStringValue().ToString()}};
  return {{"t", "u"}};
}

CefRefPtr<CefV8Value> Decode(const json& a, CefRefPtr<ContextImpl> ctx) {
  const std::string t = PageText(a, "t", "u");
  const json& v = PageField(a, "v");
  if (t == "n") return CefV8Value::CreateNull();
  if (t == "b") return CefV8Value::CreateBool(v.is_boolean() && v.get<bool>());
  if (t == "i") return CefV8Value::CreateInt(PageInt(a, "v", 0));
  // JSON has no NaN or infinity: the page's JSON.stringify writes them as null.
  if (t == "d") return CefV8Value::CreateDouble(v.is_number() ? v.get<double>() : std::nan(""));
  if (t == "s") return CefV8Value::CreateString(PageText(a, "v", ""));
  if (t == "f") {
    CefRefPtr<CefV8Value> f = new CefV8Value(CefV8Value::kFunction);
    f->SetFunctionHandle(ctx.get(), v.is_number_integer() ? v.get<int64_t>() : 0, PageText(a, "n", ""));
    return f;
  }
  if (t == "o" || t == "a") {
    CefRefPtr<CefV8Value> o = new CefV8Value(t == "a" ? CefV8Value::kArray : CefV8Value::kObject);
    o->SetPrimitive(false, 0, 0, PageText(a, "v", ""));
    return o;
  }
  return CefV8Value::CreateUndefined();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Browser set-up and events

namespace {
const wchar_t kBrowserClass[] = L"CefBrowserWindow";

LRESULT CALLBACK BrowserWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_SIZE) {
    auto* b = reinterpret_cast<BrowserImpl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (b) b->WasResized();
  }
  if (msg == WM_DESTROY) {
    // The hosting window went (with the close handshake's second WM_CLOSE, or by force).
    CefRefPtr<BrowserImpl> b = reinterpret_cast<BrowserImpl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (b) b->FinishClose(false);
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void RegisterBrowserClass() {
  static bool done = false;
  if (done) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = BrowserWndProc;
  wc.lpszClassName = kBrowserClass;
  RegisterClassExW(&wc);
  done = true;
}

bool StartProgramLocked();
}  // namespace

void BrowserImpl::WasResized() {
  if (!hwnd_) return;
  RECT rc{};
  GetClientRect(hwnd_, &rc);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0) return;
  Send("Emulation.setDeviceMetricsOverride", {{"width", w}, {"height", h}, {"deviceScaleFactor", 0}, {"mobile", false}});
}

void BrowserImpl::Setup(const CefWindowInfo& info, const std::string& url) {
  CefRefPtr<BrowserImpl> self(this);
  {
    std::lock_guard<std::mutex> lock(R().m);
    if (!StartProgramLocked()) return;
  }
  json r;
  std::string bc = context_->BrowserContextId();
  target_ = TakeSparePage(bc);
  if (target_.empty()) {
    json create = {{"url", "about:blank"}};
    if (!bc.empty()) create["browserContextId"] = bc;
    if (!R().protocol.Call("Target.createTarget", create, "", &r)) return;
    target_ = r.value("targetId", "");
  }
  OpenSparePage(bc);
  if (!R().protocol.Call("Target.attachToTarget", {{"targetId", target_}, {"flatten", true}}, "", &r)) return;
  {
    std::lock_guard<std::mutex> lock(R().m);
    session_ = r.value("sessionId", "");
    // Against FinishClose, which sets closed_ before it drops the session under this lock.
    if (!closed_) R().by_session[session_] = this;
  }
  FrameByCdp(target_);
  json ignored;
  EnableDownloads(bc);
  Call("Page.enable", json::object(), &ignored, 30000);
  Call("Page.addScriptToEvaluateOnNewDocument", {{"source", HelperScript()}}, &ignored, 30000);
  std::vector<Extension> exts;
  {
    std::lock_guard<std::mutex> lock(R().m);
    exts = R().extensions;
  }
  for (auto& e : exts) Call("Page.addScriptToEvaluateOnNewDocument", {{"source", e.script}}, &ignored, 30000);
  Call("Runtime.addBinding", {{"name", FocusBinding()}}, &ignored, 30000);
  Call("Runtime.addBinding", {{"name", OpenBinding()}}, &ignored, 30000);
  // Request bodies are read from the paused request alone; the announcement carries none.
  Call("Network.enable", {{"maxPostDataSize", 0}}, &ignored, 30000);
  Call("Fetch.enable",
       {{"patterns", json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})}, {"handleAuthRequests", true}},
       &ignored, 30000);
  Call("Emulation.setFocusEmulationEnabled", {{"enabled", true}}, &ignored, 30000);
  Call("Runtime.enable", json::object(), &ignored, 30000);
  (void)info;
  WasResized();
  Renderer([self] {
    if (auto rph = R().rph) rph->OnBrowserCreated(self.get(), self->extra_);
  });
  Ui([self, url] {
    if (auto c = self->client_)
      if (auto l = c->GetLifeSpanHandler()) l->OnAfterCreated(self.get());
    if (!url.empty()) self->Navigate(url, self->target_);
  });
}

// A new page's renderer takes the program most of a second to start, which a context that opens
// pages one after another waits for each time. From its second page on, a context keeps one page
// opened ahead in the background: never attached to nor navigated, so it is as new as a page
// opened now; brought to the front when taken, as a page opened now would be.
std::string BrowserImpl::TakeSparePage(const std::string& browser_context) {
  std::string page;
  {
    std::lock_guard<std::mutex> lock(R().spare_m);
    auto it = R().spares.find(browser_context);
    if (it == R().spares.end() || it->second.empty()) return {};
    page = it->second;
    R().spares.erase(it);
  }
  json ignored;
  if (!R().protocol.Call("Target.activateTarget", {{"targetId", page}}, "", &ignored)) return {};
  std::lock_guard<std::mutex> lock(R().spare_m);
  ++R().spares_taken;
  return page;
}

void BrowserImpl::OpenSparePage(const std::string& browser_context) {
  int run = 0;
  {
    std::lock_guard<std::mutex> lock(R().spare_m);
    if (++R().opened[browser_context] < 2 || R().spares.count(browser_context)) return;
    R().spares[browser_context] = "";
    run = R().program_run;
  }
  json create = {{"url", "about:blank"}, {"background", true}};
  if (!browser_context.empty()) create["browserContextId"] = browser_context;
  R().protocol.Send("Target.createTarget", create, "", [browser_context, run](const json& reply) {
    std::lock_guard<std::mutex> lock(R().spare_m);
    if (run != R().program_run) return;
    std::string page = reply.value("result", json::object()).value("targetId", "");
    if (page.empty()) R().spares.erase(browser_context);
    else R().spares[browser_context] = page;
  });
}

void BrowserImpl::Navigate(const std::string& url, const std::string& frame_cdp) {
  std::string scheme = SchemeOf(url);
  static const std::set<std::string> builtin = {"http", "https", "file", "data", "about", "blob", "javascript", "chrome"};
  if (scheme.empty() || (!builtin.count(scheme) && !IsCustomScheme(scheme))) {
    auto f = FrameByCdp(frame_cdp);
    WithLoadHandler([f, url, scheme](CefRefPtr<BrowserImpl> b, CefRefPtr<CefLoadHandler> h) {
      h->OnLoadError(b.get(), f.get(), scheme.empty() ? ERR_INVALID_URL : ERR_UNKNOWN_URL_SCHEME,
                     scheme.empty() ? "net::ERR_INVALID_URL" : "net::ERR_UNKNOWN_URL_SCHEME", url);
    });
    return;
  }
  json p = {{"url", ToInternalUrl(url)}};
  if (frame_cdp != target_) p["frameId"] = frame_cdp;
  // A script sent before the navigation runs in the document it was meant for, as it would in the
  // page's own process. It matters for scripts that call the application: such a call holds the
  // page in a dialog until it is answered, and a navigation that starts meanwhile can take the
  // page's protocol handler away from that dialog, which then can neither be answered nor let the
  // navigation commit. A script that does not finish in time lets the navigation go anyway.
  std::lock_guard<std::mutex> order(nav_m_);
  {
    std::lock_guard<std::mutex> lock(m_);
    if (evals_ > 0 || !deferred_navs_.empty()) {
      deferred_navs_.push_back(std::move(p));
      if (deferred_navs_.size() == 1) {
        CefRefPtr<BrowserImpl> self(this);
        CefPostDelayedTask(TID_IO, CefCreateClosureTask([self] { self->SendDeferredNavigations(); }), 3000);
      }
      return;
    }
  }
  Send("Page.navigate", p);
}

void BrowserImpl::EvalDone() {
  {
    std::lock_guard<std::mutex> lock(m_);
    if (--evals_ == 0) quiet_cv_.notify_all();
    if (evals_ > 0 || deferred_navs_.empty()) return;
  }
  SendDeferredNavigations();
}

void BrowserImpl::SendDeferredNavigations() {
  std::lock_guard<std::mutex> order(nav_m_);
  std::vector<json> navs;
  {
    std::lock_guard<std::mutex> lock(m_);
    navs.swap(deferred_navs_);
  }
  for (auto& nav : navs) Send("Page.navigate", nav);
}

void BrowserImpl::CloseBrowser(bool force_close) {
  CefRefPtr<BrowserImpl> self(this);
  Ui([self, force_close] {
    if (self->closed_) return;
    auto lsh = self->client_ ? self->client_->GetLifeSpanHandler() : nullptr;
    if (!force_close && lsh && lsh->DoClose(self.get())) return;
    // A browser inside a window of the application closes with that window: the window hears
    // WM_CLOSE, and its destruction takes the browser's window with it (FinishClose then).
    HWND root = !force_close && self->hwnd_ ? GetAncestor(self->hwnd_, GA_ROOT) : nullptr;
    if (root && root != self->hwnd_ && IsWindow(root)) {
      PostMessageW(root, WM_CLOSE, 0, 0);
      return;
    }
    self->FinishClose(true);
  });
}

void BrowserImpl::FinishClose(bool destroy_window) {
  if (closed_.exchange(true)) return;
  {
    std::lock_guard<std::mutex> lock(m_);
    quiet_cv_.notify_all();
  }
  auto lsh = client_ ? client_->GetLifeSpanHandler() : nullptr;
  if (!target_.empty()) R().protocol.Send("Target.closeTarget", {{"targetId", target_}}, "");
  {
    // What the closing page still reports is for a browser that takes no more events.
    std::lock_guard<std::mutex> lock(R().m);
    auto it = R().by_session.find(session_);
    if (it != R().by_session.end() && it->second == this) R().by_session.erase(it);
  }
  {
    // The reader thread may be adding a context meanwhile: it adds none once closed_ is set.
    std::lock_guard<std::mutex> lock(m_);
    // The renderer hears of each live context's release before it hears of the browser's end.
    std::vector<CefRefPtr<ContextImpl>> live;
    for (auto& c : contexts_) live.push_back(c.second);
    for (auto& c : live) ReleaseContextLocked(c);
    contexts_.clear();
    frame_context_.clear();  // the contexts hold the browser
    doc_requests_.clear();
  }
  if (hwnd_ && IsWindow(hwnd_)) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    if (destroy_window) DestroyWindow(hwnd_);
  }
  hwnd_ = nullptr;
  CefRefPtr<BrowserImpl> self(this);
  Renderer([self] {
    if (auto rph = R().rph) rph->OnBrowserDestroyed(self.get());
  });
  if (lsh) lsh->OnBeforeClose(this);
}

void BrowserImpl::ContextCreated(const json& ctx) {
  const json& aux = ctx.value("auxData", json::object());
  if (!aux.value("isDefault", false)) return;
  std::string frame_cdp = aux.value("frameId", "");
  auto frame = FrameByCdp(frame_cdp);
  CefRefPtr<ContextImpl> c = new ContextImpl(this, this, frame, ctx.value("id", 0));
  ContextHook(false);
  CefRefPtr<BrowserImpl> self(this);
  {
    // Against FinishClose: a context of a closed browser is never valid nor announced, and one
    // announced before the close is announced before the browser's end.
    std::lock_guard<std::mutex> lock(m_);
    if (closed_) {
      c->valid_ = false;
    } else {
      contexts_[c->id()] = c;
      auto& slot = frame_context_[frame_cdp];
      CefRefPtr<ContextImpl> old = slot;
      slot = c;
      ReleaseContextLocked(old);
      Renderer([self, frame, c] {
        if (auto rph = R().rph) rph->OnContextCreated(self.get(), frame.get(), c.get());
      });
    }
  }
  ContextHook(true);
}

void BrowserImpl::ContextGone(CefRefPtr<ContextImpl> c) {
  std::lock_guard<std::mutex> lock(m_);
  ReleaseContextLocked(c);
}

void BrowserImpl::ReleaseContextLocked(const CefRefPtr<ContextImpl>& c) {
  if (!c) return;
  // Released for good: the program names a context once, so it is kept no longer.
  auto it = contexts_.find(c->id());
  if (it != contexts_.end() && it->second == c) contexts_.erase(it);
  if (!c->valid_.exchange(false)) return;
  CefRefPtr<BrowserImpl> self(this);
  Renderer([self, c] {
    if (auto rph = R().rph) rph->OnContextReleased(self.get(), c->GetFrame(), c.get());
  });
}

void BrowserImpl::Dialog(const json& p) {
  std::string message = p.value("message", "");
  if (message.rfind(kPromptMark, 0) != 0) {
    Send("Page.handleJavaScriptDialog", {{"accept", true}});
    return;
  }
  json call = json::parse(message.substr(std::strlen(kPromptMark)), nullptr, false);
  std::string frame_cdp = p.value("frameId", target_);
  CefRefPtr<BrowserImpl> self(this);
  Renderer([self, call, frame_cdp] {
    json answer = json::object();
    auto ctx = self->ContextOfFrame(frame_cdp);
    const json& x = PageField(call, "x");
    // Missing: the first extension, as before; anything but a count names none.
    const size_t ext = x.is_null() ? 0 : x.is_number_unsigned() ? size_t(x.get<uint64_t>()) : SIZE_MAX;
    CefRefPtr<CefV8Handler> handler;
    {
      std::lock_guard<std::mutex> lock(R().m);
      if (ext < R().extensions.size()) handler = R().extensions[ext].handler;
    }
    if (ctx && handler && call.is_object()) {
      CefV8ValueList args;
      const json& list = PageField(call, "a");
      if (list.is_array())
        for (const json& a : list) args.push_back(Decode(a, ctx));
      CefRefPtr<CefV8Value> retval;
      CefString exception;
      t_contexts.push_back(ctx);
      handler->Execute(PageText(call, "n", ""), nullptr, args, retval, exception);
      t_contexts.pop_back();
      answer["r"] = Encode(retval);
      if (!exception.empty()) answer["e"] = exception.ToString();
    }
    self->Send("Page.handleJavaScriptDialog",
               {{"accept", true}, {"promptText", answer.dump(-1, ' ', false, json::error_handler_t::replace)}});
  });
}

void BrowserImpl::Focus(const json& p) {
  json node = json::parse(p.value("payload", "null"), nullptr, false);
  auto ctx = ContextById(p.value("executionContextId", 0));
  if (!ctx) return;
  CefRefPtr<CefFrame> frame = ctx->GetFrame();
  CefRefPtr<BrowserImpl> self(this);
  CefRefPtr<CefDOMNode> n;
  if (node.is_object())
    n = new CefDOMNode(PageText(node, "tag", ""), PageBool(node, "editable", false), PageBool(node, "form", false));
  Renderer([self, frame, n] {
    if (auto rph = R().rph) rph->OnFocusedNodeChanged(self.get(), frame, n);
  });
}

// A page's console output: the display handler may take it, else it goes to the standard error.
void BrowserImpl::Console(const json& p) {
  const std::string type = p.value("type", "log");
  cef_log_severity_t level = type == "error" || type == "assert" ? LOGSEVERITY_ERROR
                             : type == "warning"                  ? LOGSEVERITY_WARNING
                             : type == "debug"                    ? LOGSEVERITY_VERBOSE
                                                                  : LOGSEVERITY_INFO;
  std::string message;
  if (p.contains("args") && p["args"].is_array())
    for (const json& a : p["args"]) {
      if (!message.empty()) message += ' ';
      if (a.contains("value")) message += a["value"].is_string() ? a["value"].get<std::string>() : a["value"].dump();
      else message += a.value("description", a.value("type", ""));
    }
  std::string source;
  int line = 0;
  if (p.contains("stackTrace") && p["stackTrace"].contains("callFrames") && !p["stackTrace"]["callFrames"].empty()) {
    const json& top = p["stackTrace"]["callFrames"][0];
    source = FromInternalUrl(top.value("url", ""));
    line = top.value("lineNumber", 0) + 1;
  }
  CefRefPtr<BrowserImpl> self(this);
  Ui([self, level, message, source, line] {
    if (self->closed_) return;
    auto c = self->client_;
    auto d = c ? c->GetDisplayHandler() : nullptr;
    if (d && d->OnConsoleMessage(self.get(), level, message, source, line)) return;
    std::fprintf(stderr, "[console] %s (%s:%d)\n", message.c_str(), source.c_str(), line);
  });
}

namespace {

// The program refused the server's certificate before anyone could see it: the certificate is read
// again in a handshake of our own that checks nothing. Loopback hosts only (no other name resolves
// inside the program); a stalled server is bounded by the socket time-outs.
// "https://HOST[:PORT][/, ? or # and the rest]" on one line, HOST "localhost" or 127.N.N.N: its host
// and port (empty when the URL names none).
bool SplitLoopbackHttpsUrl(const std::string& url, std::string* host, std::string* port) {
  const auto digits = [&](size_t i) {
    size_t n = 0;
    while (i + n < url.size() && url[i + n] >= '0' && url[i + n] <= '9') ++n;
    return n;
  };
  static const char kScheme[] = "https://";
  size_t i = sizeof kScheme - 1;
  if (url.compare(0, i, kScheme) != 0) return false;
  const size_t host_start = i;
  if (url.compare(i, 9, "localhost") == 0) {
    i += 9;
  } else if (url.compare(i, 4, "127.") == 0) {
    i += 4;
    for (int part = 0; part < 3; ++part) {
      const size_t n = digits(i);
      if (n == 0) return false;
      i += n;
      if (part < 2) {
        if (i >= url.size() || url[i] != '.') return false;
        ++i;
      }
    }
  } else {
    return false;
  }
  *host = url.substr(host_start, i - host_start);
  port->clear();
  if (i < url.size() && url[i] == ':') {
    const size_t n = digits(i + 1);
    if (n == 0) return false;
    *port = url.substr(i + 1, n);
    i += 1 + n;
  }
  if (i == url.size()) return true;
  if (url[i] != '/' && url[i] != '?' && url[i] != '#') return false;
  return url.find_first_of("\r\n", i) == std::string::npos;
}

CefRefPtr<CefX509Certificate> PeerCertificate(const std::string& url) {
  std::string host, port_text;
  if (!SplitLoopbackHttpsUrl(url, &host, &port_text)) return nullptr;
  const long port = port_text.empty() ? 443 : std::strtol(port_text.c_str(), nullptr, 10);
  if (port <= 0 || port > 65535) return nullptr;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  if (inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &a.sin_addr) != 1) return nullptr;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // A server that hangs up mid-handshake raises SIGPIPE on this thread: held and dropped here.
  sigset_t pipe, old_mask;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old_mask);
  CefRefPtr<CefX509Certificate> result;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = ctx ? SSL_new(ctx) : nullptr;
  if (ssl && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    SSL_set_verify(ssl, SSL_VERIFY_NONE, nullptr);
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) == 1) {
      if (X509* cert = SSL_get1_peer_certificate(ssl)) {
        char name[256] = {};
        if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof name) < 0) name[0] = 0;
        unsigned char* der = nullptr;
        int len = i2d_X509(cert, &der);
        if (len > 0) result = new CefX509Certificate(name, std::vector<unsigned char>(der, der + len));
        OPENSSL_free(der);
        X509_free(cert);
      }
      SSL_shutdown(ssl);
    }
  }
  if (ssl) SSL_free(ssl);
  if (ctx) SSL_CTX_free(ctx);
  close(fd);
  const timespec none{0, 0};
  while (sigtimedwait(&pipe, nullptr, &none) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  return result;
}

// A decision the program has already taken: the load was refused, so continuing cannot bring it back.
class RefusedCertificate : public CefCallback {
 public:
  void Continue() override {
    std::fprintf(stderr, "[cef] a refused certificate cannot be accepted afterwards\n");
  }
  void Cancel() override {}
  IMPLEMENT_REFCOUNTING(RefusedCertificate);
};

}  // namespace

// A certificate error goes to the request handler (with the server's certificate) before the load
// error, as the runtime asks before it cancels the request.
void BrowserImpl::CertificateError(CefRefPtr<CefFrame> frame, int code, const std::string& text,
                                   const std::string& url) {
  CefRefPtr<BrowserImpl> self(this);
  auto ask = [self, frame, code, text, url] {
    CefRefPtr<CefSSLInfo> info = new CefSSLInfo(PeerCertificate(url));
    Ui([self, frame, code, text, url, info] {
      if (self->closed_) return;
      if (auto c = self->client_)
        if (auto r = c->GetRequestHandler())
          r->OnCertificateError(self.get(), cef_errorcode_t(code), url, info, new RefusedCertificate());
    });
    self->WithLoadHandler([frame, code, text, url](CefRefPtr<BrowserImpl> b, CefRefPtr<CefLoadHandler> h) {
      h->OnLoadError(b.get(), frame.get(), cef_errorcode_t(code), text, url);
    });
  };
  if (R().worker) R().worker->Post(ask);
}

// A page opened a window: the life-span handler decides, and may give the popup its own window,
// client and settings. The program's own page for it is closed (see OnProtocolEvent); the popup is
// a browser of ours on the same address, so it has no `window.opener`.
void BrowserImpl::Popup(const json& p) {
  const std::string url = FromInternalUrl(p.value("url", ""));
  const std::string name = p.value("windowName", "");
  const bool gesture = p.value("userGesture", false);
  CefPopupFeatures features;
  bool any_feature = false;
  if (p.contains("windowFeatures") && p["windowFeatures"].is_array())
    for (const json& f : p["windowFeatures"]) {
      if (!f.is_string()) continue;
      const std::string text = f.get<std::string>();
      const size_t eq = text.find('=');
      const std::string key = text.substr(0, eq);
      const int value = eq == std::string::npos ? 1 : std::atoi(text.c_str() + eq + 1);
      any_feature = true;
      if (key == "left" || key == "screenx") features.x = value, features.xSet = 1;
      else if (key == "top" || key == "screeny") features.y = value, features.ySet = 1;
      else if (key == "width" || key == "innerwidth") features.width = value, features.widthSet = 1;
      else if (key == "height" || key == "innerheight") features.height = value, features.heightSet = 1;
    }
  CefRefPtr<BrowserImpl> self(this);
  Ui([self, url, name, gesture, features, any_feature] {
    if (self->closed_) return;
    CefRefPtr<CefClient> client = self->client_;
    auto lsh = client ? client->GetLifeSpanHandler() : nullptr;
    CefWindowInfo info;
    CefBrowserSettings settings;
    CefRefPtr<CefDictionaryValue> extra;
    bool no_script_access = false;
    if (lsh && lsh->OnBeforePopup(self.get(), self->GetMainFrame(), url, name,
                                  any_feature ? WOD_NEW_POPUP : WOD_NEW_FOREGROUND_TAB, gesture, features, info,
                                  client, settings, extra, &no_script_access))
      return;
    if (client) CefBrowserHost::CreateBrowser(info, client, url, settings, extra, self->context_.get());
  });
}

// A link the user asked to open in a new tab: the request handler may take it; otherwise it opens
// in this browser.
void BrowserImpl::OpenFromTab(const json& p) {
  json v = json::parse(p.value("payload", "null"), nullptr, false);
  auto ctx = ContextById(p.value("executionContextId", 0));
  if (!v.is_object() || !ctx) return;
  CefRefPtr<CefFrame> frame = ctx->GetFrame();
  const std::string url = FromInternalUrl(PageText(v, "url", ""));
  const cef_window_open_disposition_t disposition =
      PageBool(v, "foreground", false) ? WOD_NEW_FOREGROUND_TAB : WOD_NEW_BACKGROUND_TAB;
  CefRefPtr<BrowserImpl> self(this);
  Ui([self, frame, url, disposition] {
    if (self->closed_ || url.empty()) return;
    CefRefPtr<CefClient> client = self->client_;
    auto rh = client ? client->GetRequestHandler() : nullptr;
    if (rh && rh->OnOpenURLFromTab(self.get(), frame, url, disposition, true)) return;
    self->GetMainFrame()->LoadURL(url);
  });
}

// The answer to one authentication challenge, sent once; a callback dropped unanswered cancels.
class AuthAnswer : public CefAuthCallback {
 public:
  AuthAnswer(CefRefPtr<BrowserImpl> browser, std::string request_id)
      : browser_(std::move(browser)), request_id_(std::move(request_id)) {}
  ~AuthAnswer() override { Answer({{"response", "CancelAuth"}}); }
  void Continue(const CefString& username, const CefString& password) override {
    Answer({{"response", "ProvideCredentials"}, {"username", username.ToString()}, {"password", password.ToString()}});
  }
  void Cancel() override { Answer({{"response", "CancelAuth"}}); }

 private:
  void Answer(const json& response) {
    if (answered_.exchange(true)) return;
    browser_->Send("Fetch.continueWithAuth", {{"requestId", request_id_}, {"authChallengeResponse", response}});
  }
  CefRefPtr<BrowserImpl> browser_;
  const std::string request_id_;
  std::atomic<bool> answered_{false};
  IMPLEMENT_REFCOUNTING(AuthAnswer);
};

// A server or proxy asks for credentials: the request handler answers on the IO thread; without a
// handler, or when it declines, the request is cancelled.
void BrowserImpl::AuthRequired(const json& p) {
  const std::string id = p.value("requestId", "");
  const json challenge = p.value("authChallenge", json::object());
  const bool proxy = challenge.value("source", "") == "Proxy";
  // "scheme://host[:port]" of the server or proxy that asked.
  const std::string origin = challenge.value("origin", "");
  const size_t start = origin.find("://") == std::string::npos ? 0 : origin.find("://") + 3;
  std::string host = origin.substr(start);
  int port = SchemeOf(origin) == "https" ? 443 : 80;
  const size_t colon = host.rfind(':');
  if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
    port = std::atoi(host.c_str() + colon + 1);
    host.resize(colon);
  }
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::string url = FromInternalUrl(p.value("request", json::object()).value("url", ""));
  // A proxy's challenge arrives through the context's relay: name the proxy behind it.
  if (proxy && host == "127.0.0.1") relay::ProxyRelay::UpstreamOf(port, SchemeOf(url), &host, &port);
  const size_t path = url.find('/', url.find("://") == std::string::npos ? 0 : url.find("://") + 3);
  const std::string request_origin = path == std::string::npos ? url : url.substr(0, path);
  const std::string realm = challenge.value("realm", "");
  const std::string scheme = challenge.value("scheme", "");
  CefRefPtr<BrowserImpl> self(this);
  Io([self, id, proxy, host, port, realm, scheme, request_origin] {
    CefRefPtr<AuthAnswer> answer = new AuthAnswer(self, id);
    CefRefPtr<CefClient> client = self->closed_ ? nullptr : self->client_;
    auto rh = client ? client->GetRequestHandler() : nullptr;
    if (!rh || !rh->GetAuthCredentials(self.get(), request_origin, proxy, host, port, realm, scheme, answer.get()))
      answer->Cancel();
  });
}

void BrowserImpl::OnEvent(const json& ev) {
  const std::string method = ev.value("method", "");
  const json& p = ev.contains("params") ? ev["params"] : json::object();
  CefRefPtr<BrowserImpl> self(this);
  if (method == "Runtime.executionContextCreated") {
    ContextCreated(p["context"]);
  } else if (method == "Runtime.executionContextDestroyed") {
    ContextGone(ContextById(p.value("executionContextId", 0)));
  } else if (method == "Runtime.executionContextsCleared") {
    std::vector<CefRefPtr<ContextImpl>> all;
    {
      std::lock_guard<std::mutex> lock(m_);
      for (auto& kv : contexts_) all.push_back(kv.second);
    }
    for (auto& c : all) ContextGone(c);
  } else if (method == "Runtime.bindingCalled") {
    if (p.value("name", "") == FocusBinding()) Focus(p);
    else if (p.value("name", "") == OpenBinding()) OpenFromTab(p);
  } else if (method == "Runtime.consoleAPICalled") {
    Console(p);
  } else if (method == "Page.windowOpen") {
    Popup(p);
  } else if (method == "Page.javascriptDialogOpening") {
    {
      std::lock_guard<std::mutex> lock(m_);
      ++dialogs_open_;
    }
    Dialog(p);
  } else if (method == "Page.javascriptDialogClosed") {
    std::lock_guard<std::mutex> lock(m_);
    if (dialogs_open_ > 0 && --dialogs_open_ == 0) quiet_cv_.notify_all();
  } else if (method == "Fetch.requestPaused") {
    HandleRequest(p);
  } else if (method == "Fetch.authRequired") {
    AuthRequired(p);
  } else if (method == "Page.frameAttached") {
    FrameByCdp(p.value("frameId", ""), p.value("parentFrameId", ""));
  } else if (method == "Page.frameDetached") {
    std::string id = p.value("frameId", "");
    if (p.value("reason", "remove") == "remove") {
      std::lock_guard<std::mutex> lock(m_);
      auto it = frames_.find(id);
      if (it != frames_.end()) it->second->valid_ = false, it->second->owner_ = this, frames_.erase(it);
      frame_context_.erase(id);
    }
  } else if (method == "Page.frameNavigated") {
    const json& fr = p["frame"];
    std::string url = fr.value("url", "") + fr.value("urlFragment", "");
    if (url.rfind("chrome-error:", 0) == 0) return;
    RemoveFramesWithin(fr.value("id", ""));
    auto f = FrameByCdp(fr.value("id", ""), fr.value("parentId", ""));
    f->SetUrl(FromInternalUrl(url), fr.value("name", ""));
    WithLoadHandler([f](CefRefPtr<BrowserImpl> b, CefRefPtr<CefLoadHandler> h) { h->OnLoadStart(b.get(), f.get(), 0); });
    if (f->IsMain()) {
      std::string u = FromInternalUrl(url);
      Ui([self, f, u] {
        if (self->closed_) return;
        if (auto c = self->client_)
          if (auto d = c->GetDisplayHandler()) d->OnAddressChange(self.get(), f.get(), u);
      });
    }
  } else if (method == "Page.navigatedWithinDocument") {
    if (auto f = FindFrame(p.value("frameId", ""))) f->SetUrl(FromInternalUrl(p.value("url", "")), f->GetName());
  } else if (method == "Page.frameStartedLoading") {
    auto f = FrameByCdp(p.value("frameId", ""));
    f->status = 0;
    f->failed = false;
    if (f->IsMain() && !loading_.exchange(true))
      WithLoadHandler([](CefRefPtr<BrowserImpl> b, CefRefPtr<CefLoadHandler> h) { h->OnLoadingStateChange(b.get(), true, false, false); });
  } else if (method == "Network.requestWillBeSent") {
    if (p.value("type", "") == "Document") {
      std::lock_guard<std::mutex> lock(m_);
      doc_requests_[p.value("requestId", "")] = {p.value("frameId", ""), p["request"].value("url", "")};
    }
  } else if (method == "Network.loadingFinished") {
    // A document that loaded can fail no more: its request is kept no longer.
    std::lock_guard<std::mutex> lock(m_);
    doc_requests_.erase(p.value("requestId", ""));
  } else if (method == "Network.responseReceived") {
    if (p.value("type", "") == "Document")
      if (auto f = FindFrame(p.value("frameId", ""))) f->status = p["response"].value("status", 0);
  } else if (method == "Network.loadingFailed") {
    std::pair<std::string, std::string> req;
    {
      std::lock_guard<std::mutex> lock(m_);
      auto it = doc_requests_.find(p.value("requestId", ""));
      if (it == doc_requests_.end()) return;
      req = it->second;
      doc_requests_.erase(it);
    }
    auto f = FrameByCdp(req.first);
    f->failed = true;
    std::string text = p.value("canceled", false) ? "net::ERR_ABORTED" : p.value("errorText", "net::ERR_FAILED");
    int code = NetError(text);
    std::string url = FromInternalUrl(req.second);
    if (code <= ERR_CERT_COMMON_NAME_INVALID && code > ERR_CERT_COMMON_NAME_INVALID - 100) {
      CertificateError(f, code, text, url);
      return;
    }
    WithLoadHandler([f, code, text, url](CefRefPtr<BrowserImpl> b, CefRefPtr<CefLoadHandler> h) {
      h->OnLoadError(b.get(), f.get(), cef_errorcode_t(code), text, url);
    });
  } else if (method == "Page.frameStoppedLoading") {
    auto f = FindFrame(p.value("frameId", ""));
    if (!f) return;
    if (!f->failed) {
      int status = f->status;
      WithLoadHandler([f, status](CefRefPtr<BrowserImpl> b, CefRefPtr<CefLoadHandler> h) { h->OnLoadEnd(b.get(), f.get(), status); });
    }
    if (f->IsMain() && loading_.exchange(false))
      WithLoadHandler([](CefRefPtr<BrowserImpl> b, CefRefPtr<CefLoadHandler> h) { h->OnLoadingStateChange(b.get(), false, false, false); });
    if (f->IsMain()) {
      ReportTitle();
      ReportDraggableRegions();
    }
  }
}

// The page's title after each main-frame load, reported when it changed.
void BrowserImpl::ReportTitle() {
  CefRefPtr<BrowserImpl> self(this);
  Send("Runtime.evaluate", {{"expression", "document.title"}, {"returnByValue", true}}, [self](const json& reply) {
    const json& r = reply.value("result", json::object()).value("result", json::object());
    if (!r.contains("value") || !r["value"].is_string()) return;
    std::string title = r["value"].get<std::string>();
    Ui([self, title] {
      if (self->closed_ || title == self->title_) return;
      self->title_ = title;
      if (auto c = self->client_)
        if (auto d = c->GetDisplayHandler()) d->OnTitleChange(self.get(), title);
    });
  });
}

// The elements whose style makes them drag (or not drag) the window, in document order.
void BrowserImpl::ReportDraggableRegions() {
  CefRefPtr<BrowserImpl> self(this);
  const char* script =
      "(() => { const out = []; for (const e of document.querySelectorAll('*')) {"
      " const s = getComputedStyle(e);"
      " const v = s.getPropertyValue('app-region') || s.getPropertyValue('-webkit-app-region');"
      " if (v !== 'drag' && v !== 'no-drag') continue;"
      " const r = e.getBoundingClientRect();"
      " out.push([Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height),"
      " v === 'drag' ? 1 : 0]); } return out; })()";
  Send("Runtime.evaluate", {{"expression", script}, {"returnByValue", true}}, [self](const json& reply) {
    const json& r = reply.value("result", json::object()).value("result", json::object());
    if (!r.contains("value") || !r["value"].is_array()) return;
    std::vector<CefDraggableRegion> regions;
    for (const json& e : r["value"]) {
      if (!e.is_array() || e.size() != 5) continue;
      // The page's own script may stand in for the functions the list is made with.
      if (!std::all_of(e.begin(), e.end(), [](const json& n) { return PageInt(n, INT_MIN) != INT_MIN; })) continue;
      regions.emplace_back(CefRect(PageInt(e[0], 0), PageInt(e[1], 0), PageInt(e[2], 0), PageInt(e[3], 0)),
                           PageInt(e[4], 0) != 0);
    }
    Ui([self, regions] {
      if (self->closed_) return;
      // Reported when they change, an empty list included.
      if (regions.empty() && !self->had_regions_) return;
      self->had_regions_ = !regions.empty();
      auto c = self->client_;
      auto d = c ? c->GetDragHandler() : nullptr;
      if (d) d->OnDraggableRegionsChanged(self.get(), self->GetMainFrame(), regions);
    });
  });
}

// ---------------------------------------------------------------------------------------------
// Requests served by scheme handler factories (IO thread)

namespace {

class Job;

class JobCallback : public CefCallback, public CefResourceReadCallback {
 public:
  JobCallback(CefRefPtr<Job> job, int kind) : job_(job), kind_(kind) {}
  void Continue() override;
  void Cancel() override;
  void Continue(int bytes_read) override;

 private:
  CefRefPtr<Job> job_;
  int kind_;
  IMPLEMENT_REFCOUNTING(JobCallback);
};

class Job : public CefBaseRefCounted {
 public:
  Job(CefRefPtr<BrowserImpl> b, std::string fetch_id, CefRefPtr<CefRequest> req, CefRefPtr<CefResourceHandler> h,
      std::string cors_origin)
      : browser_(b), fetch_id_(std::move(fetch_id)), request_(req), handler_(h), cors_(std::move(cors_origin)) {}

  void Start() {
    bool handle = false;
    CefRefPtr<JobCallback> cb = new JobCallback(this, 0);
    if (handler_->Open(request_, handle, cb)) {
      if (handle) Headers();
      return;  // otherwise waits for the callback
    }
    if (handle) return Fail("Aborted");
    if (!handler_->ProcessRequest(request_, cb)) return Fail("Failed");
  }
  void Continued(int kind, bool ok, int bytes) {
    if (done_) return;
    if (kind == 0) return ok ? Headers() : Fail("Aborted");
    if (kind == 1) {  // Read
      if (bytes > 0) body_.append(buf_.data(), size_t(bytes)), ReadLoop();
      else Finish();
      return;
    }
    if (kind == 2) {  // ReadResponse
      if (!ok) return Finish();
      ReadLoop();
    }
  }
  void Fail(const std::string& reason) {
    if (done_) return;
    done_ = true;
    handler_->Cancel();
    browser_->Send("Fetch.failRequest", {{"requestId", fetch_id_}, {"errorReason", reason}});
  }

 private:
  void Headers() {
    response_ = CefResponse::Create();
    int64_t length = -1;
    CefString redirect;
    handler_->GetResponseHeaders(response_, length, redirect);
    if (!redirect.empty()) {
      done_ = true;
      Fulfill(302, "Found", {{"Location", ToInternalUrl(redirect.ToString())}}, std::string());
      return;
    }
    if (response_->GetError() != ERR_NONE) return Fail("Failed");
    buf_.resize(64 * 1024);
    ReadLoop();
  }
  void ReadLoop() {
    for (;;) {
      int n = 0;
      CefRefPtr<JobCallback> cb = new JobCallback(this, legacy_ ? 2 : 1);
      bool more;
      if (!legacy_) {
        more = handler_->Read(buf_.data(), int(buf_.size()), n, cb);
        if (!more && n == -2 && body_.empty()) {  // Read not implemented: the older ReadResponse
          legacy_ = true;
          continue;
        }
      } else {
        more = handler_->ReadResponse(buf_.data(), int(buf_.size()), n, static_cast<CefCallback*>(cb.get()));
      }
      if (!more) return Finish();
      if (n > 0) {
        body_.append(buf_.data(), size_t(n));
        continue;
      }
      return;  // waits for the callback
    }
  }
  void Finish() {
    if (done_) return;
    done_ = true;
    int status = response_->GetStatus() ? response_->GetStatus() : 200;
    std::vector<std::pair<std::string, std::string>> headers;
    CefResponse::HeaderMap map;
    response_->GetHeaderMap(map);
    bool has_type = false;
    for (auto& kv : map) {
      std::string k = kv.first.ToString();
      std::string lk = RequestContextImpl::Lower(k);
      if (lk == "content-type") has_type = true;
      if (lk == "location") headers.emplace_back(k, ToInternalUrl(kv.second.ToString()));
      else headers.emplace_back(k, kv.second.ToString());
    }
    if (!has_type && !response_->GetMimeType().empty()) {
      std::string t = response_->GetMimeType().ToString();
      if (!response_->GetCharset().empty()) t += "; charset=" + response_->GetCharset().ToString();
      headers.emplace_back("Content-Type", t);
    }
    std::string text = response_->GetStatusText().ToString();
    Fulfill(status, text, headers, body_);
  }
  void Fulfill(int status, const std::string& text, const std::vector<std::pair<std::string, std::string>>& headers,
               const std::string& body) {
    json h = json::array();
    for (auto& kv : headers) h.push_back({{"name", kv.first}, {"value", kv.second}});
    if (!cors_.empty()) {
      h.push_back({{"name", "Access-Control-Allow-Origin"}, {"value", cors_}});
      h.push_back({{"name", "Access-Control-Allow-Credentials"}, {"value", "true"}});
    }
    json p = {{"requestId", fetch_id_}, {"responseCode", status}, {"responseHeaders", h},
              {"body", Base64Encode(body.data(), body.size())}};
    if (!text.empty()) p["responsePhrase"] = text;
    browser_->Send("Fetch.fulfillRequest", p);
  }

  CefRefPtr<BrowserImpl> browser_;
  std::string fetch_id_;
  CefRefPtr<CefRequest> request_;
  CefRefPtr<CefResourceHandler> handler_;
  std::string cors_;
  CefRefPtr<CefResponse> response_;
  std::string body_;
  std::vector<char> buf_;
  bool legacy_ = false;
  bool done_ = false;
  IMPLEMENT_REFCOUNTING(Job);
};

void JobCallback::Continue() {
  auto job = job_;
  int kind = kind_;
  Io([job, kind] { job->Continued(kind, true, 0); });
}
void JobCallback::Cancel() {
  auto job = job_;
  Io([job] { job->Fail("Aborted"); });
}
void JobCallback::Continue(int bytes_read) {
  auto job = job_;
  int kind = kind_;
  Io([job, kind, bytes_read] { job->Continued(kind, bytes_read > 0, bytes_read); });
}

}  // namespace

namespace {
// "http://127.0.0.1:8080/x" -> "http://127.0.0.1<alias suffix>:8080/x".
std::string LoopbackAlias(const std::string& url) {
  const size_t start = url.find("://");
  if (start == std::string::npos) return url;
  const size_t end = url.find_first_of(":/?#", start + 3);
  std::string out = url;
  out.insert(end == std::string::npos ? out.size() : end, relay::kLoopbackAliasSuffix);
  return out;
}
}  // namespace

void BrowserImpl::HandleRequest(const json& p) {
  std::string fetch_id = p.value("requestId", "");
  const json& rq = p["request"];
  std::string internal = rq.value("url", "") + rq.value("urlFragment", "");
  std::string url = FromInternalUrl(internal);
  std::string scheme = SchemeOf(url);
  std::string host = HostOf(url);
  CefRefPtr<CefSchemeHandlerFactory> factory = context_->FactoryFor(scheme, host);
  if (!factory) {
    if (IsCustomScheme(scheme)) Send("Fetch.failRequest", {{"requestId", fetch_id}, {"errorReason", "Failed"}});
    // Files of this machine load as they are.
    else if (scheme == "file") Send("Fetch.continueRequest", {{"requestId", fetch_id}});
    // Without a proxy, only this machine's names resolve.
    else if (!relay::IsLoopbackName(host) && context_->GoesDirect(scheme))
      Send("Fetch.failRequest", {{"requestId", fetch_id}, {"errorReason", "NameNotResolved"}});
    // The program never gives loopback requests to a proxy: they go under an alias the relay undoes.
    else if (relay::IsLoopbackName(host) && !context_->GoesDirect(scheme) && host.front() != '[')
      Send("Fetch.continueRequest", {{"requestId", fetch_id}, {"url", LoopbackAlias(rq.value("url", ""))}});
    else Send("Fetch.continueRequest", {{"requestId", fetch_id}});
    return;
  }
  // Requests from pages of a custom scheme (the local application) to factory hosts of another
  // origin: the stand-in answers the cross-origin checks itself.
  std::string origin;
  json headers = rq.value("headers", json::object());
  for (auto it = headers.begin(); it != headers.end(); ++it)
    if (RequestContextImpl::Lower(it.key()) == "origin" && it.value().is_string()) origin = it.value().get<std::string>();
  std::string cors;
  if (!origin.empty() && IsCustomScheme(SchemeOf(FromInternalUrl(origin))) && HostOf(origin) != HostOf(internal))
    cors = origin;
  std::string method = rq.value("method", "GET");
  if (method == "OPTIONS" && !cors.empty()) {
    std::string req_method, req_headers;
    for (auto it = headers.begin(); it != headers.end(); ++it) {
      std::string k = RequestContextImpl::Lower(it.key());
      if (k == "access-control-request-method") req_method = it.value().get<std::string>();
      if (k == "access-control-request-headers") req_headers = it.value().get<std::string>();
    }
    if (!req_method.empty()) {
      json h = json::array({{{"name", "Access-Control-Allow-Origin"}, {"value", cors}},
                            {{"name", "Access-Control-Allow-Methods"}, {"value", req_method}},
                            {{"name", "Access-Control-Allow-Headers"}, {"value", req_headers.empty() ? "*" : req_headers}},
                            {{"name", "Access-Control-Allow-Credentials"}, {"value", "true"}},
                            {{"name", "Access-Control-Max-Age"}, {"value", "600"}}});
      Send("Fetch.fulfillRequest", {{"requestId", fetch_id}, {"responseCode", 204}, {"responseHeaders", h}});
      return;
    }
  }
  CefRefPtr<BrowserImpl> self(this);
  std::string frame_cdp = p.value("frameId", "");
  std::string network_id = p.value("networkId", "");
  json request_json = rq;
  Io([self, factory, fetch_id, url, scheme, method, headers, frame_cdp, network_id, request_json, cors] {
    CefRefPtr<CefRequest> req = CefRequest::Create();
    req->SetURL(url);
    req->SetMethod(method);
    CefRequest::HeaderMap map;
    for (auto it = headers.begin(); it != headers.end(); ++it) {
      std::string v = it.value().is_string() ? it.value().get<std::string>() : it.value().dump();
      std::string k = RequestContextImpl::Lower(it.key());
      if (k == "origin" || k == "referer") v = FromInternalUrl(v);
      if (k == "origin" && v.size() > 1 && v.back() == '/' && SchemeOf(v) != "http") v.pop_back();
      map.emplace(it.key(), v);
    }
    req->SetHeaderMap(map);
    if (request_json.value("hasPostData", false)) {
      std::string body;
      if (request_json.contains("postDataEntries")) {
        for (auto& e : request_json["postDataEntries"]) body += Base64Decode(e.value("bytes", ""));
      } else {
        json r;
        if (self->Call("Network.getRequestPostData", {{"requestId", network_id}}, &r, 60000)) {
          body = r.value("postData", "");
          if (r.value("base64Encoded", false)) body = Base64Decode(body);
        }
      }
      CefRefPtr<CefPostData> pd = CefPostData::Create();
      CefRefPtr<CefPostDataElement> el = CefPostDataElement::Create();
      el->SetToBytes(body.size(), body.data());
      pd->AddElement(el);
      req->SetPostData(pd);
    }
    CefRefPtr<CefFrame> frame = self->FindFrame(frame_cdp).get();
    CefRefPtr<CefResourceHandler> handler = factory->Create(self.get(), frame, scheme, req);
    if (!handler) {
      self->Send("Fetch.failRequest", {{"requestId", fetch_id}, {"errorReason", "Failed"}});
      return;
    }
    CefRefPtr<Job> job = new Job(self, fetch_id, req, handler, cors);
    job->Start();
  });
}

// ---------------------------------------------------------------------------------------------
// Downloads: the program saves each under its guid in the profile; the file moves to the path the
// download handler chose when it is complete.

namespace {

std::string DownloadFolder() { return R().profile + "/downloads"; }

struct DownloadRec {
  uint32_t id = 0;
  std::string guid, url, suggested, context, target;
  CefRefPtr<BrowserImpl> browser;
  bool continued = false;
  bool dialog = false;
  int64_t total = 0, received = 0;
  std::string state = "inProgress";
};

std::mutex g_download_m;
std::map<std::string, std::shared_ptr<DownloadRec>> g_downloads;
uint32_t g_next_download_id = 1;

class DownloadItemImpl : public CefDownloadItem {
 public:
  explicit DownloadItemImpl(const DownloadRec& d) : d_(d) {}
  bool IsValid() override { return true; }
  bool IsInProgress() override { return d_.state == "inProgress"; }
  bool IsComplete() override { return d_.state == "completed"; }
  bool IsCanceled() override { return d_.state == "canceled"; }
  int64_t GetTotalBytes() override { return d_.total; }
  int64_t GetReceivedBytes() override { return d_.received; }
  CefString GetFullPath() override { return d_.target; }
  uint32_t GetId() override { return d_.id; }
  CefString GetURL() override { return d_.url; }
  CefString GetOriginalUrl() override { return d_.url; }
  CefString GetSuggestedFileName() override { return d_.suggested; }

 private:
  DownloadRec d_;  // a snapshot
  IMPLEMENT_REFCOUNTING(DownloadItemImpl);
};

void CancelDownload(const std::shared_ptr<DownloadRec>& d) {
  json p = {{"guid", d->guid}};
  if (!d->context.empty()) p["browserContextId"] = d->context;
  R().protocol.Send("Browser.cancelDownload", p, "");
}

class BeforeDownloadCallbackImpl : public CefBeforeDownloadCallback {
 public:
  explicit BeforeDownloadCallbackImpl(std::shared_ptr<DownloadRec> d) : d_(std::move(d)) {}
  void Continue(const CefString& download_path, bool show_dialog) override {
    std::lock_guard<std::mutex> lock(g_download_m);
    if (d_->continued) return;
    // No one answers a save dialog here: the offered path stands.
    d_->target = download_path.empty() ? DownloadFolder() + "/" + d_->suggested : download_path.ToString();
    d_->dialog = show_dialog;
    d_->continued = true;
  }

 private:
  std::shared_ptr<DownloadRec> d_;
  IMPLEMENT_REFCOUNTING(BeforeDownloadCallbackImpl);
};

class DownloadItemCallbackImpl : public CefDownloadItemCallback {
 public:
  explicit DownloadItemCallbackImpl(std::shared_ptr<DownloadRec> d) : d_(std::move(d)) {}
  void Cancel() override { CancelDownload(d_); }
  void Pause() override {}
  void Resume() override {}

 private:
  std::shared_ptr<DownloadRec> d_;
  IMPLEMENT_REFCOUNTING(DownloadItemCallbackImpl);
};

CefRefPtr<CefDownloadHandler> DownloadHandlerOf(const CefRefPtr<BrowserImpl>& b) {
  auto c = b ? b->GetClient() : nullptr;
  return c ? c->GetDownloadHandler() : nullptr;
}

// Reader thread.
void DownloadEvent(const json& ev) {
  const std::string method = ev.value("method", "");
  const json& p = ev.contains("params") ? ev["params"] : json::object();
  const std::string guid = p.value("guid", "");
  if (method == "Browser.downloadWillBegin") {
    auto d = std::make_shared<DownloadRec>();
    d->guid = guid;
    d->url = FromInternalUrl(p.value("url", ""));
    d->suggested = p.value("suggestedFilename", "");
    const std::string frame = p.value("frameId", "");
    std::vector<CefRefPtr<BrowserImpl>> browsers;
    {
      std::lock_guard<std::mutex> lock(R().m);
      browsers = R().browsers;
    }
    for (auto& b : browsers)
      if (!b->closed() && (b->main_cdp() == frame || b->FindFrame(frame))) d->browser = b;
    if (d->browser) d->context = d->browser->context()->BrowserContextId();
    {
      std::lock_guard<std::mutex> lock(g_download_m);
      d->id = g_next_download_id++;
      g_downloads[guid] = d;
    }
    Ui([d] {
      auto h = DownloadHandlerOf(d->browser);
      if (!h || d->browser->closed() || !h->CanDownload(d->browser.get(), d->url, "GET")) {
        CancelDownload(d);
        return;
      }
      DownloadRec snapshot;
      {
        std::lock_guard<std::mutex> lock(g_download_m);
        snapshot = *d;
      }
      h->OnBeforeDownload(d->browser.get(), new DownloadItemImpl(snapshot), d->suggested,
                          new BeforeDownloadCallbackImpl(d));
    });
    return;
  }
  std::shared_ptr<DownloadRec> d;
  {
    std::lock_guard<std::mutex> lock(g_download_m);
    auto it = g_downloads.find(guid);
    if (it == g_downloads.end()) return;
    d = it->second;
  }
  const std::string state = p.value("state", "inProgress");
  const int64_t total = p.value("totalBytes", int64_t(0)), received = p.value("receivedBytes", int64_t(0));
  Ui([d, state, total, received] {
    DownloadRec snapshot;
    {
      std::lock_guard<std::mutex> lock(g_download_m);
      if (!d->continued) return;  // the handler has not let it start
      d->total = total;
      d->received = received;
      d->state = state;
      snapshot = *d;
    }
    if (state == "completed") {
      std::error_code ec;
      const std::filesystem::path from = std::filesystem::path(DownloadFolder()) / d->guid;
      const std::filesystem::path to(snapshot.target);
      if (to.has_parent_path()) std::filesystem::create_directories(to.parent_path(), ec);
      std::filesystem::rename(from, to, ec);
      if (ec) {
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
        std::filesystem::remove(from, ec);
      }
    }
    if (state != "inProgress") {
      std::lock_guard<std::mutex> lock(g_download_m);
      g_downloads.erase(d->guid);
    }
    if (auto h = DownloadHandlerOf(d->browser))
      h->OnDownloadUpdated(d->browser.get(), new DownloadItemImpl(snapshot), new DownloadItemCallbackImpl(d));
  });
}

}  // namespace

void BrowserImpl::EnableDownloads(const std::string& browser_context) {
  {
    std::lock_guard<std::mutex> lock(R().m);
    if (!R().download_contexts.insert(browser_context).second) return;
  }
  json p = {{"behavior", "allowAndName"}, {"downloadPath", DownloadFolder()}, {"eventsEnabled", true}};
  if (!browser_context.empty()) p["browserContextId"] = browser_context;
  json ignored;
  R().protocol.Call("Browser.setDownloadBehavior", p, "", &ignored, 30000);
}

// ---------------------------------------------------------------------------------------------
// Start of the browser program

namespace {

void OnProtocolEvent(const json& ev) {
  std::string session = ev.value("sessionId", "");
  if (session.empty()) {
    const std::string method = ev.value("method", "");
    if (method == "Browser.downloadWillBegin" || method == "Browser.downloadProgress") DownloadEvent(ev);
    // A page the program opened for a page's window.open: the popup is made by the stand-in instead.
    if (method == "Target.targetCreated") {
      const json& t = ev.value("params", json::object()).value("targetInfo", json::object());
      if (t.value("type", "") == "page" && !t.value("openerId", "").empty())
        R().protocol.Send("Target.closeTarget", {{"targetId", t.value("targetId", "")}}, "");
    }
    return;
  }
  CefRefPtr<BrowserImpl> b;
  {
    std::lock_guard<std::mutex> lock(R().m);
    auto it = R().by_session.find(session);
    if (it != R().by_session.end()) b = it->second;
  }
  if (b) b->OnEvent(ev);
}

bool StartProgramLocked() {
  auto& r = R();
  if (r.protocol.running()) return true;
  if (!r.initialized) return false;
  // The program keeps its singleton socket in a folder of its own in its temporary folder
  // (TMPDIR/org.chromium.Chromium.XXXXXX/SingletonSocket) and ends at its start when that path is
  // too long for a socket's address: under a deeper TMPDIR its profile and temporary folder are
  // made in /tmp.
  const char* env_tmp = std::getenv("TMPDIR");
  std::string tmp = env_tmp && *env_tmp ? env_tmp : "/tmp";
  constexpr std::size_t kSocketTail = sizeof "/org.chromium.Chromium.XXXXXX/SingletonSocket" - 1;
  if (tmp.size() + kSocketTail >= sizeof(sockaddr_un::sun_path)) tmp = "/tmp";
  char tmpl[4096];
  std::snprintf(tmpl, sizeof tmpl, "%s/qev-cef-XXXXXX", tmp.c_str());
  if (!mkdtemp(tmpl)) return false;
  r.profile = tmpl;
  {
    std::lock_guard<std::mutex> lock(r.spare_m);
    ++r.program_run;
    r.spares.clear();
    r.opened.clear();
    r.spares_taken = 0;
  }
  std::vector<std::string> argv = {r.program, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                   "--no-first-run", "--disable-background-networking", "--disable-component-update",
                                   "--disable-sync", "--user-data-dir=" + r.profile, "--remote-debugging-pipe",
                                   "--no-default-browser-check", "--disable-extensions", "--mute-audio",
                                   "--hide-scrollbars", "--noerrdialogs",
                                   // The omnibox's pop-ups are web pages: two renderers for every window, of no use here.
                                   "--disable-features=IsolateOrigins,site-per-process,Translate,MediaRouter,WebUIOmniboxPopup,"
                                   "WebUIOmniboxAimPopup,WebUIOmniboxFullPopup",
                                   "--disable-site-isolation-trials",
                                   "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE *.localhost, EXCLUDE 127.0.0.1"};
  // The runtime's say over the switches the application appended: these four reach the program.
  auto line = CefCommandLine::GetGlobalCommandLine();
  if (line->HasSwitch("lang")) argv.push_back("--lang=" + line->GetSwitchValue("lang").ToString());
  if (line->HasSwitch("force-device-scale-factor"))
    argv.push_back("--force-device-scale-factor=" + line->GetSwitchValue("force-device-scale-factor").ToString());
  if (line->HasSwitch("touch-events")) {
    std::string v = line->GetSwitchValue("touch-events").ToString();
    argv.push_back("--touch-events" + (v.empty() ? std::string() : "=" + v));
  }
  // The "proxy-server" switch is the first route of every context's relay (below), not the program's.
  if (line->HasSwitch("log-severity")) {
    std::string v = line->GetSwitchValue("log-severity").ToString();
    int level = v == "verbose" || v == "info" ? 0 : v == "warning" ? 1 : v == "error" ? 2 : v == "fatal" ? 3 : -1;
    if (level >= 0) argv.push_back("--enable-logging=stderr"), argv.push_back("--log-level=" + std::to_string(level));
  }
  // The first tab on a blank page rather than the new-tab page, a web page with a renderer of its own.
  argv.push_back("about:blank");
  std::string log = r.settings.log_file.empty() ? r.profile + "/browser.log" : r.settings.log_file.ToString();
  r.protocol.on_event = OnProtocolEvent;
  if (!r.protocol.Start(argv, log, tmp)) return false;
  json v;
  if (!r.protocol.Call("Browser.getVersion", json::object(), "", &v, 60000)) {
    r.protocol.Stop();
    return false;
  }
  r.protocol.Send("Target.setDiscoverTargets", {{"discover", true}}, "");
  return true;
}

void CleanProfile() {
  if (R().profile.empty()) return;
  std::error_code ec;
  // The program keeps its singleton socket in a folder of its own in the temporary folder, linked
  // from the profile, and removes it only on a clean close, which it never gets here. Only the
  // socket and its cookie go, then the folder if that left it empty.
  const std::filesystem::path socket = std::filesystem::read_symlink(R().profile + "/SingletonSocket", ec);
  if (!ec && socket.is_absolute() && socket.filename() == "SingletonSocket") {
    std::filesystem::remove(socket, ec);
    std::filesystem::remove(socket.parent_path() / "SingletonCookie", ec);
    std::filesystem::remove(socket.parent_path(), ec);
  }
  std::filesystem::remove_all(R().profile, ec);
  R().profile.clear();
}

struct ExitGuard {
  ~ExitGuard() {
    // The browser program never outlives the process.
    if (R().protocol.pid() > 0) {
      R().protocol.Stop();
      CleanProfile();
    }
  }
};
ExitGuard g_exit_guard;

}  // namespace

namespace {
// A closed browser that nothing but the list refers to, nor to any of its frames, can be reached
// no more: a frame or a V8 context that the application still holds refers to its browser. The
// list's references go off its lock, as the browsers end with them.
void ReleaseClosedBrowsers() {
  std::vector<CefRefPtr<BrowserImpl>> gone;
  {
    std::lock_guard<std::mutex> lock(R().m);
    auto& all = R().browsers;
    for (auto it = all.begin(); it != all.end();) {
      if ((*it)->closed() && (*it)->HasOneRef() && (*it)->FramesHeldByItAlone()) {
        gone.push_back(std::move(*it));
        it = all.erase(it);
      } else {
        ++it;
      }
    }
  }
}
}  // namespace

bool IsCustomScheme(const std::string& scheme) {
  std::lock_guard<std::mutex> lock(R().m);
  return R().custom_schemes.count(scheme) != 0;
}

// ---- For the cookie manager (cookies.cpp) ----
bool PostToWorker(std::function<void()> fn) {
  if (!R().worker) return false;
  R().worker->Post(std::move(fn));
  return true;
}
void PostToUi(std::function<void()> fn) { Ui(std::move(fn)); }
bool ProgramCall(const std::string& method, const json& params, json* result) {
  if (!R().protocol.running()) return false;
  return R().protocol.Call(method, params, "", result);
}
std::string GlobalBrowserContextId() {
  if (!R().protocol.running()) return std::string();
  return GlobalContext()->BrowserContextId();
}

}  // namespace cefsi

using namespace cefsi;

// ---------------------------------------------------------------------------------------------
// Public functions

namespace {
class ClosureTask : public CefTask {
 public:
  explicit ClosureTask(std::function<void()> fn) : fn_(std::move(fn)) {}
  void Execute() override {
    if (fn_) fn_();
  }

 private:
  std::function<void()> fn_;
  IMPLEMENT_REFCOUNTING(ClosureTask);
};
}  // namespace

CefRefPtr<CefTask> CefCreateClosureTask(std::function<void()> closure) { return new ClosureTask(std::move(closure)); }

bool CefPostTask(CefThreadId tid, CefRefPtr<CefTask> task) {
  if (!task) return false;
  auto& r = R();
  switch (tid) {
    case TID_UI: return PostUi(task);
    case TID_IO:
      if (!r.io) return false;
      r.io->Post([task] { task->Execute(); });
      return true;
    case TID_RENDERER:
      if (!r.renderer) return false;
      r.renderer->Post([task] { task->Execute(); });
      return true;
    default:
      if (!r.worker) return false;
      r.worker->Post([task] { task->Execute(); });
      return true;
  }
}

bool CefPostDelayedTask(CefThreadId tid, CefRefPtr<CefTask> task, int64_t delay_ms) {
  if (delay_ms <= 0) return CefPostTask(tid, task);
  if (!task || !R().initialized) return false;
  return R().delayed.Post(tid, task, delay_ms);
}

bool CefCurrentlyOn(CefThreadId tid) {
  auto& r = R();
  switch (tid) {
    case TID_UI: return r.ui_win32 && std::this_thread::get_id() == r.ui_id;
    case TID_IO: return r.io && r.io->IsCurrent();
    case TID_RENDERER: return r.renderer && r.renderer->IsCurrent();
    default: return r.worker && r.worker->IsCurrent();
  }
}

bool CefSchemeRegistrar::AddCustomScheme(const CefString& scheme_name, int options) {
  std::string s = RequestContextImpl::Lower(scheme_name);
  static const std::set<std::string> builtin = {"http", "https", "file", "ftp", "data", "about", "blob", "javascript",
                                                "ws", "wss", "chrome"};
  if (s.empty() || builtin.count(s)) return false;
  std::lock_guard<std::mutex> lock(R().m);
  return R().custom_schemes.emplace(s, options).second;
}

CefRefPtr<CefRenderProcessHandler> CefApp::GetRenderProcessHandler() { return nullptr; }

int CefExecuteProcess(const CefMainArgs&, CefRefPtr<CefApp>, void*) { return -1; }

bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application, void*) {
  auto& r = R();
  {
    std::lock_guard<std::mutex> lock(r.m);
    if (r.initialized) return false;
    r.initialized = true;
    r.settings = settings;
    r.app = application;
    std::random_device rd;
    char tok[17];
    std::snprintf(tok, sizeof tok, "%08x%08x", rd(), rd());
    r.token = tok;
  }
  auto line = CefCommandLine::GetGlobalCommandLine();
  if (args.argc > 0 && !line->HasSwitches() && line->GetProgram().empty()) line->InitFromArgv(args.argc, args.argv);
  if (application) {
    application->OnBeforeCommandLineProcessing(CefString(), line);
    CefSchemeRegistrar registrar;
    application->OnRegisterCustomSchemes(&registrar);
    r.rph = application->GetRenderProcessHandler();
    r.bph = application->GetBrowserProcessHandler();
  }
  r.io = new TaskThread("cef-io");
  r.renderer = new TaskThread("cef-renderer");
  r.worker = new TaskThread("cef-worker");
  if (settings.multi_threaded_message_loop) {
    std::promise<void> ready;
    r.ui_thread = std::thread([&ready] {
      pthread_setname_np(pthread_self(), "cef-ui");
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
      {
        std::lock_guard<std::mutex> lock(R().ui_m);
        R().ui_id = std::this_thread::get_id();
        R().ui_win32 = GetCurrentThreadId();
      }
      ready.set_value();
      UiLoop();
    });
    ready.get_future().wait();
  } else {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    std::lock_guard<std::mutex> lock(r.ui_m);
    r.ui_id = std::this_thread::get_id();
    r.ui_win32 = GetCurrentThreadId();
  }
  std::promise<void> webkit;
  r.renderer->Post([&webkit] {
    if (auto rph = R().rph) rph->OnWebKitInitialized();
    webkit.set_value();
  });
  webkit.get_future().wait();
  if (r.bph) {
    auto bph = r.bph;
    PostUi(CefCreateClosureTask([bph] { bph->OnContextInitialized(); }));
  }
  return true;
}

void CefShutdown() {
  auto& r = R();
  if (!r.initialized) return;
  std::vector<CefRefPtr<BrowserImpl>> browsers;
  {
    std::lock_guard<std::mutex> lock(r.m);
    browsers = r.browsers;
  }
  for (auto& b : browsers) b->Send("Page.close", json::object());
  r.delayed.Stop();  // before the threads its tasks go to
  r.protocol.Stop();
  CleanProfile();
  r.io->Stop();
  r.renderer->Stop();
  r.worker->Stop();
  if (r.ui_thread.joinable()) {
    PostThreadMessageW(r.ui_win32, WM_QUIT, 0, 0);
    r.ui_thread.join();
  }
  std::lock_guard<std::mutex> lock(r.ui_m);
  r.ui_win32 = 0;
}

void CefRunMessageLoop() {
  if (!CefCurrentlyOn(TID_UI)) return;
  UiLoop();
}

void CefQuitMessageLoop() {
  if (CefCurrentlyOn(TID_UI)) PostQuitMessage(0);
  else PostUi(CefCreateClosureTask([] { PostQuitMessage(0); }));
}

void CefDoMessageLoopWork() {
  if (CefCurrentlyOn(TID_UI)) RunUiTasks();
}

void CefSetOSModalLoop(bool) {}

bool CefRegisterSchemeHandlerFactory(const CefString& scheme, const CefString& domain,
                                     CefRefPtr<CefSchemeHandlerFactory> factory) {
  return GlobalContext()->RegisterSchemeHandlerFactory(scheme, domain, factory);
}
bool CefClearSchemeHandlerFactories() { return GlobalContext()->ClearSchemeHandlerFactories(); }

CefRefPtr<CefRequestContext> CefRequestContext::GetGlobalContext() { return GlobalContext().get(); }
CefRefPtr<CefRequestContext> CefRequestContext::CreateContext(const CefRequestContextSettings& settings,
                                                              CefRefPtr<CefRequestContextHandler>) {
  return new RequestContextImpl(false, nullptr, settings.cache_path.ToString());
}
CefRefPtr<CefRequestContext> CefRequestContext::CreateContext(CefRefPtr<CefRequestContext> other,
                                                              CefRefPtr<CefRequestContextHandler>) {
  CefRefPtr<RequestContextImpl> o = dynamic_cast<RequestContextImpl*>(other.get());
  return new RequestContextImpl(false, o, o ? o->GetCachePath().ToString() : std::string());
}

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& info, CefRefPtr<CefClient> client, const CefString& url,
                                   const CefBrowserSettings&, CefRefPtr<CefDictionaryValue> extra_info,
                                   CefRefPtr<CefRequestContext> request_context) {
  auto& r = R();
  if (!client || !r.initialized || !r.worker) return false;
  CefRefPtr<RequestContextImpl> ctx = dynamic_cast<RequestContextImpl*>(request_context.get());
  if (!ctx) ctx = GlobalContext();
  ReleaseClosedBrowsers();
  CefRefPtr<BrowserImpl> b;
  {
    std::lock_guard<std::mutex> lock(r.m);
    b = new BrowserImpl(r.next_browser_id++, client, ctx, extra_info);
    r.browsers.push_back(b);
  }
  std::string u = url.ToString();
  CefWindowInfo wi = info;
  Ui([b, wi, u] {
    if (b->closed()) return;  // its window would point at it after its close
    RegisterBrowserClass();
    int w = wi.bounds.right - wi.bounds.left, h = wi.bounds.bottom - wi.bounds.top;
    if (w <= 0 || h <= 0) w = 800, h = 600;
    DWORD style = wi.parent_window ? (wi.style ? wi.style : WS_CHILD | WS_VISIBLE) : WS_OVERLAPPEDWINDOW;
    b->hwnd_ = CreateWindowExW(wi.ex_style, kBrowserClass, wi.window_name.ToWString().c_str(), style, wi.bounds.left,
                               wi.bounds.top, w, h, wi.parent_window, nullptr, nullptr, nullptr);
    if (b->hwnd_) SetWindowLongPtrW(b->hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(b.get()));
    R().worker->Post([b, wi, u] { b->Setup(wi, u); });
  });
  return true;
}

// ---------------------------------------------------------------------------------------------
// V8

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
  return t_contexts.empty() ? nullptr : CefRefPtr<CefV8Context>(t_contexts.back().get());
}
CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() { return GetCurrentContext(); }
bool CefV8Context::InContext() { return !t_contexts.empty(); }

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() { return new CefV8Value(kUndefined); }
CefRefPtr<CefV8Value> CefV8Value::CreateNull() { return new CefV8Value(kNull); }
CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool v) {
  CefRefPtr<CefV8Value> r = new CefV8Value(kBool);
  r->b_ = v;
  return r;
}
CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t v) {
  CefRefPtr<CefV8Value> r = new CefV8Value(kInt);
  r->i_ = v;
  return r;
}
CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t v) {
  if (v <= uint32_t(INT32_MAX)) return CreateInt(int32_t(v));
  return CreateDouble(double(v));
}
CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double v) {
  CefRefPtr<CefV8Value> r = new CefV8Value(kDouble);
  r->d_ = v;
  return r;
}
CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& v) {
  CefRefPtr<CefV8Value> r = new CefV8Value(kString);
  r->s_ = v.ToString();
  return r;
}
CefRefPtr<CefV8Value> CefV8Value::CreateObject() { return new CefV8Value(kObject); }
CefRefPtr<CefV8Value> CefV8Value::CreateArrayBuffer(void* buffer, size_t length,
                                                    CefRefPtr<CefV8ArrayBufferReleaseCallback> release) {
  CefRefPtr<CefV8Value> r = new CefV8Value(kArrayBuffer);
  r->buffer_ = buffer;
  r->length_ = length;
  r->release_ = release;
  return r;
}
CefV8Value::~CefV8Value() {
  if (kind_ == kArrayBuffer && !released_ && release_) release_->ReleaseBuffer(buffer_);
}
std::string CefV8Value::TakeArrayBufferBytes() {
  std::string bytes;
  if (buffer_ && !released_) bytes.assign(static_cast<const char*>(buffer_), length_);
  if (!released_ && release_) {
    released_ = true;
    release_->ReleaseBuffer(buffer_);
  }
  released_ = true;
  buffer_ = nullptr;
  return bytes;
}
bool CefV8Value::IsSame(CefRefPtr<CefV8Value> that) const {
  if (!that) return false;
  if (kind_ == kFunction) return that->kind_ == kFunction && that->handle_ == handle_ && that->context_.get() == context_.get();
  return that.get() == this;
}

CefRefPtr<CefV8Value> CefV8Value::ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) {
  return ExecuteFunctionWithContext(context_, object, arguments);
}

CefRefPtr<CefV8Value> CefV8Value::ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value>,
                                                             const CefV8ValueList& arguments) {
  auto* ctx = dynamic_cast<ContextImpl*>(context.get());
  if (kind_ != kFunction || !ctx || !ctx->valid_) return nullptr;
  std::string args;
  for (auto& a : arguments) args += (args.empty() ? "" : ",") + Literal(a);
  ctx->browser()->Eval("window['" + RegName() + "'].run(" + std::to_string(handle_) + ",[" + args + "])", ctx->id());
  return CreateUndefined();
}

bool CefRegisterExtension(const CefString& name, const CefString& code, CefRefPtr<CefV8Handler> handler) {
  auto& r = R();
  std::lock_guard<std::mutex> lock(r.m);
  for (auto& e : r.extensions)
    if (e.name == name.ToString()) return false;
  r.extensions.push_back({name.ToString(), TranslateExtension(r.extensions.size(), code.ToString()), handler});
  return true;
}

// ---------------------------------------------------------------------------------------------
// Test API

namespace cef_test {

void SetBrowserProgram(const std::string& path) { R().program = path; }
int BrowserProgramPid() { return R().protocol.running() ? R().protocol.pid() : 0; }
bool StartBrowserProgram() {
  std::lock_guard<std::mutex> lock(R().m);
  return StartProgramLocked();
}

namespace {
BrowserImpl* Impl(CefRefPtr<CefBrowser> b) { return dynamic_cast<BrowserImpl*>(b.get()); }
}  // namespace

bool RunScript(CefRefPtr<CefBrowser> browser, const std::string& script, std::string* result, int timeout_ms,
               int64_t frame_id) {
  auto* b = Impl(browser);
  if (!b) return false;
  json p = {{"expression", script}, {"returnByValue", true}, {"awaitPromise", true}};
  std::string frame_cdp = b->main_cdp();
  if (frame_id) {
    for (auto& f : b->AllFrames())
      if (f->GetIdentifier() == frame_id) frame_cdp = f->cdp();
  }
  if (auto ctx = b->ContextOfFrame(frame_cdp)) p["contextId"] = ctx->id();
  json r;
  if (!b->Call("Runtime.evaluate", p, &r, timeout_ms)) return false;
  if (r.contains("exceptionDetails")) {
    if (result) *result = r["exceptionDetails"].dump();
    return false;
  }
  if (result) *result = r["result"].contains("value") ? r["result"]["value"].dump() : "undefined";
  return true;
}

int SparePages() {
  std::lock_guard<std::mutex> lock(R().spare_m);
  return int(std::count_if(R().spares.begin(), R().spares.end(), [](const auto& kv) { return !kv.second.empty(); }));
}

int SparePagesTaken() {
  std::lock_guard<std::mutex> lock(R().spare_m);
  return R().spares_taken;
}

bool WaitForScript(CefRefPtr<CefBrowser> browser, const std::string& script, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // The page checks the condition itself, on a short timer, for a slice of the time left: one
  // evaluation per slice instead of a round trip through the program for every check. A
  // navigation ends the evaluation (its document goes), and the next slice waits in the new one;
  // a page whose timers are held back is still checked at the start of every slice.
  constexpr long kSliceMs = 250;
  for (;;) {
    const long left = long(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    const long slice = std::max(0L, std::min(left, kSliceMs));
    const std::string wait =
        "new Promise((done) => { const until = Date.now() + " + std::to_string(slice) +
        "; const check = () => { let ok = false; try { ok = !!(" + script +
        "); } catch (e) {} if (ok || Date.now() >= until) done(ok); else setTimeout(check, 5); }; check(); })";
    std::string v;
    if (RunScript(browser, wait, &v, int(std::max(left, 0L)) + 5000) && v == "true") return true;
    if (Clock::now() >= end) return false;
    // An evaluation refused at once (a document going or not there yet) is tried again shortly.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

namespace {

bool Press(CefRefPtr<CefBrowser> browser, int x, int y, const std::string& button, int modifiers, int timeout_ms) {
  auto* b = Impl(browser);
  if (!b) return false;
  b->WaitUntilQuiet(timeout_ms);
  json r;
  for (const char* type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
    json p = {{"type", type}, {"x", x}, {"y", y}, {"button", button}, {"clickCount", 1}, {"modifiers", modifiers}};
    if (b->Call("Input.dispatchMouseEvent", p, &r, timeout_ms)) continue;
    // A release whose click closes the page may lose its reply with the page: it was delivered.
    const bool closed_by_click = std::string(type) == "mouseReleased" && r.is_object() &&
                                 r.value("message", "") == "session detached";
    return closed_by_click;
  }
  return true;
}

}  // namespace

bool ClickAt(CefRefPtr<CefBrowser> browser, int x, int y, int timeout_ms) {
  return Press(browser, x, y, "left", 0, timeout_ms);
}

namespace {

// The centre of the first element the selector finds in the main frame, in viewport pixels.
bool CentreOf(CefRefPtr<CefBrowser> browser, const std::string& selector, int* x, int* y, int timeout_ms) {
  std::string v;
  std::string s = json(selector).dump();
  if (!RunScript(browser,
                 "(() => { const e = document.querySelector(" + s +
                     "); if (!e) return null; const r = e.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), "
                     "Math.round(r.top + r.height / 2)]; })()",
                 &v, timeout_ms))
    return false;
  json xy = json::parse(v, nullptr, false);
  if (!xy.is_array() || xy.size() != 2) return false;
  *x = xy[0].get<int>();
  *y = xy[1].get<int>();
  return true;
}

}  // namespace

bool ClickWith(CefRefPtr<CefBrowser> browser, const std::string& selector, const std::string& button, int modifiers,
               int timeout_ms) {
  int x = 0, y = 0;
  return CentreOf(browser, selector, &x, &y, timeout_ms) && Press(browser, x, y, button, modifiers, timeout_ms);
}

bool DragOnto(CefRefPtr<CefBrowser> browser, const std::string& selector, const DragContent& content,
              uint32_t operations, bool* refused, int timeout_ms) {
  auto* b = Impl(browser);
  int x = 0, y = 0;
  if (!b || !CentreOf(browser, selector, &x, &y, timeout_ms)) return false;
  CefRefPtr<CefDragData> data = CefDragData::Create();
  if (!content.link_url.empty()) data->SetLinkURL(content.link_url);
  if (!content.text.empty()) data->SetFragmentText(content.text);
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> said = answer->get_future();
  CefRefPtr<BrowserImpl> self(b);
  Ui([self, data, operations, answer] {
    CefRefPtr<CefClient> client = self->GetClient();
    auto dh = client ? client->GetDragHandler() : nullptr;
    answer->set_value(dh && dh->OnDragEnter(self.get(), data, operations));
  });
  if (said.wait_for(std::chrono::milliseconds(timeout_ms)) != std::future_status::ready) return false;
  const bool no = said.get();
  if (refused) *refused = no;
  if (no) return true;
  json items = json::array();
  if (!content.link_url.empty()) items.push_back({{"mimeType", "text/uri-list"}, {"data", ToInternalUrl(content.link_url)}});
  if (!content.text.empty()) items.push_back({{"mimeType", "text/plain"}, {"data", content.text}});
  const json drag = {{"items", items}, {"dragOperationsMask", operations}};
  json r;
  b->WaitUntilQuiet(timeout_ms);
  for (const char* type : {"dragEnter", "dragOver", "drop"})
    if (!b->Call("Input.dispatchDragEvent", {{"type", type}, {"x", x}, {"y", y}, {"data", drag}}, &r, timeout_ms))
      return false;
  return true;
}

bool Click(CefRefPtr<CefBrowser> browser, const std::string& selector, int timeout_ms) {
  return ClickWith(browser, selector, "left", 0, timeout_ms);
}

bool Type(CefRefPtr<CefBrowser> browser, const std::string& selector, const std::string& text, int timeout_ms) {
  auto* b = Impl(browser);
  std::string v;
  if (!b || !RunScript(browser, "(() => { const e = document.querySelector(" + json(selector).dump() +
                                    "); if (!e) return false; e.focus(); return true; })()",
                       &v, timeout_ms) || v != "true")
    return false;
  // Each character is offered to the keyboard handler first; those it takes never reach the page.
  std::string kept;
  for (wchar_t ch : qev::text::toWide(text)) {
    CefKeyEvent event;
    event.type = KEYEVENT_CHAR;
    // Characters beyond the basic plane travel as one event without a UTF-16 unit of their own.
    event.character = event.unmodified_character = ch <= 0xFFFF ? static_cast<char16_t>(ch) : 0;
    event.windows_key_code = static_cast<int>(ch);
    event.focus_on_editable_field = true;
    auto consumed = std::make_shared<std::promise<bool>>();
    CefRefPtr<BrowserImpl> self(b);
    auto ask = [self, event, consumed] {
      auto c = self->GetClient();
      auto k = c ? c->GetKeyboardHandler() : nullptr;
      bool shortcut = false;
      consumed->set_value(k && k->OnPreKeyEvent(self.get(), event, nullptr, &shortcut));
    };
    if (CefCurrentlyOn(TID_UI)) ask();
    else Ui(ask);
    if (consumed->get_future().get()) continue;
    kept += qev::text::toUtf8(std::wstring(1, ch));
  }
  json r;
  if (!kept.empty()) b->WaitUntilQuiet(timeout_ms);
  return kept.empty() || b->Call("Input.insertText", {{"text", kept}}, &r, timeout_ms);
}

bool Screenshot(CefRefPtr<CefBrowser> browser, std::vector<unsigned char>* png, int timeout_ms) {
  auto* b = Impl(browser);
  json r;
  if (!b || !b->Call("Page.captureScreenshot", {{"format", "png"}}, &r, timeout_ms)) return false;
  std::string bytes = Base64Decode(r.value("data", ""));
  if (png) png->assign(bytes.begin(), bytes.end());
  return !bytes.empty();
}

std::vector<CefRefPtr<CefBrowser>> Browsers() {
  std::vector<CefRefPtr<CefBrowser>> v;
  std::lock_guard<std::mutex> lock(R().m);
  for (auto& b : R().browsers)
    if (!b->closed()) v.push_back(b.get());
  return v;
}

std::vector<FrameInfo> Frames(CefRefPtr<CefBrowser> browser) {
  std::vector<FrameInfo> v;
  auto* b = Impl(browser);
  if (!b) return v;
  for (auto& f : b->AllFrames()) {
    auto parent = f->GetParent();
    v.push_back({f->GetIdentifier(), parent ? parent->GetIdentifier() : 0, f->GetURL().ToString()});
  }
  return v;
}

std::string InternalUrl(const std::string& url) { return ToInternalUrl(url); }

size_t ContextsKept(CefRefPtr<CefBrowser> browser) {
  auto* b = Impl(browser);
  return b ? b->ContextsKept() : 0;
}

size_t DocumentRequestsKept(CefRefPtr<CefBrowser> browser) {
  auto* b = Impl(browser);
  return b ? b->DocumentRequestsKept() : 0;
}

bool BrowserKept(int id) {
  std::lock_guard<std::mutex> lock(R().m);
  return std::any_of(R().browsers.begin(), R().browsers.end(), [id](const auto& b) { return b->GetIdentifier() == id; });
}

size_t SessionsKept() {
  std::lock_guard<std::mutex> lock(R().m);
  return R().by_session.size();
}

void SetContextCreatedHook(std::function<void(bool done)> hook) {
  std::lock_guard<std::mutex> lock(g_context_hook_m);
  g_context_hook = std::move(hook);
}

std::map<std::string, int> CustomSchemes() {
  std::lock_guard<std::mutex> lock(R().m);
  return R().custom_schemes;
}

}  // namespace cef_test
