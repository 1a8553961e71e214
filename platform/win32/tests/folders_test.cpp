// Module file names, the temporary folder and the special folders.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(Folders, ModuleFileNameOfProgramAndLibrary) {
  char path[4096];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(std::string(path), std::filesystem::read_symlink("/proc/self/exe").string());

  // Short buffer: cut to size - 1 plus NUL, the size returned, ERROR_INSUFFICIENT_BUFFER.
  char small[5];
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 5u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(small), std::string(path).substr(0, 4));

  // A shared library, found from an address inside it.
  HMODULE lib = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                     GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&std::terminate), &lib));
  wchar_t wide[4096];
  ASSERT_GT(GetModuleFileNameW(lib, wide, 4096), 0u);
  EXPECT_NE(std::wstring(wide).find(L"libstdc++"), std::wstring::npos);

  HMODULE self = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                 reinterpret_cast<LPCWSTR>(&GetModuleFileNameA), &self));
  // The stand-in is a system library of its own, as kernel32 is: not the program's module.
  EXPECT_NE(self, GetModuleHandleW(nullptr));
  ASSERT_GT(GetModuleFileNameA(self, path, sizeof path), 0u);
  EXPECT_EQ(std::filesystem::path(path).filename(), "libplatform_win32.so");
  EXPECT_EQ(std::filesystem::path(path).parent_path(),
            std::filesystem::read_symlink("/proc/self/exe").parent_path());
  EXPECT_EQ(qev::win32::programFolder(),
            std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/");
}

TEST(Folders, TempPathFollowsTmpdir) {
  EnvVar tmp("TMPDIR", "/var/tmp/qev-test");
  char buf[MAX_PATH];
  EXPECT_EQ(GetTempPathA(MAX_PATH, buf), 18u);
  EXPECT_STREQ(buf, "/var/tmp/qev-test/");
  char small[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(GetTempPathA(4, small), 19u) << "size needed, with the NUL";
  EXPECT_EQ(small[0], '#');
  wchar_t w[MAX_PATH];
  EXPECT_EQ(GetTempPathW(MAX_PATH, w), 18u);
  EXPECT_STREQ(w, L"/var/tmp/qev-test/");
}

// The stand-in system libraries sit beside the program, so the system folder is its folder.
TEST(Folders, SystemDirectoryIsTheProgramFolder) {
  const std::string want = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  wchar_t w[MAX_PATH];
  ASSERT_EQ(GetSystemDirectoryW(w, MAX_PATH), want.size());
  EXPECT_EQ(qev::text::toUtf8(w), want);
  char small[2] = {'#', '#'};
  EXPECT_EQ(GetSystemDirectoryA(small, 2), want.size() + 1) << "size needed, with the NUL";
  EXPECT_EQ(small[0], '#');
}

TEST(Folders, SpecialFoldersAndOverrides) {
  const std::string base = std::filesystem::temp_directory_path().string() + "/qev-folders-" +
                           std::to_string(getpid());
  EnvVar appdata("QEV_FOLDER_APPDATA", base + "/roaming/");
  EnvVar config("XDG_DATA_HOME", base + "/xdg-data");
  char path[MAX_PATH];
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
  EXPECT_EQ(std::string(path), base + "/roaming");
  EXPECT_TRUE(std::filesystem::is_directory(path));
  wchar_t w[MAX_PATH];
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, w, CSIDL_LOCAL_APPDATA, TRUE));
  EXPECT_EQ(qev::text::toUtf8(w), base + "/xdg-data");
  EXPECT_EQ(SHGetFolderPathA(nullptr, 0x7f, nullptr, 0, path), E_INVALIDARG);
  std::filesystem::remove_all(base);
}

TEST(Folders, DownloadsKnownFolder) {
  const std::string base = std::filesystem::temp_directory_path().string() + "/qev-dl-" +
                           std::to_string(getpid());
  LPWSTR w = nullptr;
  {
    EnvVar xdg("XDG_DOWNLOAD_DIR", base + "/xdg/");
    EnvVar unset("QEV_FOLDER_DOWNLOADS", "");
    EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &w), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(w, nullptr);
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_CREATE, nullptr, &w), S_OK);
    EXPECT_EQ(qev::text::toUtf8(w), base + "/xdg");
    EXPECT_TRUE(std::filesystem::is_directory(base + "/xdg"));
    CoTaskMemFree(w);
    EnvVar own("QEV_FOLDER_DOWNLOADS", base + "/own");
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_CREATE, nullptr, &w), S_OK);
    EXPECT_EQ(qev::text::toUtf8(w), base + "/own");
    CoTaskMemFree(w);
  }
  {
    EnvVar unsetXdg("XDG_DOWNLOAD_DIR", "");
    EnvVar unset("QEV_FOLDER_DOWNLOADS", "");
    EnvVar home("HOME", base + "/home");
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_CREATE, nullptr, &w), S_OK);
    EXPECT_EQ(qev::text::toUtf8(w), base + "/home/Downloads");
    CoTaskMemFree(w);
  }
  const KNOWNFOLDERID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(SHGetKnownFolderPath(other, 0, nullptr, &w), E_INVALIDARG);
  std::filesystem::remove_all(base);
}

TEST(Folders, EnvironmentVariables) {
  EnvVar v("QEV_TEST_VAR", "value");
  char buf[16];
  EXPECT_EQ(GetEnvironmentVariableA("QEV_TEST_VAR", buf, sizeof buf), 5u);
  EXPECT_STREQ(buf, "value");
  EXPECT_EQ(GetEnvironmentVariableA("QEV_TEST_VAR", buf, 3), 6u) << "too small: size needed";
  EXPECT_EQ(GetEnvironmentVariableA("QEV_NO_SUCH_VAR", buf, sizeof buf), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
}

}  // namespace
