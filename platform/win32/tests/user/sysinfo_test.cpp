// Regions, the OS profile and its system modules, version tests, the input desktop, DWM
// attributes, display affinity, application ids and the display devices of the monitor set.
#include "recorder.h"

#include "win32/gdi_min.h"
#include "win32/system_test.h"

#include <gtest/gtest.h>

#include <tuple>

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace qev::win32::testing {
namespace {

std::vector<RECT> RectsOf(HRGN r) {
  DWORD n = GetRegionData(r, 0, nullptr);
  std::vector<char> buf(n);
  auto* data = reinterpret_cast<RGNDATA*>(buf.data());
  EXPECT_EQ(GetRegionData(r, n, data), n);
  const RECT* p = reinterpret_cast<const RECT*>(data->Buffer);
  return std::vector<RECT>(p, p + data->rdh.nCount);
}

bool Same(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].left != b[i].left || a[i].top != b[i].top || a[i].right != b[i].right || a[i].bottom != b[i].bottom)
      return false;
  return true;
}

TEST(Regions, CombineKeepsYXBandsAndEqualAreasCompareEqual) {
  HRGN a = CreateRectRgn(0, 0, 10, 10);
  HRGN b = CreateRectRgn(5, 5, 15, 15);
  HRGN u = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(u, a, b, RGN_OR), COMPLEXREGION);
  // Three bands, top to bottom, left to right inside each.
  EXPECT_TRUE(Same(RectsOf(u), {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}));
  RECT box;
  EXPECT_EQ(GetRgnBox(u, &box), COMPLEXREGION);
  EXPECT_EQ(box.right, 15);
  EXPECT_EQ(box.bottom, 15);

  HRGN d = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(d, a, b, RGN_DIFF), COMPLEXREGION);
  EXPECT_TRUE(Same(RectsOf(d), {{0, 0, 10, 5}, {0, 5, 5, 10}}));
  EXPECT_EQ(CombineRgn(d, a, b, RGN_AND), SIMPLEREGION);
  EXPECT_TRUE(Same(RectsOf(d), {{5, 5, 10, 10}}));
  EXPECT_EQ(CombineRgn(d, a, a, RGN_DIFF), NULLREGION);
  EXPECT_EQ(GetRgnBox(d, &box), NULLREGION);
  EXPECT_EQ(box.right, 0);

  // The same area built another way gives the same list: bands that touch with equal spans merge.
  HRGN top = CreateRectRgn(0, 0, 10, 4);
  HRGN bottom = CreateRectRgn(0, 4, 10, 10);
  HRGN joined = CreateRectRgn(0, 0, 0, 0);
  CombineRgn(joined, top, bottom, RGN_OR);
  EXPECT_TRUE(EqualRgn(joined, a));
  EXPECT_TRUE(Same(RectsOf(joined), {{0, 0, 10, 10}}));
  EXPECT_EQ(OffsetRgn(joined, 3, -2), SIMPLEREGION);
  EXPECT_TRUE(Same(RectsOf(joined), {{3, -2, 13, 8}}));
  EXPECT_FALSE(EqualRgn(joined, a));
  EXPECT_EQ(CombineRgn(joined, a, nullptr, RGN_COPY), SIMPLEREGION);
  EXPECT_TRUE(EqualRgn(joined, a));
  // XOR of two overlapping squares: four pieces in three bands.
  EXPECT_EQ(CombineRgn(d, a, b, RGN_XOR), COMPLEXREGION);
  EXPECT_TRUE(Same(RectsOf(d), {{0, 0, 10, 5}, {0, 5, 5, 10}, {10, 5, 15, 10}, {5, 10, 15, 15}}));
  EXPECT_TRUE(PtInRegion(d, 12, 7));
  EXPECT_FALSE(PtInRegion(d, 7, 7));

  for (HRGN r : {a, b, u, d, top, bottom, joined}) EXPECT_TRUE(DeleteObject(r));
  EXPECT_EQ(CombineRgn(u, a, b, RGN_OR), ERROR) << "deleted regions are gone";
}

TEST(Regions, GetRegionDataAsksForSizeAndRefusesShortBuffers) {
  HRGN r = CreateRectRgn(1, 2, 3, 4);
  const DWORD need = GetRegionData(r, 0, nullptr);
  EXPECT_EQ(need, sizeof(RGNDATAHEADER) + sizeof(RECT));
  std::vector<char> buf(need);
  EXPECT_EQ(GetRegionData(r, need - 1, reinterpret_cast<RGNDATA*>(buf.data())), 0u);
  DeleteObject(r);
}

class SystemTest : public UserTest {
 protected:
  void TearDown() override {
    UserTest::TearDown();
    os::reset();
  }
};

template <typename F>
F Lookup(const char* module, const char* name) {
  HMODULE h = GetModuleHandleA(module);
  return h == nullptr ? nullptr : reinterpret_cast<F>(GetProcAddress(h, name));
}

