// Test API of the NVAPI stand-in: the driver's store, failures and session counts. Production
// code never includes this header. Every function may be called from any thread.
#pragma once

#include "nvapi.h"

#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace nvapi::testing {

struct Setting {
  NvU32 id = 0;
  std::u16string name;
  NVDRS_SETTING_TYPE type = NVDRS_DWORD_TYPE;
  NVDRS_SETTING_LOCATION location = NVDRS_CURRENT_PROFILE_LOCATION;
  NvU32 value = 0;              // DWORD settings
  std::vector<NvU8> binary;     // binary settings
  std::u16string text;          // string settings
};

struct Profile {
  std::u16string name;
  std::vector<std::u16string> apps;
  std::vector<Setting> settings;
};

struct Gpu {
  NV_SYSTEM_TYPE systemType = NV_SYSTEM_TYPE_LAPTOP;
  NV_GPU_TYPE gpuType = NV_SYSTEM_TYPE_DGPU;
};

struct Store {
  std::vector<Gpu> gpus;
  Profile global;
  std::vector<Profile> profiles;
};

// A driver with this store; NvAPI_Initialize succeeds from now on.
void installDriver(const Store& store);
// No driver: NvAPI_Initialize fails with NVAPI_LIBRARY_NOT_FOUND.
void removeDriver();
// The store as the driver holds it (what the last NvAPI_DRS_SaveSettings wrote).
Store savedStore();
int saveCount();
// Makes the call of that name ("NvAPI_DRS_SetSetting", ...) answer status, after `after`
// successful calls; NVAPI_OK clears it.
void failCall(const std::string& function, NvAPI_Status status, int after = 0);
int sessionsCreated();
int sessionsOpen();

}  // namespace nvapi::testing

#pragma GCC visibility pop
