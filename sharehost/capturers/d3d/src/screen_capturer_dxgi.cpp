#include "jix/screen_capturer_dxgi.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "jix/capture_options.h"
#include "jix/capture_result.h"
#include "jix/host_helpers.h"
#include "jix/host_log.h"
#include "jix/monitor_manager.h"
#include "jix/region.h"
#include "xregion/row_copy.h"

namespace jix {

namespace {

std::string code(HRESULT hr) { return std::to_string(hr); }
std::string self(const void* p) { return ", this=" + hexId(p); }
GlobalCaptureOptions& opts() { return GlobalCaptureOptions::instance(); }

int32_t displayIdOf(HMONITOR m) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(m)); }
HMONITOR monitorOf(int32_t id) { return reinterpret_cast<HMONITOR>(static_cast<intptr_t>(id)); }

bool isPrimary(HMONITOR m) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  return GetMonitorInfoW(m, &info) && (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
}

bool swapsSides(int32_t rotation) {
  return rotation == DXGI_MODE_ROTATION_ROTATE90 || rotation == DXGI_MODE_ROTATION_ROTATE270;
}

float degreesOf(int32_t rotation) {
  switch (rotation) {
    case DXGI_MODE_ROTATION_ROTATE90: return 90.0f;
    case DXGI_MODE_ROTATION_ROTATE180: return 180.0f;
    case DXGI_MODE_ROTATION_ROTATE270: return 270.0f;
    default: return 0.0f;
  }
}

std::string duplDesc(const DXGI_OUTDUPL_DESC& d) {
  return ", width=" + std::to_string(d.ModeDesc.Width) + ", height=" + std::to_string(d.ModeDesc.Height) +
         ", format=" + std::to_string(d.ModeDesc.Format) + ", rotation=" + std::to_string(d.Rotation) +
         ", in_memory=" + std::to_string(d.DesktopImageInSystemMemory);
}

uint64_t now() { return static_cast<uint64_t>(nowMs()); }

}  // namespace

// ---- DxgiCapturer ------------------------------------------------------------------------------

DxgiCapturer::DxgiCapturer()
    : pointerInfo(std::make_unique<PointerInfo>()), displayConfig(std::make_unique<DisplayConfig>()) {}

DxgiCapturer::~DxgiCapturer() {
  if (duplication != nullptr) duplication->ReleaseFrame();
  uninitDirectX();
  // Before the library holders free the libraries that made these objects.
  releaseAll();
}

void DxgiCapturer::setCaptureDisplay(int32_t id) {
  if (id == displayId) return;
  displayId = id;
  JIX_LOG(2, "DxgiCapturer::setCaptureDisplay, displayId=" + hexId(static_cast<uintptr_t>(static_cast<uint32_t>(id))));
  needsReinit = true;
}

int DxgiCapturer::capture(ScreenFrame& frame, const Rect* rect) {
  const DisplayConfig seen{GetSystemMetrics(SM_CMONITORS), GetSystemMetrics(SM_CXVIRTUALSCREEN),
                           GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  if (seen.monitorCount != displayConfig->monitorCount || seen.virtualWidth != displayConfig->virtualWidth ||
      seen.virtualHeight != displayConfig->virtualHeight) {
    *displayConfig = seen;
    JIX_LOG(2, "DxgiCapturer::capture, display changed");
    needsReinit = true;
  }
  if (needsReinit && !reinitDirectX()) return KM_ERR_NOT_INITIALIZED;
  return captureScreen(frame, rect);
}

bool DxgiCapturer::reinitDirectX() {
  uninitDirectX();
  return initDirectX();
}

bool DxgiCapturer::searchOutputs(IDXGIFactory1* factory, HRESULT& last, bool& primaryRecorded,
                                 ID3D11Device*& device, ID3D11DeviceContext*& context) {
  std::vector<IDXGIAdapter1*> adapters;
  for (UINT i = 0;; ++i) {
    IDXGIAdapter1* a = nullptr;
    if (FAILED(factory->EnumAdapters1(i, &a)) || a == nullptr) break;
    adapters.push_back(a);
  }
  bool stored = false;
  for (IDXGIAdapter1* adapter : adapters) {
    if (stored) break;
    std::vector<IDXGIOutput*> outputs;
    for (UINT j = 0;; ++j) {
      IDXGIOutput* o = nullptr;
      if (FAILED(adapter->EnumOutputs(j, &o)) || o == nullptr) break;
      DXGI_OUTPUT_DESC d{};
      if (SUCCEEDED(o->GetDesc(&d)) && d.AttachedToDesktop) {
        outputs.push_back(o);
      } else {
        o->Release();
      }
    }
    DXGI_ADAPTER_DESC1 ad{};
    adapter->GetDesc1(&ad);
    JIX_LOG(3, "DxgiCapturer::initDirectX, output size: " + std::to_string(outputs.size()) +
                   ", adapter: " + toUtf8(ad.Description));
    if (outputs.empty()) continue;
    ID3D11Device* dev = nullptr;
    ID3D11DeviceContext* ctx = nullptr;
    D3D_FEATURE_LEVEL level{};
    const UINT flags = D3D11_CREATE_DEVICE_SINGLETHREADED | (useD2D ? D3D11_CREATE_DEVICE_BGRA_SUPPORT : 0u);
    HRESULT hr = d3d11Lib.D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, flags, nullptr, 0,
                                            D3D11_SDK_VERSION, &dev, &level, &ctx);
    if (FAILED(hr)) {
      JIX_LOG(2, "DxgiCapturer::initDirectX, D3D11CreateDevice failed with " + code(hr));
      last = hr;
      for (IDXGIOutput* o : outputs) o->Release();
      continue;
    }
    for (IDXGIOutput* o : outputs) {
      IDXGIOutput1* o1 = nullptr;
      IDXGIDevice1* dxgiDevice = nullptr;
      if (FAILED(o->QueryInterface(IID_IDXGIOutput1, reinterpret_cast<void**>(&o1)))) continue;
      if (FAILED(dev->QueryInterface(IID_IDXGIDevice1, reinterpret_cast<void**>(&dxgiDevice)))) {
        o1->Release();
        continue;
      }
      dxgiDevice->Release();
      DXGI_OUTPUT_DESC d{};
      o1->GetDesc(&d);
      const std::string name = toUtf8(d.DeviceName);
      const int32_t id = displayIdOf(d.Monitor);
      JIX_LOG(3, "DxgiCapturer::initDirectX, OUTPUT_DESC, displayId=" + hexId(static_cast<uintptr_t>(id)) +
                     ", DeviceName=" + name + ", Attached=" + std::to_string(d.AttachedToDesktop) +
                     ", rect=" + regionToString(Region(d.DesktopCoordinates)));
      IDXGIOutputDuplication* dup = nullptr;
      hr = o1->DuplicateOutput(dev, &dup);
      last = hr;
      if (FAILED(hr)) {
        JIX_LOG(2, "DuplicateOutput failed with " + code(hr) + ", DeviceName: " + name);
        o1->Release();
        continue;
      }
      DXGI_OUTDUPL_DESC dd{};
      dup->GetDesc(&dd);
      JIX_LOG(3, "DxgiCapturer::initDirectX, OUTDUPL_DESC" + duplDesc(dd));
      if (id != -1 && id == displayId) {
        output = o1;
        duplication = dup;
        desktopInMemory = dd.DesktopImageInSystemMemory != FALSE;
        stored = true;
        break;
      }
      dup->Release();
      o1->Release();
      if (displayId == -1 && isPrimary(d.Monitor)) {
        displayId = id;
        primaryRecorded = true;
        break;
      }
    }
    for (IDXGIOutput* o : outputs) o->Release();
    if (stored) {
      device = dev;
      context = ctx;
    } else {
      dev->Release();
      ctx->Release();
    }
  }
  for (IDXGIAdapter1* a : adapters) a->Release();
  return stored;
}

