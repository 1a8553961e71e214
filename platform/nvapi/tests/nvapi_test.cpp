// The driver store: sessions work on a copy until they save, record versions, failures on demand.
#include "nvapi.h"
#include "nvapi_test.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace nv = nvapi::testing;

void Name(const char16_t* s, NvU16* out) {
  std::size_t i = 0;
  for (; s[i] != 0; ++i) out[i] = s[i];
  out[i] = 0;
}

class NvapiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nv::Store s;
    s.gpus = {nv::Gpu{NV_SYSTEM_TYPE_LAPTOP, NV_SYSTEM_TYPE_DGPU}, nv::Gpu{NV_SYSTEM_TYPE_LAPTOP, NV_SYSTEM_TYPE_IGPU}};
    s.global.name = u"Base Profile";
    s.profiles = {nv::Profile{u"Game", {u"C:\\Games\\game.exe"}, {}}};
    nv::installDriver(s);
  }
  void TearDown() override { nv::removeDriver(); }
};

TEST_F(NvapiTest, NoDriverNoInitialisation) {
  nv::removeDriver();
  EXPECT_EQ(NvAPI_Initialize(), NVAPI_LIBRARY_NOT_FOUND);
  NvPhysicalGpuHandle gpus[NVAPI_MAX_PHYSICAL_GPUS];
  NvU32 n = 0;
  EXPECT_EQ(NvAPI_EnumPhysicalGPUs(gpus, &n), NVAPI_API_NOT_INITIALIZED);
}

TEST_F(NvapiTest, GpusAndSessionsThatSaveOrNot) {
  ASSERT_EQ(NvAPI_Initialize(), NVAPI_OK);
  NvPhysicalGpuHandle gpus[NVAPI_MAX_PHYSICAL_GPUS];
  NvU32 n = 0;
  ASSERT_EQ(NvAPI_EnumPhysicalGPUs(gpus, &n), NVAPI_OK);
  ASSERT_EQ(n, 2u);
  NV_GPU_TYPE type{};
  ASSERT_EQ(NvAPI_GPU_GetGPUType(gpus[1], &type), NVAPI_OK);
  EXPECT_EQ(type, NV_SYSTEM_TYPE_IGPU);

  NvDRSSessionHandle s = nullptr;
  ASSERT_EQ(NvAPI_DRS_CreateSession(&s), NVAPI_OK);
  NvDRSProfileHandle global = nullptr;
  EXPECT_EQ(NvAPI_DRS_GetCurrentGlobalProfile(s, &global), NVAPI_ERROR) << "settings not loaded";
  ASSERT_EQ(NvAPI_DRS_LoadSettings(s), NVAPI_OK);
  NvAPI_UnicodeString name{};
  Name(u"c:\\games\\GAME.EXE", name);
  NvDRSProfileHandle game = nullptr;
  auto app = std::make_unique<NVDRS_APPLICATION>();
  app->version = 0x12345;
  EXPECT_EQ(NvAPI_DRS_FindApplicationByName(s, name, &game, app.get()), NVAPI_INCOMPATIBLE_STRUCT_VERSION);
  app->version = NVDRS_APPLICATION_VER;
  ASSERT_EQ(NvAPI_DRS_FindApplicationByName(s, name, &game, app.get()), NVAPI_OK) << "names compare without case";
  auto setting = std::make_unique<NVDRS_SETTING>();
  setting->version = NVDRS_SETTING_VER;
  setting->settingId = 7;
  Name(u"Seven", setting->settingName);
  setting->u32CurrentValue = 9;
  ASSERT_EQ(NvAPI_DRS_SetSetting(s, game, setting.get()), NVAPI_OK);
  EXPECT_TRUE(nv::savedStore().profiles[0].settings.empty()) << "not saved yet";
  ASSERT_EQ(NvAPI_DRS_SaveSettings(s), NVAPI_OK);
  ASSERT_EQ(nv::savedStore().profiles[0].settings.size(), 1u);
  EXPECT_EQ(nv::savedStore().profiles[0].settings[0].value, 9u);

  // A failure after one successful call.
  nv::failCall("NvAPI_DRS_SetSetting", NVAPI_ERROR, 1);
  EXPECT_EQ(NvAPI_DRS_SetSetting(s, game, setting.get()), NVAPI_OK);
  EXPECT_EQ(NvAPI_DRS_SetSetting(s, game, setting.get()), NVAPI_ERROR);
  NvAPI_ShortString text{};
  NvAPI_GetErrorMessage(NVAPI_PROFILE_NOT_FOUND, text);
  EXPECT_STREQ(text, "NVAPI_PROFILE_NOT_FOUND");
  Name(u"Nobody", name);
  NvDRSProfileHandle none = nullptr;
  EXPECT_EQ(NvAPI_DRS_FindProfileByName(s, name, &none), -163);
  EXPECT_EQ(NvAPI_DRS_GetApplicationInfo(s, game, name, app.get()), -166);
  EXPECT_EQ(nv::sessionsOpen(), 1);
  EXPECT_EQ(NvAPI_DRS_DestroySession(s), NVAPI_OK);
  EXPECT_EQ(nv::sessionsOpen(), 0);
  EXPECT_EQ(nv::sessionsCreated(), 1);
}

}  // namespace
