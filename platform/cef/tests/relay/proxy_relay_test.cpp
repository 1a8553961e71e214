// The "proxy" preference of request contexts: every browser context reaches the network through
// its relay, which goes direct or through an HTTP (tinyproxy) or SOCKS5 (microsocks) proxy on
// 127.0.0.1, switched while the page lives; and the relay's parsers on their own.
#include "cef/cef_test.h"
#include "qev/testsupport/local_web.h"
#include "qev/testsupport/temp_folder.h"

#include "cefrelay/relay_parse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <initializer_list>
#include <mutex>

namespace {

using cefsi::relay::Parse;
using cefsi::relay::RequestHead;
using cefsi::relay::Rules;
using cefsi::relay::Server;

std::string Show(const Server& s) {
  return s.kind == Server::kDirect ? "direct"
                                   : (s.kind == Server::kHttp ? "http " : "socks5 ") + s.host + ":" + std::to_string(s.port);
}

TEST(RelayRules, RuleTextsGiveARoutePerScheme) {
  const struct {
    const char* text;
    bool ok;
    const char* http;
    const char* https;
    const char* other;
  } rows[] = {
      {"http=10.0.0.1:8080;10.0.0.1:8080", true, "http 10.0.0.1:8080", "http 10.0.0.1:8080", "http 10.0.0.1:8080"},
      {"http=10.0.0.1:8080", true, "http 10.0.0.1:8080", "direct", "direct"},
      {"socks5://127.0.0.1:1080", true, "socks5 127.0.0.1:1080", "socks5 127.0.0.1:1080", "socks5 127.0.0.1:1080"},
      {"proxy.lan:3128", true, "http proxy.lan:3128", "http proxy.lan:3128", "http proxy.lan:3128"},
      {"socks5://[::1]:9050", true, "socks5 ::1:9050", "socks5 ::1:9050", "socks5 ::1:9050"},
      {"https=h:1;http=g:2", true, "http g:2", "http h:1", "direct"},
      {"", true, "direct", "direct", "direct"},
      {"http=1.2.3.4;x=y:1", false, "", "", ""},
      {"quic://h:1", false, "", "", ""},
      {"h:0", false, "", "", ""},
      {"h:65536", false, "", "", ""},
      {"a b:1", false, "", "", ""},
  };
  for (const auto& row : rows) {
    Rules rules;
    ASSERT_EQ(cefsi::relay::ParseProxyRules(row.text, &rules), row.ok) << row.text;
    if (!row.ok) continue;
    EXPECT_EQ(Show(rules.http), row.http) << row.text;
    EXPECT_EQ(Show(rules.https), row.https) << row.text;
    EXPECT_EQ(Show(rules.other), row.other) << row.text;
  }
}

TEST(RelayRequests, HeadsAreReadAndRewrittenForTheOrigin) {
  RequestHead head;
  size_t size = 0;
  const std::string get =
      "GET http://127.0.0.1:8080/a/b?c=1 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nProxy-Connection: keep-alive\r\n"
      "Proxy-Authorization: Basic eDp5\r\nAccept: */*\r\n\r\nBODY";
  ASSERT_EQ(cefsi::relay::ParseRequestHead(get.data(), get.size(), &head, &size), Parse::kDone);
  EXPECT_EQ(size, get.size() - 4);
  EXPECT_FALSE(head.connect);
  EXPECT_EQ(head.host, "127.0.0.1");
  EXPECT_EQ(head.port, 8080);
  EXPECT_EQ(head.origin_head,
            "GET /a/b?c=1 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nAccept: */*\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(head.proxy_head,
            "GET http://127.0.0.1:8080/a/b?c=1 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nProxy-Authorization: Basic eDp5\r\n"
            "Accept: */*\r\nConnection: close\r\nProxy-Connection: close\r\n\r\n");
  // Loopback names come under an alias (the browser would not give them to a proxy otherwise).
  const std::string aliased = std::string("GET http://localhost") + cefsi::relay::kLoopbackAliasSuffix +
                              ":81/x HTTP/1.1\r\nHost: localhost" + cefsi::relay::kLoopbackAliasSuffix + ":81\r\n\r\n";
  ASSERT_EQ(cefsi::relay::ParseRequestHead(aliased.data(), aliased.size(), &head, &size), Parse::kDone);
  EXPECT_EQ(head.host, "localhost");
  EXPECT_EQ(head.origin_head, "GET /x HTTP/1.1\r\nHost: localhost:81\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(head.proxy_head.substr(0, head.proxy_head.find("\r\n\r\n")),
            "GET http://localhost:81/x HTTP/1.1\r\nHost: localhost:81\r\nConnection: close\r\nProxy-Connection: close");
  EXPECT_EQ(cefsi::relay::Unalias(std::string("evil.example") + cefsi::relay::kLoopbackAliasSuffix),
            std::string("evil.example") + cefsi::relay::kLoopbackAliasSuffix);
  const std::string connect = "CONNECT [::1]:443 HTTP/1.1\r\nHost: [::1]:443\r\n\r\n";
  ASSERT_EQ(cefsi::relay::ParseRequestHead(connect.data(), connect.size(), &head, &size), Parse::kDone);
  EXPECT_TRUE(head.connect);
  EXPECT_EQ(head.host, "::1");
  EXPECT_EQ(head.port, 443);
  const std::string partial = "GET http://h/ HTTP/1.1\r\nHost: h\r\n";
  EXPECT_EQ(cefsi::relay::ParseRequestHead(partial.data(), partial.size(), &head, &size), Parse::kNeedMore);
  const std::string alias = cefsi::relay::kLoopbackAliasSuffix;
  for (const std::string& text : std::initializer_list<std::string>{
           "GET /relative HTTP/1.1\r\n\r\n", "CONNECT host HTTP/1.1\r\n\r\n", "CONNECT h:99999 HTTP/1.1\r\n\r\n",
           "GET http://u@h/ HTTP/1.1\r\n\r\n", "GET http://h/ HTTP/1.1\r\nno colon\r\n\r\n",
           "get http://h/ HTTP/1.1\r\n\r\n",
           // A lone CR or LF would let a field end where the rewritten head does not expect it: undoing
           // the alias between the two would join them into a line end of their own.
           "GET http://h/ HTTP/1.1\r\nHost: h\r" + alias + "\nX-Injected: 1\r\n\r\n",
           "GET http://h/ HTTP/1.1\r\nHost: h\nX-Injected: 1\r\n\r\n", "GET http://h/ HTTP/1.1\r\r\nHost: h\r\n\r\n"}) {
    EXPECT_EQ(cefsi::relay::ParseRequestHead(text.data(), text.size(), &head, &size), Parse::kBad) << text;
  }
  const std::string huge = "GET http://h/ HTTP/1.1\r\nX: " + std::string(cefsi::relay::kMaxHead, 'a');
  EXPECT_EQ(cefsi::relay::ParseRequestHead(huge.data(), huge.size(), &head, &size), Parse::kBad);
}

TEST(RelayRequests, Socks5RepliesAndRequests) {
  int code = -1;
  size_t size = 0;
  const uint8_t v4[] = {5, 0, 0, 1, 127, 0, 0, 1, 0x1f, 0x90, 'x'};
  ASSERT_EQ(cefsi::relay::ParseSocks5Reply(v4, sizeof v4, &code, &size), Parse::kDone);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(size, 10u);
  const uint8_t refused[] = {5, 5, 0, 3, 1, 'h', 0, 80};
  ASSERT_EQ(cefsi::relay::ParseSocks5Reply(refused, sizeof refused, &code, &size), Parse::kDone);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(cefsi::relay::ParseSocks5Reply(v4, 7, &code, &size), Parse::kNeedMore);
  const uint8_t bad[] = {4, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(cefsi::relay::ParseSocks5Reply(bad, sizeof bad, &code, &size), Parse::kBad);
  std::vector<uint8_t> request;
  ASSERT_TRUE(cefsi::relay::BuildSocks5Connect("localhost", 8080, &request));
  EXPECT_EQ(request, (std::vector<uint8_t>{5, 1, 0, 3, 9, 'l', 'o', 'c', 'a', 'l', 'h', 'o', 's', 't', 0x1f, 0x90}));
  EXPECT_FALSE(cefsi::relay::BuildSocks5Connect(std::string(256, 'a'), 80, &request));
}

// ---- Over the browser program ----

class Page : public CefResourceHandler {
 public:
  bool Open(CefRefPtr<CefRequest>, bool& handle, CefRefPtr<CefCallback>) override {
    handle = true;
    return true;
  }
  void GetResponseHeaders(CefRefPtr<CefResponse> r, int64_t& len, CefString&) override {
    r->SetStatus(200);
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
  std::string body_ = "<title>relay</title><p>page</p>";
  size_t pos_ = 0;
  IMPLEMENT_REFCOUNTING(Page);
};

class Factory : public CefSchemeHandlerFactory {
 public:
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                       CefRefPtr<CefRequest>) override {
    return new Page();
  }
  IMPLEMENT_REFCOUNTING(Factory);
};

class App : public CefApp {
 public:
  void OnRegisterCustomSchemes(CefSchemeRegistrar* r) override {
    r->AddCustomScheme("qevrelay", CEF_SCHEME_OPTION_STANDARD);
  }
  IMPLEMENT_REFCOUNTING(App);
};

class Client : public CefClient, public CefLifeSpanHandler, public CefLoadHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override {
    std::lock_guard<std::mutex> lock(m);
    browser = b;
  }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> f, int) override {
    std::lock_guard<std::mutex> lock(m);
    if (f->IsMain()) loaded = true;
    cv.notify_all();
  }
  CefRefPtr<CefBrowser> Wait() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, std::chrono::seconds(60), [&] { return loaded && browser; });
    return browser;
  }
  std::mutex m;
  std::condition_variable cv;
  CefRefPtr<CefBrowser> browser;
  bool loaded = false;
  IMPLEMENT_REFCOUNTING(Client);
};