bool DxgiCapturer::initDirectX() {
  if (d3d11Lib.D3D11CreateDevice == nullptr || dxgiLib.CreateDXGIFactory1 == nullptr) {
    JIX_LOG(1, "DxgiCapturer::InitDirectX, need D3D11 and DXGI");
    failureReason = "dxgi: need D3D11 and DXGI";
    return false;
  }
  opts().dxgiDuplicationSupported.store(true);
  IDXGIFactory1* factory = nullptr;
  HRESULT hr = dxgiLib.CreateDXGIFactory1(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) {
    JIX_LOG(1, "DxgiCapturer::initDirectX, CreateDXGIFactory1 failed with " + code(hr));
    failureReason = "dxgi: CreateDXGIFactory1: " + code(hr);
    return false;
  }
  HRESULT last = S_OK;
  bool primaryRecorded = false;
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  bool found = searchOutputs(factory, last, primaryRecorded, device, context);
  // With no display chosen the pass above only learns the primary one; search again at once so
  // that the first capture already succeeds (a -2 here would make the engine give up on DXGI).
  if (!found && primaryRecorded) {
    primaryRecorded = false;
    found = searchOutputs(factory, last, primaryRecorded, device, context);
  }
  factory->Release();
  if (!found) {
    if (last == DXGI_ERROR_UNSUPPORTED) opts().dxgiDuplicationSupported.store(false);
    JIX_LOG(1, "DxgiCapturer::initDirectX, Failed to create DuplicationOutput, displayId=" +
                   hexId(static_cast<uintptr_t>(static_cast<uint32_t>(displayId))));
    failureReason = "dxgi: no DuplicationOutput: " + code(last);
    return false;
  }
  const bool ready = initD3D11(device, context);
  device->Release();
  context->Release();
  if (!ready) {
    failureReason = "dxgi: failed to init d3d11";
    return false;
  }
  if (useD2D) {
    bool ok = false;
    ID2D1Factory1* d2dF = nullptr;
    IDXGIDevice1* dxgiDevice = nullptr;
    ID2D1Device* d2dD = nullptr;
    ID2D1DeviceContext* d2dC = nullptr;
    const D2D1_FACTORY_OPTIONS options{D2D1_DEBUG_LEVEL_NONE};
    // A missing D2D1CreateFactory counts as its failure.
    hr = d2d1Lib.D2D1CreateFactory != nullptr
             ? d2d1Lib.D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, IID_ID2D1Factory1, &options,
                                         reinterpret_cast<void**>(&d2dF))
             : E_NOINTERFACE;
    if (FAILED(hr)) {
      JIX_LOG(2, "DxgiCapturer::initDirectX, Failed to D2D1CreateFactory, hr=" + code(hr));
    } else if (FAILED(hr = d3dDevice->QueryInterface(IID_IDXGIDevice1, reinterpret_cast<void**>(&dxgiDevice)))) {
      JIX_LOG(2, "DxgiCapturer::initDirectX, Failed to get IDXGIDevice1, hr=" + code(hr));
    } else if (FAILED(hr = d2dF->CreateDevice(dxgiDevice, &d2dD))) {
      JIX_LOG(2, "DxgiCapturer::initDirectX, Failed to create ID2D1Device, hr=" + code(hr));
    } else if (FAILED(hr = d2dD->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &d2dC))) {
      JIX_LOG(2, "DxgiCapturer::initDirectX, Failed to create ID2D1DeviceContext, hr=" + code(hr));
    } else if (!InitD2D1(d2dF, d2dD, d2dC)) {
      JIX_LOG(2, "DxgiCapturer::initDirectX, Failed to InitD2D1");
    } else {
      JIX_LOG(3, "DxgiCapturer::initDirectX, InitD2D1 success");
      ok = true;
    }
    safeRelease(d2dC);
    safeRelease(d2dD);
    safeRelease(dxgiDevice);
    safeRelease(d2dF);
    useD2D = ok;
  }
  needsReinit = false;
  firstTimeoutTime = 0;
  displayRectStale = true;
  JIX_LOG(3, "DxgiCapturer::initDirectX, success, displayId=" +
                 hexId(static_cast<uintptr_t>(static_cast<uint32_t>(displayId))) +
                 ", cursor=" + std::to_string(opts().captureCursor.load() ? 1 : 0));
  return true;
}

void DxgiCapturer::uninitDirectX() {
  const bool had = duplication != nullptr;
  if (had) JIX_LOG(3, "DxgiCapturer::uninitDirectX, begin");
  delivered = pictureKept = duplicationUnread = false;
  safeRelease(pointerView);
  safeRelease(pointerStaging);
  safeRelease(acquiredTexture);
  safeRelease(targetTexture);
  uninitD3D11();
  if (duplication != nullptr) {
    duplication->ReleaseFrame();
    safeRelease(duplication);
  }
  safeRelease(output);
  if (had) JIX_LOG(3, "DxgiCapturer::uninitDirectX, end");
}

void DxgiCapturer::stamp(ScreenFrame& frame) {
  frame.rect = screenRect;
  frame.captureTimeMs = nowMs();
}

