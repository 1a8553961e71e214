// The local web application under "qev://localhost/" and the document write-back requests to
// "http://qevwritebuffer/".
//
// Threading: factories, handlers and the write helper run on the runtime's IO thread, one request
// at a time.
#pragma once

#include "cef/cef_browser.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace client::scheme_test {

// Registers the two factories with the global request context.
void RegisterLocalSchemeHandlers();

// Files of the program folder by their relative path; missing files get the install-breakdown
// page.
class LocalAppSchemeHandlerFactory : public CefSchemeHandlerFactory {
 public:
  LocalAppSchemeHandlerFactory();  // the running program's folder
  explicit LocalAppSchemeHandlerFactory(const std::string& program_folder);  // with a trailing '/'
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                       const CefString& scheme_name, CefRefPtr<CefRequest> request) override;

 private:
  std::string program_folder_;
  IMPLEMENT_REFCOUNTING(LocalAppSchemeHandlerFactory);
};

// The inline page when even the installed install-breakdown page is missing.
class InstallBreakdownHandler : public CefResourceHandler {
 public:
  InstallBreakdownHandler() = default;
  bool Open(CefRefPtr<CefRequest> request, bool& handle_request, CefRefPtr<CefCallback> callback) override;
  void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& response_length, CefString& redirectUrl) override;
  bool Read(void* data_out, int bytes_to_read, int& bytes_read, CefRefPtr<CefResourceReadCallback> callback) override;
  void Cancel() override {}

 private:
  std::string data_;
  std::string mime_type_;
  size_t offset_ = 0;
  IMPLEMENT_REFCOUNTING(InstallBreakdownHandler);
};

// One document being written. The first two members are read by the meeting SDK.
struct LocalFileInfo {
  std::string doc_info;
  std::string file_path;
  std::string doc_code;
  bool failed = false;  // a chunk could not be written: the rest is dropped, nothing reported
};

// What became of one write-back request (the handler answers with the matching status).
enum class WriteResult { kWritten, kDropped, kRefused };

class DocumentWriteLocalFileHelper {
 public:
  static constexpr size_t kChunkBufferSize = 8388608;
  static DocumentWriteLocalFileHelper* GetInstance();

  // The chunk buffer the request's body is copied into (kChunkBufferSize bytes).
  unsigned char* buffer() { return buffer_.data(); }
  WriteResult WriteFile(const std::string& doc_code, const std::string& doc_name, size_t length,
                        const std::string& doc_info);
  // The user's download folder beside the Documents folder; empty when there is none.
  std::string GetDownloadSystemDir();

 private:
  DocumentWriteLocalFileHelper();
  bool EnsureFolder(const std::string& path);

  std::map<std::string, std::unique_ptr<LocalFileInfo>> documents_;
  std::vector<unsigned char> buffer_;
};

// Answers every request to the write-back host.
class WriteFileSchemeHandlerFactory : public CefSchemeHandlerFactory {
 public:
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                       const CefString& scheme_name, CefRefPtr<CefRequest> request) override;
  IMPLEMENT_REFCOUNTING(WriteFileSchemeHandlerFactory);
};

class WriteFileRequestHandler : public CefResourceHandler {
 public:
  // from_local_app: the request's frame shows a page of the local web application.
  explicit WriteFileRequestHandler(bool from_local_app) : from_local_app_(from_local_app) {}
  bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override;
  void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& response_length, CefString& redirectUrl) override;
  void Cancel() override {}

 private:
  bool from_local_app_;
  int status_ = 200;
  IMPLEMENT_REFCOUNTING(WriteFileRequestHandler);
};

// Percent-decoding of a header value ("%C2%A0" read as a space; a cut escape empties the text).
std::string DecodeHeaderValue(const std::string& value);

}  // namespace client::scheme_test
