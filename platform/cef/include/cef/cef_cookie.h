// Browser runtime stand-in: the cookie manager of the global request context. Its cookies are the
// browser program's cookies of that context's browsers (and of every context that shares it);
// deleting them takes them from those browsers for real.
#pragma once

#include "cef/cef_base.h"

#pragma GCC visibility push(default)

class CefCompletionCallback : public virtual CefBaseRefCounted {
 public:
  virtual void OnComplete() = 0;
};

class CefDeleteCookiesCallback : public virtual CefBaseRefCounted {
 public:
  virtual void OnComplete(int num_deleted) = 0;
};

class CefCookieManager : public virtual CefBaseRefCounted {
 public:
  // The global context's manager (one per process); the callback, when given, runs on the UI
  // thread once it is ready.
  static CefRefPtr<CefCookieManager> GetGlobalManager(CefRefPtr<CefCompletionCallback> callback);

  // Deletes asynchronously the cookies that match: all of them for an empty URL; for a URL those
  // its host would be sent (host cookies of that host, domain cookies of it or a parent domain);
  // with a name only the cookies of that name. The callback gets the number deleted on the UI
  // thread. False when the URL is given but not valid, or the runtime is not running.
  virtual bool DeleteCookies(const CefString& url, const CefString& cookie_name,
                             CefRefPtr<CefDeleteCookiesCallback> callback) = 0;
};

#pragma GCC visibility pop
