// The application's synchronous HTTP client over libcurl: JSON requests and multipart uploads, each
// one blocking transfer on the caller's thread through the user's proxy.
//
// Transfers check the server's certificate and host name (the system's CA store, or the bundle
// given to SetCaBundle), speak only http and https (redirects included) and write nothing to
// standard error.
//
// Threading: one thread at a time per object; objects on several threads at once are fine.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/proxy_setting.h"

class HttpRequest {
 public:
  using Headers = std::vector<std::string>;
  // Part name -> value. Parts go in byte order of their names, equal names in insertion order.
  // "imgFile", "logFile" and "upload_file_log" values are paths of files to send.
  using Form = std::multimap<std::string, std::string>;

  HttpRequest() = default;
  // With the proxy as the page bridge hands it over (the same as SetProxy).
  explicit HttpRequest(const ProxyInfo& proxy) { SetProxy(proxy); }
  virtual ~HttpRequest() = default;

  // The response when the transfer succeeded, else empty text.
  std::string postRequest(const std::string& url, const std::string& json, const Headers& headers,
                          long connectTimeout, long timeout);
  // The response when the transfer succeeded, else {"code":<libcurl code>,"message":"..."}.
  std::string postRequestMultipartFormData(const std::string& url, const Form& form, const Headers& headers,
                                           long connectTimeout, long timeout);
  // What was received, whether or not the transfer succeeded.
  std::string getRequest(const std::string& url, const std::string& token);
  std::string putRequest(const std::string& url, const std::string& json, const Headers& headers);
  std::string deleteRequest(const std::string& url, const std::string& json, const Headers& headers);
  bool IsNetWorkConnected(const std::string& url, long connectTimeout, long timeout);

  void SetProxy(const ProxyInfo& proxy) { proxy_ = proxy; }
  void ClearProxy() { proxy_ = ProxyInfo{}; }
  const ProxyInfo& Proxy() const { return proxy_; }

  // Milliseconds since 1970-01-01 UTC.
  static std::int64_t GetTimestampMs();
  // A CA bundle to trust instead of the system's store (empty: the system's); process-wide.
  static void SetCaBundle(const std::string& path);
  // The error text of a failed multipart upload.
  static std::string UploadErrorText(int curlCode);

 protected:
  enum class Method { Get, Post, Multipart, Put, Delete };
  struct Result {
    int code = -1;
    std::string response;
  };
  Result Transfer(Method method, const std::string& url, const std::string& body, const Form* form,
                  const Headers& headers, const char* contentType, long connectTimeout, long timeout);
  // Sets the proxy options on a libcurl handle.
  void ApplyProxy(void* curl) const;

 private:
  std::string Request(const char* name, Method method, const std::string& url, const std::string& body,
                      const Form* form, const Headers& headers, const char* contentType, long connectTimeout,
                      long timeout, bool onlyOnSuccess);
  ProxyInfo proxy_;
};
