// WMI stand-in: COM security, the strings and variants of the automation layer that WMI answers
// in, the locator, its services and the one query "SELECT * FROM Win32_VideoController" with the
// properties "Name" and "DriverVersion".
//
// Objects are created through the Win32 stand-in's CoCreateInstance (the locator class registers
// itself when this library is loaded); counts are per object and the last Release frees it.
// Controllers come from the machine's DRM devices (/sys/class/drm/cardN: name from the driver and
// PCI id, version the driver module's or the kernel's release) unless a test sets a list
// (wmi/wmi_test.h). Interface identifiers other than the locator's class are the stand-in's own.
#pragma once

#include <windows.h>

#pragma GCC visibility push(default)

typedef wchar_t OLECHAR;
typedef OLECHAR* BSTR;
typedef LONG CIMTYPE;

// VT_EMPTY and VARTYPE come with the property values of the Win32 stand-in.
#define VT_NULL 1
#define VT_I4 3
#define VT_BSTR 8

struct VARIANT {
  VARTYPE vt;
  union {
    LONG lVal;
    BSTR bstrVal;
  };
};

BSTR SysAllocString(const OLECHAR* text);  // null for null
void SysFreeString(BSTR text);
void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);  // frees a string it holds; VT_EMPTY afterwards

#define RPC_C_AUTHN_NONE 0
#define RPC_C_AUTHN_WINNT 10
#define RPC_C_AUTHN_DEFAULT static_cast<DWORD>(-1)
#define RPC_C_AUTHZ_NONE 0
#define RPC_C_AUTHN_LEVEL_DEFAULT 0
#define RPC_C_AUTHN_LEVEL_CALL 3
#define RPC_C_IMP_LEVEL_IMPERSONATE 3
#define EOAC_NONE 0
#define RPC_E_TOO_LATE static_cast<HRESULT>(0x80010119)

// Process-wide, once: a second call answers RPC_E_TOO_LATE, as Windows does once security is set.
// CO_E_NOTINITIALIZED on a thread without COM.
HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR pSecDesc, LONG cAuthSvc, void* asAuthSvc, void* pReserved1,
                             DWORD dwAuthnLevel, DWORD dwImpLevel, void* pAuthList, DWORD dwCapabilities,
                             void* pReserved3);
// Accepted for the services of this stand-in; E_INVALIDARG for null.
HRESULT CoSetProxyBlanket(IUnknown* pProxy, DWORD dwAuthnSvc, DWORD dwAuthzSvc, OLECHAR* pServerPrincName,
                          DWORD dwAuthnLevel, DWORD dwImpLevel, void* pAuthInfo, DWORD dwCapabilities);

#define WBEM_FLAG_RETURN_IMMEDIATELY 0x10
#define WBEM_FLAG_FORWARD_ONLY 0x20
#define WBEM_INFINITE static_cast<LONG>(0xFFFFFFFF)
#define WBEM_S_NO_ERROR static_cast<HRESULT>(0)
#define WBEM_S_FALSE static_cast<HRESULT>(1)
#define WBEM_E_NOT_FOUND static_cast<HRESULT>(0x80041002)
#define WBEM_E_INVALID_PARAMETER static_cast<HRESULT>(0x80041008)
#define WBEM_E_INVALID_NAMESPACE static_cast<HRESULT>(0x8004100E)
#define WBEM_E_INVALID_CLASS static_cast<HRESULT>(0x80041010)
#define WBEM_E_INVALID_QUERY static_cast<HRESULT>(0x80041017)
#define WBEM_E_INVALID_QUERY_TYPE static_cast<HRESULT>(0x80041018)

// {4590F811-1D3A-11D0-891F-00AA004B2E24}
inline constexpr CLSID CLSID_WbemLocator = {0x4590f811, 0x1d3a, 0x11d0, {0x89, 0x1f, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};
inline constexpr IID IID_IWbemLocator = {0x71c1b001, 0x51e3, 0x4a1e, {0x9b, 1, 0, 0, 0, 0, 0, 1}};
inline constexpr IID IID_IWbemServices = {0x71c1b002, 0x51e3, 0x4a1e, {0x9b, 1, 0, 0, 0, 0, 0, 2}};
inline constexpr IID IID_IEnumWbemClassObject = {0x71c1b003, 0x51e3, 0x4a1e, {0x9b, 1, 0, 0, 0, 0, 0, 3}};
inline constexpr IID IID_IWbemClassObject = {0x71c1b004, 0x51e3, 0x4a1e, {0x9b, 1, 0, 0, 0, 0, 0, 4}};
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IWbemClassObject : IUnknown {
  // A property's value: VT_BSTR, or VT_NULL when the object has no value for it;
  // WBEM_E_NOT_FOUND for a property the class does not have.
  virtual HRESULT Get(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE* pType, LONG* plFlavor) = 0;

 protected:
  ~IWbemClassObject() = default;
};

struct IEnumWbemClassObject : IUnknown {
  // Up to uCount objects: WBEM_S_NO_ERROR when all were given, WBEM_S_FALSE when fewer (the end).
  virtual HRESULT Next(LONG lTimeout, ULONG uCount, IWbemClassObject** apObjects, ULONG* puReturned) = 0;

 protected:
  ~IEnumWbemClassObject() = default;
};

struct IWbemServices : IUnknown {
  // Language "WQL"; the one query above (words without case); others WBEM_E_INVALID_QUERY or
  // WBEM_E_INVALID_CLASS.
  virtual HRESULT ExecQuery(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags, void* pCtx,
                            IEnumWbemClassObject** ppEnum) = 0;

 protected:
  ~IWbemServices() = default;
};

struct IWbemLocator : IUnknown {
  // Namespace "ROOT\CIMV2" (without case) only; others WBEM_E_INVALID_NAMESPACE.
  virtual HRESULT ConnectServer(const BSTR strNetworkResource, const BSTR strUser, const BSTR strPassword,
                                const BSTR strLocale, LONG lSecurityFlags, const BSTR strAuthority, void* pCtx,
                                IWbemServices** ppNamespace) = 0;

 protected:
  ~IWbemLocator() = default;
};

#pragma GCC visibility pop
