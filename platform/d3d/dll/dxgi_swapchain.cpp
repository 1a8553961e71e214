// "DXGI.dll": swap chains. Their buffers are not done; a present counts. Present, ResizeBuffers,
// Present1 and Release are hookable entries that read their redirect slots (platform/detours).
#include <atomic>
#include <mutex>

#include "d3d/dxgi_swapchain.h"
#include "detours/detours.h"

namespace {

std::atomic<void*> g_presentSlot{nullptr};
std::atomic<void*> g_resizeSlot{nullptr};
std::atomic<void*> g_present1Slot{nullptr};
std::atomic<void*> g_releaseSlot{nullptr};

using PresentFn = HRESULT (*)(IDXGISwapChain*, UINT, UINT);
using ResizeFn = HRESULT (*)(IDXGISwapChain*, UINT, UINT, UINT, DXGI_FORMAT, UINT);
using Present1Fn = HRESULT (*)(IDXGISwapChain1*, UINT, UINT, const DXGI_PRESENT_PARAMETERS*);
using ReleaseFn = ULONG (*)(IDXGISwapChain*);

class SwapChain final : public IDXGISwapChain1 {
 public:
  SwapChain(IUnknown* device, const DXGI_SWAP_CHAIN_DESC& desc) : device_(device), desc_(desc) { device_->AddRef(); }
  ~SwapChain() { device_->Release(); }

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDXGIObject || riid == IID_IDXGIDeviceSubObject ||
        riid == IID_IDXGISwapChain || riid == IID_IDXGISwapChain1) {
      *out = static_cast<IDXGISwapChain1*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    if (void* t = g_releaseSlot.load(std::memory_order_acquire)) return reinterpret_cast<ReleaseFn>(t)(this);
    return releaseOriginal(this);
  }
  HRESULT SetPrivateData(REFGUID, UINT, const void*) override { return S_OK; }
  HRESULT SetPrivateDataInterface(REFGUID, const IUnknown*) override { return S_OK; }
  HRESULT GetPrivateData(REFGUID, UINT*, void*) override { return DXGI_ERROR_NOT_FOUND; }
  HRESULT GetParent(REFIID, void** parent) override {
    if (parent) *parent = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetDevice(REFIID riid, void** device) override { return device_->QueryInterface(riid, device); }
  HRESULT Present(UINT sync, UINT flags) override {
    if (void* t = g_presentSlot.load(std::memory_order_acquire)) return reinterpret_cast<PresentFn>(t)(this, sync, flags);
    return presentOriginal(this, sync, flags);
  }
  HRESULT GetBuffer(UINT, REFIID, void** surface) override {
    if (surface) *surface = nullptr;
    return E_NOTIMPL;
  }
  HRESULT SetFullscreenState(BOOL, IDXGIOutput*) override { return DXGI_ERROR_UNSUPPORTED; }
  HRESULT GetFullscreenState(BOOL* full, IDXGIOutput** target) override {
    if (full) *full = FALSE;
    if (target) *target = nullptr;
    return S_OK;
  }
  HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override {
    if (!desc) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    *desc = desc_;
    return S_OK;
  }
  HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) override {
    if (void* t = g_resizeSlot.load(std::memory_order_acquire))
      return reinterpret_cast<ResizeFn>(t)(this, count, width, height, format, flags);
    return resizeOriginal(this, count, width, height, format, flags);
  }
  HRESULT ResizeTarget(const DXGI_MODE_DESC*) override { return DXGI_ERROR_UNSUPPORTED; }
  HRESULT GetContainingOutput(IDXGIOutput** output) override {
    if (output) *output = nullptr;
    return DXGI_ERROR_UNSUPPORTED;
  }
  HRESULT GetFrameStatistics(void*) override { return DXGI_ERROR_UNSUPPORTED; }
  HRESULT GetLastPresentCount(UINT* count) override {
    if (!count) return E_INVALIDARG;
    *count = presents_;
    return S_OK;
  }
  HRESULT GetDesc1(DXGI_SWAP_CHAIN_DESC1*) override { return E_NOTIMPL; }
  HRESULT GetFullscreenDesc(DXGI_SWAP_CHAIN_FULLSCREEN_DESC*) override { return E_NOTIMPL; }
  HRESULT GetHwnd(HWND* window) override {
    if (!window) return E_INVALIDARG;
    *window = desc_.OutputWindow;
    return S_OK;
  }
  HRESULT GetCoreWindow(REFIID, void** window) override {
    if (window) *window = nullptr;
    return DXGI_ERROR_INVALID_CALL;
  }
  HRESULT Present1(UINT sync, UINT flags, const DXGI_PRESENT_PARAMETERS* params) override {
    if (void* t = g_present1Slot.load(std::memory_order_acquire))
      return reinterpret_cast<Present1Fn>(t)(this, sync, flags, params);
    return present1Original(this, sync, flags, params);
  }
  BOOL IsTemporaryMonoSupported() override { return FALSE; }
  HRESULT GetRestrictToOutput(IDXGIOutput** output) override {
    if (output) *output = nullptr;
    return S_OK;
  }
  HRESULT SetBackgroundColor(const void*) override { return S_OK; }
  HRESULT GetBackgroundColor(void*) override { return E_NOTIMPL; }
  HRESULT SetRotation(UINT) override { return DXGI_ERROR_UNSUPPORTED; }
  HRESULT GetRotation(UINT*) override { return DXGI_ERROR_UNSUPPORTED; }

