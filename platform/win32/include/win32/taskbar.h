// Win32 stand-in: the shell's taskbar-list object. It records which windows were given a taskbar
// button through it (process-wide, any thread); made through CoCreateInstance like the shell's.
#pragma once

#include <cstddef>

#include "win32/com.h"
#include "win32/user.h"

#pragma GCC visibility push(default)

// {56FDF344-FD6D-11D0-958A-006097C9A090}
inline constexpr CLSID CLSID_TaskbarList = {0x56fdf344, 0xfd6d, 0x11d0, {0x95, 0x8a, 0x00, 0x60, 0x97, 0xc9, 0xa0, 0x90}};
inline constexpr IID IID_ITaskbarList = {0x71c1d001, 0x51e3, 0x4a1e, {0x9d, 1, 0, 0, 0, 0, 0, 1}};

struct ITaskbarList : IUnknown {
  virtual HRESULT HrInit() = 0;
  virtual HRESULT AddTab(HWND hwnd) = 0;
  virtual HRESULT DeleteTab(HWND hwnd) = 0;
  virtual HRESULT ActivateTab(HWND hwnd) = 0;
  virtual HRESULT SetActiveAlt(HWND hwnd) = 0;

 protected:
  ~ITaskbarList() = default;
};

namespace qev::win32::taskbar {
// Whether a button was added for the window and not deleted since.
bool hasButton(HWND hwnd);
std::size_t buttonCount();
// Test seam: CoCreateInstance of the list answers E_OUTOFMEMORY (true) or works again (false).
void failCreate(bool fail);
// Forgets every button and clears the failure.
void reset();
}  // namespace qev::win32::taskbar

#pragma GCC visibility pop