int DxgiCapturer::captureScreen(ScreenFrame& frame, const Rect* rect) {
  const int32_t oldRotation = outputDesc.Rotation;
  HRESULT hr = output->GetDesc(&outputDesc);
  if (FAILED(hr)) {
    JIX_LOG(1, "DxgiCapturer::captureScreen, GetDesc failed with " + code(hr));
    return KM_ERR_INVALID_PARAM;
  }
  if (outputDesc.Rotation != oldRotation)
    JIX_LOG(3, "DxgiCapturer::captureScreen, screen rotated, old=" + std::to_string(oldRotation) +
                   ", new=" + std::to_string(outputDesc.Rotation));
  IDXGIResource* resource = nullptr;
  DXGI_OUTDUPL_FRAME_INFO info{};
  hr = duplication->AcquireNextFrame(35, &info, &resource);
  const uint64_t t = now();
  if (hr == DXGI_ERROR_WAIT_TIMEOUT) {
    if (t - lastFrameTime < 1000) return KM_ERR_PAUSED;
    if (delivered) {
      // Nothing changed for a second: the last picture again, so the consumer still gets frames.
      // One kept for another rectangle or largest size would show another part or size: a new one.
      if (!keptPictureFits(rect) && !keepCurrentPicture(rect)) return KM_ERR_PAUSED;
      lastFrameTime = t;
      static const std::vector<Rect> nothing;
      hr = texture2ScreenFrame(frame.data, targetTexture, &captureRect, &nothing);
      stamp(frame);
      return SUCCEEDED(hr) ? KM_OK : KM_ERR_INVALID_PARAM;
    }
    if (firstTimeoutTime == 0) firstTimeoutTime = t;
    if (t - firstTimeoutTime > 3000) {
      JIX_LOG(1, "DxgiCapturer::captureScreen, too many timeout at first capture");
      failureReason = "dxgi: too many timeout at first capture";
      return KM_ERR_NOT_INITIALIZED;
    }
    JIX_LOG(2, "DxgiCapturer::captureScreen, timeout at first capture");
    return KM_ERR_PAUSED;
  }
  if (FAILED(hr)) {
    JIX_LOG(1, "DxgiCapturer::captureScreen, failed to acquire next frame, hr=" + code(hr));
    needsReinit = true;
    return KM_ERR_INVALID_PARAM;
  }
  duplicationUnread = false;
  frameInfo = info;
  safeRelease(acquiredTexture);
  hr = resource->QueryInterface(IID_ID3D11Texture2D, reinterpret_cast<void**>(&acquiredTexture));
  resource->Release();
  if (FAILED(hr)) {
    duplication->ReleaseFrame();
    JIX_LOG(1, "DxgiCapturer::captureScreen, Failed to QI for ID3D11Texture2D from acquired IDXGIResource!!");
    return KM_ERR_INVALID_PARAM;
  }
  lastFrameTime = t;
  delivered = true;
  pictureKept = false;
  cursorInFrame = false;
  pointerRect = Rect{};
  bool processed = false;
  if (updateTargetTexture(acquiredTexture, rect)) {
    // Straight from the desktop image the frame needs the pass only for the pointer's box (at 1:1
    // the shader pass is the picture itself), and keeps no processed picture: making one is a
    // pass over the whole image, and a repeat is rare (a new duplication then gives the picture).
    if (copiesStraight()) {
      const bool pass = opts().captureCursor.load();
      if (!pass || processFrame() || (useD2D && processFrameD2D())) {
        changedSinceLastFrame();
        const bool copied = copyDesktopImage(frame);
        if (pass) {
          // Unbound first: the context holds what is bound to it.
          ID3D11ShaderResourceView* none = nullptr;
          d3dContext->PSSetShaderResources(0, 1, &none);
          d3dContext->OMSetRenderTargets(0, nullptr, nullptr);
          safeRelease(targetTexture);
        }
        if (copied) {
          duplication->ReleaseFrame();
          stamp(frame);
          return KM_OK;
        }
        // No desktop image to map: the staging road, which then reads the whole target.
        pointerRect = Rect{};
        if (!updateTargetTexture(acquiredTexture, rect)) targetTexture = nullptr;
        targetIsNew = true;
      }
    }
    if (targetTexture != nullptr && useD2D) processed = processFrameD2D();
    if (targetTexture != nullptr && !processed) processed = processFrame();
  }
  ID3D11Texture2D* source = acquiredTexture;
  const std::vector<Rect>* changed = nullptr;
  if (processed) {
    changed = changedSinceLastFrame();
    source = targetTexture;
    keepPicture(rect);
    duplication->ReleaseFrame();  // the system gets its image back before the slow copy
  }
  // Unprocessed, the source is the acquired image itself: upright, where the target is upside down,
  // and not scaled to the largest size, so the area is taken in its own pixels.
  Rect area = captureRect;
  if (!processed)
    area = rect != nullptr ? Rect{rect->left - displayRect.left, rect->top - displayRect.top,
                                  rect->right - displayRect.left, rect->bottom - displayRect.top}
                           : Rect{0, 0, sourceSize.width, sourceSize.height};
  hr = texture2ScreenFrame(frame.data, source, &area, changed, !processed);
  if (!processed) duplication->ReleaseFrame();
  stamp(frame);
  return SUCCEEDED(hr) ? KM_OK : KM_ERR_INVALID_PARAM;
}

bool DxgiCapturer::updateTargetTexture(ID3D11Texture2D* acquired, const Rect* rect) {
  D3D11_TEXTURE2D_DESC desc{};
  acquired->GetDesc(&desc);
  auto w = static_cast<int32_t>(desc.Width);
  auto h = static_cast<int32_t>(desc.Height);
  Size maxSize = maxCaptureSize;
  if (swapsSides(outputDesc.Rotation)) {
    if (w > h && maxSize.width > maxSize.height) std::swap(maxSize.width, maxSize.height);
    std::swap(w, h);
  }
  const bool sizeChanged = w != sourceSize.width || h != sourceSize.height;
  if (sizeChanged) {
    if (sourceSize.width != 0 || sourceSize.height != 0)
      JIX_LOG(3, "DxgiCapturer::updateTargetTexture, source size changed, old=" + std::to_string(sourceSize.width) +
                     "x" + std::to_string(sourceSize.height) + ", new=" + std::to_string(w) + "x" + std::to_string(h));
    sourceSize = Size{w, h};
  }
  // Another display of the same size has its own place on the desktop.
  if (sizeChanged || displayRectStale) {
    displayRectStale = false;
    const MonitorInfo m = MonitorManager::instance().getMonitor(displayId);
    displayRect = Rect{static_cast<int32_t>(m.rect.left * m.scale), static_cast<int32_t>(m.rect.top * m.scale),
                       static_cast<int32_t>(m.rect.right * m.scale), static_cast<int32_t>(m.rect.bottom * m.scale)};
  }
  const int32_t areaW = rect != nullptr ? rect->width() : w;
  const int32_t areaH = rect != nullptr ? rect->height() : h;
  fittedSize = fitSize(areaW, areaH, maxSize.width, maxSize.height);
  // The width ratio serves both axes.
  const float s = areaW != 0 ? static_cast<float>(fittedSize.width) / static_cast<float>(areaW) : 1.0f;
  const auto outW = static_cast<UINT>(static_cast<float>(w) * s);
  const auto outH = static_cast<UINT>(static_cast<float>(h) * s);
  if (rect != nullptr) {
    const auto l = static_cast<int32_t>(static_cast<float>(rect->left - displayRect.left) * s);
    const auto tp = static_cast<int32_t>(static_cast<float>(rect->top - displayRect.top) * s);
    captureRect = Rect{l, tp, l + fittedSize.width, tp + fittedSize.height};
    screenRect = *rect;
  } else {
    captureRect = Rect{0, 0, fittedSize.width, fittedSize.height};
    screenRect = displayRect;
  }
  if (targetTexture != nullptr) {
    D3D11_TEXTURE2D_DESC td{};
    targetTexture->GetDesc(&td);
    if (td.Width == outW && td.Height == outH) return true;
    safeRelease(targetTexture);
  }
  D3D11_TEXTURE2D_DESC td{outW, outH, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                          D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0, 0};
  targetIsNew = true;
  const HRESULT hr = d3dDevice->CreateTexture2D(&td, nullptr, &targetTexture);
  if (FAILED(hr)) {
    JIX_LOG(1, "DxgiCapturer::updateTargetTexture, Failed to create texture, hr=" + code(hr));
    return false;
  }
  return true;
}

