// HDX mode's Direct3D present hooks: every present of a Direct3D 9 device whose focus window is the
// target window copies the back buffer, with the cover rectangles painted over, into a Direct3D 11
// texture shared by handle; the handle is published process-wide. Function addresses are probed
// from throw-away devices and kept as offsets into the graphics libraries; the hooks are set
// through platform/detours. With no Direct3D 9 to hook, DXGI swap chains are only tracked.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "d3d/d3d9.h"
#include "d3d/dxgi_swapchain.h"
#include "jix/capture_module.h"

namespace jix {

// Process-wide values shared with the magnifier (single words, relaxed order).
extern std::atomic<bool> hdxEnabled;
extern std::atomic<HWND> hdxTargetWindow;
extern std::atomic<bool> hdxFrameCopied;
extern std::atomic<HANDLE> hdxSharedHandle;

// The rectangles painted over every copy. A new list replaces the old one whole; a present paints
// one list, never a mix of two.
void setHdxCoverRects(std::vector<RECT> rects);
std::shared_ptr<const std::vector<RECT>> hdxCoverRects();

// Offsets from the base of the library that holds each function; 0 = unknown.
struct PresentHookOffsets {
  uint32_t d3d9Present = 0;
  uint32_t d3d9PresentEx = 0;
  uint32_t d3d9SwapPresent = 0;
  uint32_t d3d9ClassOffset = 0;
  uint32_t isD3d9ExClassOffset = 0;
  uint32_t dxgiPresent = 0;
  uint32_t dxgiResizeBuffers = 0;
  uint32_t dxgiPresent1 = 0;
  uint32_t dxgiRelease = 0;
};
PresentHookOffsets& presentHookOffsets();

// The probes' window class "get_addrs_wndclass" (CS_OWNDC, the default window procedure), held
// while the probes make their windows and unregistered after them, so that the next registration
// in the process (another initPresentHooks) does not find it taken.
class ProbeWindowClass {
 public:
  ProbeWindowClass();
  ~ProbeWindowClass();
  ProbeWindowClass(const ProbeWindowClass&) = delete;
  ProbeWindowClass& operator=(const ProbeWindowClass&) = delete;
  // False when the class could not be registered (it is left as it was).
  [[nodiscard]] bool registered() const { return registered_; }

  static constexpr const char* kName = "get_addrs_wndclass";

 private:
  bool registered_ = false;
};

// Each needs the probes' class registered.
void probeD3d9Offsets();
void probeDxgiOffsets();
bool hookD3d9();
bool hookD3d9Reset(IDirect3DDevice9* device);
void setHdxHandle(HANDLE handle);

// The hooks' message log: to the hook log sink when one is set, else to the debugger.
int hdxLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void hdxLogError(const char* text, HRESULT code);

// Frees the capture state now rather than at a later present (when a share or the host ends no
// present may come): the shared texture, its handle and the copy that holds the device. A later
// present with no stop request starts anew.
void freeHdxCapture();
// State of the capture, for the host and tests.
bool hdxCaptureActive();
bool hdxShouldRender();
IDXGISwapChain* hdxTrackedSwapChain();

// ---- pure parts -------------------------------------------------------------------------------

// D3DFORMAT to DXGI_FORMAT (0 for what cannot be shared).
uint32_t dxgiFormatFor(D3DFORMAT format);

// Rows of known d3d9.dll builds: at base + offset the 12-byte signature; the patch would go at
// offset + 12 (it is never written: see d3d9_present_hooks.cpp).
struct D3d9PatchRow {
  uint32_t offset;
  uint8_t signature[12];
  uint8_t patch[2];
  uint8_t patchSize;
};
extern const D3d9PatchRow kD3d9PatchTable[16];
// Reads 12 bytes at an offset of the library; false for a read that faults or leaves it.
using CodeReader = std::function<bool(uint32_t offset, uint8_t out[12])>;
// The first row whose signature is there, or -1.
int findD3d9PatchRow(const CodeReader& read);

// The class-offset scan over CheckResourceResidency's code: at each of the first 200 positions the
// four patterns in order; the first match ends the scan whether or not its offsets validate.
struct ClassOffsetPattern {
  uint8_t mask[20];
  uint8_t value[20];
};
extern const ClassOffsetPattern kClassOffsetPatterns[4];
struct ClassOffsetScan {
  bool matched = false;
  int pattern = -1;
  std::size_t position = 0;
  uint32_t classOffset = 0;
  uint32_t exOffset = 0;
  bool valid = false;  // both offsets at most 0xFFFF and the validator agreed
};
// available: bytes of code readable from code (a pattern that would read past them is a fault,
// which ends the scan).
ClassOffsetScan scanClassOffsets(const uint8_t* code, std::size_t available,
                                 const std::function<bool(uint32_t classOffset, uint32_t exOffset)>& validate);

// Frame pacing of the copies: true when a copy is due at nowMs; moves lastCopyMs on by one
// interval, or to nowMs after a gap of more than two intervals. interval <= 0: every present.
bool paceHookCopy(uint64_t nowMs, int64_t intervalMs, uint64_t& lastCopyMs);

}  // namespace jix
