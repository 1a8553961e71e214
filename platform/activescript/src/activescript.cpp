// The JScript engine class over duktape: one heap per engine with a byte cap, interruption through
// duktape's execution check, texts run in the one global scope, and the global functions and the
// site's named items reached through IDispatch.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "activescript/activescript_test.h"
#include "duktape.h"

extern "C" duk_bool_t qev_duk_exec_timeout(void* udata);

namespace {

std::atomic<bool> g_registered{true};
std::atomic<int> g_live{0};

std::string toUtf8(const OLECHAR* s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = static_cast<uint32_t>(s[i]);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Duktape's strings are CESU-8: a pair of encoded surrogates joins into one character.
std::wstring fromUtf8(const char* s, size_t n) {
  std::wstring out;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  for (size_t i = 0; i < n;) {
    uint32_t c = p[i];
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > n) {
      out += L'\xFFFD';
      ++i;
      continue;
    }
    if (len > 1) c &= (0xFF >> (len + 1));
    for (size_t k = 1; k < len; ++k) c = (c << 6) | (p[i + k] & 0x3F);
    i += len;
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 <= n && p[i] == 0xED && (p[i + 1] & 0xF0) == 0xB0) {
      uint32_t lo = ((p[i] & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
      c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
      i += 3;
    }
    out += static_cast<wchar_t>(c);
  }
  return out;
}

std::string wideToUtf8(LPCOLESTR s) { return s ? toUtf8(s, wcslen(s)) : std::string(); }

class Engine;

// The global object (or a function holder) as seen through IDispatch.
class GlobalDispatch final : public IDispatch {
 public:
  explicit GlobalDispatch(Engine* aEngine);
  ~GlobalDispatch();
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
  HRESULT GetTypeInfoCount(UINT* pctinfo) override {
    if (pctinfo) *pctinfo = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                 EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

 private:
  std::atomic<ULONG> m_ref{1};
  Engine* m_engine;
};

class Engine final : public IActiveScript, public IActiveScriptParse {
 public:
  Engine() {
    ++g_live;
    m_ctx = duk_create_heap(&Engine::Alloc, &Engine::Realloc, &Engine::Free, this, &Engine::Fatal);
    if (m_ctx) duk_peval_string_noresult(m_ctx, "delete this.Duktape;");
  }
  ~Engine() {
    Close();
    if (m_ctx) duk_destroy_heap(m_ctx);
    --g_live;
  }
  bool Ok() const { return m_ctx != nullptr; }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IActiveScript) {
      *ppv = static_cast<IActiveScript*>(this);
    } else if (riid == IID_IActiveScriptParse) {
      *ppv = static_cast<IActiveScriptParse*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_ref; }
  ULONG Release() override {
    ULONG n = --m_ref;
    if (n == 0) delete this;
    return n;
  }

  HRESULT SetScriptSite(IActiveScriptSite* pass) override {
    if (!pass) return E_POINTER;
    if (m_site) return E_UNEXPECTED;
    m_site = pass;
    m_site->AddRef();
    if (m_state == SCRIPTSTATE_UNINITIALIZED) m_state = SCRIPTSTATE_INITIALIZED;
    return S_OK;
  }
  HRESULT GetScriptSite(REFIID riid, void** ppvObject) override {
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    return m_site ? m_site->QueryInterface(riid, ppvObject) : S_FALSE;
  }
  HRESULT SetScriptState(SCRIPTSTATE ss) override {
    if (m_state == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
    if (ss == SCRIPTSTATE_CLOSED) return Close();
    m_state = ss;
    if (ss == SCRIPTSTATE_STARTED || ss == SCRIPTSTATE_CONNECTED) {
      std::vector<std::string> queued;
      queued.swap(m_queued);
      for (const auto& text : queued) {
        HRESULT hr = Run(text, nullptr);
        if (FAILED(hr)) return hr;
      }
    }
    if (m_site) m_site->OnStateChange(ss);
    return S_OK;
  }
  HRESULT GetScriptState(SCRIPTSTATE* pssState) override {
    if (!pssState) return E_POINTER;
    *pssState = m_state;
    return S_OK;
  }
  HRESULT Close() override {
    for (IDispatch* item : m_items) item->Release();
    m_items.clear();
    if (m_site) {
      m_site->Release();
      m_site = nullptr;
    }
    m_state = SCRIPTSTATE_CLOSED;
    return S_OK;
  }
  HRESULT AddNamedItem(LPCOLESTR pstrName, DWORD) override {
    if (!pstrName || !*pstrName) return E_INVALIDARG;
    if (!m_site || !m_ctx) return E_UNEXPECTED;
    IUnknown* unk = nullptr;
    HRESULT hr = m_site->GetItemInfo(pstrName, SCRIPTINFO_IUNKNOWN, &unk, nullptr);
    if (FAILED(hr) || !unk) return FAILED(hr) ? hr : E_FAIL;
    IDispatch* disp = nullptr;
    hr = unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp));
    unk->Release();
    if (FAILED(hr) || !disp) return FAILED(hr) ? hr : E_NOINTERFACE;
    m_items.push_back(disp);
    // A proxy whose every member is a function that reaches the item's Invoke.
    static const char kMaker[] =
        "(function(invoke, idx) { return new Proxy({}, { get: function(t, m) {"
        " if (typeof m !== 'string') return undefined;"
        " return function() { return invoke(idx, m, Array.prototype.slice.call(arguments)); }; } }); })";
    if (duk_peval_string(m_ctx, kMaker) != 0) {
      duk_pop(m_ctx);
      return E_FAIL;
    }
    duk_push_c_function(m_ctx, &Engine::InvokeItem, 3);
    duk_push_uint(m_ctx, static_cast<duk_uint_t>(m_items.size() - 1));
    if (duk_pcall(m_ctx, 2) != 0) {
      duk_pop(m_ctx);
      return E_FAIL;
    }
    duk_put_global_string(m_ctx, wideToUtf8(pstrName).c_str());
    return S_OK;
  }
  HRESULT GetScriptDispatch(LPCOLESTR pstrItemName, IDispatch** ppdisp) override {
    if (!ppdisp) return E_POINTER;
    *ppdisp = nullptr;
    if (pstrItemName || !m_ctx || m_state == SCRIPTSTATE_CLOSED) return E_INVALIDARG;
    *ppdisp = new (std::nothrow) GlobalDispatch(this);
    return *ppdisp ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT InterruptScriptThread(SCRIPTTHREADID, const EXCEPINFO*, DWORD) override {
    m_interrupt = true;
    return S_OK;
  }

  HRESULT InitNew() override { return m_ctx ? S_OK : E_OUTOFMEMORY; }
  HRESULT ParseScriptText(LPCOLESTR pstrCode, LPCOLESTR, IUnknown*, LPCOLESTR, DWORD, ULONG, DWORD, VARIANT* pvarResult,
                          EXCEPINFO* pexcepinfo) override {
    if (!pstrCode) return E_POINTER;
    if (m_state == SCRIPTSTATE_CLOSED || !m_ctx) return E_UNEXPECTED;
    if (pvarResult) VariantInit(pvarResult);
    std::string text = wideToUtf8(pstrCode);
    if (m_state != SCRIPTSTATE_STARTED && m_state != SCRIPTSTATE_CONNECTED) {
      // Checked now, run once started.
      if (duk_pcompile_string(m_ctx, 0, text.c_str()) != 0) {
        Describe(pexcepinfo);
        duk_pop(m_ctx);
        return OLESCRIPT_E_SYNTAX;
      }
      duk_pop(m_ctx);
      m_queued.push_back(std::move(text));
      return S_OK;
    }
    return Run(text, pexcepinfo);
  }

  // Function call through the global object's dispatch.
  std::vector<std::string> m_names;
  HRESULT CallGlobal(const std::string& aName, DISPPARAMS* aParams, VARIANT* aResult, EXCEPINFO* aExcep) {
    if (!m_ctx || m_state == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
    if (!duk_get_global_string(m_ctx, aName.c_str()) || !duk_is_function(m_ctx, -1)) {
      duk_pop(m_ctx);
      return DISP_E_UNKNOWNNAME;
    }
    const UINT n = aParams ? aParams->cArgs : 0;
    for (UINT i = 0; i < n; ++i) PushVariant(aParams->rgvarg[n - 1 - i]);
    return Finish(duk_pcall(m_ctx, static_cast<duk_idx_t>(n)), aResult, aExcep);
  }

  std::atomic<bool> m_interrupt{false};
  size_t m_used = 0;

 private:
  HRESULT Run(const std::string& aText, EXCEPINFO* aExcep) {
    m_interrupt = false;
    if (m_site) m_site->OnEnterScript();
    int rc = duk_pcompile_string(m_ctx, 0, aText.c_str());
    HRESULT hr;
    if (rc != 0) {
      Describe(aExcep);
      duk_pop(m_ctx);
      hr = OLESCRIPT_E_SYNTAX;
    } else {
      hr = Finish(duk_pcall(m_ctx, 0), nullptr, aExcep);
    }
    if (m_site) m_site->OnLeaveScript();
    return hr;
  }
  HRESULT Finish(int aRc, VARIANT* aResult, EXCEPINFO* aExcep) {
    if (aRc != 0) {
      Describe(aExcep);
      duk_pop(m_ctx);
      return DISP_E_EXCEPTION;
    }
    if (aResult) ToVariant(-1, aResult);
    duk_pop(m_ctx);
    return S_OK;
  }
  void Describe(EXCEPINFO* aExcep) {
    if (!aExcep) return;
    memset(aExcep, 0, sizeof(*aExcep));
    std::wstring w = fromUtf8(duk_safe_to_string(m_ctx, -1), strlen(duk_safe_to_string(m_ctx, -1)));
    aExcep->bstrDescription = SysAllocString(w.c_str());
    aExcep->scode = DISP_E_EXCEPTION;
  }
  void PushVariant(const VARIANT& v) {
    switch (v.vt) {
      case VT_BSTR: {
        std::string s = v.bstrVal ? toUtf8(v.bstrVal, SysStringLen(v.bstrVal)) : std::string();
        duk_push_lstring(m_ctx, s.data(), s.size());
        break;
      }
      case VT_I4:
        duk_push_int(m_ctx, v.lVal);
        break;
      case VT_R8:
        duk_push_number(m_ctx, v.dblVal);
        break;
      case VT_BOOL:
        duk_push_boolean(m_ctx, v.boolVal != VARIANT_FALSE);
        break;
      case VT_NULL:
        duk_push_null(m_ctx);
        break;
      default:
        duk_push_undefined(m_ctx);
    }
  }
  void ToVariant(duk_idx_t aIdx, VARIANT* aOut) {
    VariantInit(aOut);
    if (duk_is_string(m_ctx, aIdx)) {
      duk_size_t len = 0;
      const char* s = duk_get_lstring(m_ctx, aIdx, &len);
      std::wstring w = fromUtf8(s, len);
      aOut->vt = VT_BSTR;
      aOut->bstrVal = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
    } else if (duk_is_boolean(m_ctx, aIdx)) {
      aOut->vt = VT_BOOL;
      aOut->boolVal = duk_get_boolean(m_ctx, aIdx) ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (duk_is_number(m_ctx, aIdx)) {
      aOut->vt = VT_R8;
      aOut->dblVal = duk_get_number(m_ctx, aIdx);
    } else if (duk_is_null(m_ctx, aIdx)) {
      aOut->vt = VT_NULL;
    }
  }
  // invoke(idx, member, args) of a named item's proxy. The engine's errors leave by a long jump,
  // past every destructor: they are raised once the objects of the call are gone.
  static duk_ret_t InvokeItem(duk_context* ctx) {
    duk_memory_functions funcs;
    duk_get_memory_functions(ctx, &funcs);
    Engine* self = static_cast<Engine*>(funcs.udata);
    const duk_uint_t idx = duk_require_uint(ctx, 0);
    if (idx >= self->m_items.size()) return duk_error(ctx, DUK_ERR_RANGE_ERROR, "no such item");
    const char* memberText = duk_require_string(ctx, 1);
    duk_errcode_t error = DUK_ERR_NONE;
    const char* message = nullptr;
    {
      std::wstring member = fromUtf8(memberText, strlen(memberText));
      IDispatch* disp = self->m_items[idx];
      LPOLESTR name = &member[0];
      DISPID id = DISPID_UNKNOWN;
      if (FAILED(disp->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id))) {
        error = DUK_ERR_TYPE_ERROR;
        message = "unknown member";
      } else {
        const duk_size_t n = duk_get_length(ctx, 2);
        std::vector<VARIANT> args(n);
        for (duk_size_t i = 0; i < n; ++i) {
          duk_get_prop_index(ctx, 2, static_cast<duk_uarridx_t>(i));
          VARIANT& v = args[n - 1 - i];
          self->ToVariant(-1, &v);
          if (v.vt == VT_EMPTY && duk_is_undefined(ctx, -1)) v.vt = VT_EMPTY;
          duk_pop(ctx);
        }
        DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(n), 0};
        VARIANT result;
        VariantInit(&result);
        HRESULT hr = disp->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        for (auto& v : args) VariantClear(&v);
        if (FAILED(hr)) {
          error = DUK_ERR_ERROR;
          message = "item call failed";
        } else {
          self->PushVariant(result);
        }
        VariantClear(&result);
      }
    }
    if (message) return duk_error(ctx, error, "%s", message);
    return 1;
  }

  static void* Alloc(void* udata, duk_size_t size) {
    Engine* self = static_cast<Engine*>(udata);
    if (size > qev::activescript::kHeapCap || self->m_used + size > qev::activescript::kHeapCap) return nullptr;
    auto* p = static_cast<size_t*>(malloc(size + sizeof(max_align_t)));
    if (!p) return nullptr;
    *p = size;
    self->m_used += size;
    return reinterpret_cast<char*>(p) + sizeof(max_align_t);
  }
  static void Free(void* udata, void* ptr) {
    if (!ptr) return;
    Engine* self = static_cast<Engine*>(udata);
    auto* p = reinterpret_cast<size_t*>(static_cast<char*>(ptr) - sizeof(max_align_t));
    self->m_used -= *p;
    free(p);
  }
  static void* Realloc(void* udata, void* ptr, duk_size_t size) {
    if (!ptr) return Alloc(udata, size);
    if (size == 0) {
      Free(udata, ptr);
      return nullptr;
    }
    Engine* self = static_cast<Engine*>(udata);
    auto* p = reinterpret_cast<size_t*>(static_cast<char*>(ptr) - sizeof(max_align_t));
    const size_t old = *p;
    if (size > old && (size > qev::activescript::kHeapCap || self->m_used - old + size > qev::activescript::kHeapCap))
      return nullptr;
    auto* q = static_cast<size_t*>(realloc(p, size + sizeof(max_align_t)));
    if (!q) return nullptr;
    self->m_used = self->m_used - old + size;
    *q = size;
    return reinterpret_cast<char*>(q) + sizeof(max_align_t);
  }
  [[noreturn]] static void Fatal(void*, const char*) { abort(); }

  std::atomic<ULONG> m_ref{1};
  duk_context* m_ctx = nullptr;
  IActiveScriptSite* m_site = nullptr;
  SCRIPTSTATE m_state = SCRIPTSTATE_UNINITIALIZED;
  std::vector<std::string> m_queued;
  std::vector<IDispatch*> m_items;
};

GlobalDispatch::GlobalDispatch(Engine* aEngine) : m_engine(aEngine) { m_engine->AddRef(); }
GlobalDispatch::~GlobalDispatch() { m_engine->Release(); }

HRESULT GlobalDispatch::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) {
  if (!rgszNames || !rgDispId || cNames == 0) return E_INVALIDARG;
  HRESULT hr = S_OK;
  for (UINT i = 0; i < cNames; ++i) {
    std::string name = wideToUtf8(rgszNames[i]);
    auto& names = m_engine->m_names;
    size_t k = 0;
    while (k < names.size() && names[k] != name) ++k;
    if (k == names.size()) names.push_back(name);
    rgDispId[i] = static_cast<DISPID>(k + 1);
  }
  return hr;
}

HRESULT GlobalDispatch::Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                               VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT*) {
  if (!(wFlags & DISPATCH_METHOD)) return E_INVALIDARG;
  auto& names = m_engine->m_names;
  if (dispIdMember < 1 || static_cast<size_t>(dispIdMember) > names.size()) return DISP_E_UNKNOWNNAME;
  if (pVarResult) VariantInit(pVarResult);
  m_engine->m_interrupt = false;
  return m_engine->CallGlobal(names[static_cast<size_t>(dispIdMember) - 1], pDispParams, pVarResult, pExcepInfo);
}