qev::testsupport::TempFolder* g_folder = nullptr;

class RelayBrowser : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_folder = new qev::testsupport::TempFolder("qev-relay-");
    CefSettings settings;
    settings.multi_threaded_message_loop = 1;
    ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, new App(), nullptr));
    CefRegisterSchemeHandlerFactory("qevrelay", "app", new Factory());
  }
  static void TearDownTestSuite() {
    CefShutdown();
    delete g_folder;
  }

  CefRefPtr<CefBrowser> Open(CefRefPtr<CefRequestContext> context) {
    CefRefPtr<Client> client = new Client();
    CefWindowInfo info;
    info.bounds = {0, 0, 300, 200};
    EXPECT_TRUE(CefBrowserHost::CreateBrowser(info, client.get(), "qevrelay://app/p.html", CefBrowserSettings(),
                                              nullptr, context));
    return client->Wait();
  }

  // "ok" when the page's request got an answer, else "fail".
  static std::string Fetch(CefRefPtr<CefBrowser> b, const std::string& url) {
    std::string result;
    cef_test::RunScript(b,
                        "fetch('" + url + "', {mode: 'no-cors', cache: 'no-store'}).then(() => 'ok', () => 'fail')",
                        &result, 60000);
    return result;
  }

  static bool Set(CefRefPtr<CefRequestContext> context, const std::string& mode, const std::string& server,
                  std::string* error = nullptr) {
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    dict->SetString("mode", mode);
    if (!server.empty()) dict->SetString("server", server);
    CefRefPtr<CefValue> value = CefValue::Create();
    value->SetDictionary(dict);
    CefString e;
    const bool ok = context->SetPreference("proxy", value, e);
    if (error) *error = e.ToString();
    return ok;
  }
};