bool DxgiCapturer::processFrame() {
  const ProcessParams params{true, false, degreesOf(outputDesc.Rotation)};
  if (FAILED(processTexture(targetTexture, acquiredTexture, &params))) return false;
  if (opts().captureCursor.load()) drawPointer();
  return true;
}

bool DxgiCapturer::processFrameD2D() {
  const ProcessParams params{true, false, degreesOf(outputDesc.Rotation)};
  if (FAILED(processTextureD2D(targetTexture, acquiredTexture, getMonitorDpi(monitorOf(displayId)), &params)))
    return false;
  if (opts().captureCursor.load()) drawPointer();
  return true;
}

// A new duplication of the output, whose first frame is the whole desktop as it is now, processed
// into targetTexture (for a repeat after frames that kept no processed picture: nothing changed
// since the last of them). False when no picture came.
bool DxgiCapturer::keepCurrentPicture(const Rect* rect) {
  // The one made for an earlier repeat has given nothing yet; this step's acquire asked it again,
  // and another would only start over.
  if (duplicationUnread) return false;
  if (duplication != nullptr) duplication->ReleaseFrame();
  safeRelease(duplication);
  HRESULT hr = output->DuplicateOutput(d3dDevice, &duplication);
  if (FAILED(hr)) {
    JIX_LOG(1, "DxgiCapturer::keepCurrentPicture, DuplicateOutput failed with " + code(hr));
    duplication = nullptr;
    needsReinit = true;
    return false;
  }
  DXGI_OUTDUPL_DESC dd{};
  duplication->GetDesc(&dd);
  desktopInMemory = dd.DesktopImageInSystemMemory != FALSE;
  IDXGIResource* resource = nullptr;
  DXGI_OUTDUPL_FRAME_INFO info{};
  hr = duplication->AcquireNextFrame(35, &info, &resource);
  if (FAILED(hr)) {
    if (hr == DXGI_ERROR_WAIT_TIMEOUT) {
      duplicationUnread = true;
    } else {
      needsReinit = true;
    }
    return false;
  }
  frameInfo = info;
  safeRelease(acquiredTexture);
  hr = resource->QueryInterface(IID_ID3D11Texture2D, reinterpret_cast<void**>(&acquiredTexture));
  resource->Release();
  pointerRect = Rect{};
  bool processed = false;
  if (SUCCEEDED(hr) && updateTargetTexture(acquiredTexture, rect)) {
    if (useD2D) processed = processFrameD2D();
    if (!processed) processed = processFrame();
  }
  if (processed) changedSinceLastFrame();
  duplication->ReleaseFrame();
  if (processed) {
    keepPicture(rect);
  } else {
    pictureKept = false;
  }
  return processed;
}

void DxgiCapturer::keepPicture(const Rect* rect) {
  pictureKept = true;
  keptArea = rect != nullptr ? std::optional<Rect>(*rect) : std::nullopt;
  keptMaxSize = maxCaptureSize;
}

bool DxgiCapturer::keptPictureFits(const Rect* rect) const {
  if (!pictureKept || keptMaxSize != maxCaptureSize) return false;
  return rect != nullptr ? keptArea == *rect : !keptArea.has_value();
}

bool DxgiCapturer::copiesStraight() const {
  const bool upright = outputDesc.Rotation == DXGI_MODE_ROTATION_IDENTITY ||
                       outputDesc.Rotation == DXGI_MODE_ROTATION_UNSPECIFIED;
  if (!desktopInMemory || !upright || targetTexture == nullptr) return false;
  D3D11_TEXTURE2D_DESC acquired{}, target{};
  acquiredTexture->GetDesc(&acquired);
  targetTexture->GetDesc(&target);
  return acquired.Width == target.Width && acquired.Height == target.Height;  // not scaled
}

// What differs in targetTexture from the last processed frame: the frame's dirty rectangles and
// the destinations of its moves, and where the pointer was drawn then and now. Null when that is
// not known: a new target, scaling or a turned panel (a desktop pixel reaches other places), or
// metadata the duplication did not give.
const std::vector<Rect>* DxgiCapturer::changedSinceLastFrame() {
  const Rect lastPointer = drawnPointerRect;
  drawnPointerRect = pointerRect;
  pointerRect = Rect{};
  const bool fresh = targetIsNew;
  targetIsNew = false;
  D3D11_TEXTURE2D_DESC acquired{}, target{};
  acquiredTexture->GetDesc(&acquired);
  targetTexture->GetDesc(&target);
  const bool upright = outputDesc.Rotation == DXGI_MODE_ROTATION_IDENTITY ||
                       outputDesc.Rotation == DXGI_MODE_ROTATION_UNSPECIFIED;
  if (fresh || !upright || acquired.Width != target.Width || acquired.Height != target.Height) return nullptr;
  changedRects.clear();
  if (frameInfo.TotalMetadataBufferSize != 0) {
    metadata.resize(frameInfo.TotalMetadataBufferSize);
    UINT bytes = 0;
    HRESULT hr = duplication->GetFrameMoveRects(static_cast<UINT>(metadata.size()),
                                                reinterpret_cast<DXGI_OUTDUPL_MOVE_RECT*>(metadata.data()), &bytes);
    if (FAILED(hr)) return nullptr;
    const auto* moves = reinterpret_cast<const DXGI_OUTDUPL_MOVE_RECT*>(metadata.data());
    for (UINT i = 0; i < bytes / sizeof(DXGI_OUTDUPL_MOVE_RECT); ++i) {
      const RECT& d = moves[i].DestinationRect;
      changedRects.push_back(Rect{d.left, d.top, d.right, d.bottom});
    }
    hr = duplication->GetFrameDirtyRects(static_cast<UINT>(metadata.size()), reinterpret_cast<RECT*>(metadata.data()),
                                         &bytes);
    if (FAILED(hr)) return nullptr;
    const auto* dirty = reinterpret_cast<const RECT*>(metadata.data());
    for (UINT i = 0; i < bytes / sizeof(RECT); ++i)
      changedRects.push_back(Rect{dirty[i].left, dirty[i].top, dirty[i].right, dirty[i].bottom});
  }
  if (lastPointer.width() > 0 && lastPointer.height() > 0) changedRects.push_back(lastPointer);
  if (drawnPointerRect.width() > 0 && drawnPointerRect.height() > 0) changedRects.push_back(drawnPointerRect);
  return &changedRects;
}

