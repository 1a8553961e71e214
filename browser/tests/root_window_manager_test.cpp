// The root window manager, the client handler and the browser view: a main thread of their own
// beside the runtime's UI thread, windows of a recording kind, and real browsers for the views.
#include "browser/browser_window.h"
#include "browser/main_context_impl.h"
#include "browser_suite.h"
#include "main_thread.h"
#include "browser/native_call_record.h"
#include "browser/root_window_manager.h"
#include "browser/temp_window_win.h"
#include "cef/cef_test.h"
#include "app/app_base_info.h"
#include "app/proxy_setting.h"
#include "helpers/log.h"
#include "qev/testsupport/local_web.h"
#include "qev/testsupport/temp_folder.h"
#include "shared/renderer/client_app_renderer.h"
#include "win32/process.h"
#include "win32/touch.h"
#include "win32/user_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <regex>

#include <csignal>
#include <pthread.h>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace {

using client::RootWindow;
using client::RootWindowManager;

// The client a popup's root window gives it: records the popup browsers it gets and loses.
class PopupClient : public CefClient, public CefLifeSpanHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
    std::lock_guard<std::mutex> lock(m_);
    browsers_.push_back(browser);
    cv_.notify_all();
  }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override {
    std::lock_guard<std::mutex> lock(m_);
    ++closed_;
    cv_.notify_all();
  }
  CefRefPtr<CefBrowser> WaitForBrowser() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait_for(lock, std::chrono::seconds(60), [&] { return !browsers_.empty(); });
    return browsers_.empty() ? nullptr : browsers_.front();
  }
  bool WaitForClose() {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return closed_ > 0; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<CefRefPtr<CefBrowser>> browsers_;
  int closed_ = 0;
  IMPLEMENT_REFCOUNTING(PopupClient);
};
CefRefPtr<PopupClient> g_popup_client;

// A root window that records what the manager asks of it; closing it ends it at once.
std::vector<std::string> g_calls;
// The addresses of the root windows made from a configuration with one (any thread).
std::mutex g_opened_lock;
std::vector<std::string> g_opened;
std::vector<std::string> Opened() {
  std::lock_guard<std::mutex> lock(g_opened_lock);
  return g_opened;
}
class FakeRootWindow : public RootWindow {
 public:
  void Init(Delegate* delegate, std::unique_ptr<client::RootWindowConfig> config, const CefBrowserSettings&) override {
    delegate_ = delegate;
    name_ = config->window_name;
    if (!config->url.empty()) {
      std::lock_guard<std::mutex> lock(g_opened_lock);
      g_opened.push_back(config->url);
    }
  }
  void InitAsPopup(Delegate* delegate, bool, bool, const CefPopupFeatures& features, CefWindowInfo&,
                   CefRefPtr<CefClient>& client, CefBrowserSettings&) override {
    delegate_ = delegate;
    name_ = "popup";
    if (features.widthSet && features.heightSet)
      g_calls.push_back("popup " + std::to_string(features.width) + "x" + std::to_string(features.height));
    if (g_popup_client) client = g_popup_client.get();
  }
  void Show(ShowMode mode) override { g_calls.push_back(name_ + " show " + std::to_string(mode)); }
  void Hide() override { g_calls.push_back(name_ + " hide"); }
  void SetBounds(int, int, size_t, size_t) override {}
  void Close(bool force) override {
    g_calls.push_back(name_ + (force ? " close force" : " close"));
    delegate_->OnRootWindowDestroyed(this);
  }
  void SetDeviceScaleFactor(float) override {}
  float GetDeviceScaleFactor() const override { return 1; }
  CefRefPtr<CefBrowser> GetBrowser() const override { return nullptr; }
  HWND GetWindowHandle() const override { return nullptr; }
  bool WithWindowlessRendering() const override { return false; }
  bool WithExtension() const override { return false; }
  std::string GetWindowName() const override { return name_; }

 private:
  std::string name_;
};

// Each page records the page calls its frame makes.
const std::string kRecordCalls =
    "<script>window.calls = []; CefWebInstance.call = (name) => window.calls.push(name);</script>";
std::map<std::string, std::string> g_pages = {
    {"/view.html",
     "<title>First page</title><script>window.got = [];"
     "CefWebInstance.register('ev', (t) => window.got.push(t));</script>"},
    {"/frames.html", kRecordCalls + "<p>main</p><iframe src='http://nowhere.invalid/a.html'></iframe>"
                                    "<iframe src='http://nowhere.invalid/manMachine.html?id=1'></iframe>"},
    {"/dist/load_error.html", kRecordCalls + "<p>error</p>"},
    {"/bridge.html", "<p>local</p>"},
    {"/drop.html", "<div id='zone' style='width:400px;height:300px'>drop here</div><script>window.seen = [];"
                   "const z = document.getElementById('zone');"
                   "z.addEventListener('dragenter', () => window.seen.push('enter'));"
                   "z.addEventListener('dragover', (e) => e.preventDefault());"
                   "z.addEventListener('drop', (e) => { e.preventDefault(); window.seen.push("
                   "e.dataTransfer.getData('text/uri-list') || e.dataTransfer.getData('text/plain')); });</script>"},
    {"/links.html", "<p><a id='a' href='view.html?a'>a</a> <a id='b' href='view.html?b'>b</a> "
                    "<a id='taken' href='view.html?t' onauxclick='event.preventDefault(); window.taken = true'>t</a> "
                    "<a id='here' href='#here'>here</a></p>"},
    {"/opener.html", "<button id='open' onclick=\"window.open('view.html', 'pop', 'width=300,height=200')\">"
                     "open</button>"},
    {"/console.html", "<input id='field'><script>console.log('from the page'); console.error('bad');"
                      "window.logged = true;</script>"},
    {"/dist/downloading.html", kRecordCalls + "<script>function createDownload(u) { window.created = u; }"
                                              "window.progress = [];"
                                              "function setProcess(t, r, p) { window.progress.push([t, r, p]); }"
                                              "function changeTip() { window.progress.push('tip'); }</script>"},
    {"/dist-intel/downloading.html",
     kRecordCalls + "<script>function createDownload(u) { window.created = u; }</script>"},
};
// Parents take the page-call records the pages' load scripts send, as the hosting window does.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == client::kNativeCallMessage) delete reinterpret_cast<client::NativeCallRecord*>(lp);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

class Pages : public CefSchemeHandlerFactory {
 public:
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                       CefRefPtr<CefRequest> request) override {
    std::string url = request->GetURL().ToString();
    std::string path = url.substr(url.find('/', url.find("://") + 3));
    path = path.substr(0, path.find('?'));
    auto it = g_pages.find(path);
    if (it == g_pages.end()) return nullptr;
    return new CefStreamResourceHandler("text/html",
                                        CefStreamReader::CreateForData(it->second.data(), it->second.size()));
  }
  IMPLEMENT_REFCOUNTING(Pages);
};

class Recorder;
struct HostedView;

class BrowserHost : public browser_test::SuiteTest {
 protected:
  static void SetUpTestSuite() {
    // 1.25 for the process-wide display scale; downloads and the proxy store live in the local
    // application data.
    ASSERT_NO_FATAL_FAILURE(
        browser_test::Suite::Start({120, "qev-host-", "", {{"QEV_FOLDER_LOCAL_APPDATA", ""}}}, new Pages()));
    CefRegisterSchemeHandlerFactory("http", "remote.test", new Pages());
    client::SetRootWindowFactory([]() -> std::shared_ptr<RootWindow> { return std::make_shared<FakeRootWindow>(); });
  }
  void SetUp() override {
    SuiteTest::SetUp();
    g_calls.clear();
    std::lock_guard<std::mutex> lock(g_opened_lock);
    g_opened.clear();
  }

