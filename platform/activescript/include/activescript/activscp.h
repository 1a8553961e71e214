// Active Scripting stand-in: the script engine interfaces of COM and the OLE automation strings
// and variants they carry, over duktape. One engine class, JScript, made through CoCreateInstance
// (win32/wic.h). Each engine has one global scope that every parsed text shares; the only objects
// beyond the script's own are the named items the site hands out (AddNamedItem).
//
// Limits of the stand-in engine: its heap is capped (kHeapCap), and a running script stops with
// an exception once another thread calls InterruptScriptThread.
#pragma once

#include <cstddef>

#include "win32/base.h"
#include "win32/sysinfo.h"
#include "win32/wic.h"

#pragma GCC visibility push(default)

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef OLECHAR* BSTR;
typedef DWORD LCID;
typedef LONG DISPID;
typedef short VARIANT_BOOL;
typedef DWORD SCRIPTTHREADID;

#define VARIANT_TRUE static_cast<VARIANT_BOOL>(-1)
#define VARIANT_FALSE static_cast<VARIANT_BOOL>(0)
#define DISPATCH_METHOD 0x1
#define DISPID_UNKNOWN (-1)
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define SCRIPTITEM_ISVISIBLE 0x00000002
#define SCRIPTINFO_IUNKNOWN 0x00000001
#define SCRIPTTHREADID_ALL static_cast<SCRIPTTHREADID>(-2)

#define TYPE_E_ELEMENTNOTFOUND static_cast<HRESULT>(0x8002802B)
#define DISP_E_UNKNOWNNAME static_cast<HRESULT>(0x80020006)
#define DISP_E_EXCEPTION static_cast<HRESULT>(0x80020009)
#define DISP_E_TYPEMISMATCH static_cast<HRESULT>(0x80020005)
#define OLESCRIPT_E_SYNTAX static_cast<HRESULT>(0x80020101)
#define E_UNEXPECTED static_cast<HRESULT>(0x8000FFFF)
#define SCRIPT_E_REPORTED static_cast<HRESULT>(0x80020101)

// VT_EMPTY (0) comes with the property values of win32/sysinfo.h.
#define VT_NULL 1
#define VT_I4 3
#define VT_R8 5
#define VT_BSTR 8
#define VT_BOOL 11

typedef struct tagVARIANT {
  VARTYPE vt;
  WORD wReserved1, wReserved2, wReserved3;
  union {
    LONG lVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
  };
} VARIANT, VARIANTARG;

typedef struct tagDISPPARAMS {
  VARIANTARG* rgvarg;  // last argument first
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
} DISPPARAMS;

typedef struct tagEXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  void* pfnDeferredFillIn;
  HRESULT scode;
} EXCEPINFO;

enum SCRIPTSTATE {
  SCRIPTSTATE_UNINITIALIZED = 0,
  SCRIPTSTATE_STARTED = 1,
  SCRIPTSTATE_CONNECTED = 2,
  SCRIPTSTATE_DISCONNECTED = 3,
  SCRIPTSTATE_CLOSED = 4,
  SCRIPTSTATE_INITIALIZED = 5,
};

BSTR SysAllocString(const OLECHAR* psz);
BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch);
void SysFreeString(BSTR bstr);
UINT SysStringLen(BSTR bstr);
void VariantInit(VARIANTARG* pvarg);
HRESULT VariantClear(VARIANTARG* pvarg);

// The stand-in's own identifiers, except JScript's class, which callers name.
inline constexpr CLSID CLSID_JScript = {0xF414C260, 0x6AC0, 0x11CF, {0xB6, 0xD1, 0x00, 0xAA, 0x00, 0xBB, 0xBB, 0x58}};
inline constexpr IID IID_IUnknown = {0x7a5c0001, 0x3b1d, 0x4c6e, {0x8f, 2, 0, 0, 0, 0, 0, 1}};
inline constexpr IID IID_IDispatch = {0x7a5c0002, 0x3b1d, 0x4c6e, {0x8f, 2, 0, 0, 0, 0, 0, 2}};
inline constexpr IID IID_IActiveScript = {0x7a5c0003, 0x3b1d, 0x4c6e, {0x8f, 2, 0, 0, 0, 0, 0, 3}};
inline constexpr IID IID_IActiveScriptParse = {0x7a5c0004, 0x3b1d, 0x4c6e, {0x8f, 2, 0, 0, 0, 0, 0, 4}};
inline constexpr IID IID_IActiveScriptSite = {0x7a5c0005, 0x3b1d, 0x4c6e, {0x8f, 2, 0, 0, 0, 0, 0, 5}};
inline constexpr IID IID_IActiveScriptSiteWindow = {0x7a5c0006, 0x3b1d, 0x4c6e, {0x8f, 2, 0, 0, 0, 0, 0, 6}};
inline constexpr IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

