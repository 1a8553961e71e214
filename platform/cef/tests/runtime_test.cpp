// The runtime stand-in against a real headless Chromium: loads through scheme factories, load
// errors, process messages, native functions, function handles, focus, screenshots, input and
// the end of the browser program.
#include "cef/cef_test.h"
#include "win32/process.h"
#include "win32/user.h"

#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Events seen by the handlers, in order, with a wait for a predicate.
class Log {
 public:
  void Add(const std::string& e) {
    {
      std::lock_guard<std::mutex> lock(m_);
      events_.push_back(e);
    }
    cv_.notify_all();
  }
  bool WaitFor(const std::string& e, int timeout_ms = 60000) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                        [&] { return std::find(events_.begin(), events_.end(), e) != events_.end(); });
  }
  std::vector<std::string> All() {
    std::lock_guard<std::mutex> lock(m_);
    return events_;
  }
  size_t Count(const std::string& e) {
    std::lock_guard<std::mutex> lock(m_);
    return size_t(std::count(events_.begin(), events_.end(), e));
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

Log& L() {
  static Log log;
  return log;
}

std::map<std::string, std::string>& Pages() {
  static std::map<std::string, std::string> pages;
  return pages;
}

class PageHandler : public CefResourceHandler {
 public:
  explicit PageHandler(std::string body, int status) : body_(std::move(body)), status_(status) {}
  bool Open(CefRefPtr<CefRequest>, bool& handle, CefRefPtr<CefCallback>) override {
    handle = true;
    return true;
  }
  void GetResponseHeaders(CefRefPtr<CefResponse> r, int64_t& len, CefString&) override {
    r->SetStatus(status_);
    r->SetMimeType("text/html");
    len = int64_t(body_.size());
  }
  bool Read(void* out, int n, int& read, CefRefPtr<CefResourceReadCallback>) override {
    read = int(std::min<size_t>(size_t(n), body_.size() - pos_));
    std::memcpy(out, body_.data() + pos_, size_t(read));
    pos_ += size_t(read);
    return read > 0;
  }
  void Cancel() override {}

 private:
  std::string body_;
  int status_;
  size_t pos_ = 0;
  IMPLEMENT_REFCOUNTING(PageHandler);
};

class Factory : public CefSchemeHandlerFactory {
 public:
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                       CefRefPtr<CefRequest> request) override {
    EXPECT_TRUE(CefCurrentlyOn(TID_IO));
    std::string url = request->GetURL().ToString();
    std::string path = url.substr(url.find('/', url.find("://") + 3));
    auto it = Pages().find(path);
    if (it == Pages().end()) return new PageHandler("missing", 404);
    return new PageHandler(it->second, 200);
  }
  IMPLEMENT_REFCOUNTING(Factory);
};

// Keeps the last function a page handed to the native side.
CefRefPtr<CefV8Value> g_kept;
std::atomic<int> g_released{0};

class Handler : public CefV8Handler {
 public:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& args, CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    EXPECT_TRUE(CefCurrentlyOn(TID_RENDERER));
    EXPECT_TRUE(CefV8Context::GetCurrentContext() != nullptr);
    if (name == "fail") {
      exception = args.size() > 0 && args[0]->IsString() ? args[0]->GetStringValue() : CefString("?");
      return true;
    }
    if (name == "slow") {
      // A native function that takes its time: the page waits in it.
      const std::string tag = args.size() == 1 && args[0]->IsString() ? args[0]->GetStringValue().ToString() : "";
      L().Add("slow called " + tag);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      L().Add("slow answered " + tag);
      retval = CefV8Value::CreateInt(1);
      return true;
    }
    if (name == "closeSlowly") {
      // Asks the browser side to close this page, and holds the page until it has.
      CefV8Context::GetCurrentContext()->GetFrame()->SendProcessMessage(PID_BROWSER, CefProcessMessage::Create("close"));
      L().WaitFor("closed");
      return true;
    }
    if (name == "keep") {
      if (args.size() == 1 && args[0]->IsFunction()) g_kept = args[0];
      retval = CefV8Value::CreateInt(7);
      return true;
    }
    return false;
  }
  IMPLEMENT_REFCOUNTING(Handler);
};

class ReleaseCb : public CefV8ArrayBufferReleaseCallback {
 public:
  void ReleaseBuffer(void* buffer) override {
    ++g_released;
    std::free(buffer);
  }
  IMPLEMENT_REFCOUNTING(ReleaseCb);
};

std::string Describe(CefRefPtr<CefListValue> l);

