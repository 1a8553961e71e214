// NVAPI stand-in: initialisation, physical GPUs and the driver-settings (DRS) calls.
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)

typedef uint32_t NvU32;
typedef uint16_t NvU16;
typedef uint8_t NvU8;

typedef int NvAPI_Status;
#define NVAPI_OK 0
#define NVAPI_ERROR (-1)
#define NVAPI_LIBRARY_NOT_FOUND (-2)
#define NVAPI_NO_IMPLEMENTATION (-3)
#define NVAPI_API_NOT_INITIALIZED (-4)
#define NVAPI_INVALID_ARGUMENT (-5)
#define NVAPI_NVIDIA_DEVICE_NOT_FOUND (-6)
#define NVAPI_END_ENUMERATION (-7)
#define NVAPI_INVALID_HANDLE (-8)
#define NVAPI_INCOMPATIBLE_STRUCT_VERSION (-9)
#define NVAPI_INVALID_POINTER (-14)
#define NVAPI_SETTING_NOT_FOUND (-160)
#define NVAPI_PROFILE_NOT_FOUND (-163)
#define NVAPI_PROFILE_NAME_IN_USE (-164)
#define NVAPI_EXECUTABLE_NOT_FOUND (-166)
#define NVAPI_EXECUTABLE_ALREADY_IN_USE (-167)

#define NVAPI_MAX_PHYSICAL_GPUS 64
#define NVAPI_UNICODE_STRING_MAX 2048
#define NVAPI_BINARY_DATA_MAX 4096
#define NVAPI_SHORT_STRING_MAX 64

typedef NvU16 NvAPI_UnicodeString[NVAPI_UNICODE_STRING_MAX];
typedef char NvAPI_ShortString[NVAPI_SHORT_STRING_MAX];

struct NvPhysicalGpuHandle__;
typedef NvPhysicalGpuHandle__* NvPhysicalGpuHandle;
struct NvDRSSessionHandle__;
typedef NvDRSSessionHandle__* NvDRSSessionHandle;
struct NvDRSProfileHandle__;
typedef NvDRSProfileHandle__* NvDRSProfileHandle;

typedef enum { NV_SYSTEM_TYPE_UNKNOWN = 0, NV_SYSTEM_TYPE_LAPTOP = 1, NV_SYSTEM_TYPE_DESKTOP = 2 } NV_SYSTEM_TYPE;
typedef enum { NV_SYSTEM_TYPE_GPU_UNKNOWN = 0, NV_SYSTEM_TYPE_IGPU = 1, NV_SYSTEM_TYPE_DGPU = 2 } NV_GPU_TYPE;

typedef enum {
  NVDRS_DWORD_TYPE = 0,
  NVDRS_BINARY_TYPE = 1,
  NVDRS_STRING_TYPE = 2,
  NVDRS_WSTRING_TYPE = 3,
} NVDRS_SETTING_TYPE;

typedef enum {
  NVDRS_CURRENT_PROFILE_LOCATION = 0,
  NVDRS_GLOBAL_PROFILE_LOCATION = 1,
  NVDRS_BASE_PROFILE_LOCATION = 2,
  NVDRS_DEFAULT_PROFILE_LOCATION = 3,
} NVDRS_SETTING_LOCATION;

// The record versions the driver-settings calls accept.
#define NVDRS_PROFILE_VER 0x11014u
#define NVDRS_SETTING_VER 0x13020u
#define NVDRS_APPLICATION_VER 0x13008u
#define NVDRS_APPLICATION_VER_V4 0x4500Cu

typedef struct {
  NvU32 valueLength;
  NvU8 valueData[NVAPI_BINARY_DATA_MAX];
} NVDRS_BINARY_SETTING;

typedef struct {
  NvU32 version;
  NvAPI_UnicodeString settingName;
  NvU32 settingId;
  NVDRS_SETTING_TYPE settingType;
  NVDRS_SETTING_LOCATION settingLocation;
  NvU32 isCurrentPredefined;
  NvU32 isPredefinedValid;
  union {
    NvU32 u32PredefinedValue;
    NVDRS_BINARY_SETTING binaryPredefinedValue;
    NvAPI_UnicodeString wszPredefinedValue;
  };
  union {
    NvU32 u32CurrentValue;
    NVDRS_BINARY_SETTING binaryCurrentValue;
    NvAPI_UnicodeString wszCurrentValue;
  };
} NVDRS_SETTING;