  // A 640x480 top-level window of a class of its own (`name`, window procedure `proc`), to host a
  // browser view; on the main thread.
  static HWND ParentWindow(const wchar_t* name, WNDPROC proc) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
    return CreateWindowExW(0, name, nullptr, WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
  }
  // The view's browser made in the whole of `parent`; on the main thread.
  void ShowIn(client::BrowserWindowStdWin* view, HWND parent) {
    view->CreateBrowser(parent, RECT{0, 0, 640, 480}, CefBrowserSettings(), nullptr,
                        Manager()->GetRequestContext(nullptr));
  }
  // Makes the host's view showing `url` in a parent window of its own (class `name`, procedure
  // `proc`) on its main thread; `prepare` sees the view before its browser is made. True once the
  // view heard its browser created; the host then holds the browser and its handler.
  bool Open(HostedView& host, const wchar_t* name, WNDPROC proc, const std::string& url,
            const std::function<void(client::BrowserWindowStdWin&)>& prepare = nullptr);
  std::shared_ptr<RootWindow> Create(MainThread& main, const std::string& name) {
    return main.On([&] {
      auto config = std::make_unique<client::RootWindowConfig>();
      config->window_name = name;
      return Manager()->CreateRootWindow(std::move(config));
    });
  }
};

TEST_F(BrowserHost, NamedWindowsAreFoundBySubstringAndTheFirstIsActiveAtOnce) {
  MainThread main;
  auto setting = Create(main, "InMeetingWindow_setting");
  auto* m = Manager();
  main.On([&] {
    EXPECT_EQ(m->GetActiveRootWindow(), setting);  // before any activation
    EXPECT_TRUE(m->HasInMeetingWindow());
    EXPECT_EQ(m->GetOutMeetingWindow(), nullptr);
  });
  auto out = Create(main, "OutMeetingWindow");
  auto in = Create(main, "InMeetingWindow");
  main.On([&] {
    const struct {
      const char* text;
      std::set<RootWindow*> found;  // the window found, or either of these
    } rows[] = {
        {"OutMeetingWindow", {out.get()}},
        {"InMeetingWindow", {in.get(), setting.get()}},
        {"_setting", {setting.get()}},
        {"Meeting", {out.get(), in.get(), setting.get()}},
        {"outmeetingwindow", {nullptr}},
        {"GreenEnergyWindow", {nullptr}},
    };
    for (auto& r : rows) {
      SCOPED_TRACE(r.text);
      EXPECT_EQ(r.found.count(m->GetRootWindowByName(r.text).get()), 1u);
    }
    // Both in-meeting names match: the one earlier in address order.
    EXPECT_EQ(m->GetInMeetingWindow(), std::min(in.get(), setting.get()));
    EXPECT_EQ(m->GetOutMeetingWindow(), out.get());
    EXPECT_EQ(m->GetActiveRootWindow(), setting);
    m->OnRootWindowActivated(out.get());
    EXPECT_EQ(m->GetActiveRootWindow(), out);
    m->HideOutMeetingWindow();
    m->ShowOutMeetingWindow();  // closes one in-meeting window, shows the out-window
  });
  std::string first_in = std::min(in.get(), setting.get())->GetWindowName();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"OutMeetingWindow hide", first_in + " close force",
                                               "OutMeetingWindow show 0"}));
  main.On([&] { m->CloseAllWindows(true); });
  EXPECT_EQ(main.Join(), 1);
}

TEST_F(BrowserHost, LastWindowGoneQuitsOnceOnTheUiThread) {
  MainThread main;
  auto a = Create(main, "OutMeetingWindow");
  auto b = Create(main, "GreenEnergyWindow");
  main.On([&] { a->Close(false); });
  // Whatever the first close posted to the UI thread has run by now.
  std::promise<void> ui_ran;
  CefPostTask(TID_UI, CefCreateClosureTask([&] { ui_ran.set_value(); }));
  ui_ran.get_future().wait();
  main.On([] {});
  EXPECT_EQ(main.quits(), 0);
  EXPECT_EQ(Manager()->GetActiveRootWindow(), nullptr);  // the active one went
  // From another thread: moves itself to the main thread.
  Manager()->CloseAllWindows(false);
  EXPECT_EQ(main.Join(), 1);
  EXPECT_TRUE(main.quit_on_ui());
  EXPECT_EQ(g_calls, (std::vector<std::string>{"OutMeetingWindow close", "GreenEnergyWindow close"}));
}

TEST_F(BrowserHost, InMeetingWindowClosesWithoutAnOutWindow) {
  MainThread main;
  Create(main, "InMeetingWindow");
  main.On([&] { Manager()->CloseInMeetingWindow(); });
  EXPECT_EQ(g_calls, std::vector<std::string>{"InMeetingWindow close force"});
  EXPECT_EQ(main.Join(), 1);
}

TEST_F(BrowserHost, PopupsGetTheTemporaryParentOnce) {
  MainThread main;
  main.On([&] {
    CefWindowInfo info;
    CefRefPtr<CefClient> client;
    CefBrowserSettings settings;
    auto popup = Manager()->CreateRootWindowAsPopup(false, false, CefPopupFeatures(), info, client, settings);
    ASSERT_TRUE(popup);
    HWND temp = client::TempWindowWin::GetWindowHandle();
    ASSERT_TRUE(IsWindow(temp));
    EXPECT_FALSE(IsWindowVisible(temp));  // never shown, no task-bar button
    EXPECT_FALSE(GetWindowLongW(temp, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    Manager()->CreateRootWindowAsPopup(false, false, CefPopupFeatures(), info, client, settings);
    EXPECT_EQ(client::TempWindowWin::GetWindowHandle(), temp);
    Manager()->CloseAllWindows(true);
  });
  EXPECT_EQ(main.Join(), 1);
}

TEST_F(BrowserHost, CentredRectangles) {
  MainThread main;
  main.On([&] {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"CentreTest";
    RegisterClassExW(&wc);
    HWND hwnd = CreateWindowExW(0, L"CentreTest", nullptr, WS_POPUP, 100, 200, 800, 600, nullptr, nullptr, nullptr,
                                nullptr);
    ASSERT_TRUE(hwnd);
    MeetingWindowRequest request = {};
    request.mainWindow = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd));
    // Display scale 1.25.
    const struct {
      int w, h;
      RECT want;
    } rows[] = {
        {480, 555, {200, 153, 800, 847}},     // 600 x 694
        {640, 480, {100, 200, 900, 800}},     // exactly the window
        {720, 510, {50, 181, 950, 819}},      // wider than the window: beyond it on both sides
        {641, 1, {100, 499, 901, 500}},       // 801 x 1: odd differences round towards zero
    };
    for (auto& r : rows) {
      RECT rc = Manager()->GetCenteredWindowRect(request, r.w, r.h);
      EXPECT_EQ(std::vector<LONG>({rc.left, rc.top, rc.right, rc.bottom}),
                std::vector<LONG>({r.want.left, r.want.top, r.want.right, r.want.bottom}))
          << r.w << "x" << r.h;
    }
    DestroyWindow(hwnd);
  });
}

TEST_F(BrowserHost, RequestContextsPerBrowserOrShared) {
  auto global = CefCommandLine::GetGlobalCommandLine();
  const std::string saved = global->GetCommandLineString().ToString();
  const struct {
    const char* switches;
    std::string cache;  // of each context; "shared" for one context shared with the global one
  } rows[] = {
      {"", "shared"},
      {"--request-context-shared-cache --cache-path=/c", "shared"},
      {"--request-context-per-browser", ""},
      {"--request-context-per-browser --cache-path=/c", "/c/1700000000"},
      {"--request-context-per-browser --request-context-shared-cache --cache-path=/c", "/c"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.switches);
    global->InitFromString(std::string("BriskoMeeting ") + r.switches);
    RootWindowManager m(false);
    m.SetClockForTesting([] { return int64_t(1700000000); });
    auto first = m.GetRequestContext(nullptr), second = m.GetRequestContext(nullptr);
    ASSERT_TRUE(first && second);
    if (r.cache == "shared") {
      EXPECT_TRUE(first->IsSame(second));
      EXPECT_TRUE(first->IsSharingWith(CefRequestContext::GetGlobalContext()));
    } else {
      EXPECT_FALSE(first->IsSame(second));
      EXPECT_FALSE(first->IsSharingWith(CefRequestContext::GetGlobalContext()));
      EXPECT_EQ(first->GetCachePath().ToString(), r.cache);
      EXPECT_EQ(second->GetCachePath().ToString(), r.cache);
    }
  }
  global->InitFromString(saved);
}

