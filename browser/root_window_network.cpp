// Network detection of the main window, the proxy the page starts and stops, and the browser's
// proxy preference on every root window.
#include "app/proxy_setting.h"
#include "app/window_setup.h"
#include "browser/main_context.h"
#include "browser/page_json.h"
#include "browser/proxy_ping.h"
#include "browser/root_window_manager.h"
#include "browser/root_window_win.h"
#include "helpers/log.h"
#include "qevsdk/qev_sdk.h"
#include "shared/browser/main_message_loop.h"
#include "win32/kernel.h"
#include "win32/wininet.h"

#include <json/json.h>

#include <arpa/inet.h>
#include <netdb.h>

#include <atomic>
#include <thread>
#include <cctype>

namespace client {

namespace {

// Proxy tests of every window, numbered in the order they start (0: none).
std::atomic<LPARAM> g_proxy_tests{0};

RootWindowManager* Manager() {
  MainContext* context = MainContext::Get();
  return context ? context->GetRootWindowManager() : nullptr;
}

bool Connected(const std::string& host) {
  if (!InternetGetConnectedState(nullptr, 0)) return false;
  addrinfo* result = nullptr;
  if (host.empty() || getaddrinfo(host.c_str(), nullptr, nullptr, &result) != 0) return false;
  freeaddrinfo(result);
  return true;
}

bool IsIpLiteral(const std::string& ip, bool* v6) {
  in_addr a4{};
  in6_addr a6{};
  *v6 = inet_pton(AF_INET6, ip.c_str(), &a6) == 1;
  return *v6 || inet_pton(AF_INET, ip.c_str(), &a4) == 1;
}

// Letters, digits and hyphens in dot-separated labels of at most 63 characters.
bool IsHostName(const std::string& name) {
  if (name.empty() || name.size() > 253) return false;
  size_t label = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '.') {
      if (label == 0 || name[i - 1] == '-') return false;
      label = 0;
      continue;
    }
    if (!std::isalnum(c) && c != '-') return false;
    if (c == '-' && label == 0) return false;
    if (++label > 63) return false;
  }
  return label > 0 && name.back() != '-';
}

bool IsPort(const std::string& port) {
  if (port.empty() || port.size() > 5) return false;
  int n = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 65535;
}

}  // namespace

// ---- Network detection ----

// The detection thread with its stop event; joined when it goes (also with its window).
struct RootWindowWin::NetworkDetection {
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread thread;
  ~NetworkDetection() {
    SetEvent(stop);
    if (thread.joinable()) thread.join();
    CloseHandle(stop);
  }
};

void RootWindowWin::StartNetWorkDetection() {
  if (detection_) return;
  LOGI << "start network detection";
  if (!IsNamed("OutMeetingWindow")) return;
  const std::vector<std::string> hosts = ReachabilityHosts();
  const std::string host = hosts.empty() ? std::string() : hosts.front();
  auto detection = std::make_shared<NetworkDetection>();
  HANDLE stop = detection->stop;
  std::weak_ptr<NetworkDetection> running = detection;
  // Tests every 2.5 s (five waits of 500 ms, each ended early by the stop).
  detection->thread = std::thread([this, host, stop, running] {
    while (WaitForSingleObject(stop, 0) != WAIT_OBJECT_0) {
      const bool connected = Connected(host);
      MainMessageLoop* loop = MainMessageLoop::Get();
      if (!loop) return;
      // The window and the page are the main thread's. A result that arrives after its detection
      // was stopped (a suspend, or the window closing) is stale and dropped.
      std::weak_ptr<RootWindow> weak = weak_from_this();
      loop->PostClosure([weak, running, connected] {
        auto self = weak.lock();
        auto from = running.lock();
        auto* win = static_cast<RootWindowWin*>(self.get());
        if (win && from && win->detection_ == from) win->UpdateNetworkStatus(connected);
      });
      for (int i = 0; i < 5; ++i)
        if (WaitForSingleObject(stop, 500) == WAIT_OBJECT_0) return;
    }
  });
  detection_ = std::move(detection);
}

void RootWindowWin::StopNetWorkDeteciton() {
  LOGI << "stop network detection";
  detection_.reset();  // joins
}

void RootWindowWin::UpdateNetworkStatus(bool connected) {
  const int status = connected ? 1 : 0;
  if (status == network_status_) return;
  LOGI << "network status is:" << status;
  network_status_ = status;
  Json::Value v;
  v["status"] = status;
  SendEventToPage("OnNetWorkChanged", v.toStyledString());
}

// ---- Proxy ----

