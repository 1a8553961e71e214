// The page bridge in real pages of the headless browser: the call forms of CefWebInstance, answers,
// registered functions, the data form, focus messages, navigation and other origins.
#include "renderer/client_renderer.h"

#include "cef/cef_test.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace {

struct Sent {
  std::string name, params;
  int id;
};

// What reached the browser side, with waits.
class Inbox {
 public:
  void Add(const std::string& message, Sent s = {}) {
    std::lock_guard<std::mutex> lock(m_);
    if (message == "CallCppFunctionMessage") calls_.push_back(s);
    else others_.push_back(message);
    cv_.notify_all();
  }
  bool WaitCalls(size_t n, int timeout_ms = 60000) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return calls_.size() >= n; });
  }
  bool WaitOthers(size_t n, int timeout_ms = 60000) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return others_.size() >= n; });
  }
  std::vector<Sent> Calls() {
    std::lock_guard<std::mutex> lock(m_);
    return calls_;
  }
  std::vector<std::string> Others() {
    std::lock_guard<std::mutex> lock(m_);
    return others_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_);
    calls_.clear(), others_.clear();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Sent> calls_;
  std::vector<std::string> others_;
};

Inbox& In() {
  static Inbox inbox;
  return inbox;
}

std::map<std::string, std::string>& Pages() {
  static std::map<std::string, std::string> pages;
  return pages;
}

class Factory : public CefSchemeHandlerFactory {
 public:
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                       CefRefPtr<CefRequest> request) override {
    std::string url = request->GetURL().ToString();
    auto it = Pages().find(url);
    std::string body = it == Pages().end() ? std::string() : it->second;
    return new CefStreamResourceHandler("text/html", CefStreamReader::CreateForData(body.data(), body.size()));
  }
  IMPLEMENT_REFCOUNTING(Factory);
};

class Client : public CefClient, public CefLifeSpanHandler, public CefLoadHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override {
    std::lock_guard<std::mutex> lock(m_);
    browser_ = b;
  }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> f, int) override {
    std::lock_guard<std::mutex> lock(m_);
    if (f->IsMain()) loads_.push_back(f->GetURL().ToString());
    cv_.notify_all();
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefProcessId,
                                CefRefPtr<CefProcessMessage> m) override {
    auto a = m->GetArgumentList();
    if (m->GetName() == "CallCppFunctionMessage") {
      EXPECT_TRUE(frame->IsMain());  // always through the main frame
      In().Add(m->GetName(), {a->GetString(0).ToString(), a->GetString(1).ToString(), a->GetInt(2)});
    } else if (m->GetName() == "ClientRenderer.FocusedNodeChanged") {
      In().Add(std::string("focus ") + (a->GetBool(0) ? "true" : "false"));
    } else {
      In().Add(m->GetName().ToString() + " " + a->GetString(0).ToString());
    }
    return true;
  }
  // The browser once `url` has loaded; null when it did not load in time.
  [[nodiscard]] CefRefPtr<CefBrowser> WaitLoaded(const std::string& url) {
    std::unique_lock<std::mutex> lock(m_);
    if (!cv_.wait_for(lock, std::chrono::seconds(60),
                      [&] { return std::find(loads_.begin(), loads_.end(), url) != loads_.end(); }))
      return nullptr;
    return browser_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  CefRefPtr<CefBrowser> browser_;
  std::vector<std::string> loads_;
  IMPLEMENT_REFCOUNTING(Client);
};

class PageBridge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CefSettings settings;
    settings.multi_threaded_message_loop = 1;
    ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, new client::ClientAppRenderer(), nullptr));
    CefRegisterSchemeHandlerFactory("qev", "", new Factory());
    // One context for the suite's pages: from its second page on, the runtime has the next one
    // opened ahead.
    context_ = CefRequestContext::CreateContext(CefRequestContextSettings(), nullptr);
  }
  static void TearDownTestSuite() {
    context_ = nullptr;
    CefShutdown();
  }

  void Open(const std::string& url) {
    client_ = new Client();
    CefWindowInfo info;
    info.bounds = {0, 0, 400, 300};
    ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, client_.get(), url, CefBrowserSettings(), nullptr, context_));
    browser_ = client_->WaitLoaded(url);
    ASSERT_TRUE(browser_);
    In().Clear();
  }
  std::string Eval(const std::string& script) {
    std::string v;
    EXPECT_TRUE(cef_test::RunScript(browser_, script, &v)) << script << " " << v;
    return v;
  }
  void ToRenderer(const std::string& name, std::function<void(CefRefPtr<CefListValue>)> fill) {
    auto m = CefProcessMessage::Create(name);
    fill(m->GetArgumentList());
    browser_->GetMainFrame()->SendProcessMessage(PID_RENDERER, m);
  }
  void Answer(int id, const std::string& text) {
    ToRenderer("ExecuteJsCallBackMessage", [&](CefRefPtr<CefListValue> a) {
      a->SetInt(0, id);
      a->SetString(1, text);
      a->SetString(2, "");
    });
  }

  static inline CefRefPtr<CefRequestContext> context_;
  CefRefPtr<Client> client_;
  CefRefPtr<CefBrowser> browser_;
};

