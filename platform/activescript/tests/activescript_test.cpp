// The JScript stand-in: texts share one global scope, functions are called through the global
// dispatch, named items reach the site's objects, a running script can be interrupted from another
// thread, and the heap cap stops a script that allocates too much.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <string>
#include <thread>

#include "activescript/activescript_test.h"
#include "win32/commctrl.h"

namespace {

// A site with one named item "host" whose member "twice" doubles a text.
class Site : public IActiveScriptSite, public IDispatch {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
    } else if (riid == IID_IUnknown || riid == IID_IActiveScriptSite) {
      *ppv = static_cast<IActiveScriptSite*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetLCID(LCID*) override { return E_NOTIMPL; }
  HRESULT GetItemInfo(LPCOLESTR name, DWORD, IUnknown** unk, ITypeInfo**) override {
    if (std::wstring(name) != L"host") return TYPE_E_ELEMENTNOTFOUND;
    *unk = static_cast<IActiveScriptSite*>(this);
    return S_OK;
  }
  HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
  HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
  HRESULT OnScriptError(IActiveScriptError*) override { return S_OK; }
  HRESULT OnEnterScript() override { return S_OK; }
  HRESULT OnLeaveScript() override { return S_OK; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
    if (std::wstring(names[0]) != L"twice") return DISP_E_UNKNOWNNAME;
    ids[0] = 7;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT* r, EXCEPINFO*, UINT*) override {
    if (id != 7 || p->cArgs != 1 || p->rgvarg[0].vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    std::wstring s(p->rgvarg[0].bstrVal);
    s += s;
    r->vt = VT_BSTR;
    r->bstrVal = SysAllocString(s.c_str());
    return S_OK;
  }
};

class ActiveScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_JScript, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                                     reinterpret_cast<void**>(&script_)));
    ASSERT_EQ(S_OK, script_->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parse_)));
    ASSERT_EQ(S_OK, script_->SetScriptSite(&site_));
    ASSERT_EQ(S_OK, parse_->InitNew());
    ASSERT_EQ(S_OK, script_->SetScriptState(SCRIPTSTATE_STARTED));
  }
  void TearDown() override {
    if (parse_) parse_->Release();
    if (script_) script_->Release();
    EXPECT_EQ(0, qev::activescript::liveEngines());
    CoUninitialize();
  }
  HRESULT Parse(const std::wstring& aText) {
    return parse_->ParseScriptText(aText.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
  }
  // Calls a global function with text arguments; the text result, or "hr=<code>".
  std::wstring Call(const wchar_t* aName, std::vector<std::wstring> aArgs) {
    IDispatch* disp = nullptr;
    if (FAILED(script_->GetScriptDispatch(nullptr, &disp))) return L"no dispatch";
    LPOLESTR name = const_cast<LPOLESTR>(aName);
    DISPID id = 0;
    HRESULT hr = disp->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id);
    std::vector<VARIANT> args(aArgs.size());
    for (size_t i = 0; i < aArgs.size(); ++i) {
      args[aArgs.size() - 1 - i].vt = VT_BSTR;
      args[aArgs.size() - 1 - i].bstrVal = SysAllocString(aArgs[i].c_str());
    }
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    VARIANT result;
    VariantInit(&result);
    if (SUCCEEDED(hr)) hr = disp->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    for (auto& v : args) VariantClear(&v);
    disp->Release();
    std::wstring out = FAILED(hr) ? L"hr=" + std::to_wstring(hr)
                       : result.vt == VT_BSTR ? std::wstring(result.bstrVal)
                                              : L"vt=" + std::to_wstring(result.vt);
    VariantClear(&result);
    return out;
  }
  Site site_;
  IActiveScript* script_ = nullptr;
  IActiveScriptParse* parse_ = nullptr;
};

}  // namespace

TEST_F(ActiveScriptTest, TextsShareOneScopeAndItemsReachTheSite) {
  ASSERT_EQ(S_OK, Parse(L"var base = 'p-';"));
  ASSERT_EQ(S_OK, Parse(L"function f(a, b) { return base + b + '/' + a + '\u00e9'; }"));
  EXPECT_EQ(L"p-2/1\u00e9", Call(L"f", {L"1", L"2"}));
  ASSERT_EQ(S_OK, script_->AddNamedItem(L"host", SCRIPTITEM_ISVISIBLE));
  ASSERT_EQ(S_OK, Parse(L"function g(x) { return host.twice(x); }"));
  EXPECT_EQ(L"abab", Call(L"g", {L"ab"}));
  EXPECT_EQ(OLESCRIPT_E_SYNTAX, Parse(L"function ("));
  EXPECT_EQ(L"hr=" + std::to_wstring(DISP_E_UNKNOWNNAME), Call(L"h", {}));
  ASSERT_EQ(S_OK, Parse(L"function thrower() { throw new Error('x'); }"));
  EXPECT_EQ(L"hr=" + std::to_wstring(DISP_E_EXCEPTION), Call(L"thrower", {}));
  ASSERT_EQ(S_OK, Parse(L"function which() { return typeof Duktape; }"));
  EXPECT_EQ(L"undefined", Call(L"which", {}));
}

// An endless loop stops once another thread interrupts it; a large allocation meets the cap. The
// engine goes on working afterwards.
TEST_F(ActiveScriptTest, InterruptAndHeapCap) {
  ASSERT_EQ(S_OK, Parse(L"function spin() { for (;;) {} }\nfunction big() { return 'x'.repeat(100 << 20).length + ''; }"
                        L"\nfunction ok() { return 'ok'; }"));
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> l(m);
    cv.wait_for(l, std::chrono::milliseconds(100), [&] { return done; });
    script_->InterruptScriptThread(SCRIPTTHREADID_ALL, nullptr, 0);
  });
  EXPECT_EQ(L"hr=" + std::to_wstring(DISP_E_EXCEPTION), Call(L"spin", {}));
  {
    std::lock_guard<std::mutex> l(m);
    done = true;
  }
  cv.notify_all();
  watchdog.join();
  EXPECT_EQ(L"hr=" + std::to_wstring(DISP_E_EXCEPTION), Call(L"big", {}));
  EXPECT_EQ(L"ok", Call(L"ok", {}));
}

TEST(ActiveScriptRegistry, UnregisteredEngine) {
  CoInitialize(nullptr);
  qev::activescript::setEngineRegistered(false);
  IActiveScript* script = nullptr;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_JScript, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                                                  reinterpret_cast<void**>(&script)));
  EXPECT_EQ(nullptr, script);
  qev::activescript::setEngineRegistered(true);
  CoUninitialize();
}
