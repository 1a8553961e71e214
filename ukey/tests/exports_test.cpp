// The deliverable itself: what libPlovkSkfUkey.so exports, its vendor library loading, and the
// cJSON functions it carries.
#include <cjson/cJSON.h>

#include <cstdlib>

#include "skf_names.h"
#include "skf_types.h"
#include "ukey_test_util.h"

using namespace ukeytest;

namespace {

void ExportsVendorLoadingAndJson() {
  // The vendor library is not where the setting says, at first.
  fs::path vendorDir = UkeyEnvironment::root_ / "vendor";
  fs::create_directories(vendorDir);
  std::string vendor = (vendorDir / "libSKF_usb.so").string();
  setenv("PLOVK_UKEY_VENDOR_LIB", vendor.c_str(), 1);
  void* lib = dlopen((std::string(QEV_BIN_DIR) + "/libPlovkSkfUkey.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();

  // Exactly the interface: every SKF function, the three own ones, the SK functions.
  for (size_t i = 0; i < skf::kFunctionCount; i++) EXPECT_NE(dlsym(lib, skf::kFunctionNames[i]), nullptr) << skf::kFunctionNames[i];
  for (const char* n : {"SKF_DeleteDynamicFile", "SKF_SaveDynamicInfo", "SKF_GetDynamicInfo", "SK_GetDevice", "SK_Open",
                        "SK_Close", "SK_GetCapacity", "SK_Read", "SK_Write", "SK_Login", "SK_Logout", "SK_ChangePIN",
                        "SK_SetQuestion", "SK_GetQuestion", "SK_UnlockPIN"}) {
    EXPECT_NE(dlsym(lib, n), nullptr) << n;
  }
  for (const char* n : {"hal_device_open", "readDynamicInfoFile", "disk_read", "f_open", "elog_output"}) {
    EXPECT_EQ(dlsym(lib, n), nullptr) << n << " should stay inside the library";
  }

  using EnumDev = ULONG (*)(BOOL, LPSTR, ULONG*);
  using GetDevState = ULONG (*)(LPSTR, ULONG*);
  auto enumDev = reinterpret_cast<EnumDev>(dlsym(lib, "SKF_EnumDev"));
  auto getDevState = reinterpret_cast<GetDevState>(dlsym(lib, "SKF_GetDevState"));
  ULONG size = 0, state = 0;
  char dev[] = "E:";
  EXPECT_EQ(enumDev(1, nullptr, &size), SAR_FAIL);
  EXPECT_EQ(getDevState(dev, &state), SAR_NOTINITIALIZEERR);
  EXPECT_NE(LogText().find("load skf library failed!"), std::string::npos);
  fs::copy_file(fs::path(QEV_BIN_DIR) / "libSKF_usb.so", vendor);
  EXPECT_EQ(enumDev(1, nullptr, &size), SAR_OK);
  EXPECT_EQ(getDevState(dev, &state), SAR_OK);

  // cJSON through the library's own exports.
  auto parse = reinterpret_cast<decltype(&cJSON_Parse)>(dlsym(lib, "cJSON_Parse"));
  auto get = reinterpret_cast<decltype(&cJSON_GetObjectItem)>(dlsym(lib, "cJSON_GetObjectItem"));
  auto print = reinterpret_cast<decltype(&cJSON_PrintUnformatted)>(dlsym(lib, "cJSON_PrintUnformatted"));
  auto del = reinterpret_cast<decltype(&cJSON_Delete)>(dlsym(lib, "cJSON_Delete"));
  auto release = reinterpret_cast<decltype(&cJSON_free)>(dlsym(lib, "cJSON_free"));
  ASSERT_TRUE(parse && get && print && del && release);
  cJSON* doc = parse(R"({"key": [1, 2, {"x": "y"}]})");
  ASSERT_NE(doc, nullptr);
  EXPECT_NE(get(doc, "key"), nullptr);
  char* text = print(doc);
  EXPECT_STREQ(text, R"({"key":[1,2,{"x":"y"}]})");
  release(text);
  del(doc);
  setenv("PLOVK_UKEY_VENDOR_LIB", (std::string(QEV_BIN_DIR) + "/libSKF_usb.so").c_str(), 1);
  // The library stays loaded, as it does in a host program.
}

// In a process of its own: the library, once loaded, keeps its vendor library for the process.
TEST(SharedLibrary, ExportsVendorLoadingAndJson) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ExportsVendorLoadingAndJson();
        const int code = ::testing::Test::HasFailure() ? 1 : 0;
        g_env->TearDown();  // the process ends here, before the run's own tear-down
        std::exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
