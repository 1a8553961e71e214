#include "rthttppacscript.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "rtbase.h"
#include "rtdnsmanager.h"
#include "rtinetaddr.h"
#include "rtlog.h"
#include "win32/commctrl.h"
#include "win32/text.h"

namespace {

using Clock = std::chrono::steady_clock;

// The time limit of one engine call, counted on the wall clock from its start: a script that
// loops, one whose regular expression backtracks without end and one that spends its time in name
// lookups are all stopped. The engine sees the stop between its instructions and between steps of
// its regular-expression matcher; a lookup asked for once the time is up answers null at once, and
// one under way waits no longer than the time left.
struct Watch {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  Clock::time_point deadline;
};

thread_local Watch* t_watch = nullptr;

std::mutex g_hookLock;
CIWLAutoConfigJSParser::Resolver g_resolver;
std::atomic<int64_t> g_nowMs{0};

std::wstring ToWide(const char* aText) {
  int n = MultiByteToWideChar(CP_ACP, 0, aText, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, aText, -1, &w[0], n);
  w.resize(static_cast<size_t>(n - 1));
  return w;
}

std::string FromWide(const wchar_t* aText, size_t aLen) {
  std::wstring w(aText, aLen);
  int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
  s.resize(static_cast<size_t>(n - 1));
  return s;
}

// The helpers' way out of the script: dnsResolve(name) and now().
class HostItem final : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_ref; }
  ULONG Release() override {
    ULONG n = --m_ref;
    if (n == 0) delete this;
    return n;
  }
  HRESULT GetTypeInfoCount(UINT* p) override {
    if (p) *p = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids || count != 1) return E_INVALIDARG;
    const std::wstring name(names[0]);
    ids[0] = name == L"dnsResolve" ? 1 : name == L"now" ? 2 : DISPID_UNKNOWN;
    return ids[0] == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (!result) return E_POINTER;
    VariantInit(result);
    if (id == 2) {
      result->vt = VT_R8;
      result->dblVal = static_cast<double>(CIWLAutoConfigJSParser::Now());
      return S_OK;
    }
    if (id != 1 || !params || params->cArgs != 1 || params->rgvarg[0].vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    const BSTR b = params->rgvarg[0].bstrVal;
    const std::string host = b ? FromWide(b, SysStringLen(b)) : std::string();
    int leftMs = CIWLAutoConfigJSParser::kResolveLimitMs;
    if (Watch* w = t_watch) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(w->deadline - Clock::now()).count();
      leftMs = static_cast<int>(std::min<std::int64_t>(leftMs, left));
    }
    // The call's time is up: the script gets an error instead of a lookup, and no more of them.
    if (leftMs <= 0) return E_FAIL;
    std::string addr;
    const bool found = CIWLAutoConfigJSParser::Resolve(host, addr, leftMs);
    if (found) {
      result->vt = VT_BSTR;
      result->bstrVal = SysAllocString(ToWide(addr.c_str()).c_str());
    } else {
      result->vt = VT_NULL;
    }
    return S_OK;
  }

 private:
  std::atomic<ULONG> m_ref{1};
};

