// Win32 stand-in: the touch keyboard's host object and the framework input pane.
//
// Neither exists on a Linux desktop: CoCreateInstance answers REGDB_E_CLASSNOTREG until a test sets
// a model (qev::win32::touch), which registers the classes it names. The host object toggles the
// keyboard for a window (counted, with the model's result); the pane reports the model's rectangle.
// Interface identifiers are the stand-in's own; the class identifiers are the platform's.
#pragma once

#include "win32/com.h"
#include "win32/user.h"

#pragma GCC visibility push(default)

// The touch keyboard's host object, without launch: {4CE576FA-83DC-4F88-951C-9D0782B4E376}.
inline constexpr CLSID CLSID_UIHostNoLaunch = {0x4ce576fa, 0x83dc, 0x4f88, {0x95, 0x1c, 0x9d, 0x07, 0x82, 0xb4, 0xe3, 0x76}};
// Its invocation interface: {37C994E7-432B-4834-A2F7-DCE1F13B834B}.
inline constexpr IID IID_ITipInvocation = {0x37c994e7, 0x432b, 0x4834, {0xa2, 0xf7, 0xdc, 0xe1, 0xf1, 0x3b, 0x83, 0x4b}};
// The framework input pane: {D5120AA3-46BA-44C5-822D-CA8092C1FC72}.
inline constexpr CLSID CLSID_FrameworkInputPane = {0xd5120aa3, 0x46ba, 0x44c5, {0x82, 0x2d, 0xca, 0x80, 0x92, 0xc1, 0xfc, 0x72}};
inline constexpr IID IID_IFrameworkInputPane = {0x71c1c001, 0x51e3, 0x4a1e, {0x9c, 1, 0, 0, 0, 0, 0, 1}};

struct ITipInvocation : IUnknown {
  virtual HRESULT Toggle(HWND wnd) = 0;

 protected:
  ~ITipInvocation() = default;
};

struct IFrameworkInputPane : IUnknown {
  // The pane's rectangle on the screen (empty while it is hidden).
  virtual HRESULT Location(RECT* prcInputPaneScreenLocation) = 0;

 protected:
  ~IFrameworkInputPane() = default;
};

namespace qev::win32::touch {

struct Model {
  bool hostObject = true;         // the host object can be made
  HRESULT toggleResult = S_OK;
  bool inputPane = true;          // the input pane can be made
  RECT paneRect = {0, 0, 0, 0};
  HRESULT locationResult = S_OK;
};

// Registers the classes the model has (and unregisters those it lacks).
void setModel(const Model& model);
// No model: neither class can be made.
void reset();
int toggleCount();
HWND lastToggled();
int liveObjects();

}  // namespace qev::win32::touch

#pragma GCC visibility pop