HRESULT CreateJScript(REFIID riid, void** ppv) {
  if (!g_registered) return REGDB_E_CLASSNOTREG;
  auto* e = new (std::nothrow) Engine();
  if (!e) return E_OUTOFMEMORY;
  if (!e->Ok()) {
    e->Release();
    return E_OUTOFMEMORY;
  }
  HRESULT hr = e->QueryInterface(riid, ppv);
  e->Release();
  return hr;
}

struct Registrar {
  Registrar() { qev::win32::com::registerClass(CLSID_JScript, &CreateJScript); }
} g_registrar;

}  // namespace

extern "C" duk_bool_t qev_duk_exec_timeout(void* udata) {
  return static_cast<Engine*>(udata)->m_interrupt.load(std::memory_order_relaxed) ? 1 : 0;
}

// Nonzero once the calling thread's stack has less than kStackReserve left: what the engine's
// error path and a sanitizer's larger frames still need. The frame address is the real stack's
// also where a sanitizer keeps locals elsewhere.
extern "C" int qev_duk_native_stack_check(void) {
  constexpr uintptr_t kStackReserve = 256 * 1024;
  thread_local uintptr_t t_floor = 0;
  if (t_floor == 0) {
    pthread_attr_t attr;
    void* base = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstack(&attr, &base, &size);
      pthread_attr_destroy(&attr);
    }
    t_floor = base && size > 2 * kStackReserve ? reinterpret_cast<uintptr_t>(base) + kStackReserve : 1;
  }
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < t_floor ? 1 : 0;
}