// The browser view's delegate: what the root window would hear, and on which thread.
class Recorder : public client::BrowserWindow::Delegate {
 public:
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override { Add("created", browser ? "browser" : "null"); }
  void OnBrowserWindowClosing() override { Add("closing", ""); }
  void OnBrowserWindowDestroyed() override { Add("destroyed", ""); }
  void OnSetAddress(const std::string& url) override { Add("address", url); }
  void OnSetTitle(const std::string& title) override { Add("title", title); }
  void OnSetFullscreen(bool) override {}
  void OnAutoResize(const CefSize&) override {}
  void OnSetLoadingState(bool loading, bool, bool) override { Add("loading", loading ? "1" : "0"); }
  void OnSetDraggableRegions(const std::vector<CefDraggableRegion>&) override {}

  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(m_);
    return events_;
  }
  bool Heard(const std::string& event) {
    std::lock_guard<std::mutex> lock(m_);
    return std::find(events_.begin(), events_.end(), event) != events_.end();
  }
  bool WaitFor(const std::string& event) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(60),
                        [&] { return std::find(events_.begin(), events_.end(), event) != events_.end(); });
  }
  std::atomic<bool> off_main{false};

 private:
  void Add(const std::string& what, const std::string& arg) {
    if (!CURRENTLY_ON_MAIN_THREAD()) off_main = true;
    std::lock_guard<std::mutex> lock(m_);
    events_.push_back(arg.empty() ? what : what + " " + arg);
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

// A browser view in a parent window of its own, on a main thread of the test's: where the tests of
// a hosted browser start.
struct HostedView {
  MainThread main;
  Recorder rec;
  std::unique_ptr<client::BrowserWindowStdWin> view;
  HWND parent = nullptr;
  CefRefPtr<CefBrowser> browser;
  CefRefPtr<client::ClientHandler> handler;

  // Closes the browser (unless it has closed itself), waits until the view heard it destroyed, then
  // destroys the view and its parent.
  void Close(bool force = true) {
    if (browser && !rec.Heard("destroyed")) browser->GetHost()->CloseBrowser(force);
    EXPECT_TRUE(rec.WaitFor("destroyed"));
    main.On([&] {
      if (parent) DestroyWindow(parent);
      view.reset();
    });
  }
};

bool BrowserHost::Open(HostedView& host, const wchar_t* name, WNDPROC proc, const std::string& url,
                       const std::function<void(client::BrowserWindowStdWin&)>& prepare) {
  host.main.On([&] {
    host.parent = ParentWindow(name, proc);
    host.view = std::make_unique<client::BrowserWindowStdWin>(&host.rec, false, url);
    if (prepare) prepare(*host.view);
    ShowIn(host.view.get(), host.parent);
  });
  if (!host.rec.WaitFor("created browser")) return false;
  host.main.On([&] {
    host.browser = host.view->GetBrowser();
    host.handler = host.view->client_handler();
  });
  return host.browser != nullptr;
}

class Permission : public CefMediaAccessCallback {
 public:
  void Continue(uint32_t allowed) override { answers.push_back(int(allowed)); }
  void Cancel() override { answers.push_back(-1); }
  std::vector<int> answers;
  IMPLEMENT_REFCOUNTING(Permission);
};

TEST_F(BrowserHost, HandlerNotifiesOnTheMainThreadAfterTheCallbackAndNotAfterDetaching) {
  MainThread main;
  Recorder rec;
  auto view = main.On([&] { return std::make_unique<client::BrowserWindowStdWin>(&rec, false, "qev://x/"); });
  CefRefPtr<client::ClientHandler> handler = view->client_handler();
  // The main thread is held while the runtime's side reports.
  std::promise<void> release;
  auto held = release.get_future().share();
  main.Post([&, held] { held.wait(); });
  handler->OnTitleChange(nullptr, "T");
  EXPECT_TRUE(rec.Events().empty());  // the callback has returned; the window hears it later
  release.set_value();
  main.On([] {});
  EXPECT_EQ(rec.Events(), std::vector<std::string>{"title T"});
  EXPECT_FALSE(rec.off_main);

  // A close reported, then the delegate detached before the report reaches the main thread.
  std::promise<void> release2;
  auto held2 = release2.get_future().share();
  main.Post([&, held2] {
    held2.wait();
    handler->DetachDelegate();
  });
  handler->OnBeforeClose(nullptr);
  release2.set_value();
  main.On([] {});
  EXPECT_EQ(rec.Events(), std::vector<std::string>{"title T"});

  // Fixed answers: media denied whatever was asked, every download admitted, requests untouched.
  CefRefPtr<Permission> permission = new Permission;
  EXPECT_TRUE(handler->OnRequestMediaAccessPermission(nullptr, nullptr, "https://a",
                                                      CEF_MEDIA_PERMISSION_DEVICE_AUDIO_CAPTURE |
                                                          CEF_MEDIA_PERMISSION_DEVICE_VIDEO_CAPTURE,
                                                      permission.get()));
  EXPECT_EQ(permission->answers, std::vector<int>{0});
  EXPECT_TRUE(handler->CanDownload(nullptr, "https://a/setup.exe", "GET"));
  bool disable = false;
  auto per_request = handler->GetResourceRequestHandler(nullptr, nullptr, CefRequest::Create(), true, false, "", disable);
  ASSERT_TRUE(per_request);
  EXPECT_EQ(per_request->GetCookieAccessFilter(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(per_request->OnBeforeResourceLoad(nullptr, nullptr, CefRequest::Create(), nullptr), RV_CONTINUE);
  EXPECT_EQ(per_request->GetResourceHandler(nullptr, nullptr, CefRequest::Create()), nullptr);
  main.On([&] { view.reset(); });
}

TEST_F(BrowserHost, BrowserViewLifetimeOfflineTitleAndPageFunctions) {
  auto global = CefCommandLine::GetGlobalCommandLine();
  const std::string saved = global->GetCommandLineString().ToString();
  global->AppendSwitch("offline");
  std::vector<std::string> log;
  std::mutex log_m;
  qevlog::SetCapture([&](qevlog::Severity, const std::string& line) {
    std::lock_guard<std::mutex> lock(log_m);
    if (line.find("browser is closing") != std::string::npos) log.push_back(line);
  });
  MainThread main;
  Recorder rec;
  HWND parent = nullptr;
  std::unique_ptr<client::BrowserWindowStdWin> view;
  main.On([&] {
    parent = ParentWindow(L"ViewParent", ParentProc);
    view = std::make_unique<client::BrowserWindowStdWin>(&rec, false, "qev://localhost/view.html");
    view->SendExecuteJsFunction("ev", "\"early\"");  // no browser yet: dropped
    EXPECT_EQ(view->GetWindowHandle(), nullptr);
    ShowIn(view.get(), parent);
    EXPECT_EQ(view->client_handler()->parent_hwnd(), parent);
  });
  global->InitFromString(saved);
  ASSERT_TRUE(rec.WaitFor("title First page"));
  CefRefPtr<CefBrowser> browser = main.On([&] { return view->GetBrowser(); });
  ASSERT_TRUE(browser);
  EXPECT_EQ(cef_test::Frames(browser).size(), 1u);
  std::string online;
  ASSERT_TRUE(cef_test::RunScript(browser, "navigator.onLine", &online));
  EXPECT_EQ(online, "false");
  main.On([&] {
    EXPECT_TRUE(IsWindow(view->GetWindowHandle()));
    view->SendExecuteJsFunction("ev", "{\"a\":1}");
  });
  ASSERT_TRUE(cef_test::WaitForScript(browser, "window.got.length === 1"));
  std::string got;
  ASSERT_TRUE(cef_test::RunScript(browser, "window.got[0]", &got));
  EXPECT_EQ(got, "\"{\\\"a\\\":1}\"");  // the early call never arrived

  browser->GetHost()->CloseBrowser(false);
  ASSERT_TRUE(rec.WaitFor("destroyed"));
  main.On([&] {
    EXPECT_EQ(view->GetBrowser(), nullptr);
    EXPECT_EQ(view->client_handler(), nullptr);
    EXPECT_TRUE(view->IsClosing());
    DestroyWindow(parent);
  });
  qevlog::SetCapture(nullptr);
  auto events = rec.Events();
  EXPECT_EQ(events.front(), "created browser");
  EXPECT_EQ(std::count(events.begin(), events.end(), "closing"), 1);
  EXPECT_EQ(events.back(), "destroyed");
  EXPECT_EQ(events[events.size() - 2], "closing");
  EXPECT_EQ(log.size(), 1u);
  EXPECT_FALSE(rec.off_main);
  main.On([&] { view.reset(); });
}

class Answer : public CefCallback {
 public:
  void Continue() override { answers.push_back("continue"); }
  void Cancel() override { answers.push_back("cancel"); }
  std::vector<std::string> answers;
  IMPLEMENT_REFCOUNTING(Answer);
};

std::atomic<int> g_3038{0};
LRESULT CALLBACK CountingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == 3038) ++g_3038;
  return ParentProc(hwnd, msg, wp, lp);
}

TEST_F(BrowserHost, LoadsPreparePagesAndFailedFramesShowTheErrorPage) {
  HostedView host;
  ASSERT_TRUE(Open(host, L"LoadParent", CountingProc, "qev://localhost/frames.html"));
  auto frame_urls = [&] {
    std::vector<std::string> urls;
    for (auto& f : cef_test::Frames(host.browser))
      if (f.parent) urls.push_back(f.url);
    return urls;
  };
  // The failed sub-frame shows the error page; the "manMachine" one is left as it is.
  ASSERT_TRUE(cef_test::WaitForScript(
      host.browser,
      "[...document.querySelectorAll('iframe')].some(f => { try { return f.contentWindow.calls.length >= 1; } "
      "catch (e) { return false; } })"));
  auto subs = frame_urls();
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(std::count(subs.begin(), subs.end(), "qev://localhost/dist/load_error.html"), 1);
  EXPECT_EQ(host.browser->GetMainFrame()->GetURL().ToString(), "qev://localhost/frames.html");
  // After each load: the size call, the touch listener, and 3038 to the parent.
  ASSERT_TRUE(cef_test::WaitForScript(host.browser, "window.calls.length >= 1"));
  std::string v;
  ASSERT_TRUE(cef_test::RunScript(host.browser, "[window.calls[0], typeof _checkForTouch, isTouch]", &v));
  EXPECT_EQ(v, "[\"h5.adjustPageWH\",\"function\",0]");
  EXPECT_GE(g_3038.load(), 2);

  // The downloading pages get the installer text, both of them.
  for (std::string folder : {"dist", "dist-intel"}) {
    const std::string path = "/" + folder + "/downloading.html", page = "qev://localhost" + path;
    SCOPED_TRACE(page);
    CefPostTask(TID_UI, CefCreateClosureTask([handler = host.handler] {
                  handler->installer_download_text_ = "https://127.0.0.1/setup.exe";
                  handler->downloading_page_ready_ = false;
                }));
    host.browser->GetMainFrame()->LoadURL(page);
    // In the new page: the page before it, the other downloading page, has the same values.
    ASSERT_TRUE(cef_test::WaitForScript(host.browser, "location.pathname === '" + path +
                                                          "' && window.created !== undefined && window.calls.length >= 1"));
    ASSERT_TRUE(cef_test::RunScript(host.browser, "window.created", &v));
    EXPECT_EQ(v, "\"https://127.0.0.1/setup.exe\"");
    std::promise<bool> ready;
    CefPostTask(TID_UI, CefCreateClosureTask([&] { ready.set_value(host.handler->downloading_page_ready_); }));
    EXPECT_TRUE(ready.get_future().get());
  }

  // A dead renderer: a page under the start URL stays, any other reloads the start page.
  host.browser->GetMainFrame()->LoadURL("qev://localhost/view.html");
  ASSERT_TRUE(host.rec.WaitFor("title First page"));
  host.handler->OnRenderProcessTerminated(host.browser, TS_PROCESS_CRASHED);
  ASSERT_TRUE(cef_test::WaitForScript(host.browser, "location.pathname === '/frames.html'"));
  host.Close();
}

TEST_F(BrowserHost, HandlerAnswersQuotaFocusAndCursor) {
  auto global = CefCommandLine::GetGlobalCommandLine();
  const std::string saved = global->GetCommandLineString().ToString();
  global->InitFromString("BriskoMeeting --no-activate --mouse-cursor-change-disabled");
  MainThread main;  // notifications go there, to no delegate
  CefRefPtr<client::ClientHandler> handler = new client::ClientHandlerStd(nullptr, false, "");
  for (int64_t size : {int64_t(0), int64_t(20971520), int64_t(20971521)}) {
    CefRefPtr<Answer> answer = new Answer;
    EXPECT_TRUE(handler->OnQuotaRequest(nullptr, "qev://localhost", size, answer.get()));
    EXPECT_EQ(answer->answers, std::vector<std::string>{size > 20971520 ? "cancel" : "continue"}) << size;
  }
  EXPECT_TRUE(handler->OnCursorChange(nullptr, nullptr, 0));
  // Focus refused only until the first load has stopped.
  EXPECT_TRUE(handler->OnSetFocus(nullptr, CefFocusHandler::FOCUS_SOURCE_NAVIGATION));
  handler->OnLoadingStateChange(nullptr, true, false, false);
  EXPECT_TRUE(handler->OnSetFocus(nullptr, CefFocusHandler::FOCUS_SOURCE_NAVIGATION));
  handler->OnLoadingStateChange(nullptr, false, false, false);
  EXPECT_FALSE(handler->OnSetFocus(nullptr, CefFocusHandler::FOCUS_SOURCE_NAVIGATION));
  global->InitFromString(saved);
  CefRefPtr<client::ClientHandler> plain = new client::ClientHandlerStd(nullptr, false, "");
  EXPECT_FALSE(plain->OnSetFocus(nullptr, CefFocusHandler::FOCUS_SOURCE_NAVIGATION));
  EXPECT_FALSE(plain->OnCursorChange(nullptr, nullptr, 0));
}

TEST_F(BrowserHost, NotificationsAfterTheMainLoopHasEndedGoNowhere) {
  CefRefPtr<client::ClientHandler> handler;
  {
    MainThread main;
    handler = new client::ClientHandlerStd(nullptr, false, "");
  }
  // A browser outliving the loop still reports: there is no main thread left to take it.
  ASSERT_EQ(client::MainMessageLoop::Get(), nullptr);
  handler->OnLoadingStateChange(nullptr, true, false, false);
  handler->OnLoadingStateChange(nullptr, false, false, false);
}

std::mutex g_posted_m;
std::vector<std::string> g_posted;
LRESULT CALLBACK PageCallProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == client::kNativeCallMessage) {
    auto* record = reinterpret_cast<client::NativeCallRecord*>(lp);
    std::lock_guard<std::mutex> lock(g_posted_m);
    g_posted.push_back(std::string(int(wp) == record->call_id ? "" : "id mismatch ") + record->function_name + " " +
                       record->parameters);
    delete record;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

TEST_F(BrowserHost, PageCallsReachTheHostingWindowOnlyFromTheApplicationsOwnPages) {
  HostedView host;
  ASSERT_TRUE(Open(host, L"CallParent", PageCallProc, "qev://localhost/bridge.html"));
  // The page calls posted, apart from the size report every load makes.
  std::atomic<int> size_reports{0};
  auto posted = [&] {
    std::lock_guard<std::mutex> lock(g_posted_m);
    std::vector<std::string> calls;
    for (auto& c : g_posted) {
      if (c.rfind("h5.adjustPageWH ", 0) == 0) ++size_reports;
      else calls.push_back(c);
    }
    g_posted.clear();
    return calls;
  };
  std::vector<std::string> seen;
  auto wait_posted = [&](size_t n) {
    for (int i = 0; i < 500 && seen.size() < n; ++i) {
      host.main.On([] {});
      for (auto& c : posted()) seen.push_back(c);
    }
    return seen;
  };
  auto on_ui = [](std::function<bool()> fn) {
    std::promise<bool> done;
    CefPostTask(TID_UI, CefCreateClosureTask([&] { done.set_value(fn()); }));
    return done.get_future().get();
  };
  ASSERT_TRUE(cef_test::WaitForScript(host.browser, "location.pathname === '/bridge.html' && !!window.CefWebInstance"));
  // A touch report is answered in place; an ordinary call goes to the window, its text intact.
  ASSERT_TRUE(cef_test::RunScript(host.browser,
                                  "CefWebInstance.call('h5.isTouchable', {isTouchable: 1}); "
                                  "CefWebInstance.call('h5.wnd.min', {t: '\\u6c49\\u00e9\\ud834\\udd1e'}); 1"));
  EXPECT_EQ(wait_posted(1), std::vector<std::string>{"h5.wnd.min {\"t\":\"\u6c49\u00e9\U0001d11e\"}"});
  EXPECT_TRUE(on_ui([&] { return host.handler->touch_capable_; }));
  // Focus reports are recorded and disarm the touch flag; the first after a touch opens the
  // keyboard (hidden pane, editable node), later ones leave it alone.
  qev::testsupport::TempFolder shell_folder;
  setenv("QEV_WIN32_SHELL_RECORD", (shell_folder / "shell.txt").c_str(), 1);  // the keyboard program never starts
  qev::win32::touch::setModel(qev::win32::touch::Model{});
  const int toggles = qev::win32::touch::toggleCount();
  auto focus = CefProcessMessage::Create("ClientRenderer.FocusedNodeChanged");
  focus->GetArgumentList()->SetBool(0, true);
  EXPECT_TRUE(
      on_ui([&] { return host.handler->OnProcessMessageReceived(host.browser, nullptr, PID_RENDERER, focus); }));
  EXPECT_TRUE(on_ui([&] { return host.handler->focus_on_editable_field() && !host.handler->touch_capable_; }));
  EXPECT_EQ(qev::win32::touch::toggleCount(), toggles + 1);
  auto blur = CefProcessMessage::Create("ClientRenderer.FocusedNodeChanged");
  blur->GetArgumentList()->SetBool(0, false);
  EXPECT_TRUE(on_ui([&] { return host.handler->OnProcessMessageReceived(host.browser, nullptr, PID_RENDERER, blur); }));
  EXPECT_EQ(qev::win32::touch::toggleCount(), toggles + 1);
  qev::win32::touch::reset();
  unsetenv("QEV_WIN32_SHELL_RECORD");

  // The update: the progress page of the language, the window centred at 600 x 400 times 1.25
  // on the 1920 x 1040 work area, the address kept for the page (quotes and all). Only a secure
  // address is taken.
  auto update = [&](const std::string& url) {
    auto msg = CefProcessMessage::Create("AppUpdateMessage");
    msg->GetArgumentList()->SetString(0, url);
    return on_ui([&] { return host.handler->OnProcessMessageReceived(host.browser, nullptr, PID_RENDERER, msg); });
  };
  EXPECT_TRUE(update("http://127.0.0.1/setup.exe"));
  host.main.On([&] {
    RECT rc;
    GetWindowRect(host.parent, &rc);
    EXPECT_EQ(rc.right - rc.left, 640);
  });
  AppBaseInfo::GetInstance().SetAppLanguage("zh-HK");
  const std::string tricky = "https://127.0.0.1/it's\\</script>.exe";
  EXPECT_TRUE(update(tricky));
  ASSERT_TRUE(cef_test::WaitForScript(host.browser,
                                      "location.pathname === '/dist-intel/downloading.html' && "
                                      "window.created !== undefined"));
  std::string created;
  ASSERT_TRUE(cef_test::RunScript(host.browser, "window.created", &created));
  EXPECT_EQ(created, "\"https://127.0.0.1/it's\\\\</script>.exe\"");
  host.main.On([&] {
    RECT rc;
    GetWindowRect(host.parent, &rc);
    EXPECT_EQ(rc.left, 585);
    EXPECT_EQ(rc.top, 270);
    EXPECT_EQ(rc.right - rc.left, 750);
    EXPECT_EQ(rc.bottom - rc.top, 500);
  });
  AppBaseInfo::GetInstance().SetAppLanguage("en");
  EXPECT_TRUE(update("https://127.0.0.1/setup.exe"));
  ASSERT_TRUE(cef_test::WaitForScript(host.browser,
                                      "location.pathname === '/dist/downloading.html' && "
                                      "window.created !== undefined"));
  host.browser->GetMainFrame()->LoadURL("qev://localhost/bridge.html");
  ASSERT_TRUE(cef_test::WaitForScript(host.browser, "location.pathname === '/bridge.html' && !!window.CefWebInstance"));
  // The download's cancel request; other names have no effect.
  client::ClientHandler::set_cancel_download_requested(false);
  EXPECT_FALSE(on_ui([&] {
    return host.handler->OnProcessMessageReceived(host.browser, nullptr, PID_RENDERER,
                                                  CefProcessMessage::Create("cancelDownload"));
  }));
  EXPECT_TRUE(client::ClientHandler::cancel_download_requested());
  EXPECT_FALSE(on_ui([&] {
    return host.handler->OnProcessMessageReceived(host.browser, nullptr, PID_RENDERER,
                                                  CefProcessMessage::Create("Other"));
  }));

  // A page of another origin in the same window reaches nothing.
  for (int i = 0; i < 20 && size_reports == 0; ++i) wait_posted(2);
  EXPECT_GT(size_reports.load(), 0);  // the local page's load reported its size
  seen.clear();
  size_reports = 0;
  host.browser->GetMainFrame()->LoadURL("http://remote.test/bridge.html");
  ASSERT_TRUE(cef_test::WaitForScript(host.browser, "location.host === 'remote.test' && !!window.CefWebInstance"));
  ASSERT_TRUE(cef_test::RunScript(host.browser,
                                  "CefWebInstance.call('h5.wnd.close', {}); "
                                  "CefWebInstance.call('h5.isTouchable', {isTouchable: 1}); 1"));
  // The local page's later call overtakes nothing: the remote one would have been posted first.
  host.browser->GetMainFrame()->LoadURL("qev://localhost/bridge.html");
  ASSERT_TRUE(cef_test::WaitForScript(host.browser, "location.pathname === '/bridge.html' && !!window.CefWebInstance"));
  ASSERT_TRUE(cef_test::RunScript(host.browser, "CefWebInstance.call('h5.wnd.max', {}); 1"));
  EXPECT_EQ(wait_posted(1), std::vector<std::string>{"h5.wnd.max {}"});
  EXPECT_FALSE(on_ui([&] { return host.handler->touch_capable_; }));  // the remote touch report changed nothing
  host.Close();
}

// A download as the runtime reports it, and the answers the handler gives.
class Item : public CefDownloadItem {
 public:
  Item(uint32_t id, std::string url, int64_t total, int64_t received, bool complete, std::string path = "")
      : id_(id), url_(std::move(url)), total_(total), received_(received), complete_(complete), path_(std::move(path)) {}
  bool IsValid() override { return true; }
  bool IsInProgress() override { return !complete_; }
  bool IsComplete() override { return complete_; }
  bool IsCanceled() override { return false; }
  int64_t GetTotalBytes() override { return total_; }
  int64_t GetReceivedBytes() override { return received_; }
  CefString GetFullPath() override { return path_; }
  uint32_t GetId() override { return id_; }
  CefString GetURL() override { return url_; }
  CefString GetOriginalUrl() override { return url_; }
  CefString GetSuggestedFileName() override { return url_.substr(url_.rfind('/') + 1); }

 private:
  uint32_t id_;
  std::string url_;
  int64_t total_, received_;
  bool complete_;
  std::string path_;
  IMPLEMENT_REFCOUNTING(Item);
};
class Before : public CefBeforeDownloadCallback {
 public:
  void Continue(const CefString& path, bool dialog) override { answers.push_back({path.ToString(), dialog}); }
  std::vector<std::pair<std::string, bool>> answers;
  IMPLEMENT_REFCOUNTING(Before);
};
class ItemAnswer : public CefDownloadItemCallback {
 public:
  void Cancel() override { ++cancels; }
  void Pause() override {}
  void Resume() override {}
  int cancels = 0;
  IMPLEMENT_REFCOUNTING(ItemAnswer);
};

TEST_F(BrowserHost, OnlyTheRequestedInstallerIsSavedAsOneStartedElevatedOrCancelled) {
  namespace fs = std::filesystem;
  const fs::path appdata = browser_test::Suite::Folder();
  qev::testsupport::TempFolder shell;
  setenv("QEV_WIN32_SHELL_RECORD", (shell / "shell.txt").c_str(), 1);
  const std::string installer = "https://127.0.0.1/setup.exe";
  client::ClientHandler::set_cancel_download_requested(false);
  // Two browsers on the progress page: one download completes, one is cancelled.
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "completed");
    for (const char* name : {"Halvora_install_1.exe", "Halvora_install_old.exe", "other.exe", "Halvora_install_x.txt",
                             "sub/Halvora_install_2.exe"}) {
      fs::create_directories((appdata / name).parent_path());
      std::ofstream(appdata / name) << "x";
    }
    HostedView host;
    ASSERT_TRUE(
        Open(host, L"DownloadParent", ParentProc, "qev://localhost/dist/downloading.html",
             [&](client::BrowserWindowStdWin& v) { v.client_handler()->installer_download_text_ = installer; }));
    ASSERT_TRUE(cef_test::WaitForScript(host.browser, "window.created === '" + installer + "'"));
    auto on_ui = [](std::function<void()> fn) {
      std::promise<void> done;
      CefPostTask(TID_UI, CefCreateClosureTask([&] {
                    fn();
                    done.set_value();
                  }));
      done.get_future().wait();
    };
    CefRefPtr<Before> before = new Before;
    CefRefPtr<ItemAnswer> answer = new ItemAnswer;
    // Ordinary downloads, an ".exe" of another address included: the user picks the place;
    // their updates reach no page function.
    on_ui([&] {
      host.handler->OnBeforeDownload(host.browser, new Item(1, "https://127.0.0.1/report.pdf", 10, 0, false),
                                     "report.pdf", before);
      host.handler->OnBeforeDownload(host.browser, new Item(2, "https://127.0.0.1/other.exe", 10, 0, false),
                                     "other.exe", before);
      host.handler->OnDownloadUpdated(host.browser,
                                      new Item(2, "https://127.0.0.1/other.exe", 10, 10, true, "/x/other.exe"), answer);
    });
    ASSERT_EQ(before->answers.size(), 2u);
    EXPECT_EQ(before->answers[0], std::make_pair((appdata / "report.pdf").string(), true));
    EXPECT_EQ(before->answers[1], std::make_pair((appdata / "other.exe").string(), true));
    EXPECT_TRUE(fs::exists(appdata / "Halvora_install_1.exe"));  // no installer yet: nothing removed

    // The installer: a name of its own, without a dialog; earlier installers of the folder go.
    on_ui([&] {
      host.handler->OnBeforeDownload(host.browser, new Item(3, installer, 0, 0, false), "setup.exe", before);
    });
    ASSERT_EQ(before->answers.size(), 3u);
    EXPECT_FALSE(before->answers[2].second);
    EXPECT_TRUE(std::regex_match(before->answers[2].first,
                                 std::regex(std::regex_replace(appdata.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"),
                                                               R"(\$&)") +
                                            R"(/Halvora_install_\d+\.exe)")))
        << before->answers[2].first;
    EXPECT_FALSE(fs::exists(appdata / "Halvora_install_1.exe"));
    EXPECT_FALSE(fs::exists(appdata / "Halvora_install_old.exe"));
    for (const char* kept : {"other.exe", "Halvora_install_x.txt", "sub/Halvora_install_2.exe"})
      EXPECT_TRUE(fs::exists(appdata / kept)) << kept;

    on_ui([&] {
      host.handler->OnDownloadUpdated(host.browser, new Item(3, installer, 31457280, 10485760, false), answer);
    });
    ASSERT_TRUE(cef_test::WaitForScript(host.browser, "window.progress.length === 1"));
    std::string progress;
    ASSERT_TRUE(cef_test::RunScript(host.browser, "JSON.stringify(window.progress)", &progress));
    EXPECT_EQ(progress, "\"[[30,10,33.333333]]\"");
    if (cancel) {
      client::ClientHandler::set_cancel_download_requested(true);
      on_ui([&] {
        host.handler->OnDownloadUpdated(host.browser, new Item(3, installer, 31457280, 20971520, false), answer);
      });
      EXPECT_EQ(answer->cancels, 1);
      EXPECT_FALSE(client::ClientHandler::cancel_download_requested());
    } else {
      on_ui([&] {
        host.handler->OnDownloadUpdated(
            host.browser, new Item(3, installer, 31457280, 31457280, true, "/d/Halvora_install_9.exe"), answer);
      });
      EXPECT_EQ(answer->cancels, 0);
    }
    // Either way the browser closes.
    ASSERT_TRUE(host.rec.WaitFor("destroyed"));
    std::ifstream record(shell / "shell.txt");
    std::string started((std::istreambuf_iterator<char>(record)), std::istreambuf_iterator<char>());
    EXPECT_EQ(started, "runas\t/d/Halvora_install_9.exe\t\t1\n");  // the cancelled one starts nothing
    host.Close();
  }
  unsetenv("QEV_WIN32_SHELL_RECORD");
}

