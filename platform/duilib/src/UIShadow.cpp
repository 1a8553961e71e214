#include "duilib/UIShadow.h"

#include "duilib/UIManager.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

namespace DuiLib {

namespace {

// Every move or resize of a window with a shadow draws a new bitmap of the window's size, which
// Update then fills whole: the pixels of the last one are kept for the next (no zeroing, no fresh
// pages), up to a size worth keeping.
class HeapShadowAllocator final : public IShadowAllocatorUI {
 public:
  Bitmap CreateBitmap(int cx, int cy) override {
    Bitmap bmp;
    constexpr long long kMaxPixels = 64LL * 1024 * 1024;
    if (cx <= 0 || cy <= 0 || (long long)cx * cy > kMaxPixels) {
      bmp.error = ERROR_NOT_ENOUGH_MEMORY;
      ::SetLastError(bmp.error);
      return bmp;
    }
    bmp.created = true;
    const size_t pixels = size_t(cx) * size_t(cy);
    constexpr size_t kMaxKept = size_t(4) * 1024 * 1024;  // a 2560 x 1600 window's shadow
    if (!kept_in_use_ && pixels <= kMaxKept) {
      if (pixels > kept_size_) {
        kept_.reset();
        kept_size_ = 0;
        kept_.reset(new (std::nothrow) std::uint32_t[pixels]);
        if (!kept_) {
          bmp.error = ERROR_NOT_ENOUGH_MEMORY;
          return bmp;
        }
        kept_size_ = pixels;
      }
      kept_in_use_ = true;
      bmp.bits = kept_.get();
      return bmp;
    }
    bmp.bits = new (std::nothrow) std::uint32_t[pixels];
    if (!bmp.bits) bmp.error = ERROR_NOT_ENOUGH_MEMORY;
    return bmp;
  }
  void FreeBitmap(Bitmap& bmp) override {
    if (bmp.bits && bmp.bits == kept_.get()) kept_in_use_ = false;
    else delete[] bmp.bits;
    bmp = Bitmap();
  }
  bool CreateMemDC(DWORD&) override { return true; }
  void FreeMemDC() override {}

 private:
  std::unique_ptr<std::uint32_t[]> kept_;
  size_t kept_size_ = 0;
  bool kept_in_use_ = false;
};

std::mutex g_allocMutex;
std::unique_ptr<IShadowAllocatorUI>& Allocator() {
  static auto* a = new std::unique_ptr<IShadowAllocatorUI>(std::make_unique<HeapShadowAllocator>());
  return *a;
}

LRESULT CALLBACK ShadowWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

}  // namespace

std::unique_ptr<IShadowAllocatorUI> CreateDefaultShadowAllocator() { return std::make_unique<HeapShadowAllocator>(); }

void CShadowUI::SetAllocator(std::unique_ptr<IShadowAllocatorUI> allocator) {
  std::lock_guard<std::mutex> lock(g_allocMutex);
  Allocator() = allocator ? std::move(allocator) : CreateDefaultShadowAllocator();
}

CShadowUI::CShadowUI() = default;

CShadowUI::~CShadowUI() {
  if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

void CShadowUI::Create(CPaintManagerUI* pPaintManager) {
  if (!m_bIsShowShadow || m_hWnd || !pPaintManager || !pPaintManager->GetPaintWindow()) return;
  m_pManager = pPaintManager;
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = ShadowWndProc;
    wc.lpszClassName = L"DuiShadowWnd";
    ::RegisterClassExW(&wc);
  });
  HWND hParent = pPaintManager->GetPaintWindow();
  m_hWnd = ::CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW, L"DuiShadowWnd", nullptr, WS_POPUP,
                             CW_USEDEFAULT, 0, 0, 0, hParent, nullptr, CPaintManagerUI::GetInstance(), nullptr);
}

void CShadowUI::ShowShadow(bool bShow) { m_bIsShowShadow = bShow; }

void CShadowUI::DisableShadow(bool bDisable) {
  m_bIsDisableShadow = bDisable;
  if (!m_hWnd) return;
  if (bDisable) {
    ::ShowWindow(m_hWnd, SW_HIDE);
    m_bShadowWndShown = false;
  } else if (m_pManager) {
    Update(m_pManager->GetPaintWindow());
  }
}

bool CShadowUI::IsShadowWindowVisible() const { return m_hWnd && ::IsWindowVisible(m_hWnd); }

bool CShadowUI::SetSize(int NewSize) {
  if (NewSize > 35 || NewSize < -35) return false;
  m_nSize = static_cast<signed char>(NewSize);
  return true;
}

bool CShadowUI::SetSharpness(unsigned int NewSharpness) {
  if (NewSharpness > 35) return false;
  m_nSharpness = static_cast<unsigned char>(NewSharpness);
  return true;
}

bool CShadowUI::SetDarkness(unsigned int NewDarkness) {
  if (NewDarkness > 255) return false;
  m_nDarkness = static_cast<unsigned char>(NewDarkness);
  return true;
}

bool CShadowUI::SetPosition(int NewXOffset, int NewYOffset) {
  if (NewXOffset > 35 || NewXOffset < -35 || NewYOffset > 35 || NewYOffset < -35) return false;
  m_nxOffset = NewXOffset;
  m_nyOffset = NewYOffset;
  return true;
}

bool CShadowUI::SetColor(COLORREF NewColor) {
  m_Color = NewColor;
  return true;
}

bool CShadowUI::SetImage(LPCTSTR szImage) {
  if (!szImage) return false;
  m_bIsImageMode = true;
  m_sShadowImage = szImage;
  return true;
}