class App : public CefApp, public CefRenderProcessHandler {
 public:
  void OnRegisterCustomSchemes(CefSchemeRegistrar* r) override { r->AddCustomScheme("qevtest", CEF_SCHEME_OPTION_STANDARD); }
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
  void OnWebKitInitialized() override {
    L().Add("webkit");
    CefRegisterExtension("v8/test",
                         "var Native = {};\n(() => { Native.fail = function(t) { native function fail(); return fail(t); };"
                         " Native.keep = function(f) { native function keep(); return keep(f); };"
                         " Native.slow = function(t) { native function slow(); return slow(t); };"
                         " Native.closeSlowly = function() { native function closeSlowly(); return closeSlowly(); }; })();",
                         new Handler());
  }
  void OnContextCreated(CefRefPtr<CefBrowser> b, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context> c) override {
    {
      std::lock_guard<std::mutex> lock(contexts_m);
      contexts.emplace_back(b->GetIdentifier(), c);
    }
    L().Add("context " + std::to_string(b->GetIdentifier()));
  }
  void OnContextReleased(CefRefPtr<CefBrowser> b, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context>) override {
    L().Add("released " + std::to_string(b->GetIdentifier()));
  }
  // The renderer lets go of the contexts it was given (they refer to their browsers).
  static void ForgetContexts() {
    std::lock_guard<std::mutex> lock(contexts_m);
    contexts.clear();
  }
  void OnBrowserDestroyed(CefRefPtr<CefBrowser> b) override { L().Add("destroyed " + std::to_string(b->GetIdentifier())); }
  // The contexts the renderer was given, with their browser's identifier.
  static std::vector<std::pair<int, CefRefPtr<CefV8Context>>> Contexts() {
    std::lock_guard<std::mutex> lock(contexts_m);
    return contexts;
  }
  void OnFocusedNodeChanged(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefDOMNode> node) override {
    L().Add(std::string("focus ") + (node ? node->GetElementTagName().ToString() + (node->IsEditable() ? " editable" : " plain") : "none"));
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefProcessId source,
                                CefRefPtr<CefProcessMessage> m) override {
    EXPECT_TRUE(CefCurrentlyOn(TID_RENDERER));
    EXPECT_EQ(source, PID_BROWSER);
    L().Add("renderer " + m->GetName().ToString() + " " + Describe(m->GetArgumentList()));
    auto back = m->Copy();
    frame->SendProcessMessage(PID_BROWSER, back);
    return true;
  }
  IMPLEMENT_REFCOUNTING(App);

 private:
  static inline std::mutex contexts_m;
  static inline std::vector<std::pair<int, CefRefPtr<CefV8Context>>> contexts;
};

std::string Describe(CefRefPtr<CefListValue> l) {
  std::ostringstream os;
  for (size_t i = 0; i < l->GetSize(); ++i) {
    switch (l->GetType(i)) {
      case VTYPE_NULL: os << "null;"; break;
      case VTYPE_BOOL: os << (l->GetBool(i) ? "true;" : "false;"); break;
      case VTYPE_INT: os << l->GetInt(i) << ";"; break;
      case VTYPE_DOUBLE: os << l->GetDouble(i) << ";"; break;
      case VTYPE_STRING: os << "'" << l->GetString(i) << "';"; break;
      case VTYPE_BINARY: os << "bin" << l->GetBinary(i)->GetSize() << ";"; break;
      case VTYPE_DICTIONARY: os << "dict" << l->GetDictionary(i)->GetString("k") << ";"; break;
      case VTYPE_LIST: os << "list" << l->GetList(i)->GetInt(0) << ";"; break;
      default: os << "?;";
    }
  }
  return os.str();
}

class Client : public CefClient, public CefLifeSpanHandler, public CefLoadHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override {
    EXPECT_TRUE(CefCurrentlyOn(TID_UI));
    browser = b;
    L().Add("created");
  }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> f, int status) override {
    EXPECT_TRUE(CefCurrentlyOn(TID_UI));
    L().Add(std::string(f->IsMain() ? "end main " : "end sub ") + f->GetURL().ToString() + " " + std::to_string(status));
  }
  void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> f, ErrorCode code, const CefString&,
                   const CefString& url) override {
    L().Add(std::string(f->IsMain() ? "error main " : "error sub ") + url.ToString() + " " + std::to_string(code));
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefProcessId source,
                                CefRefPtr<CefProcessMessage> m) override {
    EXPECT_TRUE(CefCurrentlyOn(TID_UI));
    EXPECT_EQ(source, PID_RENDERER);
    L().Add("browser " + m->GetName().ToString() + " " + Describe(m->GetArgumentList()));
    if (m->GetName() == "close") browser->GetHost()->CloseBrowser(true);
    return true;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser> b) override {
    L().Add("closed");
    L().Add("closed " + std::to_string(b->GetIdentifier()));
  }
  CefRefPtr<CefBrowser> browser;
  IMPLEMENT_REFCOUNTING(Client);
};

CefRefPtr<Client> g_client;

class RuntimeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CefSettings settings;
    settings.multi_threaded_message_loop = 1;
    ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, new App(), nullptr));
    CefRegisterSchemeHandlerFactory("qevtest", "app", new Factory());
  }
  static void TearDownTestSuite() { CefShutdown(); }

  // A browser on one page, loaded (in a context of its own unless one is given).
  CefRefPtr<CefBrowser> Open(const std::string& path, CefRefPtr<CefRequestContext> context = nullptr) {
    g_client = new Client();
    CefWindowInfo info;
    info.bounds = {0, 0, 400, 300};
    if (!context) context = CefRequestContext::CreateContext(CefRequestContextSettings(), nullptr);
    EXPECT_TRUE(CefBrowserHost::CreateBrowser(info, g_client.get(), "qevtest://app" + path, CefBrowserSettings(), nullptr,
                                              context));
    EXPECT_TRUE(L().WaitFor("end main qevtest://app" + path + " 200"));
    return g_client->browser;
  }
};