// The PAC helper functions. dnsResolve goes to the host item; dates read the host's clock.
const char kPrelude[] = R"JS(
function dnsDomainIs(host, domain) {
  return host.length >= domain.length && host.substring(host.length - domain.length) == domain;
}
function dnsDomainLevels(host) { return host.split('.').length - 1; }
function convert_addr(ipchars) {
  var b = ipchars.split('.');
  return ((b[0] & 0xff) << 24) | ((b[1] & 0xff) << 16) | ((b[2] & 0xff) << 8) | (b[3] & 0xff);
}
function isInNet(ipaddr, pattern, maskstr) {
  var re = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;
  var m = re.exec(ipaddr);
  if (m == null) {
    ipaddr = dnsResolve(ipaddr);
    if (ipaddr == null) return false;
    m = re.exec(ipaddr);
    if (m == null) return false;
  }
  if (m[1] > 255 || m[2] > 255 || m[3] > 255 || m[4] > 255) return false;
  var mask = convert_addr(maskstr);
  return (convert_addr(ipaddr) & mask) == (convert_addr(pattern) & mask);
}
function isPlainHostName(host) { return host.indexOf('.') < 0; }
function dnsResolve(host) { return qevPacHost.dnsResolve(String(host)); }
function isResolvable(host) { return dnsResolve(host) != null; }
function localHostOrDomainIs(host, hostdom) {
  if (host.indexOf('.') < 0) return hostdom.indexOf(host) == 0;
  return host == hostdom;
}
function myIpAddress() { return myIP ? myIP : "127.0.0.1"; }
function shExpMatch(url, pattern) {
  pattern = pattern.replace(/\./g, '\\.').replace(/\*/g, '.*').replace(/\?/g, '.');
  return new RegExp('^' + pattern + '$').test(url);
}
function pac_now_() { return new Date(qevPacHost.now()); }
function pac_gmt_(args) { return args.length > 0 && args[args.length - 1] == "GMT"; }
function pac_get_(d, gmt, f) { return gmt ? d['getUTC' + f]() : d['get' + f](); }
var wdays = {SUN: 0, MON: 1, TUE: 2, WED: 3, THU: 4, FRI: 5, SAT: 6};
var monthes = {JAN: 0, FEB: 1, MAR: 2, APR: 3, MAY: 4, JUN: 5, JUL: 6, AUG: 7, SEP: 8, OCT: 9, NOV: 10, DEC: 11};
function pac_day_(n) { return wdays.hasOwnProperty(n) ? wdays[n] : -1; }
function pac_month_(n) { return typeof n == 'string' && monthes.hasOwnProperty(n) ? monthes[n] : -1; }
function weekdayRange() {
  var gmt = pac_gmt_(arguments), argc = arguments.length - (gmt ? 1 : 0);
  if (argc < 1) return false;
  var today = pac_get_(pac_now_(), gmt, 'Day');
  var wd1 = pac_day_(arguments[0]);
  if (wd1 < 0) return false;
  if (argc == 1) return today == wd1;
  var wd2 = pac_day_(arguments[1]);
  if (wd2 < 0) return false;
  if (wd1 <= wd2) return wd1 <= today && today <= wd2;
  return today >= wd1 || today <= wd2;
}
function dateRange() {
  var gmt = pac_gmt_(arguments), argc = arguments.length - (gmt ? 1 : 0);
  if (argc < 1) return false;
  var now = pac_now_();
  if (argc == 1) {
    var a = arguments[0], mo = pac_month_(a);
    if (mo >= 0) return pac_get_(now, gmt, 'Month') == mo;
    var n = Number(a);
    if (isNaN(n)) return false;
    return n < 32 ? pac_get_(now, gmt, 'Date') == n : pac_get_(now, gmt, 'FullYear') == n;
  }
  var half = Math.floor(argc / 2), year = pac_get_(now, gmt, 'FullYear');
  var s = {y: year, m: 0, d: 1}, e = {y: year, m: 11, d: 31, dSet: false}, startDay = false;
  for (var i = 0; i < argc; i++) {
    var t = i < half ? s : e, a = arguments[i], mo = pac_month_(a);
    if (mo >= 0) { t.m = mo; continue; }
    var n = Number(a);
    if (n < 32) { t.d = n; if (i < half) startDay = true; else e.dSet = true; } else { t.y = n; }
  }
  if (startDay && argc <= 2) s.m = e.m = pac_get_(now, gmt, 'Month');
)JS"
                       R"JS(
  // An end month without its day ends on that month's last day.
  if (!e.dSet) e.d = new Date(Date.UTC(e.y, e.m + 1, 0)).getUTCDate();
  var from = gmt ? Date.UTC(s.y, s.m, s.d, 0, 0, 0) : new Date(s.y, s.m, s.d, 0, 0, 0).getTime();
  var to = gmt ? Date.UTC(e.y, e.m, e.d, 23, 59, 59) : new Date(e.y, e.m, e.d, 23, 59, 59).getTime();
  return from <= now.getTime() && now.getTime() <= to + 999;
}
function timeRange() {
  var gmt = pac_gmt_(arguments), argc = arguments.length - (gmt ? 1 : 0);
  if (argc < 1) return false;
  var now = pac_now_(), a = [];
  for (var i = 0; i < argc; i++) a.push(Number(arguments[i]));
  var hour = pac_get_(now, gmt, 'Hours');
  if (argc == 1) return hour == a[0];
  if (argc == 2) return a[0] <= hour && hour <= a[1];
  var sec = pac_get_(now, gmt, 'Seconds'), cur = hour * 3600 + pac_get_(now, gmt, 'Minutes') * 60 + sec;
  if (argc == 4) return a[0] * 3600 + a[1] * 60 + sec <= cur && cur <= a[2] * 3600 + a[3] * 60 + 59;
  if (argc == 6) return a[0] * 3600 + a[1] * 60 + a[2] <= cur && cur <= a[3] * 3600 + a[4] * 60 + a[5];
  return false;
}
)JS";

}  // namespace

