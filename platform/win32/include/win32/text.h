// Win32 stand-in: code-page conversions, and the one text-conversion helper of the project.
//
// Wide text is wchar_t, 32 bits on Linux (one UTF-32 unit per character, never a surrogate). The
// ANSI code page (CP_ACP, CP_THREAD_ACP, CP_OEMCP) is a setting: 936 (GBK) unless the environment
// variable QEV_WIN32_ACP names another code page number or setAnsiCodePage() changes it.
// Code pages other than UTF-8 go through iconv.
#pragma once

#include "win32/base.h"

#include <optional>
#include <string>
#include <string_view>

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF7 65000
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_COMPOSITECHECK 0x00000200
#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_NO_BEST_FIT_CHARS 0x00000400

// Windows' contract: cbMultiByte/cchWideChar -1 means "up to and including the NUL"; a zero output
// size asks for the size needed. A buffer too small fails with ERROR_INSUFFICIENT_BUFFER and
// nothing is written past its end. Invalid input fails with ERROR_NO_UNICODE_TRANSLATION under
// MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS, else it becomes U+FFFD (UTF-8) or '?' (other
// pages). For CP_UTF8, lpDefaultChar and lpUsedDefaultChar must be null (ERROR_INVALID_PARAMETER).
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar);
UINT GetACP();
UINT GetOEMCP();

namespace qev::text {

// The project's text conversions. Text across component boundaries is UTF-8; these are the only
// places where it turns into wide text, UTF-16 (binary formats) or the ANSI code page.
// Lenient forms replace invalid input (U+FFFD, or '?' in a legacy page); strict forms answer
// nullopt instead.
std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);
std::optional<std::wstring> toWideStrict(std::string_view utf8);
std::optional<std::string> toUtf8Strict(std::wstring_view wide);

std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);  // unpaired surrogates become U+FFFD
std::u16string wideToUtf16(std::wstring_view wide);
std::wstring utf16ToWide(std::u16string_view utf16);

// A Windows code page (CP_ACP and CP_THREAD_ACP mean the ANSI page) to and from UTF-8.
std::string toCodePage(std::string_view utf8, UINT codePage = CP_ACP);
std::string fromCodePage(std::string_view bytes, UINT codePage = CP_ACP);

// Any two iconv charsets; nullopt when the input is invalid or a charset unknown.
std::optional<std::string> convert(std::string_view bytes, const char* fromCharset,
                                   const char* toCharset);

// The ANSI code page in force (936 by default); set returns false for a page iconv lacks.
UINT ansiCodePage();
bool setAnsiCodePage(UINT codePage);

// The iconv name of a Windows code page ("GBK" for 936), or null when unknown.
const char* charsetOfCodePage(UINT codePage);

}  // namespace qev::text

#pragma GCC visibility pop