TEST_F(RelayBrowser, PreferenceValuesAreCheckedAndSharedWithinABrowserContext) {
  CefRefPtr<CefRequestContext> context = CefRequestContext::CreateContext(CefRequestContextSettings(), nullptr);
  CefRefPtr<CefRequestContext> sharer = CefRequestContext::CreateContext(context, nullptr);
  CefRefPtr<CefRequestContext> other = CefRequestContext::CreateContext(CefRequestContextSettings(), nullptr);
  EXPECT_FALSE(context->HasPreference("proxy"));
  ASSERT_TRUE(Set(context, "fixed_servers", "http=10.0.0.1:8080;10.0.0.1:8080"));
  CefRefPtr<CefValue> got = sharer->GetPreference("proxy");
  ASSERT_TRUE(got && got->GetType() == VTYPE_DICTIONARY);
  EXPECT_EQ(got->GetDictionary()->GetString("mode").ToString(), "fixed_servers");
  EXPECT_EQ(got->GetDictionary()->GetString("server").ToString(), "http=10.0.0.1:8080;10.0.0.1:8080");
  EXPECT_FALSE(other->HasPreference("proxy"));
  std::string error;
  EXPECT_FALSE(Set(context, "fixed_servers", "http=1.2.3.4;x=y:1", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(Set(context, "sometimes", "", &error));
  CefRefPtr<CefValue> text = CefValue::Create();
  text->SetString("direct");
  CefString e;
  EXPECT_FALSE(context->SetPreference("proxy", text, e));
  // Refused values leave the preference as it was.
  EXPECT_EQ(context->GetPreference("proxy")->GetDictionary()->GetString("server").ToString(),
            "http=10.0.0.1:8080;10.0.0.1:8080");
  EXPECT_TRUE(Set(context, "fixed_servers", ""));  // an empty rule: direct
  EXPECT_TRUE(Set(context, "direct", ""));
}

// One page, its requests to a service on 127.0.0.1 routed anew after each change: direct,
// through tinyproxy (which names itself in "Via"), through microsocks, through a SOCKS5 port that
// refuses, and direct again. A second context keeps its own route.
TEST_F(RelayBrowser, RequestsFollowTheRouteWhilePagesLive) {
  qev::testsupport::HttpService service;
  qev::testsupport::Tinyproxy tiny(g_folder->path().string());
  qev::testsupport::Microsocks socks;
  ASSERT_NE(tiny.port, 0) << "tinyproxy did not start (Debian package tinyproxy, tools/packages.txt)";
  ASSERT_NE(socks.port, 0) << "microsocks did not start (Debian package microsocks, tools/packages.txt)";
  CefRefPtr<CefRequestContext> context = CefRequestContext::CreateContext(CefRequestContextSettings(), nullptr);
  CefRefPtr<CefRequestContext> other = CefRequestContext::CreateContext(CefRequestContextSettings(), nullptr);
  CefRefPtr<CefBrowser> b = Open(context);
  CefRefPtr<CefBrowser> b2 = Open(other);
  ASSERT_TRUE(b && b2);
  const std::string tiny_at = "127.0.0.1:" + std::to_string(tiny.port);
  qev::testsupport::SilentPort closed;
  const int refused_port = closed.port;
  closed.Close();
  const struct {
    const char* mode;
    std::string server;
    const char* path;
    const char* result;
    bool via;  // tinyproxy forwarded it
  } steps[] = {
      {"direct", "", "/1", "ok", false},
      {"fixed_servers", "http=" + tiny_at + ";" + tiny_at, "/2", "ok", true},
      {"fixed_servers", "socks5://127.0.0.1:" + std::to_string(socks.port), "/3", "ok", false},
      {"fixed_servers", "socks5://127.0.0.1:" + std::to_string(refused_port), "/4", "fail", false},
      {"direct", "", "/5", "ok", false},
  };
  size_t arrived = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.mode) + " " + step.server);
    ASSERT_TRUE(Set(context, step.mode, step.server));
    EXPECT_EQ(Fetch(b, service.Url(step.path)), "\"" + std::string(step.result) + "\"");
    if (std::string(step.result) == "fail") continue;
    ASSERT_TRUE(service.WaitForRequests(++arrived));
    const auto request = service.Requests().back();
    EXPECT_EQ(request.Path(), step.path);
    EXPECT_EQ(request.Header("via").find("tinyproxy") != std::string::npos, step.via) << request.head;
    // The proxy's own headers never reach the service.
    EXPECT_EQ(request.Header("proxy-connection"), "");
  }
  ASSERT_TRUE(Set(context, "fixed_servers", "http=" + tiny_at + ";" + tiny_at));
  EXPECT_EQ(Fetch(b2, service.Url("/other")), "\"ok\"");
  ASSERT_TRUE(service.WaitForRequests(++arrived));
  EXPECT_EQ(service.Requests().back().Header("via"), "");
  // Without a proxy, names other than this machine's do not resolve.
  ASSERT_TRUE(Set(context, "direct", ""));
  EXPECT_EQ(Fetch(b, "http://nowhere.invalid/x"), "\"fail\"");
  b->GetHost()->CloseBrowser(true);
  b2->GetHost()->CloseBrowser(true);
}

}  // namespace