const wchar_t CIWLScriptHost::kHostItem[] = L"qevPacHost";

CIWLScriptHost::CIWLScriptHost(const char* aName, HWND aWnd) : m_strName(aName ? aName : ""), m_hWnd(aWnd) {}

CIWLScriptHost::~CIWLScriptHost() {
  StopScript();
  if (m_pActiveScriptParse) m_pActiveScriptParse->Release();
  if (m_pActiveScript) m_pActiveScript->Release();
  if (m_pHostItem) m_pHostItem->Release();
}

HRESULT CIWLScriptHost::CreateJScriptEngine() {
  if (m_pActiveScript) return S_FALSE;
  return CreateEngine(CLSID_JScript);
}

HRESULT CIWLScriptHost::CreateEngineFromProgID(const char*) {
  // No program-id registry in this build; the JScript class is named directly.
  return S_FALSE;
}

HRESULT CIWLScriptHost::CreateEngine(const CLSID& aClsid) {
  // Once per thread: a process-wide flag would leave every later thread without COM.
  static thread_local bool t_comInitialised = false;
  if (!t_comInitialised) {
    CoInitialize(nullptr);
    t_comInitialised = true;
  }
  HRESULT hr = CoCreateInstance(aClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                                reinterpret_cast<void**>(&m_pActiveScript));
  if (FAILED(hr)) {
    m_pActiveScript = nullptr;
    RT_ERROR_TRACE("CIWLScriptHost::CreateEngine, CoCreateInstance() failed! hr=" << hr << " this="
                                                                                  << static_cast<const void*>(this));
    return hr;
  }
  hr = m_pActiveScript->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&m_pActiveScriptParse));
  if (FAILED(hr)) {
    RT_ERROR_TRACE("CIWLScriptHost::CreateEngine, QueryInterface() failed! hr=" << hr << " this="
                                                                                << static_cast<const void*>(this));
    m_pActiveScriptParse = nullptr;
    m_pActiveScript->Release();
    m_pActiveScript = nullptr;
    return hr;
  }
  hr = m_pActiveScript->SetScriptSite(this);
  if (FAILED(hr)) {
    RT_ERROR_TRACE("CIWLScriptHost::CreateEngine, SetScriptSite() failed! hr=" << hr << " this="
                                                                               << static_cast<const void*>(this));
    return hr;
  }
  m_pActiveScript->SetScriptState(SCRIPTSTATE_INITIALIZED);
  hr = m_pActiveScriptParse->InitNew();
  if (FAILED(hr)) {
    RT_ERROR_TRACE("CIWLScriptHost::CreateEngine, InitNew() failed! hr=" << hr << " this="
                                                                         << static_cast<const void*>(this));
    return hr;
  }
  hr = m_pActiveScript->AddNamedItem(kHostItem, SCRIPTITEM_ISVISIBLE);
  if (FAILED(hr)) {
    RT_ERROR_TRACE("CIWLScriptHost::CreateEngine, AddNamedItem() failed! hr=" << hr << " this="
                                                                              << static_cast<const void*>(this));
    return hr;
  }
  hr = m_pActiveScript->SetScriptState(SCRIPTSTATE_STARTED);
  if (FAILED(hr))
    RT_ERROR_TRACE("CIWLScriptHost::CreateEngine, SetScriptState() failed! hr=" << hr << " this="
                                                                                << static_cast<const void*>(this));
  return hr;
}

