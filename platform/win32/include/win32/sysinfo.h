// Win32 stand-in: what the system tells about itself. The Windows release, desktop composition and
// the system modules follow an OS profile that tests set (win32/system_test.h; default Windows 10
// build 19045 with composition on). Also the input desktop, DPI queries of a process, application
// user model ids, and the display devices behind the monitor set (display settings, device
// interface paths, display configuration, the monitor device set and its EDID).
//
// The system modules "ntdll.dll", "SHCORE.dll", "USER32.dll", "DWMAPI.dll", "SHELL32.dll" and
// "KERNEL32.dll" (also GlobalMemoryStatusEx) are built-in modules (LoadLibrary and GetProcAddress in any case), offering what
// the profile's release offers: SHCORE only from Windows 8.1, GetDpiForSystem, GetDpiForWindow and
// GetSystemDpiForProcess only from Windows 10 build 14393, GetApplicationUserModelId from Windows 8.
// RtlGetVersion is reached only through ntdll's module, as on Windows.
#pragma once

#include "win32/base.h"
#include "win32/registry.h"
#include "win32/user.h"

#include <algorithm>
#include <cstdint>

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

typedef LONG NTSTATUS;
typedef DWORD ACCESS_MASK;
typedef unsigned int UINT32;
typedef wchar_t* PWSTR;
typedef std::uint64_t DWORDLONG;
typedef struct _POINTL {
  LONG x;
  LONG y;
} POINTL, *PPOINTL;

typedef struct _GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
} GUID, IID, CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
inline bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::equal(a.Data4, a.Data4 + 8, b.Data4);
}

// ---- version --------------------------------------------------------------------------------

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

typedef struct _OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *POSVERSIONINFOW, *LPOSVERSIONINFOW, RTL_OSVERSIONINFOW, *PRTL_OSVERSIONINFOW;

typedef struct _OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
} OSVERSIONINFOEXW, *POSVERSIONINFOEXW, *LPOSVERSIONINFOEXW;

// ntdll's export, reached through GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion").
typedef NTSTATUS(WINAPI* RtlGetVersionFn)(PRTL_OSVERSIONINFOW lpVersionInformation);

// ntdll's RtlGetNtVersionNumbers: major, minor and the build number with 0xF0000000 set (any
// pointer may be null).
typedef void(WINAPI* RtlGetNtVersionNumbersFn)(DWORD* major, DWORD* minor, DWORD* build);
// KERNEL32's IsWow64Process: the profile's wow64 flag for the current process (FALSE with
// ERROR_INVALID_HANDLE for another handle or a null result).
typedef BOOL(WINAPI* IsWow64ProcessFn)(HANDLE hProcess, BOOL* Wow64Process);

#define VER_MINORVERSION 0x0000001
#define VER_MAJORVERSION 0x0000002
#define VER_BUILDNUMBER 0x0000004
#define VER_PLATFORMID 0x0000008
#define VER_SERVICEPACKMINOR 0x0000010
#define VER_SERVICEPACKMAJOR 0x0000020
#define VER_EQUAL 1
#define VER_GREATER 2
#define VER_GREATER_EQUAL 3
#define VER_LESS 4
#define VER_LESS_EQUAL 5
#define ERROR_OLD_WIN_VERSION 1150L

ULONGLONG VerSetConditionMask(ULONGLONG ConditionMask, DWORD TypeMask, BYTE Condition);
// Major, minor and service-pack major are compared as one version (as Windows does); the build
// number and platform id on their own. FALSE with ERROR_OLD_WIN_VERSION when the test fails.
BOOL VerifyVersionInfoW(LPOSVERSIONINFOEXW lpVersionInformation, DWORD dwTypeMask, DWORDLONG dwlConditionMask);

// The profile's version (dwOSVersionInfoSize: sizeof OSVERSIONINFOW or OSVERSIONINFOEXW, else
// FALSE with ERROR_INSUFFICIENT_BUFFER).
BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);