TEST_F(SystemTest, RtlGetVersionAnswersTheProfileThroughNtdll) {
  auto rtl = Lookup<RtlGetVersionFn>("NTDLL.DLL", "RtlGetVersion");
  ASSERT_NE(rtl, nullptr);
  RTL_OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_EQ(rtl(&info), 0);
  EXPECT_EQ(info.dwMajorVersion, 10u);
  EXPECT_EQ(info.dwBuildNumber, 19045u);
  EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  os::Profile seven;
  seven.major = 6;
  seven.minor = 1;
  seven.build = 7601;
  os::setProfile(seven);
  ASSERT_EQ(rtl(&info), 0);
  EXPECT_EQ(info.dwMajorVersion, 6u);
  EXPECT_EQ(info.dwMinorVersion, 1u);
  info.dwOSVersionInfoSize = 12;
  EXPECT_NE(rtl(&info), 0) << "a wrong record size is refused";
  // GetVersionEx answers the same profile, in both forms.
  OSVERSIONINFOA a{};
  a.dwOSVersionInfoSize = sizeof a;
  ASSERT_TRUE(GetVersionExA(&a));
  OSVERSIONINFOW w{};
  w.dwOSVersionInfoSize = sizeof w;
  ASSERT_TRUE(GetVersionExW(&w));
  EXPECT_EQ(std::make_tuple(a.dwMajorVersion, a.dwMinorVersion, a.dwBuildNumber), std::make_tuple(6u, 1u, 7601u));
  EXPECT_EQ(std::make_tuple(w.dwMajorVersion, w.dwMinorVersion, w.dwBuildNumber), std::make_tuple(6u, 1u, 7601u));
}

TEST_F(SystemTest, SystemModulesFollowTheRelease) {
  struct Case {
    DWORD major, minor, build;
    bool shcore, dpiForSystem, aumid;
  } cases[] = {
      {6, 1, 7601, false, false, false},  // Windows 7
      {6, 2, 9200, false, false, true},   // Windows 8
      {6, 3, 9600, true, false, true},    // Windows 8.1
      {10, 0, 10240, true, false, true},  // Windows 10 before 1607
      {10, 0, 19045, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.build);
    os::Profile p;
    p.major = c.major;
    p.minor = c.minor;
    p.build = c.build;
    os::setProfile(p);
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    EXPECT_EQ(shcore != nullptr, c.shcore);
    if (shcore != nullptr) {
      EXPECT_NE(GetProcAddress(shcore, "GetProcessDpiAwareness"), nullptr);
      FreeLibrary(shcore);
    }
    HMODULE user32 = LoadLibraryW(L"USER32.dll");
    ASSERT_NE(user32, nullptr);
    EXPECT_EQ(GetProcAddress(user32, "GetDpiForSystem") != nullptr, c.dpiForSystem);
    EXPECT_NE(GetProcAddress(user32, "IsProcessDPIAware"), nullptr);
    EXPECT_EQ(Lookup<void*>("kernel32.dll", "GetApplicationUserModelId") != nullptr, c.aumid);
    EXPECT_NE(Lookup<void*>("DWMAPI.dll", "DwmIsCompositionEnabled"), nullptr);
    EXPECT_NE(Lookup<void*>("SHELL32.DLL", "SHGetPropertyStoreForWindow"), nullptr);
  }
}

TEST_F(SystemTest, VerifyVersionInfoComparesMajorMinorAndServicePackAsOneVersion) {
  auto atLeast = [](DWORD major, DWORD minor) {
    OSVERSIONINFOEXW v{};
    v.dwOSVersionInfoSize = sizeof v;
    v.dwMajorVersion = major;
    v.dwMinorVersion = minor;
    ULONGLONG mask = 0;
    mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&v, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) != FALSE;
  };
  EXPECT_TRUE(atLeast(6, 2)) << "10.0 is later than 6.2 although its minor is smaller";
  EXPECT_TRUE(atLeast(10, 0));
  EXPECT_FALSE(atLeast(10, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OLD_WIN_VERSION));
  os::Profile seven;
  seven.major = 6;
  seven.minor = 1;
  os::setProfile(seven);
  EXPECT_FALSE(atLeast(6, 2));
  EXPECT_TRUE(atLeast(6, 0));
}

TEST_F(SystemTest, CompositionChangeReachesTopLevelWindows) {
  HWND w = Make();
  Recorder::get().Take();
  BOOL on = FALSE;
  ASSERT_EQ(DwmIsCompositionEnabled(&on), S_OK);
  EXPECT_TRUE(on);
  os::Profile off;
  off.composition = false;
  os::setProfile(off);
  ASSERT_EQ(DwmIsCompositionEnabled(&on), S_OK);
  EXPECT_FALSE(on);
  desktop::pumpPending();
  EXPECT_EQ(Recorder::get().TakeOnly({WM_DWMCOMPOSITIONCHANGED}), std::vector<UINT>{WM_DWMCOMPOSITIONCHANGED});
  os::setProfile(off);  // unchanged: nothing sent
  desktop::pumpPending();
  EXPECT_TRUE(Recorder::get().TakeOnly({WM_DWMCOMPOSITIONCHANGED}).empty());
  (void)w;
}

