// PAC scripts: a host for the platform's script engine (Active Scripting, JScript) and the PAC
// layer over it, which loads the PAC helper functions with the script and calls FindProxyForURL.
//
// Scripts are downloaded code: each call is stopped after kScriptTimeLimitMs and each load after
// kScriptLoadLimitMs, both on the wall clock and with the helpers' name lookups inside them, the
// engine's heap is capped, and script text never reaches the log (its length and MD5 do). Name
// lookups of the helpers go through the framework's resolver, each bounded by kResolveLimitMs and
// by the time the call has left.
//
// Threading: a parser and its host are used by one thread for one call sequence.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "activescript/activscp.h"

class CIWLScriptHost final : public IActiveScriptSite, public IActiveScriptSiteWindow {
 public:
  // A call (FindProxyForURL) is stopped half a second after it began, whatever it spends the time
  // on: proxy selection waits for it.
  static constexpr int kScriptTimeLimitMs = 500;
  // Loading a script with the helper functions once took more than 100 ms of processor time in the
  // sanitizer build on a machine whose cores were shared twice over: a load, once per download,
  // has more room on the wall clock.
  static constexpr int kScriptLoadLimitMs = 2000;

  CIWLScriptHost(const char* aName, HWND aWnd);

  HRESULT CreateJScriptEngine();
  HRESULT CreateEngineFromProgID(const char* aProgId);
  HRESULT CreateEngine(const CLSID& aClsid);
  HRESULT ParseScript(const char* aCode);
  HRESULT RunScript();
  HRESULT StopScript();
  HRESULT CallFunction(const char* aName, DISPPARAMS* aParams, VARIANT* aResult);
  // Stops the script and closes the engine, which then lets go of this site: without it the
  // engine and its site hold each other.
  void CloseEngine();

  // IUnknown (both sides)
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // IActiveScriptSite
  HRESULT GetLCID(LCID* plcid) override;
  HRESULT GetItemInfo(LPCOLESTR pstrName, DWORD dwReturnMask, IUnknown** ppiunkItem, ITypeInfo** ppti) override;
  HRESULT GetDocVersionString(BSTR* pbstrVersion) override;
  HRESULT OnScriptTerminate(const VARIANT* pvarResult, const EXCEPINFO* pexcepinfo) override;
  HRESULT OnStateChange(SCRIPTSTATE ssScriptState) override;
  HRESULT OnScriptError(IActiveScriptError* pscripterror) override;
  HRESULT OnEnterScript() override;
  HRESULT OnLeaveScript() override;
  // IActiveScriptSiteWindow
  HRESULT GetWindow(HWND* phwnd) override;
  HRESULT EnableModeless(BOOL fEnable) override;

  // The named item that gives the helpers the resolver.
  static const wchar_t kHostItem[];

 private:
  ~CIWLScriptHost();
  // Runs aCall with the script stopped aLimitMs after the call began.
  HRESULT Bounded(int aLimitMs, const std::function<HRESULT()>& aCall);

  IActiveScript* m_pActiveScript = nullptr;
  IActiveScriptParse* m_pActiveScriptParse = nullptr;
  std::atomic<ULONG> m_lRef{0};
  std::string m_strName;
  HWND m_hWnd = nullptr;
  IDispatch* m_pHostItem = nullptr;
};

class CIWLAutoConfigJSParser {
 public:
  static constexpr int kResolveLimitMs = 2000;
  // Numeric IPv4 text of a name, or false. Tests may replace the framework's resolver.
  using Resolver = std::function<bool(const std::string& aHost, std::string& aAddr)>;
  static void SetResolver(Resolver aResolver);
  // Waits at most aLimitMs (and never more than kResolveLimitMs) for the framework's resolver.
  static bool Resolve(const std::string& aHost, std::string& aAddr, int aLimitMs = kResolveLimitMs);
  // Milliseconds since 1970 that the date helpers take as now; 0 means the clock. For tests.
  static void SetNow(int64_t aMs);
  static int64_t Now();

  CIWLAutoConfigJSParser() = default;
  ~CIWLAutoConfigJSParser();
  CIWLAutoConfigJSParser(const CIWLAutoConfigJSParser&) = delete;
  CIWLAutoConfigJSParser& operator=(const CIWLAutoConfigJSParser&) = delete;

  int Init();
  int LoadScript(const char* aScript);
  // aResult: a new text the caller frees with delete[].
  int FindProxyFromURL(const char* aUrl, const char* aHost, char** aResult);

  static std::string GetLocalIpAddress();
  // The length and MD5 of a script, which stand for its text in log lines.
  static std::string ScriptDigest(const char* aCode);

 private:
  CIWLScriptHost* m_pScriptHost = nullptr;
  bool m_bInit = false;
  bool m_bLoaded = false;
};