bool DxgiCapturer::copyDesktopImage(ScreenFrame& frame) {
  const bool upright = outputDesc.Rotation == DXGI_MODE_ROTATION_IDENTITY ||
                       outputDesc.Rotation == DXGI_MODE_ROTATION_UNSPECIFIED;
  if (!desktopInMemory || !upright) return false;
  D3D11_TEXTURE2D_DESC acquired{}, target{};
  acquiredTexture->GetDesc(&acquired);
  targetTexture->GetDesc(&target);
  if (acquired.Width != target.Width || acquired.Height != target.Height) return false;  // scaled
  const auto w = static_cast<int32_t>(target.Width), h = static_cast<int32_t>(target.Height);
  const Rect area{std::max(captureRect.left, 0), std::max(captureRect.top, 0), std::min(captureRect.right, w),
                  std::min(captureRect.bottom, h)};
  if (area.width() <= 0 || area.height() <= 0) return false;
  DXGI_MAPPED_RECT image{};
  if (FAILED(duplication->MapDesktopSurface(&image))) return false;
  if (image.pBits == nullptr || image.Pitch < w * 4) {
    duplication->UnMapDesktopSurface();
    return false;
  }
  FrameData& data = frame.data;
  data.format = FrameFormat{};
  data.format.type = 4;
  data.format.width = area.width();
  data.format.height = area.height();
  data.format.stride[0] = area.width() * 4;
  const std::size_t rowBytes = static_cast<std::size_t>(area.width()) * 4;
  const std::size_t size = rowBytes * static_cast<std::size_t>(area.height());
  FrameBuffer& buffer = data.buffer;
  if (buffer.capacity() < size) buffer.allocate(size);
  buffer.readPos = buffer.begin;
  // Rows bottom-up, as the flipped target would give them; the image has no alpha: opaque. The
  // image is read upwards in memory, where the prefetchers follow it from row to row.
  qev::xregion::copyRows(buffer.begin + static_cast<std::size_t>(area.height() - 1) * rowBytes, -static_cast<std::ptrdiff_t>(rowBytes),
           image.pBits + static_cast<std::ptrdiff_t>(area.top) * image.Pitch + area.left * 4, image.Pitch, rowBytes,
           area.height(), 0xFF000000u);
  buffer.writePos = buffer.begin + size;
  duplication->UnMapDesktopSurface();
  // The pointer as the frame pass drew it.
  const Rect& drawn = drawnPointerRect;
  const Rect box{std::max(drawn.left, area.left), std::max(drawn.top, area.top), std::min(drawn.right, area.right),
                 std::min(drawn.bottom, area.bottom)};
  if (box.width() > 0 && box.height() > 0) copyPointerBox(frame, area, box);
  // The staging texture was left behind: the next copy through it reads everything.
  stagingSource = nullptr;
  return true;
}

bool DxgiCapturer::copyPointerBox(ScreenFrame& frame, const Rect& area, const Rect& box) {
  D3D11_TEXTURE2D_DESC target{};
  targetTexture->GetDesc(&target);
  const auto h = static_cast<int32_t>(target.Height);
  if (pointerStaging != nullptr) {
    D3D11_TEXTURE2D_DESC held{};
    pointerStaging->GetDesc(&held);
    if (held.Width < static_cast<UINT>(box.width()) || held.Height < static_cast<UINT>(box.height()))
      safeRelease(pointerStaging);
  }
  if (pointerStaging == nullptr) {
    const auto side = static_cast<UINT>(std::max({box.width(), box.height(), 64}));
    D3D11_TEXTURE2D_DESC sd{side, side, 1, 1, target.Format, {1, 0}, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0};
    if (FAILED(d3dDevice->CreateTexture2D(&sd, nullptr, &pointerStaging))) return false;
  }
  // The target holds the picture upside down: its row h - 1 - y is screen row y.
  const D3D11_BOX from{static_cast<UINT>(box.left), static_cast<UINT>(h - box.bottom), 0, static_cast<UINT>(box.right),
                       static_cast<UINT>(h - box.top), 1};
  d3dContext->CopySubresourceRegion(pointerStaging, 0, 0, 0, 0, targetTexture, 0, &from);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(d3dContext->Map(pointerStaging, 0, D3D11_MAP_READ, 0, &mapped))) return false;
  const auto* src = static_cast<const uint8_t*>(mapped.pData);
  const std::size_t stride = static_cast<std::size_t>(frame.data.format.stride[0]);
  // Staging row i is screen row box.bottom - 1 - i, frame row (area.bottom - 1 - that).
  for (int32_t i = 0; i < box.height(); ++i) {
    const int32_t y = box.bottom - 1 - i;
    std::memcpy(frame.data.buffer.begin + static_cast<std::size_t>(area.bottom - 1 - y) * stride +
                    static_cast<std::size_t>(box.left - area.left) * 4,
                src + static_cast<std::size_t>(i) * mapped.RowPitch, static_cast<std::size_t>(box.width()) * 4);
  }
  d3dContext->Unmap(pointerStaging, 0);
  return true;
}

// ---- the pointer -------------------------------------------------------------------------------

DxgiCapturer::PointerQuad DxgiCapturer::pointerQuadTemplate() {
  // Texture coordinates upside down, like the target.
  return PointerQuad{{{0, 0, 0, 0, 0}, {0, 0, 0, 0, 1}, {0, 0, 0, 1, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1},
                      {0, 0, 0, 1, 1}}};
}

void DxgiCapturer::drawPointer() {
  PointerQuad quad = pointerQuadTemplate();
  if (!getMouseResource(acquiredTexture, frameInfo, quad)) return;  // cursorInFrame stays false
  if (!pointerInfo->visible) {
    cursorInFrame = true;
    return;
  }
  D3D11_TEXTURE2D_DESC desc{};
  targetTexture->GetDesc(&desc);
  pointerRect = pointerArea;
  cursorInFrame = drawMouse(pointerView, quad, desc);
}