TEST_F(RuntimeTest, PagesLoadThroughFactoriesInMainFrameAndIframeAndUnknownSchemesFail) {
  Pages()["/index.html"] = "<html><body><iframe src='sub.html'></iframe></body></html>";
  Pages()["/sub.html"] = "<p>sub</p>";
  auto b = Open("/index.html");
  ASSERT_TRUE(b);
  EXPECT_TRUE(L().WaitFor("end sub qevtest://app/sub.html 200"));
  auto frames = cef_test::Frames(b);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(b->GetMainFrame()->GetURL().ToString(), "qevtest://app/index.html");
  b->GetMainFrame()->LoadURL("qevtest://app/absent.html");
  EXPECT_TRUE(L().WaitFor("end main qevtest://app/absent.html 404"));
  b->GetMainFrame()->LoadURL("nosuch://x/y");
  EXPECT_TRUE(L().WaitFor("error main nosuch://x/y -302"));
  b->GetMainFrame()->LoadURL("http://unresolvable.invalid/");
  EXPECT_TRUE(L().WaitFor("error main http://unresolvable.invalid/ -105"));
  // A file of this machine loads as it is.
  char dir[] = "/tmp/qev-cef-file-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/page.html";
  std::ofstream(file) << "<p>from a file</p>";
  b->GetMainFrame()->LoadURL("file://" + file);
  EXPECT_TRUE(cef_test::WaitForScript(b, "location.protocol === 'file:' && document.body && "
                                         "document.body.textContent === 'from a file'"));
  const auto events = L().All();
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [&](const std::string& e) { return e.rfind("error main file://", 0) == 0; }),
            0);
  std::remove(file.c_str());
  rmdir(dir);
}

TEST_F(RuntimeTest, ProcessMessagesCarryEveryValueTypeBothWays) {
  Pages()["/p.html"] = "<p>p</p>";
  auto b = Open("/p.html");
  ASSERT_TRUE(b);
  auto m = CefProcessMessage::Create("Probe");
  auto args = m->GetArgumentList();
  args->SetNull(0);
  args->SetBool(1, true);
  args->SetInt(2, -5);
  args->SetDouble(3, 2.5);
  args->SetString(4, "\xE4\xB8\xAD");
  const char bytes[] = {1, 0, 2};
  args->SetBinary(5, CefBinaryValue::Create(bytes, 3));
  auto d = CefDictionaryValue::Create();
  d->SetString("k", "v");
  args->SetDictionary(6, d);
  auto l = CefListValue::Create();
  l->SetInt(0, 9);
  args->SetList(7, l);
  b->GetMainFrame()->SendProcessMessage(PID_RENDERER, m);
  const std::string text = "null;true;-5;2.5;'\xE4\xB8\xAD';bin3;dictv;list9;";
  EXPECT_TRUE(L().WaitFor("renderer Probe " + text));
  EXPECT_TRUE(L().WaitFor("browser Probe " + text));
}

TEST_F(RuntimeTest, NativeFunctionsThrowAndFunctionHandlesRunLaterWithStringAndArrayBuffer) {
  Pages()["/n.html"] =
      "<script>window.got = [];"
      "try { Native.fail('boom'); window.thrown = 'none'; } catch (e) { window.thrown = e.message; }"
      "window.kept = Native.keep((s, buf) => window.got.push(s, buf.byteLength, new Uint8Array(buf)[4]));"
      "</script>";
  auto b = Open("/n.html");
  ASSERT_TRUE(b);
  std::string v;
  ASSERT_TRUE(cef_test::RunScript(b, "window.thrown", &v));
  EXPECT_EQ(v, "\"boom\"");
  ASSERT_TRUE(cef_test::RunScript(b, "window.kept", &v));
  EXPECT_EQ(v, "7");
  ASSERT_TRUE(g_kept && g_kept->IsFunction());
  std::promise<void> ran;
  CefPostTask(TID_RENDERER, CefCreateClosureTask([&ran] {
                const size_t n = 300000;
                auto* buf = static_cast<unsigned char*>(std::calloc(n, 1));
                buf[4] = 42;
                CefV8ValueList args = {CefV8Value::CreateString("s\"x"),
                                       CefV8Value::CreateArrayBuffer(buf, n, new ReleaseCb())};
                EXPECT_TRUE(g_kept->ExecuteFunction(nullptr, args));
                g_kept = nullptr;
                ran.set_value();
              }));
  ran.get_future().wait();
  EXPECT_TRUE(cef_test::WaitForScript(b, "window.got.length === 3"));
  ASSERT_TRUE(cef_test::RunScript(b, "window.got", &v));
  EXPECT_EQ(v, "[\"s\\\"x\",300000,42]");
  EXPECT_EQ(g_released.load(), 1);
}