void RootWindowWin::H5StartProxy(const JsCallRecord& call) {
  Json::Value root;
  // A root that is no object has no members: its fields are empty.
  if (!page_json::Parse(call.parameters, &root)) {
    LOGE << "param error";
    return;
  }
  auto proxy = std::make_shared<ProxyInfo>();
  proxy->ip = page_json::Text(root, "ip");
  proxy->port = page_json::Text(root, "port");
  proxy->username = page_json::Text(root, "username");
  proxy->password = page_json::Text(root, "password");
  proxy->type = page_json::Text(root, "type");
  pending_proxy_ = proxy;
  pending_proxy_text_ = call.parameters;
  qevProxySetting::GetInstance()->SetCurrentProxy(*proxy);
  proxy->enabled = true;
  LOGI << "set proxy: " << proxy->ip << "," << proxy->port << "," << proxy->type;
  const LPARAM sequence = ++g_proxy_tests;
  pending_proxy_test_ = sequence;

  RootWindowWin* target = this;
  if (IsNamed("InMeetingWindow_setting")) {
    RootWindowManager* manager = Manager();
    std::shared_ptr<RootWindow> out = manager ? manager->GetRootWindowByName("OutMeetingWindow") : nullptr;
    auto* out_window = dynamic_cast<RootWindowWin*>(out.get());
    if (!out_window) {
      LOGE << "not found outmeeting window";
      OnProxyStartResult(false, sequence);
      return;
    }
    out_window->pending_proxy_ = std::move(pending_proxy_);
    out_window->pending_proxy_text_ = std::move(pending_proxy_text_);
    out_window->pending_proxy_test_ = sequence;
    pending_proxy_.reset();
    pending_proxy_text_.clear();
    pending_proxy_test_ = 0;
    target = out_window;
  }
  // The application facts are read here, on the main thread, not by the test's thread.
  StartProxyPing(*target->pending_proxy_, target->hwnd_, sequence, ProxyPingFacts::Take());
}

void RootWindowWin::OnProxyStartResult(bool ok, LPARAM sequence) {
  if (sequence != pending_proxy_test_) {
    // An earlier test finished after a later one started: it says nothing about this proxy.
    LOGW << "stale proxy test result ignored:" << sequence << ", waiting for:" << pending_proxy_test_;
    return;
  }
  LOGI << "start proxy is " << (ok ? 1 : 0);
  if (ok) {
    if (pending_proxy_) {
      qevProxySetting::GetInstance()->SetCurrentProxy(*pending_proxy_);
      if (RootWindowManager* manager = Manager())
        manager->SetProxyOnAllWindows(GetProxyUrl(qevProxySetting::GetInstance()->GetCurrentProxy()));
      InvokeNativeCmd("setProxyInfo", pending_proxy_text_.data(), true);
    } else {
      LOGE << "no cached proxy";
    }
  }
  Json::Value v;
  v["result"] = ok;
  SendEventToPage("OnProxyStartedResult", v.toStyledString());
  pending_proxy_.reset();
  pending_proxy_text_.clear();
  pending_proxy_test_ = 0;
}

void RootWindowWin::H5StopProxy() {
  LOGI << "stop proxy";
  qevProxySetting::GetInstance()->StopProxy();
  if (RootWindowManager* manager = Manager()) manager->ClearProxyOnAllWindows();
  InvokeNativeCmd("clearProxyInfo", nullptr, true);
}

void RootWindowWin::ApplyCurrentProxy() {
  std::shared_ptr<ProxyInfo> proxy = qevProxySetting::GetInstance()->GetCurrentProxy();
  if (proxy && request_context_) ApplyProxyPreference(request_context_, GetProxyUrl(proxy));
}

std::string RootWindowWin::GetProxyUrl(const std::shared_ptr<ProxyInfo>& proxy) {
  if (!proxy) {
    LOGE << "proxy is null";
    return std::string();
  }
  // Page text goes into the browser's proxy rule: only an address and a port may.
  bool v6 = false;
  if (!(IsIpLiteral(proxy->ip, &v6) || IsHostName(proxy->ip)) || !IsPort(proxy->port)) {
    LOGE << "proxy info is invalid:" << proxy->ip << "," << proxy->port << "," << proxy->type;
    return std::string();
  }
  const std::string address = (v6 ? "[" + proxy->ip + "]" : proxy->ip) + ":" + proxy->port;
  if (proxy->type == "http") return "http=" + address + ";" + address;
  if (proxy->type == "socks5") return "socks5://" + address;
  return std::string();
}

namespace {
void SetProxyPreference(CefRefPtr<CefRequestContext> context, CefRefPtr<CefDictionaryValue> dict) {
  if (!context) return;
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(dict);
  CefString error;
  context->SetPreference("proxy", value, error);
}
}  // namespace

void RootWindowWin::ApplyProxyPreference(CefRefPtr<CefRequestContext> context, const std::string& url) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetString("mode", "fixed_servers");
  dict->SetString("server", url);
  SetProxyPreference(context, dict);
}

void RootWindowWin::ClearProxyPreference(CefRefPtr<CefRequestContext> context) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetString("mode", "direct");
  SetProxyPreference(context, dict);
}

// ---- The manager's side ----

void RootWindowManager::SetProxyOnAllWindows(const std::string& url) {
  for (auto& window : root_windows_)
    if (auto* win = dynamic_cast<RootWindowWin*>(window.get()))
      RootWindowWin::ApplyProxyPreference(win->request_context(), url);
}

void RootWindowManager::ClearProxyOnAllWindows() {
  for (auto& window : root_windows_)
    if (auto* win = dynamic_cast<RootWindowWin*>(window.get())) RootWindowWin::ClearProxyPreference(win->request_context());
}

}  // namespace client