class Selected : public CefSelectClientCertificateCallback {
 public:
  void Select(CefRefPtr<CefX509Certificate> cert) override {
    picks.push_back(cert ? cert->GetSubjectDisplayName().ToString() : "none");
  }
  std::vector<std::string> picks;
  IMPLEMENT_REFCOUNTING(Selected);
};
class Credentials : public CefAuthCallback {
 public:
  void Continue(const CefString& user, const CefString& password) override {
    answers.push_back(user.ToString() + ":" + password.ToString());
  }
  void Cancel() override { answers.push_back("cancel"); }
  std::vector<std::string> answers;
  IMPLEMENT_REFCOUNTING(Credentials);
};

TEST_F(BrowserHost, HandlerAnswersProtocolsMenusCommandsCertificatesAndCredentials) {
  HostedView host;
  host.view = host.main.On([&] { return std::make_unique<client::BrowserWindowStdWin>(&host.rec, false, "qev://x/"); });
  CefRefPtr<client::ClientHandler> handler = host.view->client_handler();
  // Only one external scheme goes to the system, by its exact prefix.
  for (auto [url, allowed] : std::vector<std::pair<std::string, bool>>{
           {"spotify:track:1", true}, {"Spotify:track:1", false}, {"mailto:a@b.c", false}, {"ms-settings:", false}}) {
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(url);
    bool allow = false;
    handler->OnProtocolExecution(nullptr, nullptr, request, allow);
    EXPECT_EQ(allow, allowed) << url;
  }
  // No console output, no menu, no key taken.
  EXPECT_TRUE(handler->OnConsoleMessage(nullptr, LOGSEVERITY_ERROR, "m", "s", 1));
  CefRefPtr<CefMenuModel> model = CefMenuModel::Create();
  model->AddItem(1, "Back");
  model->AddItem(2, "Inspect");
  handler->OnBeforeContextMenu(nullptr, nullptr, CefContextMenuParams::Create(1, 1), model);
  EXPECT_EQ(model->GetCount(), 0u);
  bool shortcut = false;
  EXPECT_FALSE(handler->OnPreKeyEvent(nullptr, CefKeyEvent(), nullptr, &shortcut));
  // The runtime's commands: a handler without controls allows the listed ones in the current tab.
  CefRefPtr<client::ClientHandler> with_controls = new client::ClientHandlerStd(nullptr, true, "qev://x/");
  const struct {
    client::ClientHandler* h;
    int id, disposition;
    bool blocked;
  } commands[] = {{handler.get(), 33000, WOD_CURRENT_TAB, false},        {handler.get(), 50145, WOD_CURRENT_TAB, false},
                  {handler.get(), 33000, WOD_NEW_FOREGROUND_TAB, true}, {handler.get(), 34000, WOD_CURRENT_TAB, true},
                  {with_controls.get(), 34000, WOD_NEW_WINDOW, false}};
  for (const auto& c : commands) EXPECT_EQ(c.h->OnChromeCommand(nullptr, c.id, c.disposition), c.blocked) << c.id;

  // Client certificates by the switch: absent, empty, a subject offered, one not offered.
  X509CertificateList offered = {new CefX509Certificate("A", {}), new CefX509Certificate("B", {})};
  auto global = CefCommandLine::GetGlobalCommandLine();
  const std::string saved = global->GetCommandLineString().ToString();
  CefRefPtr<Selected> selected = new Selected;
  EXPECT_FALSE(handler->OnSelectClientCertificate(nullptr, false, "h", 443, offered, selected));
  for (const char* value : {"", "B", "Z"}) {
    global->InitFromString(saved + " --ssl-client-certificate=" + value);
    EXPECT_TRUE(handler->OnSelectClientCertificate(nullptr, false, "h", 443, offered, selected));
  }
  global->InitFromString(saved);
  EXPECT_EQ(selected->picks, (std::vector<std::string>{"none", "B", "none"}));

  // Credentials: servers never; a proxy gets the stored account only when it is that proxy.
  CefRefPtr<Credentials> creds = new Credentials;
  EXPECT_FALSE(handler->GetAuthCredentials(nullptr, "https://a", false, "a", 443, "r", "basic", creds));
  browser_test::StoreProxy(true, "u", "p");
  EXPECT_TRUE(handler->GetAuthCredentials(nullptr, "https://a", true, "127.0.0.1", 3128, "r", "basic", creds));
  EXPECT_TRUE(handler->GetAuthCredentials(nullptr, "https://a", true, "127.0.0.2", 3128, "r", "basic", creds));
  qevProxySetting::GetInstance()->StopProxy();  // stored but disabled
  EXPECT_TRUE(handler->GetAuthCredentials(nullptr, "https://a", true, "127.0.0.1", 3128, "r", "basic", creds));
  EXPECT_EQ(creds->answers, (std::vector<std::string>{"u:p", "iibyg:iibyg", "iibyg:iibyg"}));

  // A bad certificate is never accepted; with a certificate the page shows the error page.
  ASSERT_TRUE(Open(host, L"CertParent", ParentProc, "qev://localhost/bridge.html"));
  handler = host.handler;
  ASSERT_TRUE(cef_test::WaitForScript(host.browser, "location.pathname === '/bridge.html'"));
  // The page's console output goes nowhere; every typed key reaches the page.
  testing::internal::CaptureStderr();
  host.browser->GetMainFrame()->LoadURL("qev://localhost/console.html");
  const bool logged = cef_test::WaitForScript(host.browser, "window.logged === true");
  // The keys are offered on the UI thread after the console reports queued there.
  const bool typed = cef_test::Type(host.browser, "#field", "a\u00e9b");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(logged && typed);
  EXPECT_EQ(err.find("[console]"), std::string::npos) << err;
  std::string value;
  ASSERT_TRUE(cef_test::RunScript(host.browser, "document.getElementById('field').value", &value));
  EXPECT_EQ(value, "\"a\u00e9b\"");
  EXPECT_FALSE(handler->OnCertificateError(host.browser, ERR_CERT_AUTHORITY_INVALID, "https://127.0.0.1/",
                                           new CefSSLInfo(nullptr), nullptr));
  EXPECT_FALSE(handler->OnCertificateError(host.browser, ERR_CERT_AUTHORITY_INVALID, "https://127.0.0.1/",
                                           new CefSSLInfo(new CefX509Certificate("self", {})), nullptr));
  ASSERT_TRUE(cef_test::WaitForScript(host.browser, "location.pathname === '/dist/load_error.html'"));

  // A page's popup gets a root window of the application and goes ahead.
  std::promise<bool> popup;
  CefPostTask(TID_UI, CefCreateClosureTask([&] {
                CefWindowInfo info;
                CefRefPtr<CefClient> client;
                CefBrowserSettings settings;
                CefRefPtr<CefDictionaryValue> extra;
                const bool cancelled =
                    handler->OnBeforePopup(host.browser, nullptr, "qev://localhost/view.html", "", 5, true,
                                           CefPopupFeatures(), info, client, settings, extra, nullptr);
                popup.set_value(!cancelled);
              }));
  EXPECT_TRUE(popup.get_future().get());
  EXPECT_TRUE(host.main.On([&] { return Manager()->GetRootWindowByName("popup") != nullptr; }));
  host.Close();
  host.main.On([&] { Manager()->CloseAllWindows(true); });
  EXPECT_EQ(host.main.Join(), 1);
}