bool DxgiCapturer::getMouse(const DXGI_OUTDUPL_FRAME_INFO& info, PointerInfo& p, std::vector<uint8_t>& shape) {
  p.shapeUpdated = false;
  if (info.LastMouseUpdateTime.QuadPart == 0) {
    p.positionUpdated = false;
    return true;
  }
  p.visible = info.PointerPosition.Visible != FALSE;
  p.x = info.PointerPosition.Position.x;
  p.y = info.PointerPosition.Position.y;
  p.positionUpdated = true;
  if (info.PointerShapeBufferSize == 0) return true;
  p.shapeUpdated = true;
  shape.resize(info.PointerShapeBufferSize);
  UINT required = 0;
  DXGI_OUTDUPL_POINTER_SHAPE_INFO si{};
  const HRESULT hr = duplication->GetFramePointerShape(static_cast<UINT>(shape.size()), shape.data(), &required, &si);
  if (FAILED(hr)) {
    JIX_LOG(1, "getMouse, Failed to get frame pointer shape, hr=" + code(hr));
    return false;
  }
  p.shapeType = static_cast<int32_t>(si.Type);
  p.shapeWidth = static_cast<int32_t>(si.Width);
  p.shapeHeight = static_cast<int32_t>(si.Height);
  p.shapePitch = static_cast<int32_t>(si.Pitch);
  return true;
}

bool DxgiCapturer::getMouseResource(ID3D11Texture2D* acquired, const DXGI_OUTDUPL_FRAME_INFO& info, PointerQuad& quad) {
  PointerInfo& p = *pointerInfo;
  if (!getMouse(info, p, pointerShapeBuffer)) return false;
  if (!p.visible) {
    // Duplication hands a shape over once: a colour shape that comes while the pointer is hidden is
    // the one it shows when it comes back, with no shape beside that frame.
    if (p.shapeUpdated && p.shapeType == DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR)
      return uploadPointer(pointerShapeBuffer.data(), static_cast<UINT>(p.shapePitch), p.shapeWidth, p.shapeHeight);
    return true;
  }
  D3D11_TEXTURE2D_DESC desc{};
  acquired->GetDesc(&desc);
  auto wd = static_cast<int32_t>(desc.Width);
  auto hd = static_cast<int32_t>(desc.Height);
  if (swapsSides(outputDesc.Rotation)) std::swap(wd, hd);
  p.desktopWidth = wd;
  p.desktopHeight = hd;

  PointerBox box;
  bool upload = false;
  const uint8_t* pixels = nullptr;
  UINT pitch = 0;
  switch (p.shapeType) {
    case DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR:
      box = PointerBox{p.shapeWidth, p.shapeHeight, p.x, p.y};
      upload = p.shapeUpdated;
      pixels = pointerShapeBuffer.data();
      pitch = static_cast<UINT>(p.shapePitch);
      break;
    case DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MONOCHROME:
    case DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MASKED_COLOR:
      p.isMono = p.shapeType == DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MONOCHROME;
      if (!processMonoMask(p, acquired, box)) return false;
      upload = true;
      pixels = pointerImage.data();
      pitch = static_cast<UINT>(box.width) * 4u;
      break;
    default:
      return false;
  }
  pointerArea = Rect{box.left, box.top, box.left + box.width, box.top + box.height};
  const int32_t cx = wd / 2, cy = hd / 2;
  const int32_t b = hd - box.top - box.height;
  const float leftX = static_cast<float>(box.left - cx) / static_cast<float>(cx);
  const float rightX = static_cast<float>(box.left + box.width - cx) / static_cast<float>(cx);
  const float ya = static_cast<float>(cy - b - box.height) / static_cast<float>(cy);
  const float yb = static_cast<float>(cy - b) / static_cast<float>(cy);
  for (int i : {0, 2, 3}) quad[i].y = ya;
  for (int i : {1, 4, 5}) quad[i].y = yb;
  for (int i : {0, 1, 4}) quad[i].x = leftX;
  for (int i : {2, 3, 5}) quad[i].x = rightX;
  if (!upload) return true;  // the last view serves
  return uploadPointer(pixels, pitch, box.width, box.height);
}

