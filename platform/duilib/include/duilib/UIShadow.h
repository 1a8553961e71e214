// Drop shadow of a window, drawn in a separate layered window next to it.
#pragma once

#include "duilib/UIDefine.h"

#include <memory>

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

namespace DuiLib {

class CPaintManagerUI;

// Where the shadow's drawing resources come from; tests inject failures here.
class IShadowAllocatorUI {
 public:
  virtual ~IShadowAllocatorUI() = default;
  struct Bitmap {
    bool created = false;  // the DIB section exists
    std::uint32_t* bits = nullptr;  // its pixel memory (may be null even when created)
    DWORD error = 0;  // system error code when something failed
  };
  virtual Bitmap CreateBitmap(int cx, int cy) = 0;
  virtual void FreeBitmap(Bitmap& bmp) = 0;
  // A memory device context for the bitmap; false with error set when it cannot be made.
  virtual bool CreateMemDC(DWORD& error) = 0;
  virtual void FreeMemDC() = 0;
};

// Default allocator: heap pixels, refused (ERROR_NOT_ENOUGH_MEMORY) above 64 M pixels.
std::unique_ptr<IShadowAllocatorUI> CreateDefaultShadowAllocator();

// Threading: the owning window's thread only.
class CShadowUI {
 public:
  CShadowUI();
  ~CShadowUI();

  // Creates the shadow window for the manager's window (once the manager has a window).
  void Create(CPaintManagerUI* pPaintManager);
  bool IsCreated() const { return m_hWnd != nullptr; }
  HWND GetHWND() const { return m_hWnd; }

  void ShowShadow(bool bShow);
  bool IsShowShadow() const { return m_bIsShowShadow; }
  // The kit's shadow switch: disabled hides the shadow window until enabled again.
  void DisableShadow(bool bDisable);
  bool IsDisableShadow() const { return m_bIsDisableShadow; }
  bool IsShadowWindowVisible() const;

  bool SetSize(int NewSize = 0);
  int GetSize() const { return m_nSize; }
  bool SetSharpness(unsigned int NewSharpness = 5);
  bool SetDarkness(unsigned int NewDarkness = 200);
  bool SetPosition(int NewXOffset = 5, int NewYOffset = 5);
  bool SetColor(COLORREF NewColor = 0);
  bool SetImage(LPCTSTR szImage);
  bool SetShadowCorner(RECT rcCorner);
  bool CopyShadow(CShadowUI* pShadow);
  LPCTSTR GetImage() const { return m_sShadowImage; }
  RECT GetShadowCorner() const { return m_rcShadowCorner; }
  unsigned int GetSharpness() const { return m_nSharpness; }
  unsigned int GetDarkness() const { return m_nDarkness; }
  COLORREF GetColor() const { return m_Color; }

  // With this set, the parent window's WM_DPICHANGED ends at the shadow: it redraws for the
  // parent's rectangle and the message counts as handled (answer 0), so neither the paint
  // manager's message filters nor the window's default processing see it. Off by default.
  void SetSwallowDpiChanged(bool swallow) { m_bSwallowDpiChanged = swallow; }
  bool IsSwallowDpiChanged() const { return m_bSwallowDpiChanged; }
  // The paint manager's hook for WM_DPICHANGED; true when the message was swallowed.
  bool OnParentDpiChanged();

  // Redraws the shadow for the parent's current rectangle.
  void Update(HWND hParent);
  // Called by the paint manager for the parent window's messages.
  void OnParentMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);

  // The size of the last shadow bitmap and where the shadow window went.
  SIZE GetLastBitmapSize() const { return m_szLastBitmap; }
  RECT GetShadowWindowRect() const { return m_rcShadowWnd; }

  static void SetAllocator(std::unique_ptr<IShadowAllocatorUI> allocator);

 private:
  CPaintManagerUI* m_pManager = nullptr;
  HWND m_hWnd = nullptr;
  bool m_bIsShowShadow = false;
  bool m_bIsDisableShadow = false;
  bool m_bIsImageMode = false;
  bool m_bShadowWndShown = false;
  bool m_bSwallowDpiChanged = false;
  unsigned char m_nDarkness = 150;
  unsigned char m_nSharpness = 5;
  signed char m_nSize = 0;
  int m_nxOffset = 0;
  int m_nyOffset = 0;
  COLORREF m_Color = 0;
  CDuiString m_sShadowImage;
  RECT m_rcShadowCorner{0, 0, 0, 0};
  SIZE m_szLastBitmap{0, 0};
  RECT m_rcShadowWnd{0, 0, 0, 0};
};

}  // namespace DuiLib

#pragma GCC visibility pop