const char kRecorder[] =
    "<script>window.log = []; window.rec = (tag) => (x) => window.log.push([tag, typeof x, x]);"
    "window.tryCall = (...a) => { try { CefWebInstance.call(...a); return 'ok'; } catch (e) { return e.message; } };"
    "</script>";

TEST_F(PageBridge, CallFormsSendTheirParametersAndAnswersRunTheCallback) {
  Pages()["qev://localhost/calls.html"] = kRecorder;
  Open("qev://localhost/calls.html");
  struct Row {
    std::string call;    // arguments after the name
    std::string thrown;  // what the page's call throws
    std::string params;  // parameter text sent
    bool callback;       // an answer reaches the page
  } rows[] = {
      {"", "Invalid arguments.", "{}", false},
      {", window.rec('fn')", "ok", "{}", true},
      {", {a: 1}", "ok", "{\"a\":1}", false},
      {", {a: 1}, window.rec('obj+fn')", "ok", "{\"a\":1}", true},
      {", 's'", "ok", "\"s\"", false},
      {", 's', 5", "ok", "\"s\"", false},
  };
  size_t sent = 0;
  int answered = 0;
  for (auto& r : rows) {
    SCOPED_TRACE(r.call);
    EXPECT_EQ(Eval("window.tryCall('h5.wnd.min'" + r.call + ")"), "\"" + r.thrown + "\"");
    ASSERT_TRUE(In().WaitCalls(++sent));
    Sent s = In().Calls().back();
    EXPECT_EQ(s.name, "h5.wnd.min");
    EXPECT_EQ(s.params, r.params);
    Answer(s.id, "{\"r\":1}");
    if (r.callback) ++answered;
    // An answer without a callback has no effect; one with runs it with the text.
    std::string count = std::to_string(answered);
    ASSERT_TRUE(cef_test::WaitForScript(browser_, "window.log.length === " + count));
  }
  auto calls = In().Calls();
  EXPECT_GE(calls.front().id, 0);
  EXPECT_LT(calls.front().id, 10000);
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_EQ(calls[i].id, calls[i - 1].id + 1);
  EXPECT_EQ(Eval("window.log"), "[[\"fn\",\"string\",\"{\\\"r\\\":1}\"],[\"obj+fn\",\"string\",\"{\\\"r\\\":1}\"]]");
  // A second answer runs the same callback again; an unknown id runs nothing.
  Answer(calls[1].id, "again");
  Answer(calls.back().id + 100, "nobody");
  ASSERT_TRUE(cef_test::WaitForScript(browser_, "window.log.length === 3"));
  EXPECT_EQ(Eval("window.log[2][2]"), "\"again\"");
  // An answer needs exactly three arguments.
  ToRenderer("ExecuteJsCallBackMessage", [&](CefRefPtr<CefListValue> a) {
    a->SetInt(0, calls[1].id);
    a->SetString(1, "two only");
  });
  Answer(calls[1].id, "after");
  ASSERT_TRUE(cef_test::WaitForScript(browser_, "window.log.length === 4"));
  EXPECT_EQ(Eval("window.log[3][2]"), "\"after\"");
}