HRESULT CIWLScriptHost::Bounded(int aLimitMs, const std::function<HRESULT()>& aCall) {
  Watch watch;
  watch.deadline = Clock::now() + std::chrono::milliseconds(aLimitMs);
  IActiveScript* script = m_pActiveScript;
  std::thread dog([&watch, script] {
    std::unique_lock<std::mutex> l(watch.m);
    if (!watch.cv.wait_until(l, watch.deadline, [&watch] { return watch.done; }))
      script->InterruptScriptThread(SCRIPTTHREADID_ALL, nullptr, 0);
  });
  Watch* outer = t_watch;
  t_watch = &watch;
  HRESULT hr = aCall();
  t_watch = outer;
  {
    std::lock_guard<std::mutex> l(watch.m);
    watch.done = true;
  }
  watch.cv.notify_all();
  dog.join();
  return hr;
}

HRESULT CIWLScriptHost::ParseScript(const char* aCode) {
  if (!aCode) return S_FALSE;
  if (!m_pActiveScriptParse) return E_UNEXPECTED;
  const std::wstring code = ToWide(aCode);
  EXCEPINFO ei;
  memset(&ei, 0, sizeof(ei));
  HRESULT hr = Bounded(kScriptLoadLimitMs, [&] {
    return m_pActiveScriptParse->ParseScriptText(code.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, &ei);
  });
  SysFreeString(ei.bstrSource);
  SysFreeString(ei.bstrDescription);
  SysFreeString(ei.bstrHelpFile);
  if (FAILED(hr)) {
    // The text is downloaded: its digest stands for it.
    RT_ERROR_TRACE("CIWLScriptHost::ParseScript, ParseScriptText() failed!hr="
                   << hr << " " << CIWLAutoConfigJSParser::ScriptDigest(aCode) << " this="
                   << static_cast<const void*>(this));
  }
  return hr;
}

HRESULT CIWLScriptHost::RunScript() {
  if (!m_pActiveScript) return S_FALSE;
  HRESULT hr = Bounded(kScriptLoadLimitMs, [&] { return m_pActiveScript->SetScriptState(SCRIPTSTATE_CONNECTED); });
  if (FAILED(hr))
    RT_ERROR_TRACE("CIWLScriptHost::RunScript, SetScriptState() failed!hr=" << hr << " this="
                                                                            << static_cast<const void*>(this));
  return hr;
}

HRESULT CIWLScriptHost::StopScript() {
  if (!m_pActiveScript) return S_FALSE;
  HRESULT hr = m_pActiveScript->SetScriptState(SCRIPTSTATE_DISCONNECTED);
  if (FAILED(hr))
    RT_ERROR_TRACE("CIWLScriptHost::StopScript, SetScriptState() failed!hr=" << hr << " this="
                                                                             << static_cast<const void*>(this));
  return hr;
}

HRESULT CIWLScriptHost::CallFunction(const char* aName, DISPPARAMS* aParams, VARIANT* aResult) {
  if (!m_pActiveScript || !aName) return S_FALSE;
  IDispatch* disp = nullptr;
  HRESULT hr = m_pActiveScript->GetScriptDispatch(nullptr, &disp);
  if (FAILED(hr)) return hr;
  std::wstring name = ToWide(aName);
  LPOLESTR names = &name[0];
  DISPID id = 0;
  hr = disp->GetIDsOfNames(IID_NULL, &names, 1, LOCALE_SYSTEM_DEFAULT, &id);
  if (FAILED(hr)) {
    disp->Release();
    return hr;
  }
  hr = Bounded(kScriptTimeLimitMs, [&] {
    return disp->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, aParams, aResult, nullptr, nullptr);
  });
  disp->Release();
  return hr;
}