struct ITypeInfo;
struct IActiveScriptError;

struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) = 0;
  virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                         VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;

 protected:
  ~IDispatch() = default;
};

struct IActiveScriptSite : IUnknown {
  virtual HRESULT GetLCID(LCID* plcid) = 0;
  virtual HRESULT GetItemInfo(LPCOLESTR pstrName, DWORD dwReturnMask, IUnknown** ppiunkItem, ITypeInfo** ppti) = 0;
  virtual HRESULT GetDocVersionString(BSTR* pbstrVersion) = 0;
  virtual HRESULT OnScriptTerminate(const VARIANT* pvarResult, const EXCEPINFO* pexcepinfo) = 0;
  virtual HRESULT OnStateChange(SCRIPTSTATE ssScriptState) = 0;
  virtual HRESULT OnScriptError(IActiveScriptError* pscripterror) = 0;
  virtual HRESULT OnEnterScript() = 0;
  virtual HRESULT OnLeaveScript() = 0;

 protected:
  ~IActiveScriptSite() = default;
};

struct IActiveScriptSiteWindow : IUnknown {
  virtual HRESULT GetWindow(HWND* phwnd) = 0;
  virtual HRESULT EnableModeless(BOOL fEnable) = 0;

 protected:
  ~IActiveScriptSiteWindow() = default;
};

struct IActiveScript : IUnknown {
  virtual HRESULT SetScriptSite(IActiveScriptSite* pass) = 0;
  virtual HRESULT GetScriptSite(REFIID riid, void** ppvObject) = 0;
  virtual HRESULT SetScriptState(SCRIPTSTATE ss) = 0;
  virtual HRESULT GetScriptState(SCRIPTSTATE* pssState) = 0;
  virtual HRESULT Close() = 0;
  // The site's item (GetItemInfo with SCRIPTINFO_IUNKNOWN, an IDispatch) becomes a global object;
  // obj.method(a, b) calls its Invoke with the method's id and the arguments.
  virtual HRESULT AddNamedItem(LPCOLESTR pstrName, DWORD dwFlags) = 0;
  // Null name: the global object, whose functions GetIDsOfNames/Invoke reach.
  virtual HRESULT GetScriptDispatch(LPCOLESTR pstrItemName, IDispatch** ppdisp) = 0;
  // From any thread: the script running now, or the next one, stops with an exception.
  virtual HRESULT InterruptScriptThread(SCRIPTTHREADID stidThread, const EXCEPINFO* pexcepinfo, DWORD dwFlags) = 0;

 protected:
  ~IActiveScript() = default;
};

struct IActiveScriptParse : IUnknown {
  virtual HRESULT InitNew() = 0;
  // Runs the text in the global scope once the engine is started.
  virtual HRESULT ParseScriptText(LPCOLESTR pstrCode, LPCOLESTR pstrItemName, IUnknown* punkContext,
                                  LPCOLESTR pstrDelimiter, DWORD dwSourceContextCookie, ULONG ulStartingLineNumber,
                                  DWORD dwFlags, VARIANT* pvarResult, EXCEPINFO* pexcepinfo) = 0;

 protected:
  ~IActiveScriptParse() = default;
};

namespace qev::activescript {
// Heap of one engine; an allocation beyond it fails, and with it the script.
inline constexpr std::size_t kHeapCap = 16u << 20;
}  // namespace qev::activescript

#pragma GCC visibility pop
