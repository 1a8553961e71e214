// Making a child of the main window through its kind's creator.
#pragma once

#include <qevsdk/sdk_log.h>
#include <qevsdk/window_helpers.h>

#include "qevmain/main_children.h"

namespace qev::mainui {

// Makes a child through its kind's creator and creates its native window. A child of the wrong
// interface or whose native window could not be created is deleted and left out, with an error
// line, instead of being kept as a window that does not exist.
template <typename T>
inline T* MakeChild(ChildKind kind, const ChildContext& ctx, HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) {
  qevMainChild* c = CreateChild(kind, ctx);
  if (!c) return nullptr;
  T* typed = dynamic_cast<T*>(c);
  HWND h = typed ? c->CreateNative(parent, name, style, exStyle) : nullptr;
  if (!h || !IsWindow(h)) {
    LOGE << "child of kind " << int(kind) << " has no window; left out";
    DestroyAndDeleteWindow(c);
    return nullptr;
  }
  return typed;
}

}  // namespace qev::mainui