// File-system redirection of a 32-bit process on 64-bit Windows: only such a process (the
// profile's wow64) can switch it; any other gets FALSE with ERROR_INVALID_FUNCTION.
BOOL Wow64DisableWow64FsRedirection(PVOID* OldValue);
BOOL Wow64RevertWow64FsRedirection(PVOID OlValue);

// ---- desktop window manager -----------------------------------------------------------------

#define DWMWA_EXTENDED_FRAME_BOUNDS 9
#define DWMWA_CLOAKED 14
#define WM_DWMCOMPOSITIONCHANGED 0x031E
#define DWM_E_COMPOSITIONDISABLED static_cast<HRESULT>(0x80263001)

// The profile's composition state (DWMAPI.dll, Vista and later).
HRESULT DwmIsCompositionEnabled(BOOL* pfEnabled);
// DWMWA_CLOAKED (4 bytes: 0 or a cloak reason) and DWMWA_EXTENDED_FRAME_BOUNDS (16 bytes: the
// window rectangle unless a test set other bounds); other attributes E_INVALIDARG.
HRESULT DwmGetWindowAttribute(HWND hwnd, DWORD dwAttribute, PVOID pvAttribute, DWORD cbAttribute);

// ---- display affinity -----------------------------------------------------------------------

#define WDA_NONE 0x00000000
#define WDA_MONITOR 0x00000001
#define WDA_EXCLUDEFROMCAPTURE 0x00000011
BOOL SetWindowDisplayAffinity(HWND hWnd, DWORD dwAffinity);
BOOL GetWindowDisplayAffinity(HWND hWnd, DWORD* pdwAffinity);

// ---- DPI of a process -----------------------------------------------------------------------

BOOL IsProcessDPIAware();
// The system DPI as the process sees it: the primary monitor's DPI; 0 for a bad handle.
UINT GetSystemDpiForProcess(HANDLE hProcess);

// ---- input desktop --------------------------------------------------------------------------

struct HDESK__;
typedef HDESK__* HDESK;
#define DESKTOP_SWITCHDESKTOP 0x0100L
#define DESKTOP_READOBJECTS 0x0001L
#define UOI_FLAGS 1
#define UOI_NAME 2
#define UOI_TYPE 3
// The desktop that receives input; its name is "Default" unless a test set another.
HDESK OpenInputDesktop(DWORD dwFlags, BOOL fInherit, ACCESS_MASK dwDesiredAccess);
BOOL GetUserObjectInformationA(HANDLE hObj, int nIndex, PVOID pvInfo, DWORD nLength, LPDWORD lpnLengthNeeded);
BOOL GetUserObjectInformationW(HANDLE hObj, int nIndex, PVOID pvInfo, DWORD nLength, LPDWORD lpnLengthNeeded);
BOOL CloseDesktop(HDESK hDesktop);

// ---- application user model ids -------------------------------------------------------------

#define APPMODEL_ERROR_NO_APPLICATION 15703L
// KERNEL32.dll (Windows 8 and later). *applicationUserModelIdLength counts the terminator;
// ERROR_INSUFFICIENT_BUFFER (122) with the length needed when the buffer is short or null.
LONG GetApplicationUserModelId(HANDLE hProcess, UINT32* applicationUserModelIdLength,
                               PWSTR applicationUserModelId);

typedef struct _tagpropertykey {
  GUID fmtid;
  DWORD pid;
} PROPERTYKEY;
typedef const PROPERTYKEY& REFPROPERTYKEY;

#define VT_EMPTY 0
#define VT_LPWSTR 31
typedef unsigned short VARTYPE;
typedef struct tagPROPVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LPWSTR pwszVal;
    ULONGLONG uhVal;
  };
} PROPVARIANT;
// Frees what a property value owns (CoTaskMem strings) and empties it.
HRESULT PropVariantClear(PROPVARIANT* pvar);