typedef struct {
  NvU32 version;
  NvU32 isPredefined;
  NvAPI_UnicodeString appName;
  NvAPI_UnicodeString userFriendlyName;
  NvAPI_UnicodeString launcher;
  NvAPI_UnicodeString fileInFolder;
} NVDRS_APPLICATION;

typedef struct {
  NvU32 version;
  NvAPI_UnicodeString profileName;
  NvU32 gpuSupport;
  NvU32 isPredefined;
  NvU32 numOfApps;
  NvU32 numOfSettings;
} NVDRS_PROFILE;

NvAPI_Status NvAPI_Initialize();
NvAPI_Status NvAPI_EnumPhysicalGPUs(NvPhysicalGpuHandle handles[NVAPI_MAX_PHYSICAL_GPUS], NvU32* count);
NvAPI_Status NvAPI_GPU_GetSystemType(NvPhysicalGpuHandle gpu, NV_SYSTEM_TYPE* type);
NvAPI_Status NvAPI_GPU_GetGPUType(NvPhysicalGpuHandle gpu, NV_GPU_TYPE* type);
NvAPI_Status NvAPI_GetErrorMessage(NvAPI_Status status, NvAPI_ShortString text);

NvAPI_Status NvAPI_DRS_CreateSession(NvDRSSessionHandle* session);
NvAPI_Status NvAPI_DRS_DestroySession(NvDRSSessionHandle session);
NvAPI_Status NvAPI_DRS_LoadSettings(NvDRSSessionHandle session);
NvAPI_Status NvAPI_DRS_SaveSettings(NvDRSSessionHandle session);
NvAPI_Status NvAPI_DRS_GetCurrentGlobalProfile(NvDRSSessionHandle session, NvDRSProfileHandle* profile);
NvAPI_Status NvAPI_DRS_GetProfileInfo(NvDRSSessionHandle session, NvDRSProfileHandle profile, NVDRS_PROFILE* info);
NvAPI_Status NvAPI_DRS_EnumSettings(NvDRSSessionHandle session, NvDRSProfileHandle profile, NvU32 startIndex,
                                    NvU32* count, NVDRS_SETTING* settings);
NvAPI_Status NvAPI_DRS_FindApplicationByName(NvDRSSessionHandle session, NvAPI_UnicodeString appName,
                                             NvDRSProfileHandle* profile, NVDRS_APPLICATION* application);
NvAPI_Status NvAPI_DRS_FindProfileByName(NvDRSSessionHandle session, NvAPI_UnicodeString profileName,
                                         NvDRSProfileHandle* profile);
NvAPI_Status NvAPI_DRS_CreateProfile(NvDRSSessionHandle session, NVDRS_PROFILE* info, NvDRSProfileHandle* profile);
NvAPI_Status NvAPI_DRS_GetApplicationInfo(NvDRSSessionHandle session, NvDRSProfileHandle profile,
                                          NvAPI_UnicodeString appName, NVDRS_APPLICATION* application);
NvAPI_Status NvAPI_DRS_EnumApplications(NvDRSSessionHandle session, NvDRSProfileHandle profile, NvU32 startIndex,
                                        NvU32* count, NVDRS_APPLICATION* applications);
NvAPI_Status NvAPI_DRS_DeleteApplication(NvDRSSessionHandle session, NvDRSProfileHandle profile,
                                         NvAPI_UnicodeString appName);
NvAPI_Status NvAPI_DRS_CreateApplication(NvDRSSessionHandle session, NvDRSProfileHandle profile,
                                         NVDRS_APPLICATION* application);
NvAPI_Status NvAPI_DRS_SetSetting(NvDRSSessionHandle session, NvDRSProfileHandle profile, NVDRS_SETTING* setting);

#pragma GCC visibility pop
