#include "win32/touch.h"

#include <atomic>
#include <mutex>
#include <new>

namespace {

// The IUnknown identifier (the platform's).
constexpr IID kIUnknown = {0x00000000, 0x0000, 0x0000, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};

struct State {
  std::mutex mu;
  qev::win32::touch::Model model;
  int toggles = 0;
  HWND last = nullptr;
};

State& state() {
  static auto* s = new State;  // outlives static destructors
  return *s;
}

std::atomic<int> live{0};

template <typename Interface>
class Object : public Interface {
 public:
  explicit Object(const IID& iid) : iid_(iid) { ++live; }
  virtual ~Object() { --live; }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == iid_ || riid == kIUnknown) {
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

class TipInvocation : public Object<ITipInvocation> {
 public:
  TipInvocation() : Object(IID_ITipInvocation) {}
  HRESULT Toggle(HWND wnd) override {
    std::lock_guard lock(state().mu);
    if (FAILED(state().model.toggleResult)) return state().model.toggleResult;
    ++state().toggles;
    state().last = wnd;
    return S_OK;
  }
};

class InputPane : public Object<IFrameworkInputPane> {
 public:
  InputPane() : Object(IID_IFrameworkInputPane) {}
  HRESULT Location(RECT* rect) override {
    if (rect == nullptr) return E_POINTER;
    std::lock_guard lock(state().mu);
    if (FAILED(state().model.locationResult)) return state().model.locationResult;
    *rect = state().model.paneRect;
    return S_OK;
  }
};

template <typename T>
HRESULT create(REFIID riid, void** ppv) {
  auto* o = new (std::nothrow) T;
  if (o == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = o->QueryInterface(riid, ppv);
  o->Release();
  return hr;
}

}  // namespace

namespace qev::win32::touch {

void setModel(const Model& model) {
  {
    std::lock_guard lock(state().mu);
    state().model = model;
  }
  if (model.hostObject) {
    com::registerClass(CLSID_UIHostNoLaunch, CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER, &create<TipInvocation>);
  } else {
    com::unregisterClass(CLSID_UIHostNoLaunch);
  }
  if (model.inputPane) {
    com::registerClass(CLSID_FrameworkInputPane, CLSCTX_ALL, &create<InputPane>);
  } else {
    com::unregisterClass(CLSID_FrameworkInputPane);
  }
}

void reset() {
  com::unregisterClass(CLSID_UIHostNoLaunch);
  com::unregisterClass(CLSID_FrameworkInputPane);
  std::lock_guard lock(state().mu);
  state().model = Model{};
  state().toggles = 0;
  state().last = nullptr;
}

int toggleCount() {
  std::lock_guard lock(state().mu);
  return state().toggles;
}

HWND lastToggled() {
  std::lock_guard lock(state().mu);
  return state().last;
}

int liveObjects() { return live.load(); }

}  // namespace qev::win32::touch