// A small HTTP server on 127.0.0.1 that hands out files as attachments.
class FileServer {
 public:
  explicit FileServer(std::map<std::string, std::string> files) : files_(std::move(files)) {
    fd_ = qev::testsupport::ListenLoopback(&port_, 8);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FileServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void Serve() {
    for (;;) {
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, size_t(n));
      }
      const size_t sp = request.find(' '), sp2 = request.find(' ', sp + 1);
      const std::string path = sp == std::string::npos ? "" : request.substr(sp + 1, sp2 - sp - 1);
      auto it = files_.find(path);
      std::string reply;
      if (it == files_.end()) {
        reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      } else {
        reply = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                "filename=\"" + path.substr(1) + "\"\r\nContent-Length: " + std::to_string(it->second.size()) +
                "\r\nConnection: close\r\n\r\n" + it->second;
      }
      for (size_t off = 0; off < reply.size();) {
        ssize_t n = send(c, reply.data() + off, reply.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += size_t(n);
      }
      close(c);
    }
  }
  std::map<std::string, std::string> files_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(BrowserHost, DownloadsFromAServerLandWhereTheHandlerSaysAndStartNothing) {
  namespace fs = std::filesystem;
  const fs::path appdata = browser_test::Suite::Folder();
  qev::testsupport::TempFolder shell;
  setenv("QEV_WIN32_SHELL_RECORD", (shell / "shell.txt").c_str(), 1);
  const std::string pdf(300 * 1024, 'p'), exe(64 * 1024, 'x');
  FileServer server({{"/report.pdf", pdf}, {"/tool.exe", exe}});
  HostedView host;
  // An update is pending, for another address.
  ASSERT_TRUE(
      Open(host, L"ServerParent", ParentProc, "qev://localhost/bridge.html", [](client::BrowserWindowStdWin& v) {
        v.client_handler()->installer_download_text_ = "https://127.0.0.1/setup.exe";
      }));
  ASSERT_TRUE(cef_test::WaitForScript(host.browser, "location.pathname === '/bridge.html'"));
  auto landed = [&](const fs::path& file, const std::string& bytes) {
    for (int i = 0; i < 6000; ++i) {
      std::error_code ec;
      if (fs::exists(file, ec) && fs::file_size(file, ec) == bytes.size()) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) == bytes;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // bounds the wait, measures nothing
    }
    return false;
  };
  // The save place offered (the user's folder) is where the file goes; the page stays.
  host.browser->GetMainFrame()->LoadURL(server.Url("/report.pdf"));
  EXPECT_TRUE(landed(appdata / "report.pdf", pdf));
  host.browser->GetMainFrame()->LoadURL(server.Url("/tool.exe"));
  EXPECT_TRUE(landed(appdata / "tool.exe", exe));
  EXPECT_EQ(host.browser->GetMainFrame()->GetURL().ToString(), "qev://localhost/bridge.html");
  EXPECT_FALSE(fs::exists(shell / "shell.txt"));  // an ".exe" of another address is never started
  unsetenv("QEV_WIN32_SHELL_RECORD");
  host.Close(false);
}

