// The two modules of the one-copy test: `maker` makes platform objects, `user` works on them from
// another module of the same process. Both are loaded with dlopen, as the application loads the SDK.
#pragma once

#include <windows.h>

struct OneCopyObjects {
  HWND window;        // plain window with a 100 ms window timer (id kOneCopyTimer)
  HANDLE namedEvent;  // manual-reset, signalled, named kOneCopyEventName
  HANDLE plainEvent;  // auto-reset, signalled, no name
  HWND kitWindow;     // a kit window of class kOneCopyKitClass, titled kOneCopyKitTitle
};

inline constexpr UINT_PTR kOneCopyTimer = 7;
inline constexpr UINT kOneCopyPing = WM_APP + 5;
inline constexpr const char* kOneCopyEventName = "onecopy.ready";
inline constexpr const wchar_t* kOneCopyKitClass = L"OneCopyKitWnd";
inline constexpr const wchar_t* kOneCopyKitTitle = L"one copy kit";
inline constexpr const wchar_t* kOneCopyTextKey = L"onecopy.text";

extern "C" {
// maker: makes the objects on the calling thread (its counts from 0); false when a step failed.
using OneCopyMakeFn = bool (*)(OneCopyObjects* out);
// maker: how many WM_TIMER and kOneCopyPing messages reached its window so far.
using OneCopyCountFn = int (*)();
// maker: closes its handles, destroys its windows and takes back its classes and the kit's text
// and resource path.
using OneCopyEndFn = void (*)(const OneCopyObjects* objects);

// user: works on the maker's objects; on failure writes the failed step into why and answers false.
using OneCopyUseFn = bool (*)(const OneCopyObjects* objects, char* why, int whySize);
// user: starts a 50 ms thread timer of its own on the calling thread (its count from 0); its ticks
// so far; kills it.
using OneCopyUserTimerFn = bool (*)();
using OneCopyUserTicksFn = int (*)();
using OneCopyUserTimerEndFn = bool (*)();
}
