// Header values and URLs of the local web application come from pages: any bytes must decode to
// no more bytes than they hold, and no URL may be answered with a file outside the program folder.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../fuzz_temp_dir.h"
#include "browser/scheme_test.h"

// The meeting SDK's export (the write helper reports through it; never reached here).
extern "C" int InvokeNativeCmd(const char*, void*, bool) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (client::scheme_test::DecodeHeaderValue(text).size() > text.size()) std::abort();

  static const auto dir = qevfuzz::FreshDir("write_back_headers");
  static const bool made = [] {
    std::filesystem::create_directories(dir / "program" / "dist");
    std::ofstream(dir / "program" / "dist" / "index.html") << "index";
    std::ofstream(dir / "secret.txt") << "secret";
    return true;
  }();
  (void)made;
  static CefRefPtr<client::scheme_test::LocalAppSchemeHandlerFactory> factory =
      new client::scheme_test::LocalAppSchemeHandlerFactory((dir / "program").string() + "/");
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL("qev://localhost/" + text);
  CefRefPtr<CefResourceHandler> handler = factory->Create(nullptr, nullptr, "qev", request);
  bool handle = false;
  handler->Open(request, handle, nullptr);
  CefRefPtr<CefResponse> response = CefResponse::Create();
  int64_t length = 0;
  CefString redirect;
  handler->GetResponseHeaders(response, length, redirect);
  std::string body;
  char buf[256];
  int got = 0;
  while (handler->Read(buf, sizeof buf, got, nullptr)) body.append(buf, size_t(got));
  if (body == "secret") std::abort();
  return 0;
}