// A TLS server on 127.0.0.1 with a self-signed certificate made here; it only shakes hands.
class TlsServer {
 public:
  TlsServer() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("qev-self-signed"), -1,
                               -1, 0);
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    X509_sign(cert, key, EVP_sha256());
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, cert);
    SSL_CTX_use_PrivateKey(ctx_, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    fd_ = qev::testsupport::ListenLoopback(&port_, 8);
    thread_ = std::thread([this] {
      // A peer that hangs up mid-handshake must not end the test through SIGPIPE.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      for (;;) {
        int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        timeval tv{10, 0};  // bounds a peer that stalls
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, c);
        if (SSL_accept(ssl) == 1) SSL_shutdown(ssl);
        SSL_free(ssl);
        close(c);
      }
    });
  }
  ~TlsServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
    SSL_CTX_free(ctx_);
  }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// The runtime refuses the server's certificate in a sub-frame; the handler sees it with the
// certificate and puts the error page into the main frame, which a load error alone never does.
TEST_F(BrowserHost, ACertificateErrorFromATlsServerReachesTheHandlerWithTheCertificate) {
  TlsServer server;
  HostedView host;
  ASSERT_TRUE(Open(host, L"TlsParent", ParentProc, "qev://localhost/bridge.html"));
  ASSERT_TRUE(cef_test::WaitForScript(host.browser, "location.pathname === '/bridge.html'"));
  std::string ignored;
  ASSERT_TRUE(cef_test::RunScript(
      host.browser,
      "document.body.insertAdjacentHTML('beforeend', \"<iframe src='" + server.Url() + "'></iframe>\"); 1", &ignored));
  EXPECT_TRUE(cef_test::WaitForScript(host.browser, "location.pathname === '/dist/load_error.html'"));
  host.Close(false);
}

