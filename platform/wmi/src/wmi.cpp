#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <new>

#include "wbemidl.h"
#include "wmi/wmi_test.h"

namespace {

std::atomic<int> live{0};
std::atomic<bool> securitySet{false};

struct Settings {
  std::mutex mu;
  std::optional<std::vector<qev::wmi::VideoController>> controllers;  // nullopt: the machine's
  std::map<qev::wmi::Call, std::pair<HRESULT, int>> failures;
};

Settings& settings() {
  static Settings s;
  return s;
}

std::optional<std::pair<HRESULT, int>> failureOf(qev::wmi::Call call) {
  std::lock_guard lock(settings().mu);
  auto it = settings().failures.find(call);
  if (it == settings().failures.end()) return std::nullopt;
  return it->second;
}

std::string firstLine(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::string line;
  if (in) std::getline(in, line);
  return line;
}

// The DRM cards of the machine, by number.
std::vector<qev::wmi::VideoController> machineControllers() {
  std::vector<std::pair<int, qev::wmi::VideoController>> found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/sys/class/drm", ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() <= 4 || name.compare(0, 4, "card") != 0 ||
        !std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    std::string driver, pciId;
    std::ifstream uevent(e.path() / "device" / "uevent");
    for (std::string line; std::getline(uevent, line);) {
      if (line.rfind("DRIVER=", 0) == 0) driver = line.substr(7);
      if (line.rfind("PCI_ID=", 0) == 0) pciId = line.substr(7);
    }
    qev::wmi::VideoController c;
    if (!driver.empty()) {
      c.name = qev::text::toWide(pciId.empty() ? driver : driver + " (" + pciId + ")");
      std::string version = firstLine("/sys/module/" + driver + "/version");
      if (version.empty()) {
        utsname u{};
        if (::uname(&u) == 0) version = u.release;  // a driver of the kernel itself
      }
      if (!version.empty()) c.driverVersion = qev::text::toWide(version);
    }
    found.emplace_back(std::stoi(name.substr(4)), std::move(c));
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<qev::wmi::VideoController> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

std::wstring lower(const wchar_t* s) {
  std::wstring out = s ? s : L"";
  for (auto& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return out;
}

std::wstring collapse(std::wstring s) {
  std::wstring out;
  for (wchar_t c : s) {
    if (std::iswspace(static_cast<wint_t>(c))) {
      if (!out.empty() && out.back() != L' ') out += L' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == L' ') out.pop_back();
  return out;
}

// Reference counting and QueryInterface for one interface besides IUnknown.
template <typename Interface>
class Object : public Interface {
 public:
  explicit Object(const IID& iid) : iid_(iid) { ++live; }
  virtual ~Object() { --live; }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == iid_ || riid == IID_IUnknown) {
      AddRef();
      *ppv = static_cast<Interface*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  const IID iid_;
  std::atomic<ULONG> refs_{1};
};

class ClassObject : public Object<IWbemClassObject> {
 public:
  explicit ClassObject(qev::wmi::VideoController c) : Object(IID_IWbemClassObject), c_(std::move(c)) {}
  HRESULT Get(LPCWSTR name, LONG, VARIANT* val, CIMTYPE* type, LONG* flavor) override {
    if (name == nullptr) return WBEM_E_INVALID_PARAMETER;
    const std::wstring n = lower(name);
    const std::optional<std::wstring>* value = nullptr;
    if (n == L"name") value = &c_.name;
    if (n == L"driverversion") value = &c_.driverVersion;
    if (value == nullptr) return WBEM_E_NOT_FOUND;
    if (type) *type = VT_BSTR;  // CIM_STRING has the same number
    if (flavor) *flavor = 0;
    if (val) {
      VariantInit(val);
      if (value->has_value()) {
        val->vt = VT_BSTR;
        val->bstrVal = SysAllocString((*value)->c_str());
      } else {
        val->vt = VT_NULL;
      }
    }
    return WBEM_S_NO_ERROR;
  }

 private:
  const qev::wmi::VideoController c_;
};

class Enumerator : public Object<IEnumWbemClassObject> {
 public:
  explicit Enumerator(std::vector<qev::wmi::VideoController> all)
      : Object(IID_IEnumWbemClassObject), all_(std::move(all)) {}
  HRESULT Next(LONG, ULONG count, IWbemClassObject** out, ULONG* returned) override {
    if (out == nullptr || returned == nullptr) return WBEM_E_INVALID_PARAMETER;
    *returned = 0;
    for (ULONG i = 0; i < count; ++i) {
      if (auto f = failureOf(qev::wmi::Call::Next); f && static_cast<int>(next_) >= f->second) return f->first;
      if (next_ >= all_.size()) return WBEM_S_FALSE;
      out[i] = new ClassObject(all_[next_++]);
      ++*returned;
    }
    return WBEM_S_NO_ERROR;
  }

 private:
  const std::vector<qev::wmi::VideoController> all_;
  std::size_t next_ = 0;
};

class Services : public Object<IWbemServices> {
 public:
  Services() : Object(IID_IWbemServices) {}
  HRESULT ExecQuery(const BSTR language, const BSTR query, LONG, void*, IEnumWbemClassObject** out) override {
    if (out == nullptr) return WBEM_E_INVALID_PARAMETER;
    *out = nullptr;
    if (auto f = failureOf(qev::wmi::Call::ExecQuery)) return f->first;
    if (lower(language) != L"wql") return WBEM_E_INVALID_QUERY_TYPE;
    const std::wstring q = collapse(lower(query));
    if (q.rfind(L"select * from ", 0) != 0) return WBEM_E_INVALID_QUERY;
    if (q != L"select * from win32_videocontroller") return WBEM_E_INVALID_CLASS;
    std::optional<std::vector<qev::wmi::VideoController>> set;
    {
      std::lock_guard lock(settings().mu);
      set = settings().controllers;
    }
    *out = new Enumerator(set ? std::move(*set) : machineControllers());
    return WBEM_S_NO_ERROR;
  }
};

class Locator : public Object<IWbemLocator> {
 public:
  Locator() : Object(IID_IWbemLocator) {}
  HRESULT ConnectServer(const BSTR resource, const BSTR, const BSTR, const BSTR, LONG, const BSTR, void*,
                        IWbemServices** out) override {
    if (out == nullptr) return WBEM_E_INVALID_PARAMETER;
    *out = nullptr;
    if (auto f = failureOf(qev::wmi::Call::ConnectServer)) return f->first;
    if (lower(resource) != L"root\\cimv2") return WBEM_E_INVALID_NAMESPACE;
    *out = new Services;
    return WBEM_S_NO_ERROR;
  }
};

HRESULT createLocator(REFIID riid, void** ppv) {
  auto* l = new (std::nothrow) Locator;
  if (l == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = l->QueryInterface(riid, ppv);
  l->Release();
  return hr;
}

// Registered with COM when the library is loaded.
struct Registration {
  Registration() { qev::win32::com::registerClass(CLSID_WbemLocator, CLSCTX_INPROC_SERVER, &createLocator); }
} registration;

}  // namespace

// A BSTR here is a plain wide string: no length prefix (nothing reads one).
BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  const std::size_t n = std::wcslen(text);
  auto* copy = new (std::nothrow) OLECHAR[n + 1];
  if (copy != nullptr) std::wmemcpy(copy, text, n + 1);
  return copy;
}

void SysFreeString(BSTR text) { delete[] text; }

void VariantInit(VARIANT* v) {
  if (v == nullptr) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (v == nullptr) return E_INVALIDARG;
  if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
  VariantInit(v);
  return S_OK;
}

HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR, LONG, void*, void*, DWORD, DWORD, void*, DWORD, void*) {
  if (qev::win32::com::initCount() == 0) return CO_E_NOTINITIALIZED;
  bool expected = false;
  return securitySet.compare_exchange_strong(expected, true) ? S_OK : RPC_E_TOO_LATE;
}

HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD, DWORD, OLECHAR*, DWORD, DWORD, void*, DWORD) {
  return proxy != nullptr ? S_OK : E_INVALIDARG;
}

namespace qev::wmi {

void setVideoControllers(std::vector<VideoController> controllers) {
  std::lock_guard lock(settings().mu);
  settings().controllers = std::move(controllers);
}

void reset() {
  std::lock_guard lock(settings().mu);
  settings().controllers.reset();
  settings().failures.clear();
  securitySet.store(false);
}

void fail(Call call, HRESULT hr, int after) {
  std::lock_guard lock(settings().mu);
  settings().failures[call] = {hr, after};
}

int liveObjects() { return live.load(); }

}  // namespace qev::wmi
