// The runtime as the programs of one page test it: the "qevtest" standard scheme, whose host "app"
// answers every request with one page, and a client that hands over the browser it made.
#pragma once

#include "cef/cef_test.h"

#include <cstring>
#include <future>
#include <string>
#include <utility>

namespace one_page {

class PageFactory : public CefSchemeHandlerFactory {
 public:
  explicit PageFactory(std::string html) : html_(std::move(html)) {}
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                       CefRefPtr<CefRequest>) override {
    return new CefStreamResourceHandler("text/html",
                                        CefStreamReader::CreateForData(html_.data(), html_.size()));
  }
  IMPLEMENT_REFCOUNTING(PageFactory);

 private:
  std::string html_;
};

class App : public CefApp {
 public:
  void OnRegisterCustomSchemes(CefSchemeRegistrar* r) override { r->AddCustomScheme("qevtest", CEF_SCHEME_OPTION_STANDARD); }
  IMPLEMENT_REFCOUNTING(App);
};

class Client : public CefClient, public CefLifeSpanHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override { created.set_value(b); }
  std::promise<CefRefPtr<CefBrowser>> created;
  IMPLEMENT_REFCOUNTING(Client);
};

}  // namespace one_page
