// Test API of the user's locale (win32/locale.h). Production code never includes this header.
#pragma once

#include "win32/locale.h"

#include <string>

#pragma GCC visibility push(default)

namespace qev::win32::locale {
// The user's language from now on, by Windows language id (2052, 1033, 3076, ...): the UI language
// and the locale name both follow it. 0 goes back to the environment. An id without a name in the
// table gives an empty locale name.
void setUserLanguage(LANGID id);
// The locale name for a language id ("" when unknown) and back (LOCALE_CUSTOM_UNSPECIFIED).
std::wstring localeNameOf(LANGID id);
LANGID languageIdOf(const std::wstring& name);
// The locale name a POSIX locale value stands for ("zh_CN.UTF-8" -> "zh-CN").
std::wstring localeNameFromPosix(const std::string& value);
}  // namespace qev::win32::locale

#pragma GCC visibility pop