// Pages write the JSON of the native calls and of the stand-in's bindings, and may replace the
// functions its own scripts use: a value of any shape reaches the application as some value or
// not at all, and the runtime goes on.
TEST_F(RuntimeTest, PageValuesOfAnyShapeNeverEndTheRuntime) {
  const std::string call = "prompt('\\u0001qevcef\\u0001' + ";
  Pages()["/shapes.html"] =
      "<div style='-webkit-app-region:drag;width:10px;height:10px'></div><script>"
      // The draggable regions are measured with the page's Math.round.
      "Math.round = () => 'x';"
      // A number JSON cannot write: the page's JSON.stringify makes it null.
      "try { Native.fail(NaN); window.nan = 'none'; } catch (e) { window.nan = e.message; }"
      // Calls that the page writes itself.
      "window.answers = [" +
      call + "'{\"x\":\"0\",\"n\":5,\"a\":[3,{\"t\":7},{\"t\":\"i\",\"v\":1e300},{\"t\":\"f\",\"v\":\"x\"}]}'), " +
      call + "'[1]'), " + call + "'{\"x\":0,\"n\":\"fail\",\"a\":{\"t\":\"s\"}}'), " +
      call + "'{\"x\":0,\"n\":\"fail\",\"a\":[{\"t\":\"s\",\"v\":[1]},{\"t\":\"b\",\"v\":\"no\"},{\"t\":\"d\",\"v\":\"1\"}]}')];"
      // The focus and tab bindings, found under their names.
      "for (const k of Object.getOwnPropertyNames(window))"
      "  if (k.startsWith('__qevcefFocus_') || k.startsWith('__qevcefOpen_')) {"
      "    window[k]('{\"tag\":5,\"editable\":\"yes\",\"form\":1,\"url\":7,\"foreground\":1}');"
      "    window[k]('[]'); window[k]('{\"tag\":[],\"url\":{}}'); }"
      "window.done = true;</script>";
  auto b = Open("/shapes.html");
  ASSERT_TRUE(b);
  ASSERT_TRUE(cef_test::WaitForScript(b, "window.done === true"));
  std::string v;
  ASSERT_TRUE(cef_test::RunScript(b, "window.nan", &v));
  EXPECT_EQ(v, "\"?\"");  // the argument arrived, and it is no string
  ASSERT_TRUE(cef_test::RunScript(b, "window.answers.length", &v));
  EXPECT_EQ(v, "4");
  // No argument list: no argument, so no string. A text argument whose value is no text: "".
  ASSERT_TRUE(cef_test::RunScript(b, "JSON.parse(window.answers[2]).e + '|' + JSON.parse(window.answers[3]).e", &v));
  EXPECT_EQ(v, "\"?|undefined\"");
  // The runtime still answers, and the native side still hears the page.
  ASSERT_TRUE(cef_test::RunScript(b, "(() => { try { Native.fail('after'); } catch (e) { return e.message; } })()", &v));
  EXPECT_EQ(v, "\"after\"");
  EXPECT_TRUE(L().WaitFor("focus  plain"));
}

// A script sent to a page runs there before a navigation asked for right after it, even when
// it waits in a native function meanwhile; the navigation then goes ahead.
TEST_F(RuntimeTest, AScriptSentBeforeANavigationRunsInThePageItWasSentTo) {
  Pages()["/before.html"] = "<p>before</p>";
  Pages()["/after.html"] = "<p>after</p>";
  auto b = Open("/before.html");
  ASSERT_TRUE(b);
  b->GetMainFrame()->ExecuteJavaScript("window.answer = Native.slow('nav');", "", 0);
  b->GetMainFrame()->LoadURL("qevtest://app/after.html");
  EXPECT_TRUE(L().WaitFor("end main qevtest://app/after.html 200"));
  EXPECT_EQ(L().Count("slow answered nav"), 1u);
  EXPECT_TRUE(cef_test::WaitForScript(b, "document.body.textContent === 'after'"));
}

// Input given while a script sent to the page waits in a native function reaches the page once
// the script is done, not never.
TEST_F(RuntimeTest, InputWaitsForAScriptThatCallsTheApplication) {
  Pages()["/press.html"] =
      "<button style='position:absolute;left:0;top:0;width:100px;height:100px' "
      "onclick='window.clicked = (window.clicked || 0) + 1'>b</button>";
  auto b = Open("/press.html");
  ASSERT_TRUE(b);
  b->GetMainFrame()->ExecuteJavaScript("Native.slow('press');", "", 0);
  ASSERT_TRUE(L().WaitFor("slow called press"));
  ASSERT_TRUE(cef_test::ClickAt(b, 50, 50));
  EXPECT_TRUE(cef_test::WaitForScript(b, "window.clicked === 1"));
  EXPECT_EQ(L().Count("slow answered press"), 1u);
}

// A click whose handler closes the page loses the reply to its release with the page: the click
// still counts as given, at once rather than after the call's time-out.
TEST_F(RuntimeTest, AClickThatClosesItsPageCountsAsGiven) {
  Pages()["/close.html"] = "<button id='x' onclick='Native.closeSlowly()'>x</button>";
  auto b = Open("/close.html");
  ASSERT_TRUE(b);
  EXPECT_TRUE(cef_test::Click(b, "#x"));
  EXPECT_TRUE(L().WaitFor("closed"));
}

TEST_F(RuntimeTest, FocusMovesReportEditability) {
  Pages()["/f.html"] = "<input id='i'><div id='d' tabindex='0'>d</div>";
  auto b = Open("/f.html");
  ASSERT_TRUE(b);
  ASSERT_TRUE(cef_test::Click(b, "#i"));
  EXPECT_TRUE(L().WaitFor("focus INPUT editable"));
  ASSERT_TRUE(cef_test::Click(b, "#d"));
  EXPECT_TRUE(L().WaitFor("focus DIV plain"));
}