bool DxgiCapturer::uploadPointer(const uint8_t* pixels, UINT pitch, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return false;
  D3D11_TEXTURE2D_DESC td{static_cast<UINT>(width), static_cast<UINT>(height), 1, 1,
                          DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  const D3D11_SUBRESOURCE_DATA init{pixels, pitch, 0};
  ID3D11Texture2D* texture = nullptr;
  HRESULT hr = d3dDevice->CreateTexture2D(&td, &init, &texture);
  if (FAILED(hr)) {
    JIX_LOG(1, "getMouseResource, Failed to create mouse pointer texture, hr=" + code(hr));
    return false;
  }
  safeRelease(pointerView);
  D3D11_SHADER_RESOURCE_VIEW_DESC vd{};
  vd.Format = td.Format;
  vd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  vd.Texture2D.MostDetailedMip = td.MipLevels - 1;
  vd.Texture2D.MipLevels = td.MipLevels;
  hr = d3dDevice->CreateShaderResourceView(texture, &vd, &pointerView);
  texture->Release();
  if (FAILED(hr)) {
    JIX_LOG(1, "getMouseResource, Failed to create shader resource from mouse pointer texture, hr=" + code(hr));
    return false;
  }
  return true;
}

bool DxgiCapturer::processMonoMask(PointerInfo& p, ID3D11Texture2D* acquired, PointerBox& out) {
  const int32_t shapeH = p.isMono ? p.shapeHeight / 2 : p.shapeHeight;
  const int32_t dw = p.desktopWidth, dh = p.desktopHeight;
  int32_t w = p.shapeWidth;
  if (p.x < 0) {
    w = p.shapeWidth + p.x;
  } else if (p.x + p.shapeWidth > dw) {
    w = dw - p.x;
  }
  int32_t h = shapeH;
  if (p.y < 0) {
    h = shapeH + p.y;
  } else if (p.y + shapeH > dh) {
    h = dh - p.y;
  }
  // A pointer wholly off the desktop leaves nothing to compose (and no texture of its size).
  if (w <= 0 || h <= 0) return false;
  const int32_t left = std::max(p.x, 0), top = std::max(p.y, 0);
  const int32_t skipX = p.x < 0 ? -p.x : 0, skipY = p.y < 0 ? -p.y : 0;

  D3D11_BOX box{};
  switch (outputDesc.Rotation) {
    case DXGI_MODE_ROTATION_ROTATE90:
      box = D3D11_BOX{UINT(top), UINT(dw - left - w), 0, UINT(top + h), UINT(dw - left), 1};
      break;
    case DXGI_MODE_ROTATION_ROTATE180:
      box = D3D11_BOX{UINT(dw - left - w), UINT(dh - top - h), 0, UINT(dw - left), UINT(dh - top), 1};
      break;
    case DXGI_MODE_ROTATION_ROTATE270:
      box = D3D11_BOX{UINT(dh - top - h), UINT(left), 0, UINT(dh - top), UINT(left + w), 1};
      break;
    default:
      box = D3D11_BOX{UINT(left), UINT(top), 0, UINT(left + w), UINT(top + h), 1};
  }
  D3D11_TEXTURE2D_DESC sd{box.right - box.left, box.bottom - box.top, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0},
                          D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0};
  ID3D11Texture2D* staging = nullptr;
  HRESULT hr = d3dDevice->CreateTexture2D(&sd, nullptr, &staging);
  if (FAILED(hr)) {
    JIX_LOG(1, "processMonoMask, Failed creating staging texture for pointer, hr=" + code(hr));
    return false;
  }
  d3dContext->CopySubresourceRegion(staging, 0, 0, 0, 0, acquired, 0, &box);
  IDXGISurface* surface = nullptr;
  hr = staging->QueryInterface(IID_IDXGISurface, reinterpret_cast<void**>(&surface));
  staging->Release();
  if (FAILED(hr)) {
    JIX_LOG(1, "processMonoMask, Failed to QI staging texture into IDXGISurface, hr=" + code(hr));
    return false;
  }
  DXGI_MAPPED_RECT mapped{};
  hr = surface->Map(&mapped, DXGI_MAP_READ);
  if (FAILED(hr)) {
    JIX_LOG(1, "processMonoMask, Failed to map surface for pointer, hr=" + code(hr));
    surface->Release();
    return false;
  }
  pointerImage.resize(static_cast<size_t>(w) * h * 4);
  auto* image = reinterpret_cast<uint32_t*>(pointerImage.data());
  const auto* desktop = reinterpret_cast<const uint32_t*>(mapped.pBits);
  const int32_t desktopPitch = mapped.Pitch / 4;
  const uint8_t* shape = pointerShapeBuffer.data();
  const size_t shapeSize = pointerShapeBuffer.size();
  const auto shapeByte = [&](size_t i) -> uint8_t { return i < shapeSize ? shape[i] : 0; };
  for (int32_t r = 0; r < h; ++r) {
    uint8_t mask = static_cast<uint8_t>(0x80u >> (skipX % 8));
    for (int32_t c = 0; c < w; ++c) {
      const uint32_t d = getDesktopPixel(r, c, w, h, desktopPitch, desktop, outputDesc.Rotation);
      uint32_t pixel;
      if (p.isMono) {
        const size_t col = static_cast<size_t>((c + skipX) / 8);
        const uint8_t andBit = shapeByte(col + static_cast<size_t>(r + skipY) * p.shapePitch) & mask;
        const uint8_t xorBit = shapeByte(col + static_cast<size_t>(r + skipY + p.shapeHeight / 2) * p.shapePitch) & mask;
        pixel = d & (andBit ? 0xFFFFFFFFu : 0xFF000000u);
        if (xorBit) pixel ^= 0x00FFFFFFu;
        mask = mask == 0x01 ? 0x80 : static_cast<uint8_t>(mask >> 1);
      } else {
        const size_t at = (static_cast<size_t>(r + skipY) * p.shapePitch / 4 + skipX + c) * 4;
        uint32_t s = 0;
        for (int k = 0; k < 4; ++k) s |= static_cast<uint32_t>(shapeByte(at + k)) << (8 * k);
        pixel = (s & 0xFF000000u) != 0 ? ((d ^ s) | 0xFF000000u) : (s | 0xFF000000u);
      }
      image[static_cast<size_t>(r) * w + c] = pixel;
    }
  }
  hr = surface->Unmap();
  surface->Release();
  if (FAILED(hr)) {
    JIX_LOG(1, "processMonoMask, Failed to unmap surface for pointer");
    return false;
  }
  out = PointerBox{w, h, left, top};
  return true;
}

uint32_t DxgiCapturer::getDesktopPixel(int32_t r, int32_t c, int32_t w, int32_t h, int32_t pitch,
                                       const uint32_t* pixels, int32_t rotation) {
  switch (rotation) {
    case DXGI_MODE_ROTATION_UNSPECIFIED:
    case DXGI_MODE_ROTATION_IDENTITY: return pixels[static_cast<size_t>(r) * pitch + c];
    case DXGI_MODE_ROTATION_ROTATE90: return pixels[static_cast<size_t>(w - c - 1) * pitch + r];
    case DXGI_MODE_ROTATION_ROTATE180: return pixels[static_cast<size_t>(h - r - 1) * pitch + (w - c - 1)];
    case DXGI_MODE_ROTATION_ROTATE270: return pixels[static_cast<size_t>(c) * pitch + (h - r - 1)];
    default: return 0;
  }
}

bool DxgiCapturer::drawMouse(ID3D11ShaderResourceView* view, const PointerQuad& quad,
                             const D3D11_TEXTURE2D_DESC& target) {
  static_assert(sizeof(PointerQuad) == 120);
  D3D11_BUFFER_DESC bd{};
  bd.Usage = D3D11_USAGE_DEFAULT;
  bd.ByteWidth = sizeof(PointerQuad);
  bd.BindFlags = D3D11_BIND_VERTEX_BUFFER;
  const D3D11_SUBRESOURCE_DATA vertices{quad.data(), 0, 0};
  ID3D11Buffer* vertexBuf = nullptr;
  HRESULT hr = d3dDevice->CreateBuffer(&bd, &vertices, &vertexBuf);
  if (FAILED(hr)) {
    JIX_LOG(1, "drawMouse, Failed to create mouse pointer vertex buffer, hr=" + code(hr));
    return false;
  }
  static const std::array<float, 48> identities = [] {
    std::array<float, 48> m{};
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 4; ++i) m[k * 16 + i * 5] = 1.0f;
    return m;
  }();
  D3D11_BUFFER_DESC cd{};
  cd.Usage = D3D11_USAGE_DEFAULT;
  cd.ByteWidth = sizeof identities;
  cd.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  const D3D11_SUBRESOURCE_DATA matrices{identities.data(), 0, 0};
  ID3D11Buffer* constBuf = nullptr;
  hr = d3dDevice->CreateBuffer(&cd, &matrices, &constBuf);
  if (FAILED(hr)) {
    JIX_LOG(1, "drawMouse, Failed to create constant buffer, hr=" + code(hr));
    vertexBuf->Release();
    return false;
  }
  const UINT stride = 20, offset = 0;
  d3dContext->IASetVertexBuffers(0, 1, &vertexBuf, &stride, &offset);
  d3dContext->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  d3dContext->VSSetConstantBuffers(0, 1, &constBuf);
  const FLOAT factor[4] = {0, 0, 0, 0};
  d3dContext->OMSetBlendState(blendState, factor, 0xFFFFFFFFu);
  d3dContext->PSSetShaderResources(0, 1, &view);
  const D3D11_VIEWPORT viewport{0, 0, static_cast<FLOAT>(target.Width), static_cast<FLOAT>(target.Height), 0, 1};
  d3dContext->RSSetViewports(1, &viewport);
  d3dContext->Draw(6, 0);
  vertexBuf->Release();
  constBuf->Release();
  return true;
}

