// Binding of the window-capture library (velt) that sits beside the program: found once in the
// program's folder as "velt.dll", else "OrvoVelt.dll", kept for the life of the process and tried
// again after a failure. Only a regular file of this user or root that nobody else may write is
// loaded. The loader sits below the capture engine, which asks it whether WGC is supported.
//
// Threads: any; the load runs under a lock.
#pragma once

#include <windows.h>

#include <cstddef>

#include "velt/velt.h"

namespace jix {

struct VeltExports {
  velt::CreateFn create = nullptr;
  velt::BoolFn supported = nullptr;
  velt::BoolFn cursorSupported = nullptr;
  velt::BoolFn borderSupported = nullptr;
  velt::CapturableFn capturable = nullptr;
  velt::LogFuncFn logfunc = nullptr;
  HMODULE module = nullptr;
};

// True when the five required exports are bound (wgc_logfunc is optional).
bool load_velt();
// The exports bound so far (empty before the library was found).
VeltExports veltExports();
// The callback handed to wgc_logfunc: the library's lines at its levels (5 as 4, unknown as 3).
void veltLogCallback(int level, const char* text, size_t length);

// Shorthands after a successful load_velt; each answers false (null) without the library.
velt::Capture* wgcCreate();
bool wgcSupported();
bool wgcBorderSupported();
bool wgcCapturable(HWND window);

}  // namespace jix
