// Text, time and DPI helpers shared by the capture host, its engine and the remote-input host.
// All functions may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "jix/rect.h"

namespace jix {

// UTF-16 of exactly `length` units to UTF-8; empty for a null text or invalid input.
std::string utf16ToUtf8(const char16_t* text, int32_t length);
// Zero-terminated UTF-16 to UTF-8 (terminator not included).
std::string wstringToUtf8(const char16_t* text);
// Wide (UTF-32 on this platform) to UTF-8 and back; invalid input gives an empty result.
std::string toUtf8(const std::wstring& text);
std::wstring utf8ToWstring(const std::string& text);

// Milliseconds of the steady (project) clock; after followRealClock, of CLOCK_MONOTONIC even while
// a test holds the project clock manual.
int64_t nowMs();
// For a process that captures beside code a test steps by hand (the sharing process of an SDK
// test): the capture library's times and the capture engines made from now on keep real time.
void followRealClock(bool on = true);
bool followsRealClock();
bool endsWith(std::string_view text, std::string_view suffix);
// "{LT(l,t) RB(r,b) [w x h]}"
std::string rectToString(const Rect& r);

// The process's DPI awareness: 0 unaware, 1 system aware, 2 per-monitor aware. Cached on first
// query; setProcessDpiAwareness changes what the platform reports, not the cache.
int32_t queryProcessDpiAwareness();
void setProcessDpiAwareness(int32_t awareness);
int32_t platformDpiAwareness();

// Local time as YYYYMMDD-hhmmss.
std::string timestampText();

}  // namespace jix