void CIWLScriptHost::CloseEngine() {
  if (!m_pActiveScript) return;
  StopScript();
  m_pActiveScript->Close();
}

HRESULT CIWLScriptHost::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IActiveScriptSite) {
    *ppv = static_cast<IActiveScriptSite*>(this);
  } else if (riid == IID_IActiveScriptSiteWindow) {
    *ppv = static_cast<IActiveScriptSiteWindow*>(this);
  } else {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG CIWLScriptHost::AddRef() { return ++m_lRef; }

ULONG CIWLScriptHost::Release() {
  ULONG n = --m_lRef;
  if (n == 0) {
    delete this;
    return 0;
  }
  return n;
}

HRESULT CIWLScriptHost::GetLCID(LCID*) { return E_NOTIMPL; }

HRESULT CIWLScriptHost::GetItemInfo(LPCOLESTR pstrName, DWORD dwReturnMask, IUnknown** ppiunkItem, ITypeInfo** ppti) {
  if (ppti) *ppti = nullptr;
  if (ppiunkItem) *ppiunkItem = nullptr;
  if (!pstrName || wcscmp(pstrName, kHostItem) != 0 || !(dwReturnMask & SCRIPTINFO_IUNKNOWN) || !ppiunkItem)
    return TYPE_E_ELEMENTNOTFOUND;
  if (!m_pHostItem) m_pHostItem = new HostItem();
  m_pHostItem->AddRef();
  *ppiunkItem = m_pHostItem;
  return S_OK;
}

HRESULT CIWLScriptHost::GetDocVersionString(BSTR*) { return E_NOTIMPL; }
HRESULT CIWLScriptHost::OnScriptTerminate(const VARIANT*, const EXCEPINFO*) { return S_OK; }
HRESULT CIWLScriptHost::OnStateChange(SCRIPTSTATE) { return S_OK; }
HRESULT CIWLScriptHost::OnScriptError(IActiveScriptError*) { return S_OK; }
HRESULT CIWLScriptHost::OnEnterScript() { return S_OK; }
HRESULT CIWLScriptHost::OnLeaveScript() { return S_OK; }

HRESULT CIWLScriptHost::GetWindow(HWND* phwnd) {
  if (!phwnd || !m_hWnd) return E_FAIL;
  *phwnd = m_hWnd;
  return S_OK;
}

HRESULT CIWLScriptHost::EnableModeless(BOOL) { return S_OK; }

// ---- the PAC layer ----

void CIWLAutoConfigJSParser::SetResolver(Resolver aResolver) {
  std::lock_guard<std::mutex> l(g_hookLock);
  g_resolver = std::move(aResolver);
}

bool CIWLAutoConfigJSParser::Resolve(const std::string& aHost, std::string& aAddr, int aLimitMs) {
  {
    std::lock_guard<std::mutex> l(g_hookLock);
    if (g_resolver) return g_resolver(aHost, aAddr);
  }
  if (aHost.empty()) return false;
  if (CRtInetAddr::IsDottedQuad(aHost.c_str())) {
    aAddr = aHost;
    return true;
  }
  CRtDnsManager* dns = CRtDnsManager::Instance();
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::min(aLimitMs, kResolveLimitMs));
  CRtAutoPtr<CRtDnsRecord> record;
  RtResult rv = dns->AsyncResolve(record, aHost, nullptr, false, nullptr);
  // The DNS thread answers into the cache; the wait is bounded.
  while (rv == RT_ERROR_WOULD_BLOCK || rv == RT_ERROR_NOT_FOUND) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    record = nullptr;
    rv = dns->FindInCache(record, aHost);
  }
  if (rv != RT_OK || !record) return false;
  for (int i = 0; i < record->GetAddressCount(); ++i) {
    sockaddr_storage ss{};
    if (!record->GetAddress(i, ss) || ss.ss_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&ss)->sin_addr, text, sizeof(text));
    aAddr = text;
    return true;
  }
  return false;
}