// ---- ScreenCapturerDxgi --------------------------------------------------------------------------

ScreenCapturerDxgi::ScreenCapturerDxgi(std::shared_ptr<ScreenContext> ctx) : ScreenCapturerWin(std::move(ctx)) {
  if (opts().dxgiBlankFrameCheck.load()) frameChecker = std::make_unique<BlankFrameChecker>();
}

ScreenCapturerDxgi::~ScreenCapturerDxgi() {
  JIX_LOG(3, "ScreenCapturerDxgi::~ScreenCapturerDxgi" + self(this));
  frameChecker.reset();
  capturer.reset();
  wdaWindows.clear();
}

void ScreenCapturerDxgi::stop() {
  JIX_LOG(3, "ScreenCapturerDxgi::stop" + self(this));
  capturer.reset();
  wdaWindows.clear();
}

std::string ScreenCapturerDxgi::getFailureReason() { return capturer ? capturer->failureReason : std::string(); }

bool ScreenCapturerDxgi::initCapturer() {
  if (capturer) return true;
  JIX_LOG(3, "ScreenCapturerDxgi::initCapturer" + self(this));
  if (!ScreenCapturerWin::initCapturer()) return false;
  capturer = std::make_unique<DxgiCapturer>();  // DirectX comes with its first capture
  return true;
}

int ScreenCapturerDxgi::doCapture(ScreenFrame& frame, CaptureInfo* info) {
  if (!initCapturer()) return KM_ERR_NOT_INITIALIZED;
  WindowManager* wm = context ? context->windowManager.get() : nullptr;
  if (wm != nullptr && wm->isBlocked()) return KM_ERR_BLOCKED;
  const Rect rect = context ? context->getCaptureRect() : Rect{};
  const bool screen = wm == nullptr || wm->shareType.load() == kShareScreen;
  bool useRect = false;
  if (screen || wm == nullptr || !wm->cropping.load()) {
    useRect = rect.width() != 0 && rect.height() != 0;
  } else if (rect.width() != 0 && rect.height() != 0) {
    useRect = true;
    emptyRectLogged = false;
  } else {
    if (!emptyRectLogged) {
      emptyRectLogged = true;
      JIX_LOG(2, "ScreenCapturerDxgi::doCapture, capture rect is empty");
    }
    return wm->getSharedWindows().empty() ? KM_ERR_EMPTY_CAPTURE_RECT : KM_ERR_EMPTY_WINDOW_RECT;
  }
  if (context && (capturer->maxCaptureSize.width != context->maxWidth ||
                  capturer->maxCaptureSize.height != context->maxHeight))
    capturer->maxCaptureSize = Size{context->maxWidth, context->maxHeight};
  if (wm != nullptr) capturer->setCaptureDisplay(wm->sharedDisplayId.load());
  bool paintMask = true;
  if (opts().screenWda.load() && opts().filterWindows.load() && wm != nullptr) {
    wdaWindows.update(wm->getExcludedWindows());
    paintMask = false;
  }
  const int r = capturer->capture(frame, useRect ? &rect : nullptr);
  if (r != 0) return r;
  if (opts().dxgiBlankFrameCheck.load() && frameChecker) {
    const int blank = frameChecker->CheckFrame(frame.pixels(), frame.width(), frame.height(), frame.format().stride[0]);
    if (blank != 0) return blank;
  }
  if (wm != nullptr && wm->isBlocked()) return KM_ERR_BLOCKED;
  if (info != nullptr) {
    info->cursorInFrame = capturer->cursorInFrame;
    info->paintMask = paintMask;
    info->topDown = false;
    if (context && wm != nullptr) {
      info->maskRegion = wm->getMaskRegion();
      info->sharedRegion = wm->getSharedRegion();
      if (!screen) info->uncoveredRegion = wm->getUncoveredRegion();
      info->displayId = wm->sharedDisplayId.load();
      const MonitorInfo m = MonitorManager::instance().getMonitor(info->displayId);
      info->scale = m.scale;
      info->rect = Rect{m.rect.left, m.rect.top, m.rect.right, m.rect.bottom};
    }
  }
  return KM_OK;
}

}  // namespace jix

// ---- the probe ---------------------------------------------------------------------------------

bool isDxgiSupported() {
  D3D11Lib lib;
  if (lib.D3D11CreateDevice == nullptr) return false;
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
                                      D3D_FEATURE_LEVEL_9_1};
  D3D_FEATURE_LEVEL level{};
  HRESULT hr = lib.D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 4, D3D11_SDK_VERSION,
                                     &device, &level, &context);
  if (FAILED(hr)) {
    JIX_LOG(2, "isDxgiSupported, D3D11CreateDevice failed, hr=" + std::to_string(hr));
    return false;
  }
  IDXGIDevice* dxgiDevice = nullptr;
  IDXGIAdapter* adapter = nullptr;
  IDXGIOutput* output = nullptr;
  IDXGIOutput1* output1 = nullptr;
  IDXGIOutputDuplication* dup = nullptr;
  bool result = false;
  if (FAILED(hr = device->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgiDevice)))) {
    JIX_LOG(1, "isDxgiSupported, Failed to QI for DXGI Device, hr=" + std::to_string(hr));
  } else if (FAILED(hr = dxgiDevice->GetParent(IID_IDXGIAdapter, reinterpret_cast<void**>(&adapter)))) {
    JIX_LOG(1, "isDxgiSupported, Failed to get parent DXGI Adapter, hr=" + std::to_string(hr));
  } else if (FAILED(hr = adapter->EnumOutputs(0, &output))) {
    JIX_LOG(1, "isDxgiSupported, Failed to get specified output, hr=" + std::to_string(hr));
  } else if (FAILED(hr = output->QueryInterface(IID_IDXGIOutput1, reinterpret_cast<void**>(&output1)))) {
    JIX_LOG(1, "isDxgiSupported, Failed to QI for DxgiOutput1, hr=" + std::to_string(hr));
  } else {
    hr = output1->DuplicateOutput(device, &dup);
    if (FAILED(hr)) {
      JIX_LOG(1, "isDxgiSupported, Failed to get duplicate output, hr=" + std::to_string(hr));
    } else {
      DXGI_OUTDUPL_DESC d{};
      dup->GetDesc(&d);
      JIX_LOG(3, "isDxgiSupported, OUTDUPL_DESC" + jix::duplDesc(d));
    }
    // Failures such as access denied still mean that duplication exists.
    result = hr != DXGI_ERROR_UNSUPPORTED;
    JIX_LOG(3, "isDxgiSupported: " + std::to_string(result ? 1 : 0));
  }
  safeRelease(dup);
  safeRelease(output1);
  safeRelease(output);
  safeRelease(adapter);
  safeRelease(dxgiDevice);
  safeRelease(context);
  safeRelease(device);
  return result;
}