TEST_F(SystemTest, InputDesktopNameIsReadWithoutSwitching) {
  HDESK d = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
  ASSERT_NE(d, nullptr);
  char name[16];
  DWORD need = 0;
  ASSERT_TRUE(GetUserObjectInformationA(d, UOI_NAME, name, sizeof name, &need));
  EXPECT_STREQ(name, "Default");
  EXPECT_EQ(need, 8u);
  os::setInputDesktopName("Winlogon");
  ASSERT_TRUE(GetUserObjectInformationA(d, UOI_NAME, name, sizeof name, &need));
  EXPECT_STREQ(name, "Winlogon");
  EXPECT_FALSE(GetUserObjectInformationA(d, UOI_NAME, name, 4, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_TRUE(CloseDesktop(d));
  EXPECT_FALSE(CloseDesktop(d));
}

TEST_F(SystemTest, WindowAttributesAffinityAndIds) {
  HWND w = Make(WS_POPUP | WS_VISIBLE, nullptr, {10, 20, 110, 220});
  RECT frame{};
  ASSERT_EQ(DwmGetWindowAttribute(w, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame), S_OK);
  EXPECT_EQ(frame.left, 10);
  EXPECT_EQ(frame.bottom, 220);
  os::setWindowFrameBounds(w, {17, 20, 103, 213});
  ASSERT_EQ(DwmGetWindowAttribute(w, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame), S_OK);
  EXPECT_EQ(frame.left, 17);
  DWORD cloaked = 9;
  ASSERT_EQ(DwmGetWindowAttribute(w, DWMWA_CLOAKED, &cloaked, sizeof cloaked), S_OK);
  EXPECT_EQ(cloaked, 0u);
  os::setWindowCloaked(w, 2);
  ASSERT_EQ(DwmGetWindowAttribute(w, DWMWA_CLOAKED, &cloaked, sizeof cloaked), S_OK);
  EXPECT_EQ(cloaked, 2u);
  EXPECT_NE(DwmGetWindowAttribute(w, DWMWA_CLOAKED, &cloaked, 2), S_OK);

  DWORD aff = 5;
  ASSERT_TRUE(GetWindowDisplayAffinity(w, &aff));
  EXPECT_EQ(aff, static_cast<DWORD>(WDA_NONE));
  ASSERT_TRUE(SetWindowDisplayAffinity(w, WDA_EXCLUDEFROMCAPTURE));
  ASSERT_TRUE(GetWindowDisplayAffinity(w, &aff));
  EXPECT_EQ(aff, 17u);
  os::setDisplayAffinityRefused(w, true);
  EXPECT_FALSE(SetWindowDisplayAffinity(w, WDA_NONE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(os::displayAffinitySetCount(), 2);

  DWORD pid = 0;
  os::setWindowProcess(w, 4242, 77);
  EXPECT_EQ(GetWindowThreadProcessId(w, &pid), 77u);
  EXPECT_EQ(pid, 4242u);

  IPropertyStore* store = nullptr;
  ASSERT_EQ(SHGetPropertyStoreForWindow(w, IID_IPropertyStore, reinterpret_cast<void**>(&store)), S_OK);
  PROPVARIANT v;
  ASSERT_EQ(store->GetValue(PKEY_AppUserModel_ID, &v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  store->Release();
  os::setWindowAumid(w, L"Maker.App_1");
  ASSERT_EQ(SHGetPropertyStoreForWindow(w, IID_IPropertyStore, reinterpret_cast<void**>(&store)), S_OK);
  ASSERT_EQ(store->GetValue(PKEY_AppUserModel_ID, &v), S_OK);
  ASSERT_EQ(v.vt, VT_LPWSTR);
  EXPECT_STREQ(v.pwszVal, L"Maker.App_1");
  PropVariantClear(&v);
  store->Release();

  HANDLE self = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentProcessId());
  ASSERT_NE(self, nullptr);
  UINT32 len = 0;
  EXPECT_EQ(GetApplicationUserModelId(self, &len, nullptr), APPMODEL_ERROR_NO_APPLICATION);
  os::setProcessAumid(GetCurrentProcessId(), L"Maker.App_1!Main");
  EXPECT_EQ(GetApplicationUserModelId(self, &len, nullptr), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(len, 17u);
  std::wstring buf(len, L'?');
  EXPECT_EQ(GetApplicationUserModelId(self, &len, buf.data()), ERROR_SUCCESS);
  EXPECT_STREQ(buf.c_str(), L"Maker.App_1!Main");
  CloseHandle(self);
}

TEST(Modules, LibrariesPlantedInTheWorkingFolderAreNotLoaded) {
  Dl_info where{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(&::cos)), &where), 0);
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("qev-plant-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy_file(where.dli_fname, dir / "planted.dll", fs::copy_options::overwrite_existing);
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  EXPECT_EQ(LoadLibraryA("./planted.dll"), nullptr);
  EXPECT_EQ(LoadLibraryA("planted.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  HMODULE byPath = LoadLibraryA((dir / "planted.dll").c_str());
  EXPECT_NE(byPath, nullptr) << "an absolute path still loads";
  if (byPath != nullptr) FreeLibrary(byPath);
  fs::current_path(before);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qev::win32::testing