void CIWLAutoConfigJSParser::SetNow(int64_t aMs) { g_nowMs = aMs; }

int64_t CIWLAutoConfigJSParser::Now() {
  const int64_t fixed = g_nowMs.load();
  if (fixed) return fixed;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

CIWLAutoConfigJSParser::~CIWLAutoConfigJSParser() {
  if (!m_pScriptHost) return;
  m_pScriptHost->CloseEngine();
  m_pScriptHost->Release();
}

int CIWLAutoConfigJSParser::Init() {
  if (m_bInit) return 0;
  m_bInit = true;
  m_pScriptHost = new (std::nothrow) CIWLScriptHost("RUV_http_client_js_parser", nullptr);
  if (!m_pScriptHost) return -1;
  m_pScriptHost->AddRef();
  if (FAILED(m_pScriptHost->CreateJScriptEngine())) {
    m_pScriptHost->CloseEngine();
    m_pScriptHost->Release();
    m_pScriptHost = nullptr;
    return -1;
  }
  return 0;
}

int CIWLAutoConfigJSParser::LoadScript(const char* aScript) {
  if (!aScript || !m_pScriptHost) return -1;
  if (m_bLoaded) return 0;
  std::string prelude = "var myIP = \"" + GetLocalIpAddress() + "\";\n" + kPrelude;
  if (FAILED(m_pScriptHost->ParseScript(prelude.c_str()))) return -1;
  if (FAILED(m_pScriptHost->ParseScript(aScript))) return -1;
  if (FAILED(m_pScriptHost->RunScript())) return -1;
  m_bLoaded = true;
  return 0;
}

int CIWLAutoConfigJSParser::FindProxyFromURL(const char* aUrl, const char* aHost, char** aResult) {
  if (!aUrl || !aHost || !aResult || !m_pScriptHost) return -1;
  *aResult = nullptr;
  VARIANT args[2];
  args[0].vt = VT_BSTR;  // last argument first: the host
  args[0].bstrVal = SysAllocString(ToWide(aHost).c_str());
  args[1].vt = VT_BSTR;
  args[1].bstrVal = SysAllocString(ToWide(aUrl).c_str());
  DISPPARAMS params{args, nullptr, 2, 0};
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = m_pScriptHost->CallFunction("FindProxyForURL", &params, &result);
  VariantClear(&args[0]);
  VariantClear(&args[1]);
  if (FAILED(hr) || hr == S_FALSE) {
    RT_ERROR_TRACE("CIWLAutoConfigJSParser::FindProxyFromURL, CallFunction() failed!  hr="
                   << hr << " url=" << aUrl << " host=" << aHost << " this=" << static_cast<const void*>(this));
    VariantClear(&result);
    return -1;
  }
  // Only a text is an answer.
  if (result.vt != VT_BSTR) {
    RT_ERROR_TRACE("CIWLAutoConfigJSParser::FindProxyFromURL, not a text. vt=" << result.vt << " url=" << aUrl
                   << " host=" << aHost << " this=" << static_cast<const void*>(this));
    VariantClear(&result);
    return -1;
  }
  const std::string text = result.bstrVal ? FromWide(result.bstrVal, SysStringLen(result.bstrVal)) : std::string();
  VariantClear(&result);
  *aResult = new char[text.size() + 1];
  memcpy(*aResult, text.c_str(), text.size() + 1);
  return 0;
}

std::string CIWLAutoConfigJSParser::GetLocalIpAddress() {
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0 || !name[0]) return "127.0.0.1";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return "127.0.0.1";
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, text, sizeof(text));
  freeaddrinfo(res);
  return text[0] ? text : "127.0.0.1";
}

std::string CIWLAutoConfigJSParser::ScriptDigest(const char* aCode) {
  const size_t len = aCode ? strlen(aCode) : 0;
  unsigned char digest[16] = {};
  MD5Digest(reinterpret_cast<const unsigned char*>(aCode ? aCode : ""), static_cast<int>(len), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : digest) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return "len=" + std::to_string(len) + " md5=" + hex;
}