// {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, 5
extern const PROPERTYKEY PKEY_AppUserModel_ID;
extern const IID IID_IPropertyStore;

struct IPropertyStore {
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT GetCount(DWORD* cProps) = 0;
  virtual HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* pv) = 0;

 protected:
  ~IPropertyStore() = default;
};

// SHELL32.dll: the window's property store; PKEY_AppUserModel_ID is a VT_LPWSTR when a test gave
// the window an id, else VT_EMPTY.
HRESULT SHGetPropertyStoreForWindow(HWND hwnd, REFIID riid, void** ppv);

// ---- display devices ------------------------------------------------------------------------

#define ENUM_CURRENT_SETTINGS (static_cast<DWORD>(-1))
#define EDD_GET_DEVICE_INTERFACE_NAME 0x00000001
#define DISPLAY_DEVICE_ATTACHED_TO_DESKTOP 0x00000001
#define DISPLAY_DEVICE_ACTIVE 0x00000001
#define DISPLAY_DEVICE_ATTACHED 0x00000002
#define DISPLAY_DEVICE_PRIMARY_DEVICE 0x00000004
#define DM_POSITION 0x00000020L
#define DM_PELSWIDTH 0x00080000L
#define DM_PELSHEIGHT 0x00100000L

typedef struct _devicemodeW {
  WCHAR dmDeviceName[32];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  POINTL dmPosition;
  DWORD dmDisplayOrientation;
  DWORD dmDisplayFixedOutput;
  short dmColor;
  short dmDuplex;
  short dmYResolution;
  short dmTTOption;
  short dmCollate;
  WCHAR dmFormName[32];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
} DEVMODEW, *PDEVMODEW, *LPDEVMODEW;

// The current mode of a monitor's device name: its physical position and size.
BOOL EnumDisplaySettingsW(LPCWSTR lpszDeviceName, DWORD iModeNum, DEVMODEW* lpDevMode);

typedef struct _DISPLAY_DEVICEW {
  DWORD cb;
  WCHAR DeviceName[32];
  WCHAR DeviceString[128];
  DWORD StateFlags;
  WCHAR DeviceID[128];
  WCHAR DeviceKey[128];
} DISPLAY_DEVICEW, *PDISPLAY_DEVICEW;

// With a device name: the monitor devices of that display device (one per monitor here); with
// EDD_GET_DEVICE_INTERFACE_NAME, DeviceID is the device interface path.
BOOL EnumDisplayDevicesW(LPCWSTR lpDevice, DWORD iDevNum, PDISPLAY_DEVICEW lpDisplayDevice, DWORD dwFlags);

// Display configuration: one path and one source and one target mode per monitor.
#define QDC_ALL_PATHS 0x00000001
#define QDC_ONLY_ACTIVE_PATHS 0x00000002

typedef struct _LUID {
  DWORD LowPart;
  LONG HighPart;
} LUID;

typedef enum {
  DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE = 1,
  DISPLAYCONFIG_MODE_INFO_TYPE_TARGET = 2,
  DISPLAYCONFIG_MODE_INFO_TYPE_DESKTOP_IMAGE = 3,
} DISPLAYCONFIG_MODE_INFO_TYPE;

typedef enum {
  DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME = 1,
  DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME = 2,
} DISPLAYCONFIG_DEVICE_INFO_TYPE;

typedef struct DISPLAYCONFIG_PATH_SOURCE_INFO {
  LUID adapterId;
  UINT32 id;
  UINT32 modeInfoIdx;
  UINT32 statusFlags;
} DISPLAYCONFIG_PATH_SOURCE_INFO;

typedef struct DISPLAYCONFIG_PATH_TARGET_INFO {
  LUID adapterId;
  UINT32 id;
  UINT32 modeInfoIdx;
  UINT32 outputTechnology;
  UINT32 rotation;
  UINT32 scaling;
  UINT32 refreshRateNumerator;
  UINT32 refreshRateDenominator;
  UINT32 scanLineOrdering;
  BOOL targetAvailable;
  UINT32 statusFlags;
} DISPLAYCONFIG_PATH_TARGET_INFO;

