// Late binding of the graphics libraries: present, hidden, missing an export, planted elsewhere.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "jix/shared_lib.h"
#include "log_capture.h"
#include "qev/testsupport/temp_folder.h"
#include "win32/system_test.h"

namespace {

struct Case {
  const char* dll;
  const char* exportName;
  const char* line;  // the holder's own failure line
};

template <class Lib>
bool bound(const Lib& lib);
template <>
bool bound(const D3D11Lib& lib) { return lib.D3D11CreateDevice != nullptr; }
template <>
bool bound(const DXGILib& lib) { return lib.CreateDXGIFactory1 != nullptr; }
template <>
bool bound(const D2D1Lib& lib) { return lib.D2D1CreateFactory != nullptr; }

template <class Lib>
void checkHidden(const Case& c) {
  SCOPED_TRACE(c.dll);
  jix::testing::LogCapture log;
  {
    Lib present;
    EXPECT_TRUE(bound(present));
  }
  EXPECT_TRUE(log.take().empty());

  qev::win32::os::setModuleHidden(c.dll, true);
  {
    Lib lib;
    EXPECT_FALSE(bound(lib));
  }
  qev::win32::os::setModuleHidden(c.dll, false);
  auto lines = log.take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::make_pair(1, "SharedLib::loadLib, cannot load module, name=" + std::string(c.dll) +
                                            ", err=126"));
  EXPECT_EQ(lines[1], std::make_pair(1, std::string(c.line) + "126"));

  qev::win32::os::setExportHidden(c.dll, c.exportName, true);
  {
    Lib lib;
    EXPECT_FALSE(bound(lib));
  }
  qev::win32::os::setExportHidden(c.dll, c.exportName, false);
  lines = log.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::make_pair(1, std::string(c.line) + "127"));
}

TEST(SharedLibTest, EachLibraryHiddenOrWithoutItsExportLeavesANullEntryAndLogs) {
  checkHidden<D3D11Lib>({"D3D11.dll", "D3D11CreateDevice", "D3D11Lib::D3D11Lib, failed to get D3D11CreateDevice, err="});
  checkHidden<DXGILib>({"DXGI.dll", "CreateDXGIFactory1", "DXGILib::DXGILib, failed to get CreateDXGIFactory1, err="});
  checkHidden<D2D1Lib>({"D2D1.dll", "D2D1CreateFactory", "D2D1Lib::D2D1Lib, failed to get D2D1CreateFactory, err="});
}

class Probe : public SharedLib {
 public:
  HMODULE handle() const { return module; }
};

TEST(SharedLibTest, NarrowAndWideNamesLoadTheSameModuleAndEmptyLoadsNothing) {
  jix::testing::LogCapture log;
  Probe narrow, wide, empty;
  EXPECT_TRUE(narrow.loadLib(std::string("DXGI.dll")));
  EXPECT_TRUE(wide.loadLib(std::wstring(L"DXGI.dll")));
  EXPECT_EQ(narrow.handle(), wide.handle());
  EXPECT_FALSE(empty.loadLib(std::string()));
  EXPECT_EQ(log.count("SharedLib::loadLib, cannot load module, name=, err="), 1);
}

// A "D3D11.dll" in the working folder is never what the holder loads.
TEST(SharedLibTest, LibraryPlantedInTheWorkingFolderIsNotLoaded) {
  namespace fs = std::filesystem;
  const qev::testsupport::TempFolder tmp;
  const fs::path& dir = tmp.path();
  fs::copy_file(fs::path(QEV_BIN_DIR) / "libd3d11.so", dir / "D3D11.dll", fs::copy_options::overwrite_existing);
  fs::copy_file(fs::path(QEV_BIN_DIR) / "libd3d11.so", dir / "libd3d11.so", fs::copy_options::overwrite_existing);
  // The working folder, back as it was however the case ends.
  struct WorkingFolder {
    explicit WorkingFolder(const fs::path& to) { fs::current_path(to); }
    ~WorkingFolder() { fs::current_path(before); }
    const fs::path before = fs::current_path();
  };
  // The program folder's copy is loaded, not the planted one of the working folder.
  {
    const WorkingFolder inside(dir);
    D3D11Lib lib;
    ASSERT_NE(lib.D3D11CreateDevice, nullptr);
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(lib.D3D11CreateDevice), &info), 0);
    EXPECT_EQ(fs::path(info.dli_fname).parent_path(), fs::canonical(QEV_BIN_DIR));
  }
}

}  // namespace