  static HRESULT presentOriginal(IDXGISwapChain* self, UINT, UINT) {
    ++static_cast<SwapChain*>(self)->presents_;
    return S_OK;
  }
  static HRESULT present1Original(IDXGISwapChain1* self, UINT, UINT, const DXGI_PRESENT_PARAMETERS*) {
    ++static_cast<SwapChain*>(self)->presents_;
    return S_OK;
  }
  static HRESULT resizeOriginal(IDXGISwapChain* self, UINT count, UINT width, UINT height, DXGI_FORMAT format,
                                UINT flags) {
    auto* c = static_cast<SwapChain*>(self);
    std::lock_guard lock(c->mutex_);
    if (count) c->desc_.BufferCount = count;
    if (width) c->desc_.BufferDesc.Width = width;
    if (height) c->desc_.BufferDesc.Height = height;
    if (format != DXGI_FORMAT_UNKNOWN) c->desc_.BufferDesc.Format = format;
    c->desc_.Flags = flags;
    ++c->resizes_;
    return S_OK;
  }
  static ULONG releaseOriginal(IDXGISwapChain* self) {
    auto* c = static_cast<SwapChain*>(self);
    const ULONG left = --c->refs_;
    if (left == 0) delete c;
    return left;
  }

  std::atomic<UINT> presents_{0};
  std::atomic<UINT> resizes_{0};

 private:
  std::atomic<ULONG> refs_{1};
  IUnknown* device_;
  std::mutex mutex_;
  DXGI_SWAP_CHAIN_DESC desc_;
};

}  // namespace

namespace qev::d3d {

HRESULT createSwapChain(IUnknown* device, const DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** chain) {
  if (!chain) return DXGI_ERROR_INVALID_CALL;
  *chain = nullptr;
  if (!device || !desc || !desc->OutputWindow || desc->BufferCount == 0 || desc->SampleDesc.Count != 1)
    return DXGI_ERROR_INVALID_CALL;
  auto* c = new SwapChain(device, *desc);
  static std::once_flag once;
  std::call_once(once, [c] {
    // Every chain shares these entries: their virtual-table addresses are what hooks attach.
    void** table = *reinterpret_cast<void***>(static_cast<IDXGISwapChain1*>(c));
    qev::detours::registerEntry(table[2], reinterpret_cast<void*>(&SwapChain::releaseOriginal), &g_releaseSlot);
    qev::detours::registerEntry(table[8], reinterpret_cast<void*>(&SwapChain::presentOriginal), &g_presentSlot);
    qev::detours::registerEntry(table[13], reinterpret_cast<void*>(&SwapChain::resizeOriginal), &g_resizeSlot);
    qev::detours::registerEntry(table[22], reinterpret_cast<void*>(&SwapChain::present1Original), &g_present1Slot);
  });
  *chain = c;
  return S_OK;
}

UINT swapChainPresents(IDXGISwapChain* chain) { return chain ? static_cast<SwapChain*>(chain)->presents_.load() : 0; }
UINT swapChainResizes(IDXGISwapChain* chain) { return chain ? static_cast<SwapChain*>(chain)->resizes_.load() : 0; }

}  // namespace qev::d3d
