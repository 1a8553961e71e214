// Moving files (also across file systems), making folders, the current folder, and the common
// file dialogs answered by the test handler.
#include <windows.h>
#include <win32/files.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "win32/commdlg_test.h"

namespace {

namespace fs = std::filesystem;
namespace dlg = qev::win32::filedialog;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("files_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    cwd_ = fs::current_path();
    dlg::reset();
  }
  void TearDown() override {
    fs::current_path(cwd_);
    dlg::reset();
    fs::remove_all(dir_);
    if (!other_.empty()) fs::remove_all(other_);
  }
  static void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A folder on another file system than the test's temporary folder, when the machine has one.
  fs::path OtherFileSystem() {
    struct stat a {}, b {};
    if (::stat(dir_.c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev) return {};
    other_ = fs::path("/dev/shm") / ("files_" + std::to_string(::getpid()));
    fs::create_directories(other_);
    return other_;
  }
  fs::path dir_, cwd_, other_;
};

TEST_F(FilesTest, MoveFileRenamesAndRefusesAnExistingTargetOrMissingSource) {
  const std::string name = "\xe5\x9b\xbe\xf0\x9f\x98\x80.png";  // a name outside GBK
  Write(dir_ / "a.png", "picture");
  ASSERT_TRUE(MoveFileA((dir_ / "a.png").c_str(), (dir_ / name).c_str()));
  EXPECT_EQ(Read(dir_ / name), "picture");
  EXPECT_FALSE(fs::exists(dir_ / "a.png"));

  Write(dir_ / "b.png", "other");
  EXPECT_FALSE(MoveFileA((dir_ / "b.png").c_str(), (dir_ / name).c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(Read(dir_ / name), "picture");
  EXPECT_FALSE(MoveFileA((dir_ / "missing.png").c_str(), (dir_ / "c.png").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(MoveFileA((dir_ / "b.png").c_str(), (dir_ / "no" / "c.png").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(fs::exists(dir_ / "b.png"));
}

TEST_F(FilesTest, MoveFileAcrossFileSystemsCopiesThenDeletes) {
  const fs::path other = OtherFileSystem();
  if (other.empty()) GTEST_SKIP() << "no second file system (/dev/shm) beside the temporary folder";
  Write(dir_ / "snap.pgm", std::string(200000, 'x'));
  ::chmod((dir_ / "snap.pgm").c_str(), 0640);
  ASSERT_TRUE(MoveFileA((dir_ / "snap.pgm").c_str(), (other / "snap.pgm").c_str())) << GetLastError();
  EXPECT_FALSE(fs::exists(dir_ / "snap.pgm"));
  EXPECT_EQ(Read(other / "snap.pgm"), std::string(200000, 'x'));
  EXPECT_EQ(fs::status(other / "snap.pgm").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A folder cannot cross.
  fs::create_directories(dir_ / "folder");
  EXPECT_FALSE(MoveFileW((dir_ / "folder").wstring().c_str(), (other / "folder").wstring().c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SAME_DEVICE));
}

// MoveFileEx: a replacing move takes the place of an existing file (never of a folder); without
// the copy flag a move stays on its file system; across file systems the replaced file stays whole
// until the copy is complete, and no copy is left beside it.
TEST_F(FilesTest, MoveFileExReplacesAnExistingFileAndCopiesOnlyWhenAllowed) {
  Write(dir_ / "new.pgm", "new");
  Write(dir_ / "old.pgm", "old");
  EXPECT_FALSE(MoveFileExW((dir_ / "new.pgm").wstring().c_str(), (dir_ / "old.pgm").wstring().c_str(), 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  ASSERT_TRUE(MoveFileExW((dir_ / "new.pgm").wstring().c_str(), (dir_ / "old.pgm").wstring().c_str(),
                          MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Read(dir_ / "old.pgm"), "new");
  EXPECT_FALSE(fs::exists(dir_ / "new.pgm"));
  fs::create_directories(dir_ / "folder");
  Write(dir_ / "b.pgm", "b");
  EXPECT_FALSE(MoveFileExA((dir_ / "b.pgm").c_str(), (dir_ / "folder").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));

  const fs::path other = OtherFileSystem();
  if (other.empty()) GTEST_SKIP() << "no second file system (/dev/shm) beside the temporary folder";
  Write(other / "old.pgm", "old");
  EXPECT_FALSE(MoveFileExA((dir_ / "b.pgm").c_str(), (other / "old.pgm").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SAME_DEVICE));
  ASSERT_TRUE(MoveFileExA((dir_ / "b.pgm").c_str(), (other / "old.pgm").c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(Read(other / "old.pgm"), "b");
  EXPECT_FALSE(fs::exists(dir_ / "b.pgm"));
  EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 1);
}

TEST_F(FilesTest, CreateDirectoryAndCurrentDirectory) {
  const fs::path made = dir_ / "halvora";
  EXPECT_TRUE(CreateDirectoryW(made.wstring().c_str(), nullptr));
  EXPECT_TRUE(fs::is_directory(made));
  EXPECT_FALSE(CreateDirectoryW(made.wstring().c_str(), nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryA((dir_ / "x" / "y").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));

  ASSERT_TRUE(SetCurrentDirectoryW(made.wstring().c_str()));
  wchar_t buf[4096];
  const DWORD n = GetCurrentDirectoryW(4096, buf);
  EXPECT_EQ(std::wstring(buf, n), fs::canonical(made).wstring());
  EXPECT_EQ(GetCurrentDirectoryW(2, buf), n + 1);  // too small: the size needed
  EXPECT_FALSE(SetCurrentDirectoryA((dir_ / "missing").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(FilesTest, FileDialogsAreRecordedAndAnsweredByTheScript) {
  const fs::path start = fs::current_path();
  fs::create_directories(dir_ / "docs" / "pick");
  dlg::scriptAnswers({(dir_ / "docs" / "pick" / "a.png").wstring(), std::nullopt});
  wchar_t file[260] = L"proposed.png";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = reinterpret_cast<HWND>(intptr_t{77});
  ofn.lpstrFilter = L"Image Files (*.png)\0*.png\0All\0*.*\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = 260;
  ofn.lpstrTitle = L"\u4fdd\u5b58";
  const std::wstring initial = (dir_ / "docs").wstring();
  ofn.lpstrInitialDir = initial.c_str();
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  ASSERT_TRUE(GetSaveFileNameW(&ofn));
  EXPECT_EQ(std::wstring(file), (dir_ / "docs" / "pick" / "a.png").wstring());
  EXPECT_EQ(file[ofn.nFileOffset], L'a');
  EXPECT_EQ(std::wstring(file + ofn.nFileExtension), L"png");
  // As on Windows the dialog leaves the current folder where the file was picked.
  EXPECT_EQ(fs::current_path(), fs::canonical(dir_ / "docs" / "pick"));
  fs::current_path(start);

  EXPECT_FALSE(GetOpenFileNameW(&ofn));  // the scripted cancel
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_FALSE(GetOpenFileNameW(&ofn));  // nothing scripted, no handler: cancelled
  const auto r = dlg::requests();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_TRUE(r[0].save);
  EXPECT_FALSE(r[1].save);
  EXPECT_EQ(r[0].owner, reinterpret_cast<HWND>(intptr_t{77}));
  ASSERT_EQ(r[0].filters.size(), 2u);
  EXPECT_EQ(r[0].filters[0].first, L"Image Files (*.png)");
  EXPECT_EQ(r[0].filters[1].second, L"*.*");
  EXPECT_EQ(r[0].filterIndex, 1u);
  EXPECT_EQ(r[0].title, L"\u4fdd\u5b58");
  EXPECT_EQ(r[0].initialFolder, initial);
  EXPECT_EQ(r[0].proposedName, L"proposed.png");
  EXPECT_EQ(r[0].flags, DWORD(OFN_PATHMUSTEXIST | OFN_HIDEREADONLY));
  EXPECT_EQ(r[0].currentFolder, fs::canonical(dir_ / "docs").wstring());

  // A path longer than the buffer: refused with the size needed.
  dlg::setHandler([](const dlg::Request&) { return std::optional<std::wstring>(std::wstring(300, L'a')); });
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), DWORD(FNERR_BUFFERTOOSMALL));
  EXPECT_EQ(file[0], wchar_t(301));
}

}  // namespace
