// Shows one (layered) source window inside a destination window through DirectComposition: the
// composition rasterises the source into a surface and presents it as the destination's root
// visual. Every DirectComposition and Direct3D entry is bound at run time. Used from the thread
// that owns the magnifier windows; no locking.
#pragma once

#include <windows.h>

#include "d3d/dcomp.h"
#include "jix/shared_lib.h"

class DestComposition {
 public:
  DestComposition() = default;
  DestComposition(const DestComposition&) = delete;
  DestComposition& operator=(const DestComposition&) = delete;

  // Binds the composition library and builds device, visual and target for the window.
  bool init(HWND destination);
  // Makes the visual show the source window and commits. Only after a successful init.
  bool updateWindowSource(HWND source);
  // Releases and deletes; nothing for null.
  static void destroy(DestComposition* object);

  // The composition library, with access to its module for binding.
  class Library : public SharedLib {
   public:
    [[nodiscard]] HMODULE handle() const { return module; }
  };

  D3D11Lib d3d11;
  Library dcompLib;
  IDCompositionDevice* compositionDevice = nullptr;
  IDCompositionTarget* compositionTarget = nullptr;
  IDCompositionVisual* compositionVisual = nullptr;
  PFN_DCOMPOSITION_CREATE_DEVICE createDevice = nullptr;

 private:
  ~DestComposition();
};
