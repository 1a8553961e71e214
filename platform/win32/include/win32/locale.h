// Win32 stand-in: the user's default locale and user-interface language.
//
// Both come from the environment the way a Linux desktop keeps them: the first set of LC_ALL,
// LC_MESSAGES and LANG ("ll_CC[.codeset][@modifier]"; "C", "POSIX" or nothing count as en-US),
// unless a test chose a language (win32/locale_test.h). Language ids are Windows' (2052 zh-CN,
// 1033 en-US, 3076 zh-HK, ...); a locale without a known id answers LOCALE_CUSTOM_UNSPECIFIED.
#pragma once

#include "win32/base.h"

#pragma GCC visibility push(default)

typedef WORD LANGID;
#define LOCALE_NAME_MAX_LENGTH 85
#define LOCALE_CUSTOM_UNSPECIFIED 0x1000

LANGID GetUserDefaultUILanguage();
LANGID GetUserDefaultLangID();
// The locale name ("zh-CN") with its NUL; the result counts the NUL. 0 with
// ERROR_INSUFFICIENT_BUFFER when it does not fit, ERROR_INVALID_PARAMETER for a null buffer.
int GetUserDefaultLocaleName(LPWSTR lpLocaleName, int cchLocaleName);

#pragma GCC visibility pop