TEST_F(RuntimeTest, ScreenshotShowsThePageAndAClickChangesIt) {
  Pages()["/s.html"] =
      "<body style='margin:0;background:#fff'><div style='width:100px;height:100px;background:#ff0000'></div>"
      "<button id='b' onclick=\"document.body.style.background='#0000ff'\">b</button></body>";
  auto b = Open("/s.html");
  ASSERT_TRUE(b);
  auto pixel = [&](int x, int y) {
    std::vector<unsigned char> png;
    EXPECT_TRUE(cef_test::Screenshot(b, &png));
    int w = 0, h = 0, c = 0;
    unsigned char* px = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &c, 3);
    EXPECT_TRUE(px);
    RECT rc{};
    GetClientRect(b->GetHost()->GetWindowHandle(), &rc);  // the viewport follows the window
    EXPECT_EQ(w, rc.right);
    EXPECT_EQ(h, rc.bottom);
    unsigned rgb = px ? (px[(y * w + x) * 3] << 16) | (px[(y * w + x) * 3 + 1] << 8) | px[(y * w + x) * 3 + 2] : 0;
    stbi_image_free(px);
    return rgb;
  };
  EXPECT_EQ(pixel(50, 50), 0xFF0000u);
  EXPECT_EQ(pixel(300, 250), 0xFFFFFFu);
  ASSERT_TRUE(cef_test::Click(b, "#b"));
  ASSERT_TRUE(cef_test::WaitForScript(b, "document.body.style.background !== '#fff'"));
  EXPECT_EQ(pixel(300, 250), 0x0000FFu);
}

// Every process of the browser program's group, with the inodes of its sockets.
std::set<std::string> GroupSockets(int group, std::vector<int>* pids) {
  std::set<std::string> inodes;
  DIR* d = opendir("/proc");
  while (dirent* e = d ? readdir(d) : nullptr) {
    int pid = std::atoi(e->d_name);
    if (pid <= 0 || getpgid(pid) != group) continue;
    pids->push_back(pid);
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* f = opendir(fds.c_str());
    while (dirent* fe = f ? readdir(f) : nullptr) {
      char target[256] = {};
      if (readlink((fds + "/" + fe->d_name).c_str(), target, sizeof target - 1) > 0 &&
          std::string(target).rfind("socket:[", 0) == 0)
        inodes.insert(std::string(target).substr(8, std::strlen(target) - 9));
    }
    if (f) closedir(f);
  }
  if (d) closedir(d);
  return inodes;
}

// A context that opens page after page gets the later ones from pages opened ahead: each must
// start as new as the first (no history, session storage, window name or script state of a page
// before it) and shown, like any new page.
TEST_F(RuntimeTest, APageOpenedAfterOthersInItsContextStartsAsNewAsTheFirst) {
  auto context = CefRequestContext::CreateContext(CefRequestContextSettings(), nullptr);
  const std::string clean = "sessionStorage.length === 0 && window.name === '' && !('leftOver' in window) && "
                            "document.visibilityState === 'visible'";
  auto wait = [](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  };
  std::string first_history;
  // Pages 0 and 1 are new; from the second on, the next page is opened ahead, so 2 and 3 are taken
  // from it: 2 after the others closed, 3 while 2 is still open.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    if (i >= 2) {
      ASSERT_TRUE(wait([] { return cef_test::SparePages() == 1; }));
    }
    const int taken = cef_test::SparePagesTaken();
    const std::string page = "/fresh" + std::to_string(i) + ".html";
    Pages()[page] = "<p>fresh</p>";
    auto b = Open(page, context);
    ASSERT_TRUE(b);
    EXPECT_EQ(cef_test::SparePagesTaken(), taken + (i >= 2 ? 1 : 0));
    std::string state, history;
    cef_test::RunScript(b, "[sessionStorage.length, window.name, typeof window.leftOver, document.visibilityState].join()",
                        &state);
    EXPECT_TRUE(cef_test::WaitForScript(b, clean, 5000)) << state;
    ASSERT_TRUE(cef_test::RunScript(b, "history.length", &history));
    if (i == 0) first_history = history;
    EXPECT_EQ(history, first_history);
    if (i == 3) break;
    ASSERT_TRUE(cef_test::RunScript(b, "sessionStorage.setItem('k', 'v'); window.name = 'used'; window.leftOver = 1; "
                                       "history.pushState({}, '', '#later'); 0"));
    if (i == 2) continue;
    const size_t closed = L().Count("closed");
    b->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(wait([&] { return L().Count("closed") > closed; }));
  }
}

int ThreadsOfThisProcess() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                        std::filesystem::directory_iterator()));
}