typedef struct DISPLAYCONFIG_PATH_INFO {
  DISPLAYCONFIG_PATH_SOURCE_INFO sourceInfo;
  DISPLAYCONFIG_PATH_TARGET_INFO targetInfo;
  UINT32 flags;
} DISPLAYCONFIG_PATH_INFO;

typedef struct DISPLAYCONFIG_MODE_INFO {
  DISPLAYCONFIG_MODE_INFO_TYPE infoType;
  UINT32 id;
  LUID adapterId;
  union {
    struct {
      UINT32 width;
      UINT32 height;
      POINTL position;
    } sourceMode;
    std::uint8_t reserved[48];
  };
} DISPLAYCONFIG_MODE_INFO;

typedef struct DISPLAYCONFIG_DEVICE_INFO_HEADER {
  DISPLAYCONFIG_DEVICE_INFO_TYPE type;
  UINT32 size;
  LUID adapterId;
  UINT32 id;
} DISPLAYCONFIG_DEVICE_INFO_HEADER;

typedef struct DISPLAYCONFIG_TARGET_DEVICE_NAME {
  DISPLAYCONFIG_DEVICE_INFO_HEADER header;
  UINT32 flags;
  UINT32 outputTechnology;
  std::uint16_t edidManufactureId;
  std::uint16_t edidProductCodeId;
  UINT32 connectorInstance;
  WCHAR monitorFriendlyDeviceName[64];
  WCHAR monitorDevicePath[128];
} DISPLAYCONFIG_TARGET_DEVICE_NAME;

LONG GetDisplayConfigBufferSizes(UINT32 flags, UINT32* numPathArrayElements, UINT32* numModeInfoArrayElements);
LONG QueryDisplayConfig(UINT32 flags, UINT32* numPathArrayElements, DISPLAYCONFIG_PATH_INFO* pathArray,
                        UINT32* numModeInfoArrayElements, DISPLAYCONFIG_MODE_INFO* modeInfoArray,
                        void* currentTopologyId);
// DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME: the monitor's friendly name and device path.
LONG DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* requestPacket);

// The device set of the monitor class: one device per monitor, instance id
// "DISPLAY\<hardware id>\<instance>" (from its interface path), its hardware key holds "EDID".
typedef void* HDEVINFO;
#define DIGCF_PRESENT 0x00000002
#define DIGCF_PROFILE 0x00000008
#define DICS_FLAG_GLOBAL 0x00000001
#define DIREG_DEV 0x00000001
#define REG_BINARY 3
extern const GUID GUID_DEVCLASS_MONITOR;  // {4d36e96e-e325-11ce-bfc1-08002be10318}

typedef struct _SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;

HDEVINFO SetupDiGetClassDevsExW(const GUID* ClassGuid, LPCWSTR Enumerator, HWND hwndParent, DWORD Flags,
                                HDEVINFO DeviceInfoSet, LPCWSTR MachineName, PVOID Reserved);
// FALSE with ERROR_NO_MORE_ITEMS past the last device.
BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData);
BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, PWSTR DeviceInstanceId,
                                 DWORD DeviceInstanceIdSize, PDWORD RequiredSize);
HKEY SetupDiOpenDevRegKey(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Scope, DWORD HwProfile,
                          DWORD KeyType, REGSAM samDesired);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);
// The device keys above hold one value, "EDID" (RegQueryValueExW, RegCloseKey of win32/registry.h).

namespace qev::win32 {
// Whether desktop duplication works on this machine, as the graphics stack would answer. This
// stand-in has no DXGI: the OS profile says (win32/system_test.h).
bool desktopDuplicationAvailable();
}  // namespace qev::win32

#pragma GCC visibility pop
