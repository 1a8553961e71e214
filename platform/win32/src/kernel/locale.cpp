// The user's locale and UI language from the environment, or the test's choice (win32/locale.h).
#include "win32/locale_test.h"

#include <atomic>
#include <cstdlib>
#include <cwchar>

namespace {

struct Known {
  LANGID id;
  const wchar_t* name;
};
// Windows' ids of the locales a desktop here is likely to run in.
constexpr Known kKnown[] = {
    {1033, L"en-US"}, {2057, L"en-GB"}, {3081, L"en-AU"}, {4105, L"en-CA"}, {2052, L"zh-CN"}, {1028, L"zh-TW"},
    {3076, L"zh-HK"}, {4100, L"zh-SG"}, {5124, L"zh-MO"}, {1041, L"ja-JP"}, {1042, L"ko-KR"}, {1031, L"de-DE"},
    {1036, L"fr-FR"}, {3082, L"es-ES"}, {1040, L"it-IT"}, {1049, L"ru-RU"}, {1046, L"pt-BR"}, {2070, L"pt-PT"},
    {1043, L"nl-NL"}, {1045, L"pl-PL"}, {1055, L"tr-TR"}, {1054, L"th-TH"}, {1066, L"vi-VN"}, {1057, L"id-ID"},
};

std::atomic<LANGID> g_chosen{0};

std::wstring CurrentName() {
  if (const LANGID chosen = g_chosen.load()) return qev::win32::locale::localeNameOf(chosen);
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return qev::win32::locale::localeNameFromPosix(value);
  }
  return L"en-US";
}

}  // namespace

namespace qev::win32::locale {

void setUserLanguage(LANGID id) { g_chosen = id; }

std::wstring localeNameOf(LANGID id) {
  for (const Known& k : kKnown)
    if (k.id == id) return k.name;
  return std::wstring();
}

LANGID languageIdOf(const std::wstring& name) {
  for (const Known& k : kKnown)
    if (name == k.name) return k.id;
  return LOCALE_CUSTOM_UNSPECIFIED;
}

std::wstring localeNameFromPosix(const std::string& value) {
  std::string base = value.substr(0, value.find_first_of(".@"));
  if (base.empty() || base == "C" || base == "POSIX") return L"en-US";
  std::wstring out;
  for (char c : base) {
    if (c == '_') c = '-';
    // Only letters, digits and the separator can be part of a name.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return L"en-US";
    out.push_back(static_cast<wchar_t>(c));
  }
  if (out.size() >= LOCALE_NAME_MAX_LENGTH) return L"en-US";
  return out;
}

}  // namespace qev::win32::locale

LANGID GetUserDefaultUILanguage() {
  if (const LANGID chosen = g_chosen.load()) return chosen;
  return qev::win32::locale::languageIdOf(CurrentName());
}

LANGID GetUserDefaultLangID() { return GetUserDefaultUILanguage(); }

int GetUserDefaultLocaleName(LPWSTR lpLocaleName, int cchLocaleName) {
  if (!lpLocaleName || cchLocaleName <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::wstring name = CurrentName();
  if (static_cast<int>(name.size()) + 1 > cchLocaleName) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::wmemcpy(lpLocaleName, name.c_str(), name.size() + 1);
  return static_cast<int>(name.size()) + 1;
}