// A task that records when it is released.
// Waits until the tasks posted to the thread so far have run.
bool Drain(CefThreadId thread) {
  auto ran = std::make_shared<std::promise<void>>();
  CefPostTask(thread, CefCreateClosureTask([ran] { ran->set_value(); }));
  return ran->get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

// A page starts a new context while its browser closes (the runtime is held as it takes the
// context): that context is never live, and the renderer hears of no context of the browser
// after its end.
TEST_F(RuntimeTest, AContextStartedWhileItsBrowserClosesIsNeverLive) {
  Pages()["/closing-first.html"] = "<p>first</p>";
  Pages()["/closing-second.html"] = "<p>second</p>";
  auto b = Open("/closing-first.html");
  ASSERT_TRUE(b);
  const std::string id = std::to_string(b->GetIdentifier());
  // Shared with the hook, which the reader thread may still be running when the test ends.
  struct Hold {
    std::promise<void> held, taken, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> armed{true}, holding{false};
  };
  auto hold = std::make_shared<Hold>();
  cef_test::SetContextCreatedHook([hold](bool done) {
    if (!done && hold->armed.exchange(false)) {
      hold->holding = true;
      hold->held.set_value();
      hold->released.wait();
    } else if (done && hold->holding.exchange(false)) {
      hold->taken.set_value();
    }
  });
  struct Unhold {
    std::shared_ptr<Hold> hold;
    ~Unhold() {
      cef_test::SetContextCreatedHook(nullptr);
      try {
        hold->release.set_value();
      } catch (const std::future_error&) {
      }
    }
  } unhold{hold};
  b->GetMainFrame()->LoadURL("qevtest://app/closing-second.html");
  ASSERT_EQ(hold->held.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  b->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(L().WaitFor("closed " + id));
  hold->release.set_value();
  ASSERT_EQ(hold->taken.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ASSERT_TRUE(Drain(TID_RENDERER));
  const auto events = L().All();
  const auto end = std::find(events.begin(), events.end(), "destroyed " + id);
  ASSERT_NE(end, events.end());
  EXPECT_EQ(std::count(end, events.end(), "context " + id), 0);
  for (auto& [browser, context] : App::Contexts()) {
    if (std::to_string(browser) == id) {
      EXPECT_FALSE(context->IsValid());
    }
  }
  EXPECT_EQ(cef_test::ContextsKept(b), 0u);
}

// Every navigation gives the page a new context and releases the old one: the runtime keeps
// only the live one.
TEST_F(RuntimeTest, ContextsOfDocumentsNavigatedAwayFromAreNotKept) {
  for (int i = 0; i < 6; ++i) Pages()["/kept-" + std::to_string(i) + ".html"] = "<p>" + std::to_string(i) + "</p>";
  auto b = Open("/kept-0.html");
  ASSERT_TRUE(b);
  for (int i = 1; i < 6; ++i) {
    const std::string path = "/kept-" + std::to_string(i) + ".html";
    b->GetMainFrame()->LoadURL("qevtest://app" + path);
    // An answer from the new document comes after the runtime has taken its context.
    ASSERT_TRUE(cef_test::WaitForScript(b, "location.pathname === '" + path + "'"));
  }
  EXPECT_EQ(cef_test::ContextsKept(b), 1u);
  b->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(L().WaitFor("closed " + std::to_string(b->GetIdentifier())));
  EXPECT_EQ(cef_test::ContextsKept(b), 0u);
}

// The same for a page with a frame: each document's frame goes with it.
TEST_F(RuntimeTest, FramesOfDocumentsNavigatedAwayFromAreNotKept) {
  Pages()["/kept-frame.html"] = "<p>frame</p>";
  for (int i = 0; i < 6; ++i)
    Pages()["/kept-framed-" + std::to_string(i) + ".html"] = "<iframe src='kept-frame.html'></iframe>";
  auto b = Open("/kept-framed-0.html");
  ASSERT_TRUE(b);
  for (int i = 1; i < 6; ++i) {
    const std::string path = "/kept-framed-" + std::to_string(i) + ".html";
    b->GetMainFrame()->LoadURL("qevtest://app" + path);
    ASSERT_TRUE(cef_test::WaitForScript(b, "location.pathname === '" + path + "' && document.readyState === 'complete'"));
  }
  // The frame's context is announced by the time its document has loaded; a script in the main
  // frame answers after it.
  ASSERT_TRUE(cef_test::WaitForScript(b, "frames.length === 1 && frames[0].document.readyState === 'complete'"));
  EXPECT_EQ(cef_test::Frames(b).size(), 2u);
  EXPECT_EQ(cef_test::ContextsKept(b), 2u);
}

// A page that navigates all day and browsers that open and close: the runtime keeps the document
// requests of loaded documents no longer, nor the sessions of closed browsers.
TEST_F(RuntimeTest, LoadedDocumentsAndClosedBrowsersLeaveNothingKept) {
  for (int i = 0; i < 6; ++i) Pages()["/done-" + std::to_string(i) + ".html"] = "<p>" + std::to_string(i) + "</p>";
  const size_t sessions = cef_test::SessionsKept();
  auto b = Open("/done-0.html");
  ASSERT_TRUE(b);
  EXPECT_EQ(cef_test::SessionsKept(), sessions + 1);
  for (int i = 1; i < 6; ++i) {
    const std::string path = "/done-" + std::to_string(i) + ".html";
    b->GetMainFrame()->LoadURL("qevtest://app" + path);
    ASSERT_TRUE(L().WaitFor("end main qevtest://app" + path + " 200"));
  }
  // The last document's request may still be on its way to its end.
  EXPECT_LE(cef_test::DocumentRequestsKept(b), 1u);
  Pages()["/done-other.html"] = "<p>other</p>";
  auto second = Open("/done-other.html");
  ASSERT_TRUE(second);
  EXPECT_EQ(cef_test::SessionsKept(), sessions + 2);
  for (auto& browser : {b, second}) {
    browser->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(L().WaitFor("closed " + std::to_string(browser->GetIdentifier())));
  }
  EXPECT_EQ(cef_test::SessionsKept(), sessions);
  EXPECT_EQ(cef_test::DocumentRequestsKept(b), 0u);
}

// A closed browser: the renderer hears of the release of each of its live contexts before its
// end; a frame or a context of it that the application still holds keeps it (and its identity);
// once nothing holds it, the runtime lets it go as the next browser opens.
TEST_F(RuntimeTest, AClosedBrowserStaysWhileItsFrameOrContextIsHeldAndGoesAfter) {
  Pages()["/gone-sub.html"] = "<p>sub</p>";
  enum class Held { kFrame, kContext };
  int next_page = 0;
  const auto open_another = [&] {
    const std::string path = "/gone-next-" + std::to_string(next_page++) + ".html";
    Pages()[path] = "<p>next</p>";
    return Open(path);
  };
  for (Held held : {Held::kFrame, Held::kContext}) {
    SCOPED_TRACE(held == Held::kFrame ? "frame held" : "context held");
    App::ForgetContexts();
    const std::string framed = "/gone-framed-" + std::to_string(int(held)) + ".html";
    Pages()[framed] = "<iframe src='gone-sub.html'></iframe>";
    auto b = Open(framed);
    ASSERT_TRUE(b);
    ASSERT_TRUE(cef_test::WaitForScript(b, "frames.length === 1 && frames[0].document.readyState === 'complete'"));
    const int id = b->GetIdentifier();
    const std::string tag = std::to_string(id);
    CefRefPtr<CefFrame> frame = held == Held::kFrame ? b->GetMainFrame() : nullptr;
    CefRefPtr<CefV8Context> context;
    if (held == Held::kContext)
      for (auto& [browser, c] : App::Contexts())
        if (browser == id && c->GetFrame()->IsMain()) context = c;
    ASSERT_TRUE(frame || context);
    App::ForgetContexts();
    ASSERT_TRUE(Drain(TID_RENDERER));  // the releases of the documents' first contexts are told
    const size_t before_close = L().All().size();
    b->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(L().WaitFor("destroyed " + tag));
    const auto events = L().All();
    const auto end = std::find(events.begin() + before_close, events.end(), "destroyed " + tag);
    ASSERT_NE(end, events.end());
    // The main frame's and the iframe's.
    EXPECT_EQ(std::count(events.begin() + before_close, end, "released " + tag), 2);
    g_client->browser = nullptr;
    b = nullptr;

    ASSERT_TRUE(open_another());
    EXPECT_TRUE(cef_test::BrowserKept(id));
    CefRefPtr<CefBrowser> owner = frame ? frame->GetBrowser() : context->GetBrowser();
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->GetIdentifier(), id);
    EXPECT_FALSE(owner->IsValid());
    owner = nullptr;
    frame = nullptr;
    context = nullptr;

    ASSERT_TRUE(open_another());
    EXPECT_FALSE(cef_test::BrowserKept(id));
  }
}

// A loop of the application's own on the UI thread (a modal one), run by a UI task or by a
// window's handler, takes the message that wakes the thread for the tasks posted meanwhile: they
// still run once it ends, and so do the tasks posted after them.
constexpr UINT kLoopEnd = WM_APP + 0x51;
constexpr UINT kRunLoop = WM_APP + 0x52;

// Posts a UI task, then pumps the thread's messages until it has taken the wake for that task.
void PostAndPumpANestedLoop(std::shared_ptr<std::vector<std::string>> order, std::shared_ptr<std::promise<void>> later) {
  CefPostTask(TID_UI, CefCreateClosureTask([order, later] {
    order->push_back("later");
    later->set_value();
  }));
  PostThreadMessageW(GetCurrentThreadId(), kLoopEnd, 0, 0);  // after the wake of the task above
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!msg.hwnd && msg.message == kLoopEnd) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  order->push_back("nested loop ended");
}

std::shared_ptr<std::vector<std::string>> g_loop_order;
std::shared_ptr<std::promise<void>> g_loop_later;

LRESULT CALLBACK LoopWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kRunLoop) {
    PostAndPumpANestedLoop(g_loop_order, g_loop_later);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

TEST_F(RuntimeTest, UiTasksPostedWhileALoopOfTheApplicationRunsStillRun) {
  for (const bool in_window : {true, false}) {
    SCOPED_TRACE(in_window ? "in a window's handler" : "in a UI task");
    auto order = std::make_shared<std::vector<std::string>>();  // UI thread
    auto later = std::make_shared<std::promise<void>>();
    auto window = std::make_shared<HWND>(nullptr);  // UI thread
    CefPostTask(TID_UI, CefCreateClosureTask([order, later, in_window, window] {
      if (!in_window) {
        PostAndPumpANestedLoop(order, later);
        return;
      }
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = LoopWndProc;
      wc.lpszClassName = L"QevNestedLoopTest";
      RegisterClassExW(&wc);
      *window = CreateWindowExW(0, L"QevNestedLoopTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
      g_loop_order = order;
      g_loop_later = later;
      PostMessageW(*window, kRunLoop, 0, 0);  // handled once this task has returned
    }));
    ASSERT_EQ(later->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    CefPostTask(TID_UI, CefCreateClosureTask([window] {
      if (*window) DestroyWindow(*window);
    }));
    ASSERT_TRUE(Drain(TID_UI));
    EXPECT_EQ(*order, (std::vector<std::string>{"nested loop ended", "later"}));
  }
}

class Dropped : public CefTask {
 public:
  explicit Dropped(std::atomic<bool>* released) : released_(released) {}
  ~Dropped() override { *released_ = true; }
  void Execute() override { ADD_FAILURE() << "a task dropped at shutdown ran"; }

 private:
  std::atomic<bool>* released_;
  IMPLEMENT_REFCOUNTING(Dropped);
};

// Delayed tasks run on the thread they name, not before their delay, in the order they fall due;
// the tasks waiting take no thread each.
TEST_F(RuntimeTest, DelayedTasksRunInDueOrderOnTheirThreadWithoutAThreadEach) {
  constexpr int kTasks = 20;
  std::mutex m;
  std::vector<int> order;
  std::promise<void> all;
  std::atomic<int> early{0}, elsewhere{0};
  const auto start = std::chrono::steady_clock::now();
  const int threads = ThreadsOfThisProcess();
  for (int i = 0; i < kTasks; ++i) {
    // Due times fixed from the start, 20 ms apart, the last posted first: however long the posting
    // takes, the order they fall due in is known.
    const auto due = start + std::chrono::milliseconds(1000 - 20 * i);
    const auto delay = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    ASSERT_GT(delay.count(), 0);
    ASSERT_TRUE(CefPostDelayedTask(TID_IO, CefCreateClosureTask([&, i, due] {
                                     if (std::chrono::steady_clock::now() < due) ++early;
                                     if (!CefCurrentlyOn(TID_IO)) ++elsewhere;
                                     std::lock_guard<std::mutex> lock(m);
                                     order.push_back(i);
                                     if (static_cast<int>(order.size()) == kTasks) all.set_value();
                                   }),
                                   delay.count()));
  }
  EXPECT_LE(ThreadsOfThisProcess(), threads + 1);
  ASSERT_EQ(all.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(early.load(), 0);
  EXPECT_EQ(elsewhere.load(), 0);
  std::vector<int> due(kTasks);
  for (int i = 0; i < kTasks; ++i) due[static_cast<std::size_t>(i)] = kTasks - 1 - i;
  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(order, due);
}

// Ends the runtime, which starts once per process: a suite, and so a process, of its own.
class RuntimeShutdown : public RuntimeTest {};

TEST_F(RuntimeShutdown, TheBrowserProgramListensNowhereAndEndsWithEveryHelper) {
  ASSERT_TRUE(cef_test::StartBrowserProgram());
  // With a page loaded, the program has started what it starts for a window.
  Pages()["/alone.html"] = "<p>alone</p>";
  ASSERT_TRUE(Open("/alone.html"));
  int group = cef_test::BrowserProgramPid();
  ASSERT_GT(group, 0);
  std::vector<int> pids;
  auto inodes = GroupSockets(group, &pids);
  EXPECT_FALSE(pids.empty());
  // Renderers run the pages of the application only: none for the browser's own web-page UI.
  for (int pid : pids) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(line.find("--top-chrome-webui"), std::string::npos) << pid;
  }
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6", "/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::string sl, local, remote, state, q, t, r, uid, timeout, inode;
      ls >> sl >> local >> remote >> state >> q >> t >> r >> uid >> timeout >> inode;
      // Connections out (to the relays of its contexts) are fine; a listening TCP socket is not.
      if (std::string(table).find("tcp") != std::string::npos && state != "0A") continue;
      EXPECT_FALSE(inodes.count(inode)) << table << " " << line;
    }
  }
  // The program's profile and the folder of its singleton socket are temporary: both go with it.
  std::string profile;
  {
    std::ifstream in("/proc/" + std::to_string(group) + "/cmdline");
    for (std::string arg; std::getline(in, arg, '\0');)
      if (arg.rfind("--user-data-dir=", 0) == 0) profile = arg.substr(16);
  }
  ASSERT_FALSE(profile.empty());
  std::error_code ec;
  const std::filesystem::path socket = std::filesystem::read_symlink(profile + "/SingletonSocket", ec);
  ASSERT_FALSE(ec) << profile;
  ASSERT_TRUE(std::filesystem::exists(socket.parent_path())) << socket;
  // A delayed task still waiting goes with the runtime: dropped, not run later.
  std::atomic<bool> released{false};
  ASSERT_TRUE(CefPostDelayedTask(TID_IO, new Dropped(&released), 3600 * 1000));
  CefShutdown();
  EXPECT_TRUE(released.load());
  EXPECT_EQ(cef_test::BrowserProgramPid(), 0);
  EXPECT_FALSE(std::filesystem::exists(profile)) << profile;
  EXPECT_FALSE(std::filesystem::exists(socket.parent_path())) << socket;
  // Killed helpers may stay zombies until the system reaps them; none may still run.
  auto running = [](int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all;
    std::getline(stat, all, '\0');  // a read failing (reaped meanwhile) leaves it empty or cut
    if (stat.bad()) return false;
    size_t close = all.rfind(')');
    return close != std::string::npos && close + 2 < all.size() && all[close + 2] != 'Z';
  };
  for (int pid : pids) EXPECT_FALSE(running(pid)) << pid;
}

}  // namespace