// A page's window.open reaches the handler's popup path: the manager makes a popup root window
// with the page's features, and the popup browser comes up under the client that window gave.
TEST_F(BrowserHost, APagesWindowOpenBecomesAPopupRootWindow) {
  g_popup_client = new PopupClient();
  HostedView host;
  ASSERT_TRUE(Open(host, L"OpenerParent", ParentProc, "qev://localhost/opener.html"));
  ASSERT_TRUE(cef_test::WaitForScript(host.browser, "location.pathname === '/opener.html'"));
  ASSERT_TRUE(cef_test::Click(host.browser, "#open"));
  CefRefPtr<CefBrowser> popup = g_popup_client->WaitForBrowser();
  ASSERT_TRUE(popup);
  EXPECT_FALSE(popup->IsSame(host.browser));
  EXPECT_TRUE(cef_test::WaitForScript(popup, "location.pathname === '/view.html'"));
  host.main.On([&] {
    EXPECT_NE(Manager()->GetRootWindowByName("popup"), nullptr);
    EXPECT_NE(std::find(g_calls.begin(), g_calls.end(), "popup 300x200"), g_calls.end());
  });
  // The opener's view keeps its own browser.
  EXPECT_TRUE(host.main.On([&] { return host.view->GetBrowser()->IsSame(host.browser); }));
  popup->GetHost()->CloseBrowser(true);
  EXPECT_TRUE(g_popup_client->WaitForClose());
  host.Close();
  host.main.On([&] { Manager()->CloseAllWindows(true); });
  EXPECT_EQ(host.main.Join(), 1);
  g_popup_client = nullptr;
}

