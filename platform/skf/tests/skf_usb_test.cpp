// The vendor library stand-in: devices from the catalogue, applications, files, forced results.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "skf_names.h"
#include "skf_sim.h"
#include "skf_types.h"

namespace {

// The stand-in stays loaded for the process (its devices and applications are a key's data), so
// a case starts from a reset stand-in and leaves one behind, with the drive catalogue it found.
class StandIn {
 public:
  StandIn() : lib(dlopen((std::string(QEV_BIN_DIR) + "/libSKF_usb.so").c_str(), RTLD_NOW | RTLD_LOCAL)) {
    const char* drives = getenv("QEV_UKEY_DRIVES");
    hadDrives_ = drives != nullptr;
    if (drives) drives_ = drives;
    if (lib) reset_ = reinterpret_cast<PFN_SKFSIM_Reset>(dlsym(lib, "SKFSIM_Reset"));
    if (reset_) reset_();
  }
  ~StandIn() {
    if (reset_) reset_();
    if (hadDrives_) {
      setenv("QEV_UKEY_DRIVES", drives_.c_str(), 1);
    } else {
      unsetenv("QEV_UKEY_DRIVES");
    }
    if (lib) dlclose(lib);
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  void* const lib;

 private:
  PFN_SKFSIM_Reset reset_ = nullptr;
  std::string drives_;
  bool hadDrives_ = false;
};

TEST(VendorStandIn, ExportsAllFunctionsAndKeepsApplications) {
  StandIn sim;
  void* lib = sim.lib;
  ASSERT_NE(lib, nullptr) << dlerror();
  ASSERT_NE(dlsym(lib, "SKFSIM_Reset"), nullptr);
  EXPECT_EQ(skf::kFunctionCount, 85u);
  for (size_t i = 0; i < skf::kFunctionCount; i++) EXPECT_NE(dlsym(lib, skf::kFunctionNames[i]), nullptr);
  setenv("QEV_UKEY_DRIVES", "C:fixed;E:removable=/nonexistent/key.img", 1);
  auto enumDev = reinterpret_cast<ULONG (*)(BOOL, LPSTR, ULONG*)>(dlsym(lib, "SKF_EnumDev"));
  auto connect = reinterpret_cast<ULONG (*)(LPSTR, DEVHANDLE*)>(dlsym(lib, "SKF_ConnectDev"));
  auto createApp = reinterpret_cast<ULONG (*)(DEVHANDLE, LPSTR, LPSTR, DWORD, LPSTR, DWORD, DWORD, HAPPLICATION*)>(
      dlsym(lib, "SKF_CreateApplication"));
  auto enumApps = reinterpret_cast<ULONG (*)(DEVHANDLE, LPSTR, ULONG*)>(dlsym(lib, "SKF_EnumApplication"));
  auto setResult = reinterpret_cast<PFN_SKFSIM_SetResult>(dlsym(lib, "SKFSIM_SetResult"));
  char list[16];
  ULONG size = 2;
  EXPECT_EQ(enumDev(1, list, &size), SAR_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 4u);
  size = sizeof list;
  ASSERT_EQ(enumDev(1, list, &size), SAR_OK);
  EXPECT_EQ(std::string(list, size), std::string("E:\0\0", 4));
  DEVHANDLE h = nullptr;
  char name[] = "E:", app[] = "A", pin[] = "1";
  ASSERT_EQ(connect(name, &h), SAR_OK);
  HAPPLICATION ha = nullptr;
  ASSERT_EQ(createApp(h, app, pin, 3, pin, 3, 0, &ha), SAR_OK);
  EXPECT_EQ(createApp(h, app, pin, 3, pin, 3, 0, &ha), SAR_APPLICATION_EXISTS);
  size = sizeof list;
  ASSERT_EQ(enumApps(h, list, &size), SAR_OK);
  EXPECT_EQ(std::string(list, size), std::string("A\0\0", 3));
  setResult("SKF_EnumApplication", 0x0A000042);
  EXPECT_EQ(enumApps(h, list, &size), 0x0A000042u);
}

}  // namespace
