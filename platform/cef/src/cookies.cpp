// The global cookie manager over the browser program's cookie store of the global context.
#include "cef/cef_cookie.h"
#include "runtime_internal.h"

namespace cefsi {
namespace {

// Whether a cookie of this domain goes to the host (RFC 6265 domain matching).
bool DomainMatches(const std::string& cookie_domain, const std::string& host) {
  if (cookie_domain.empty()) return false;
  if (cookie_domain[0] != '.') return cookie_domain == host;
  const std::string bare = cookie_domain.substr(1);
  if (host == bare) return true;
  return host.size() > cookie_domain.size() &&
         host.compare(host.size() - cookie_domain.size(), cookie_domain.size(), cookie_domain) == 0;
}

// The fields Storage.setCookies takes back from Storage.getCookies.
json CookieParam(const json& c) {
  json p = json::object();
  for (const char* k : {"name", "value", "domain", "path", "secure", "httpOnly", "sameSite", "expires", "priority"})
    if (c.contains(k)) p[k] = c[k];
  if (p.value("expires", -1.0) < 0) p.erase("expires");  // a session cookie
  return p;
}

// Worker thread. The number deleted.
int Delete(const std::string& host, const std::string& name) {
  const std::string context = GlobalBrowserContextId();
  if (context.empty()) return 0;
  json got;
  if (!ProgramCall("Storage.getCookies", {{"browserContextId", context}}, &got)) return 0;
  json keep = json::array();
  int deleted = 0;
  for (const json& c : got.value("cookies", json::array())) {
    const bool match = (host.empty() || DomainMatches(c.value("domain", ""), host)) &&
                       (name.empty() || c.value("name", "") == name);
    if (match) ++deleted;
    else keep.push_back(CookieParam(c));
  }
  if (deleted == 0) return 0;
  json ignored;
  if (!ProgramCall("Storage.clearCookies", {{"browserContextId", context}}, &ignored)) return 0;
  if (!keep.empty()) ProgramCall("Storage.setCookies", {{"cookies", keep}, {"browserContextId", context}}, &ignored);
  return deleted;
}

class CookieManagerImpl : public CefCookieManager {
 public:
  bool DeleteCookies(const CefString& url, const CefString& cookie_name,
                     CefRefPtr<CefDeleteCookiesCallback> callback) override {
    std::string host;
    if (!url.empty()) {
      const std::string internal = ToInternalUrl(url.ToString());
      const std::string scheme = SchemeOf(internal);
      host = HostOf(internal);
      if (scheme.empty() || host.empty()) return false;
    }
    const std::string name = cookie_name.ToString();
    return PostToWorker([host, name, callback] {
      const int deleted = Delete(host, name);
      if (callback) PostToUi([callback, deleted] { callback->OnComplete(deleted); });
    });
  }

 private:
  IMPLEMENT_REFCOUNTING(CookieManagerImpl);
};

}  // namespace
}  // namespace cefsi

CefRefPtr<CefCookieManager> CefCookieManager::GetGlobalManager(CefRefPtr<CefCompletionCallback> callback) {
  static auto* manager = new CefRefPtr<CefCookieManager>(new cefsi::CookieManagerImpl());
  if (callback) cefsi::PostToUi([callback] { callback->OnComplete(); });
  return *manager;
}