bool CShadowUI::SetShadowCorner(RECT rcCorner) {
  if (rcCorner.left < 0 || rcCorner.top < 0 || rcCorner.right < 0 || rcCorner.bottom < 0) return false;
  m_rcShadowCorner = rcCorner;
  return true;
}

bool CShadowUI::CopyShadow(CShadowUI* pShadow) {
  if (!pShadow) return false;
  if (m_bIsImageMode) {
    pShadow->SetImage(m_sShadowImage);
    pShadow->SetShadowCorner(m_rcShadowCorner);
    pShadow->SetSize(m_nSize);
  } else {
    pShadow->SetSize(m_nSize);
    pShadow->SetSharpness(m_nSharpness);
    pShadow->SetDarkness(m_nDarkness);
    pShadow->SetColor(m_Color);
    pShadow->SetPosition(m_nxOffset, m_nyOffset);
  }
  pShadow->ShowShadow(m_bIsShowShadow);
  return true;
}

void CShadowUI::Update(HWND hParent) {
  if (!m_bIsShowShadow || m_bIsDisableShadow) return;
  if (!m_hWnd && m_pManager) Create(m_pManager);
  if (!m_hWnd || !hParent) return;
  RECT wnd{};
  ::GetWindowRect(hParent, &wnd);
  int w = wnd.right - wnd.left + m_nSize * 2;
  int h = wnd.bottom - wnd.top + m_nSize * 2;

  std::lock_guard<std::mutex> lock(g_allocMutex);
  IShadowAllocatorUI& alloc = *Allocator();
  IShadowAllocatorUI::Bitmap bmp = alloc.CreateBitmap(w, h);
  if (!bmp.created) {
    LogUI("DuiLib::CShadowUI::Update create hbitmap failed:" + std::to_string(bmp.error));
    DisableShadow(true);
    return;
  }
  if (!bmp.bits) {
    LogUI("DuiLib::CShadowUI::Update create hbitmap but is null:" + std::to_string(bmp.error));
    alloc.FreeBitmap(bmp);
    DisableShadow(true);
    return;
  }
  DWORD dcError = 0;
  if (!alloc.CreateMemDC(dcError)) {
    LogUI("DuiLib::CShadowUI::Update create memdc failed " + std::to_string(dcError));
    alloc.FreeBitmap(bmp);
    DisableShadow(true);
    return;
  }
  // The shadow itself: a darkness ramp over the border of the bitmap (image mode keeps the ramp).
  // Each pixel's alpha ramps up over the `size` pixels nearest the nearest edge; the pixels of a
  // row past the ramp on both sides share one value, written in one go.
  const std::uint32_t alpha = m_nDarkness;
  const int size = m_nSize > 0 ? m_nSize : 1;
  const std::uint32_t rgb = m_Color & 0x00FFFFFF;
  auto pixel = [&](int d) {
    const std::uint32_t a = d >= size ? alpha : alpha * std::uint32_t(d) / std::uint32_t(size);
    return (a << 24) | rgb;
  };
  for (int y = 0; y < h; ++y) {
    std::uint32_t* row = bmp.bits + size_t(y) * size_t(w);
    const int dy = std::min(y, h - 1 - y);
    if (dy < size) {
      for (int x = 0; x < w; ++x) row[x] = pixel(std::min(std::min(x, w - 1 - x), dy));
      continue;
    }
    // Ramp pixels at both ends; between them every pixel is at least `size` from every edge.
    const int ramp = std::min(size, (w + 1) / 2);
    for (int x = 0; x < ramp; ++x) row[x] = row[w - 1 - x] = pixel(x);
    if (w - ramp > ramp) std::fill(row + ramp, row + w - ramp, pixel(size));
  }
  m_szLastBitmap = {w, h};
  m_rcShadowWnd = {wnd.left + m_nxOffset - m_nSize, wnd.top + m_nyOffset - m_nSize, 0, 0};
  m_rcShadowWnd.right = m_rcShadowWnd.left + w;
  m_rcShadowWnd.bottom = m_rcShadowWnd.top + h;
  ::SetWindowPos(m_hWnd, nullptr, m_rcShadowWnd.left, m_rcShadowWnd.top, w, h,
                 SWP_NOZORDER | SWP_NOACTIVATE | (::IsWindowVisible(hParent) ? SWP_SHOWWINDOW : 0));
  m_bShadowWndShown = ::IsWindowVisible(hParent) != FALSE;
  alloc.FreeMemDC();
  alloc.FreeBitmap(bmp);
}

bool CShadowUI::OnParentDpiChanged() {
  if (!m_bSwallowDpiChanged) return false;
  if (m_pManager && m_bIsShowShadow && !m_bIsDisableShadow) Update(m_pManager->GetPaintWindow());
  return true;
}

void CShadowUI::OnParentMessage(UINT uMsg, WPARAM wParam, LPARAM) {
  if (!m_bIsShowShadow || m_bIsDisableShadow || !m_hWnd || !m_pManager) return;
  HWND hParent = m_pManager->GetPaintWindow();
  if (uMsg == WM_SHOWWINDOW && wParam == 0) {
    ::ShowWindow(m_hWnd, SW_HIDE);
    return;
  }
  if (uMsg == WM_SIZE && (wParam == SIZE_MINIMIZED || wParam == SIZE_MAXIMIZED)) {
    ::ShowWindow(m_hWnd, SW_HIDE);
    return;
  }
  Update(hParent);
}

}  // namespace DuiLib