// A length word ahead of the characters, as BSTRs have; the length counts characters here.
BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) {
  auto* block = static_cast<char*>(malloc(sizeof(max_align_t) + (static_cast<size_t>(cch) + 1) * sizeof(OLECHAR)));
  if (!block) return nullptr;
  *reinterpret_cast<UINT*>(block) = cch;
  auto* s = reinterpret_cast<OLECHAR*>(block + sizeof(max_align_t));
  if (pch) memcpy(s, pch, cch * sizeof(OLECHAR));
  else memset(s, 0, cch * sizeof(OLECHAR));
  s[cch] = 0;
  return s;
}

BSTR SysAllocString(const OLECHAR* psz) {
  return psz ? SysAllocStringLen(psz, static_cast<UINT>(wcslen(psz))) : nullptr;
}

void SysFreeString(BSTR bstr) {
  if (bstr) free(reinterpret_cast<char*>(bstr) - sizeof(max_align_t));
}

UINT SysStringLen(BSTR bstr) {
  return bstr ? *reinterpret_cast<UINT*>(reinterpret_cast<char*>(bstr) - sizeof(max_align_t)) : 0;
}

void VariantInit(VARIANTARG* pvarg) {
  if (pvarg) memset(pvarg, 0, sizeof(*pvarg));
}

HRESULT VariantClear(VARIANTARG* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  if (pvarg->vt == VT_BSTR) SysFreeString(pvarg->bstrVal);
  memset(pvarg, 0, sizeof(*pvarg));
  return S_OK;
}

namespace qev::activescript {
void setEngineRegistered(bool registered) { g_registered = registered; }
int liveEngines() { return g_live.load(); }
}  // namespace qev::activescript
