// One HTTP request at a time over the network framework's client channel, run on a user task thread
// of the framework that the request object owns until `close`.
//
// Threading: the public operations come from one caller thread at a time; the channel callbacks and
// both user callbacks run on the task thread (or inline on the caller's thread while that thread is
// stopped). The callbacks are called with the object's recursive mutex held; `close` empties them
// under it, so nothing is reported once `close` has returned.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quira/QuiraUtils.h"  // urlForLog

namespace quira {

// A URL split into its six parts; the separators belong to no part.
struct UrlParts {
  std::string scheme, host, port, path, query, fragment;
  // False for an empty text or a bracketed host without its closing bracket.
  bool parse(const std::string& url);
};

// Why a redirect from `from` to `location` after `followed` redirects is not followed, or null when
// it is: at most HttpRequest::kMaxRedirects, only to http or https, never from https to http.
const char* httpRedirectRefusal(const std::string& from, const std::string& location, int followed);

class HttpRequest {
public:
  using Headers = std::vector<std::pair<std::string, std::string>>;
  using OnComplete = std::function<void(int status, const Headers& headers, const std::string& body)>;
  using OnError = std::function<void(int code, const std::string& message)>;

  // Redirects followed for one request; the next one is delivered as it came.
  static constexpr int kMaxRedirects = 5;

  HttpRequest();
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  bool request(const std::string& method, const std::string& url, std::string&& body);
  bool request(const std::string& method, const std::string& url, const std::string& body);
  bool download(const std::string& method, const std::string& url, const std::string& body, const std::string& filePath);
  bool download(const std::string& method, const std::string& url, const std::string& body, const std::string& filePath,
                bool unused);
  bool upload(const std::string& method, const std::string& url, const std::string& filePath);
  void close();

  void addHeader(const std::string& name, const std::string& value);
  bool getResponseHeader(const std::string& name, std::string& value);
  void setOnComplete(OnComplete cb);
  void setOnError(OnError cb);
  void setDomain(const std::string& domain, const std::string& backDomain);
  bool isDomainSwitched() const;
  // Bound of the answers of the following requests, in bytes (start value: the process's
  // whiteboard download bound, getQuiraDownloadMaxBytes). A longer answer is not read on: it ends
  // in the error callback with RT_ERROR_TOO_LARGE and "answer larger than N bytes".
  void setMaxResponseBytes(std::uint32_t bytes);

  class Impl;

private:
  std::shared_ptr<Impl> m_impl;
};

// The process-wide domain-switch table: true sends requests of the pair to the back-up domain.
bool httpUseBackDomain(const std::string& domain, const std::string& backDomain);

}  // namespace quira
