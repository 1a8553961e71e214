#include "app/http_request.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <mutex>

#include "helpers/log.h"

namespace {

constexpr char kJsonType[] = "Content-Type:application/json;charset=UTF-8";
constexpr char kMultipartType[] = "Content-Type:multipart/form-data";

std::mutex g_caMu;
std::string g_caBundle;

std::string CaBundle() {
  std::lock_guard lock(g_caMu);
  return g_caBundle;
}

size_t Append(char* data, size_t size, size_t count, void* target) {
  if (data == nullptr || target == nullptr || size == 0 || count == 0) return 0;
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

bool IsFilePart(const std::string& name) { return name == "imgFile" || name == "logFile" || name == "upload_file_log"; }

}  // namespace

std::string HttpRequest::UploadErrorText(int curlCode) {
  return "{\"code\":" + std::to_string(curlCode) +
         ",\"message\":\"\u65e5\u5fd7\u6587\u4ef6\u8fc7\u5927\u6216\u7f51\u7edc\u8fde\u63a5\u72b6\u6001\u4e0d\u4f73"
         "\uff0c\u8bf7\u7a0d\u540e\u91cd\u8bd5\"}";
}

std::int64_t HttpRequest::GetTimestampMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void HttpRequest::SetCaBundle(const std::string& path) {
  std::lock_guard lock(g_caMu);
  g_caBundle = path;
}

void HttpRequest::ApplyProxy(void* handle) const {
  CURL* curl = static_cast<CURL*>(handle);
  if (proxy_.ip.empty()) return;
  curl_easy_setopt(curl, CURLOPT_PROXY, (proxy_.ip + ":" + proxy_.port).c_str());
  if (proxy_.type == "http") curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  if (proxy_.type == "socks5") curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5_HOSTNAME));
  if (!proxy_.username.empty()) curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxy_.username.c_str());
  if (!proxy_.password.empty()) curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxy_.password.c_str());
}

HttpRequest::Result HttpRequest::Transfer(Method method, const std::string& url, const std::string& body,
                                          const Form* form, const Headers& headers, const char* contentType,
                                          long connectTimeout, long timeout) {
  Result result;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    result.code = CURLE_FAILED_INIT;
    return result;
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (method == Method::Get || method == Method::Put || method == Method::Delete) {
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 120L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, 30L);
  }
  switch (method) {
    case Method::Get: curl_easy_setopt(curl, CURLOPT_POST, 0L); break;
    case Method::Post:
    case Method::Multipart: curl_easy_setopt(curl, CURLOPT_POST, 1L); break;
    case Method::Put: curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT"); break;
    case Method::Delete: curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE"); break;
  }
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  if (contentType != nullptr) list = curl_slist_append(list, contentType);
  if (list != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  if (method == Method::Post || method == Method::Put || method == Method::Delete) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  // Certificates and host names are checked; only http and https, redirects included.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string ca = CaBundle();
  if (!ca.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.response);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_mime* mime = nullptr;
  if (method == Method::Multipart && form != nullptr) {
    mime = curl_mime_init(curl);
    // std::multimap keeps names in byte order and equal names in insertion order.
    for (const auto& [name, value] : *form) {
      curl_mimepart* part = curl_mime_addpart(mime);
      curl_mime_name(part, name.c_str());
      if (IsFilePart(name)) {
        curl_mime_filedata(part, value.c_str());  // file name: the path's last component
        if (name != "imgFile") curl_mime_filename(part, value.c_str());
      } else {
        curl_mime_data(part, value.data(), value.size());
      }
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
  }
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectTimeout);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout);
  ApplyProxy(curl);
  result.code = curl_easy_perform(curl);
  if (method == Method::Multipart) {
    long status = 0;
    const CURLcode info = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    std::printf("curl_easy_getinfo ret:%d:res_code:%ld\nresponse:%s\n", static_cast<int>(info), status,
                result.response.c_str());
    std::fflush(stdout);
  }
  curl_slist_free_all(list);
  curl_mime_free(mime);
  curl_easy_cleanup(curl);
  return result;
}

std::string HttpRequest::Request(const char* name, Method method, const std::string& url, const std::string& body,
                                 const Form* form, const Headers& headers, const char* contentType,
                                 long connectTimeout, long timeout, bool onlyOnSuccess) {
  curl_global_init(CURL_GLOBAL_ALL);
  Result r = Transfer(method, url, body, form, headers, contentType, connectTimeout, timeout);
  LOGI << name << " ret:" << r.code;
  if (r.code == CURLE_OK) LOGI << name << " response:" << r.response;
  curl_global_cleanup();
  if (onlyOnSuccess && r.code != CURLE_OK) return method == Method::Multipart ? UploadErrorText(r.code) : std::string();
  return r.response;
}

std::string HttpRequest::postRequest(const std::string& url, const std::string& json, const Headers& headers,
                                     long connectTimeout, long timeout) {
  return Request("postRequest", Method::Post, url, json, nullptr, headers, kJsonType, connectTimeout, timeout, true);
}

std::string HttpRequest::postRequestMultipartFormData(const std::string& url, const Form& form, const Headers& headers,
                                                      long connectTimeout, long timeout) {
  return Request("postRequestMultipartFormData", Method::Multipart, url, {}, &form, headers, kMultipartType,
                 connectTimeout, timeout, true);
}

std::string HttpRequest::getRequest(const std::string& url, const std::string& token) {
  return Request("getRequest", Method::Get, url, {}, nullptr, {"Authorization: Bearer " + token}, nullptr, 30, 30,
                 false);
}

std::string HttpRequest::putRequest(const std::string& url, const std::string& json, const Headers& headers) {
  return Request("putRequest", Method::Put, url, json, nullptr, headers, kJsonType, 30, 30, false);
}

std::string HttpRequest::deleteRequest(const std::string& url, const std::string& json, const Headers& headers) {
  return Request("deleteRequest", Method::Delete, url, json, nullptr, headers, kJsonType, 30, 30, false);
}

bool HttpRequest::IsNetWorkConnected(const std::string& url, long connectTimeout, long timeout) {
  const Result r = Transfer(Method::Get, url, {}, nullptr, {}, nullptr, connectTimeout, timeout);
  if (r.code == CURLE_OK) return true;
  LOGI << "request " << url << " timeout," << r.code;
  return false;
}
