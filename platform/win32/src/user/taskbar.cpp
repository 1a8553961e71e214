#include "win32/taskbar.h"

#include <atomic>
#include <mutex>
#include <new>
#include <set>

namespace {

constexpr IID kIUnknown = {0x00000000, 0x0000, 0x0000, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};

struct State {
  std::mutex mu;
  std::set<HWND> buttons;
  bool failCreate = false;
};

State& state() {
  static auto* s = new State;  // outlives static destructors
  return *s;
}

class TaskbarList final : public ITaskbarList {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_ITaskbarList || riid == kIUnknown) {
      AddRef();
      *ppv = static_cast<ITaskbarList*>(this);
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
  HRESULT HrInit() override { return S_OK; }
  HRESULT AddTab(HWND hwnd) override {
    if (!IsWindow(hwnd)) return E_INVALIDARG;
    std::lock_guard lock(state().mu);
    state().buttons.insert(hwnd);
    return S_OK;
  }
  HRESULT DeleteTab(HWND hwnd) override {
    std::lock_guard lock(state().mu);
    state().buttons.erase(hwnd);
    return S_OK;
  }
  HRESULT ActivateTab(HWND) override { return S_OK; }
  HRESULT SetActiveAlt(HWND) override { return S_OK; }

 private:
  ~TaskbarList() = default;
  std::atomic<ULONG> refs_{1};
};

HRESULT createList(REFIID riid, void** ppv) {
  {
    std::lock_guard lock(state().mu);
    if (state().failCreate) return E_OUTOFMEMORY;
  }
  auto* list = new (std::nothrow) TaskbarList;
  if (list == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = list->QueryInterface(riid, ppv);
  list->Release();
  return hr;
}

// The shell's class, registered when the library is loaded.
struct Registration {
  Registration() { qev::win32::com::registerClass(CLSID_TaskbarList, CLSCTX_INPROC_SERVER, &createList); }
} registration;

}  // namespace

namespace qev::win32::taskbar {

bool hasButton(HWND hwnd) {
  std::lock_guard lock(state().mu);
  return state().buttons.count(hwnd) != 0;
}

std::size_t buttonCount() {
  std::lock_guard lock(state().mu);
  return state().buttons.size();
}

void failCreate(bool fail) {
  std::lock_guard lock(state().mu);
  state().failCreate = fail;
}

void reset() {
  std::lock_guard lock(state().mu);
  state().buttons.clear();
  state().failCreate = false;
}

}  // namespace qev::win32::taskbar
