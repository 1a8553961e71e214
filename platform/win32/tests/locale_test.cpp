// The user's locale and UI language: from the environment as a desktop sets it, or as a test chose.
#include <gtest/gtest.h>
#include <win32/locale_test.h>

#include <cstdlib>
#include <optional>
#include <vector>
#include <string>

namespace {

namespace loc = qev::win32::locale;

// Restores the locale variables and the test's choice.
class LocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVars) {
      const char* value = std::getenv(v);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(v);
    }
  }
  void TearDown() override {
    loc::setUserLanguage(0);
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) setenv(kVars[i], saved_[i]->c_str(), 1);
      else unsetenv(kVars[i]);
    }
  }
  static std::wstring Name() {
    wchar_t buffer[LOCALE_NAME_MAX_LENGTH];
    const int n = GetUserDefaultLocaleName(buffer, LOCALE_NAME_MAX_LENGTH);
    return n > 0 ? std::wstring(buffer, n - 1) : L"(failed)";
  }
  static constexpr const char* kVars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(LocaleTest, TheEnvironmentDecidesUnlessATestChose) {
  const struct {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const wchar_t* name;
    LANGID id;
  } rows[] = {
      {nullptr, nullptr, "zh_CN.UTF-8", L"zh-CN", 2052},
      {nullptr, nullptr, "en_US.UTF-8", L"en-US", 1033},
      {nullptr, "zh_HK.UTF-8", "en_US.UTF-8", L"zh-HK", 3076},
      {"de_DE@euro", "zh_HK.UTF-8", "en_US.UTF-8", L"de-DE", 1031},
      {nullptr, nullptr, "C", L"en-US", 1033},
      {nullptr, nullptr, nullptr, L"en-US", 1033},
      {nullptr, nullptr, "eo", L"eo", LOCALE_CUSTOM_UNSPECIFIED},
      {nullptr, nullptr, "x y;z", L"en-US", 1033},  // not a locale name
  };
  for (const auto& row : rows) {
    const char* values[] = {row.lc_all, row.lc_messages, row.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) setenv(kVars[i], values[i], 1);
      else unsetenv(kVars[i]);
    }
    EXPECT_EQ(Name(), row.name) << (row.lang ? row.lang : "-");
    EXPECT_EQ(GetUserDefaultUILanguage(), row.id) << (row.lang ? row.lang : "-");
  }
  setenv("LANG", "en_US.UTF-8", 1);
  for (LANGID id : {2052, 1033, 3076}) {
    loc::setUserLanguage(id);
    EXPECT_EQ(GetUserDefaultUILanguage(), id);
    EXPECT_EQ(Name(), loc::localeNameOf(id));
  }
  EXPECT_EQ(Name(), L"zh-HK");
  loc::setUserLanguage(0);
  EXPECT_EQ(GetUserDefaultUILanguage(), 1033);
}

TEST_F(LocaleTest, TheNameNeedsRoomForItsEnd) {
  loc::setUserLanguage(2052);
  wchar_t buffer[6];
  EXPECT_EQ(GetUserDefaultLocaleName(buffer, 5), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(GetUserDefaultLocaleName(buffer, 6), 6);
  EXPECT_EQ(std::wstring(buffer), L"zh-CN");
  EXPECT_EQ(GetUserDefaultLocaleName(nullptr, 6), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
