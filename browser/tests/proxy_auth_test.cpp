// Authentication challenges from the network reach the client handler: every request of the
// browser goes through a proxy of the test on 127.0.0.1 (the "proxy-server" switch), which asks
// for credentials first; the site behind it may ask too.
#include "app/proxy_setting.h"
#include "browser/browser_window.h"
#include "browser/main_context_impl.h"
#include "browser/native_call_record.h"
#include "browser_suite.h"
#include "cef/cef_test.h"
#include "main_thread.h"
#include "qev/testsupport/local_web.h"
#include "qev/testsupport/temp_folder.h"
#include "shared/renderer/client_app_renderer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Base64(const std::string& text) {
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  out.resize(n);
  return out;
}

// An HTTP proxy on 127.0.0.1 that wants credentials (any) before it answers as the site itself:
// "/secret" then asks for the site's own credentials. One request per connection. Records, per
// path, the proxy credentials of each request and whether one carried the site's.
class Proxy {
 public:
  Proxy() {
    fd_ = qev::testsupport::ListenLoopback(&port_, 16);
    thread_ = std::thread([this] { Serve(); });
  }
  ~Proxy() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  std::vector<std::string> Seen(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_);
    return seen_[path];
  }
  bool SiteCredentialsSeen() {
    std::lock_guard<std::mutex> lock(m_);
    return site_credentials_;
  }

 private:
  static std::string Header(const std::string& head, const std::string& name) {
    const std::string key = "\r\n" + name + ": ";
    size_t at = head.find(key);
    if (at == std::string::npos) return std::string();
    at += key.size();
    return head.substr(at, head.find("\r\n", at) - at);
  }
  void Serve() {
    for (;;) {
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      // "GET http://meeting.test/path HTTP/1.1"
      const size_t sp = head.find(' ');
      std::string target = sp == std::string::npos ? std::string() : head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
      const size_t slash = target.find('/', target.find("://") == std::string::npos ? 0 : target.find("://") + 3);
      const std::string path = slash == std::string::npos ? "/" : target.substr(slash);
      const std::string proxy_auth = Header(head, "Proxy-Authorization");
      std::string answer;
      {
        std::lock_guard<std::mutex> lock(m_);
        if (path != "/favicon.ico") seen_[path].push_back(proxy_auth);
        if (!Header(head, "Authorization").empty()) site_credentials_ = true;
      }
      if (proxy_auth.empty()) {
        answer = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"proxy\"\r\n"
                 "Content-Length: 0\r\nConnection: close\r\n\r\n";
      } else {
        const bool secret = path.rfind("/secret", 0) == 0;
        const std::string body = secret ? "<title>denied</title>" : "<title>through</title>";
        answer = std::string(secret ? "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"site\"\r\n"
                                    : "HTTP/1.1 200 OK\r\n") +
                 "Content-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\nConnection: close\r\n\r\n" + body;
      }
      (void)!write(c, answer.data(), answer.size());
      close(c);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::map<std::string, std::vector<std::string>> seen_;
  bool site_credentials_ = false;
};

// The browser view's delegate: waits for its browser and its end.
class Views : public client::BrowserWindow::Delegate {
 public:
  void OnBrowserCreated(CefRefPtr<CefBrowser>) override { Note(created_); }
  void OnBrowserWindowClosing() override {}
  void OnBrowserWindowDestroyed() override { Note(destroyed_); }
  void OnSetAddress(const std::string&) override {}
  void OnSetTitle(const std::string&) override {}
  void OnSetFullscreen(bool) override {}
  void OnAutoResize(const CefSize&) override {}
  void OnSetLoadingState(bool, bool, bool) override {}
  void OnSetDraggableRegions(const std::vector<CefDraggableRegion>&) override {}
  bool WaitCreated() { return Wait(created_); }
  bool WaitDestroyed() { return Wait(destroyed_); }

 private:
  void Note(bool& flag) {
    std::lock_guard<std::mutex> lock(m_);
    flag = true;
    cv_.notify_all();
  }
  bool Wait(bool& flag) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return flag; });
  }
  std::mutex m_;
  std::condition_variable cv_;
  bool created_ = false, destroyed_ = false;
};

