// Exports of the USB-key library: the SKF smart-key functions (forwarded to the key vendor's SKF
// library, some with behaviour of their own on the key's FAT volume), the SK device functions of
// the key's drive, and the dynamic info store.
//
// Threading: every SKF export but SKF_WaitForDevEvent and SKF_CancelWaitForDevEvent runs under one
// process-wide lock, so any thread may call them. An SK handle must not be used by two threads at
// once.
#pragma once

#include <cstdint>

#include "skf_types.h"

#define PLOVK_EXPORT extern "C" __attribute__((visibility("default")))

#define SKF_FUNCTION(name, params, args) PLOVK_EXPORT ULONG name params;
#include "skf_functions.def"
#undef SKF_FUNCTION

PLOVK_EXPORT ULONG SKF_DeleteDynamicFile(DEVHANDLE hDev, LPSTR szFileName);
PLOVK_EXPORT ULONG SKF_SaveDynamicInfo(DEVHANDLE hDev, BYTE* pbKey, ULONG ulKeyLen, BYTE* pbValue, ULONG ulValueLen);
PLOVK_EXPORT ULONG SKF_GetDynamicInfo(DEVHANDLE hDev, BYTE* pbKey, ULONG ulKeyLen, BYTE* pbValue);

// SK device functions. Results: 0, a Windows error code, a SCSI status minus 1000, or SK_ERR_*.
typedef void* SK_HANDLE;

constexpr uint32_t SK_ERR_IDENTIFY = 0xEE000001;       // the area table command failed at open
constexpr uint32_t SK_ERR_NO_DEVICE = 0xEE000002;      // no drive of the asked type answered as a key
constexpr uint32_t SK_ERR_PIN = 0xEE000003;            // PIN not accepted; tries left returned
constexpr uint32_t SK_ERR_HANDLE = 0xEE000004;         // null handle or wrong magic
constexpr uint32_t SK_ERR_TEXT_LENGTH = 0xEE000005;    // question text of 32 or more characters
constexpr uint32_t SK_ERR_ANSWER = 0xEE000006;         // unlock not accepted; answer tries left returned
constexpr uint32_t SK_ERR_AREA_COUNT = 0xEE000007;     // the key reports more than 3 areas
constexpr uint32_t SK_ERR_NULL_BUFFER = 0xEE000008;    // no data buffer (or text) given
constexpr uint32_t SK_ERR_RANGE = 0xEE00000A;          // beyond the capacity, or more than 128 sectors
constexpr uint32_t SK_ERR_NOT_LOGGED_IN = 0xEE00000B;  // sector transfer while not logged in

PLOVK_EXPORT uint32_t SK_GetDevice(uint32_t driveType, char* szDrive);
PLOVK_EXPORT uint32_t SK_Open(const char* szDevName, SK_HANDLE* phDev);
PLOVK_EXPORT uint32_t SK_Close(SK_HANDLE hDev);
PLOVK_EXPORT uint32_t SK_GetCapacity(SK_HANDLE hDev, uint32_t* pulSectors);
PLOVK_EXPORT uint32_t SK_Read(SK_HANDLE hDev, uint32_t ulSector, void* pbData, uint32_t ulCount);
PLOVK_EXPORT uint32_t SK_Write(SK_HANDLE hDev, uint32_t ulSector, const void* pbData, uint32_t ulCount);
PLOVK_EXPORT uint32_t SK_Login(SK_HANDLE hDev, const char* szPin, uint32_t* pulRetry);
PLOVK_EXPORT uint32_t SK_Logout(SK_HANDLE hDev);
PLOVK_EXPORT uint32_t SK_ChangePIN(SK_HANDLE hDev, const char* szOldPin, const char* szNewPin, uint32_t* pulRetry);
PLOVK_EXPORT uint32_t SK_SetQuestion(SK_HANDLE hDev, const char* szPin, const char* szQuestion, const char* szAnswer,
                                     uint32_t* pulRetry);
PLOVK_EXPORT uint32_t SK_GetQuestion(SK_HANDLE hDev, char* szQuestion);
PLOVK_EXPORT uint32_t SK_UnlockPIN(SK_HANDLE hDev, const char* szAnswer, const char* szNewPin, uint32_t* pulRetry);