// Links asked for in a new tab (middle button, or Ctrl; Shift for the foreground) reach the request
// handler, which opens each in a new root window; a click the page took and a plain click open
// none, and the page stays where it is.
TEST_F(BrowserHost, NewTabClicksOnLinksOpenNewRootWindows) {
  HostedView host;
  ASSERT_TRUE(Open(host, L"LinksParent", ParentProc, "qev://localhost/links.html"));
  ASSERT_TRUE(cef_test::WaitForScript(host.browser,
                                      "location.pathname === '/links.html' && !!document.getElementById('here')"));
  auto opens = [&](size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Opened().size() < count && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Opened().size() >= count;
  };
  const struct {
    const char* selector;
    const char* button;
    int modifiers;
  } clicks[] = {{"#a", "middle", 0}, {"#b", "left", cef_test::kCtrl}, {"#a", "middle", cef_test::kShift},
                {"#b", "left", cef_test::kMeta | cef_test::kShift}};
  size_t expected = 0;
  for (const auto& c : clicks) {
    SCOPED_TRACE(std::string(c.selector) + " " + c.button + " " + std::to_string(c.modifiers));
    ASSERT_TRUE(cef_test::ClickWith(host.browser, c.selector, c.button, c.modifiers));
    EXPECT_TRUE(opens(++expected));
  }
  // The page takes one middle click itself; a plain click follows the link in this browser. A
  // last middle click behind them shows that neither opened a window.
  ASSERT_TRUE(cef_test::ClickWith(host.browser, "#taken", "middle", 0));
  EXPECT_TRUE(cef_test::WaitForScript(host.browser, "window.taken === true"));
  ASSERT_TRUE(cef_test::Click(host.browser, "#here"));
  EXPECT_TRUE(cef_test::WaitForScript(host.browser, "location.hash === '#here'"));
  ASSERT_TRUE(cef_test::ClickWith(host.browser, "#a", "middle", 0));
  EXPECT_TRUE(opens(++expected));
  EXPECT_EQ(Opened(), (std::vector<std::string>{"qev://localhost/view.html?a", "qev://localhost/view.html?b",
                                                "qev://localhost/view.html?a", "qev://localhost/view.html?b",
                                                "qev://localhost/view.html?a"}));
  std::string path;
  EXPECT_TRUE(cef_test::RunScript(host.browser, "location.pathname", &path));
  EXPECT_EQ(path, "\"/links.html\"");
  host.Close();
  host.main.On([&] { Manager()->CloseAllWindows(true); });
  EXPECT_EQ(host.main.Join(), 1);
}

// Drags from outside: one that may link and carries a link is refused before the page sees any
// of it; a text, or a link that may only be copied, reaches the page.
TEST_F(BrowserHost, LinkDragsAreRefusedBeforeThePageSeesThem) {
  HostedView host;
  ASSERT_TRUE(Open(host, L"DropParent", ParentProc, "qev://localhost/drop.html"));
  ASSERT_TRUE(cef_test::WaitForScript(host.browser, "Array.isArray(window.seen)"));
  const struct {
    cef_test::DragContent content;
    uint32_t operations;
    bool refused;
  } rows[] = {
      {{"http://example.test/a", ""}, DRAG_OPERATION_COPY | DRAG_OPERATION_LINK, true},
      {{"", "hello"}, DRAG_OPERATION_COPY | DRAG_OPERATION_LINK, false},
      {{"http://example.test/b", ""}, DRAG_OPERATION_COPY | DRAG_OPERATION_MOVE, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.content.link_url + row.content.text);
    bool refused = !row.refused;
    ASSERT_TRUE(cef_test::DragOnto(host.browser, "#zone", row.content, row.operations, &refused));
    EXPECT_EQ(refused, row.refused);
  }
  // The refused drag came first: the page saw only the two others.
  EXPECT_TRUE(cef_test::WaitForScript(host.browser, "window.seen.length >= 4"));
  std::string seen;
  EXPECT_TRUE(cef_test::RunScript(host.browser, "window.seen.join(' | ')", &seen));
  EXPECT_EQ(seen, "\"enter | hello | enter | http://example.test/b\"");
  host.Close();
}

}  // namespace