// Takes the page-call records the load scripts send, as the hosting window does.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == client::kNativeCallMessage) delete reinterpret_cast<client::NativeCallRecord*>(lp);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

Proxy* g_proxy = nullptr;

class ProxyAuth : public browser_test::SuiteTest {
 protected:
  static void SetUpTestSuite() {
    g_proxy = new Proxy();
    CefCommandLine::GetGlobalCommandLine()->AppendSwitchWithValue("proxy-server",
                                                                  "127.0.0.1:" + std::to_string(g_proxy->port()));
    ASSERT_NO_FATAL_FAILURE(
        browser_test::Suite::Start({96, "qev-proxyauth-", "", {{"QEV_FOLDER_LOCAL_APPDATA", ""}}}, nullptr));
  }
  static void TearDownTestSuite() {
    browser_test::Suite::Stop();
    delete g_proxy;
  }
};

// The proxy's challenge gets the stored account only when the stored proxy is this one, and
// the built-in account otherwise; the site's own challenge is declined, so the page shows the
// site's refusal and the site never sees credentials.
TEST_F(ProxyAuth, ChallengesReachTheHandlerOnTheWayToThePage) {
  const std::string port = std::to_string(g_proxy->port());
  const std::string stored = "Basic " + Base64("u:p");
  const std::string fallback = "Basic " + Base64("iibyg:iibyg");
  const struct Row {
    const char* path;
    const char* stored_ip;  // null: the stored proxy is switched off
    bool same_port;
    const char* title;
    std::string credentials;
  } rows[] = {
      {"/stored", "127.0.0.1", true, "through", stored},
      {"/other-host", "127.0.0.2", true, "through", fallback},
      {"/other-port", "127.0.0.1", false, "through", fallback},
      {"/disabled", nullptr, true, "through", fallback},
      {"/secret", "127.0.0.1", true, "denied", stored},
  };
  MainThread main;
  HWND parent = main.On([&] {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = L"ProxyParent";
    RegisterClassExW(&wc);
    return CreateWindowExW(0, L"ProxyParent", nullptr, WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                           nullptr, nullptr);
  });
  auto store = qevProxySetting::GetInstance();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    ProxyInfo proxy;
    proxy.type = "http";
    proxy.ip = row.stored_ip ? row.stored_ip : "127.0.0.1";
    proxy.port = row.same_port ? port : std::to_string(g_proxy->port() == 1 ? 2 : g_proxy->port() - 1);
    proxy.username = "u";
    proxy.password = "p";
    proxy.enabled = true;
    store->SetCurrentProxy(proxy);
    if (!row.stored_ip) store->StopProxy();
    // A request context of its own, so that no credentials are remembered from the row before.
    CefRefPtr<CefRequestContext> context = CefRequestContext::CreateContext(CefRequestContextSettings(), nullptr);
    Views views;
    std::unique_ptr<client::BrowserWindowStdWin> view;
    main.On([&] {
      view = std::make_unique<client::BrowserWindowStdWin>(&views, false, std::string("http://meeting.test") + row.path);
      view->CreateBrowser(parent, RECT{0, 0, 640, 480}, CefBrowserSettings(), nullptr, context);
    });
    ASSERT_TRUE(views.WaitCreated());
    CefRefPtr<CefBrowser> browser = main.On([&] { return view->GetBrowser(); });
    EXPECT_TRUE(cef_test::WaitForScript(browser, std::string("document.title === '") + row.title + "'"));
    EXPECT_EQ(g_proxy->Seen(row.path), (std::vector<std::string>{"", row.credentials}));
    browser->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(views.WaitDestroyed());
    main.On([&] { view.reset(); });
  }
  EXPECT_FALSE(g_proxy->SiteCredentialsSeen());
  main.On([&] { DestroyWindow(parent); });
}

}  // namespace