TEST_F(PageBridge, RegisteredFunctionsRunByNameInTheMainFrameWithTextOrData) {
  Pages()["qev://localhost/reg.html"] = std::string(kRecorder) +
      "<script>CefWebInstance.register('ev', window.rec('g')); CefWebInstance.register('ev', window.rec('h'));"
      "window.regErr = (() => { try { CefWebInstance.register('x', 5); return 'ok'; } catch (e) { return e.message; } })();"
      "</script><iframe src='sub.html'></iframe>";
  Pages()["qev://localhost/sub.html"] = "<script>parent.window.subReady = true;"
      "CefWebInstance.register('subonly', (x) => parent.window.log.push(['sub', x]));</script>";
  Open("qev://localhost/reg.html");
  ASSERT_TRUE(cef_test::WaitForScript(browser_, "window.subReady === true"));
  EXPECT_EQ(Eval("window.regErr"), "\"Invalid arguments.\"");
  auto run = [&](const std::string& name, const std::string& text, const std::string* data) {
    ToRenderer("ExecuteJsFuctionMessage", [&](CefRefPtr<CefListValue> a) {
      a->SetString(0, name);
      a->SetString(1, text);
      if (data) a->SetBinary(2, CefBinaryValue::Create(data->data(), data->size()));
    });
  };
  run("subonly", "never", nullptr);
  run("ev", "t1", nullptr);
  ASSERT_TRUE(cef_test::WaitForScript(browser_, "window.log.length >= 1"));
  std::string bytes(70000, '\0');
  bytes[3] = 'z';
  run("ev", "t2", &bytes);
  ASSERT_TRUE(cef_test::WaitForScript(browser_, "window.log.length >= 2"));
  EXPECT_EQ(Eval("window.log.map(e => e[0] + ':' + e[2])"), "[\"h:t1\",\"h:t2\"]");
  ASSERT_TRUE(cef_test::WaitForScript(browser_, "true"));
  // The data form: text and an array buffer of exactly n bytes; handed over through a second
  // registration that keeps its arguments.
  Eval("CefWebInstance.register('data', (t, buf) => window.log.push(['data', t, buf.byteLength, new Uint8Array(buf)[3]]))");
  run("data", "d", &bytes);
  ASSERT_TRUE(cef_test::WaitForScript(browser_, "window.log.some(e => e[0] === 'data')"));
  EXPECT_EQ(Eval("window.log.find(e => e[0] === 'data')"), "[\"data\",\"d\",70000,122]");
  EXPECT_EQ(Eval("window.log.some(e => e[0] === 'sub')"), "false");
}

TEST_F(PageBridge, FocusChangesOfEditabilityAndUpdateMessagesGoBack) {
  Pages()["qev://localhost/focus.html"] = "<input id='a'><textarea id='b'></textarea><div id='c' tabindex='0'>c</div>";
  Open("qev://localhost/focus.html");
  ASSERT_TRUE(cef_test::Click(browser_, "#a"));
  ASSERT_TRUE(In().WaitOthers(1));
  ASSERT_TRUE(cef_test::Click(browser_, "#b"));
  ASSERT_TRUE(cef_test::Click(browser_, "#c"));
  ASSERT_TRUE(In().WaitOthers(2));
  ToRenderer("AppUpdateMessage", [](CefRefPtr<CefListValue> a) { a->SetString(0, "http://127.0.0.1/setup.exe"); });
  ToRenderer("cancelDownload", [](CefRefPtr<CefListValue> a) { a->SetString(0, "cancelDownload"); });
  ASSERT_TRUE(In().WaitOthers(4));
  std::vector<std::string> expected = {"focus true", "focus false", "AppUpdateMessage http://127.0.0.1/setup.exe",
                                       "cancelDownload cancelDownload"};
  EXPECT_EQ(In().Others(), expected);
}

TEST_F(PageBridge, ANavigatedPagesCallbacksAreDroppedAndOtherOriginsAreRefused) {
  Pages()["qev://localhost/one.html"] = std::string(kRecorder) +
      "<script>window.addEventListener('message', (e) => window.frameSaid = e.data);</script>"
      "<iframe src='" + cef_test::InternalUrl("qev://other/frame.html") + "'></iframe>";
  Pages()["qev://other/frame.html"] =
      "<script>parent.postMessage((() => { try { CefWebInstance.call('h5.x', {}); return 'ok'; }"
      " catch (e) { return e.message; } })(), '*');</script>";
  Pages()["qev://localhost/two.html"] = kRecorder;
  Open("qev://localhost/one.html");
  // The other origin's call: refused, nothing sent.
  ASSERT_TRUE(cef_test::WaitForScript(browser_, "window.frameSaid === 'Failed to call function .'"));
  EXPECT_TRUE(In().Calls().empty());
  // A call whose page is then replaced: its answer finds nothing to run.
  EXPECT_EQ(Eval("window.tryCall('h5.y', window.rec('gone'))"), "\"ok\"");
  ASSERT_TRUE(In().WaitCalls(1));
  int id = In().Calls().back().id;
  browser_->GetMainFrame()->LoadURL("qev://localhost/two.html");
  ASSERT_TRUE(client_->WaitLoaded("qev://localhost/two.html"));
  Answer(id, "late");
  EXPECT_EQ(Eval("window.tryCall('h5.z', window.rec('new'))"), "\"ok\"");
  ASSERT_TRUE(In().WaitCalls(2));
  Answer(In().Calls().back().id, "fresh");
  ASSERT_TRUE(cef_test::WaitForScript(browser_, "window.log.length === 1"));
  EXPECT_EQ(Eval("window.log[0][0]"), "\"new\"");
}

}  // namespace
