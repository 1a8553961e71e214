// Win32 stand-in: the registry, read side, over a small in-process model.
//
// Keys are paths under a root, matched without case. What the machine provides:
// HKEY_LOCAL_MACHINE "HARDWARE\DESCRIPTION\System\BIOS" value "SystemFamily" (REG_SZ) from
// /sys/class/dmi/id/product_family when that file is readable and not empty. Tests set and remove
// values through qev::win32::registry.
#pragma once

#include "win32/base.h"

#include <string>

#pragma GCC visibility push(default)

typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef LONG LSTATUS;
typedef DWORD REGSAM;

#define HKEY_CLASSES_ROOT reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000))
#define HKEY_CURRENT_USER reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001))
#define HKEY_LOCAL_MACHINE reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002))
#define HKEY_USERS reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003))

#define KEY_QUERY_VALUE 0x0001
#define KEY_READ 0x20019
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200

#define REG_NONE 0
#define REG_SZ 1
#ifndef ERROR_MORE_DATA
#define ERROR_MORE_DATA 234L
#endif

// ERROR_FILE_NOT_FOUND when the key does not exist.
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
// lpData null: only the type and size. Too small a buffer: ERROR_MORE_DATA, *lpcbData the size
// needed, the buffer untouched. Strings are stored with their terminator.
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData);
LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData);
LSTATUS RegCloseKey(HKEY hKey);

namespace qev::win32::registry {
// Test control: sets a REG_SZ value (creating the key), removes a value (the key stays), and goes
// back to what the machine provides.
void setString(HKEY root, const std::wstring& subKey, const std::wstring& name, const std::wstring& value);
void removeValue(HKEY root, const std::wstring& subKey, const std::wstring& name);
void reset();
}  // namespace qev::win32::registry

#ifdef UNICODE
#define RegOpenKeyEx RegOpenKeyExW
#define RegQueryValueEx RegQueryValueExW
#else
#define RegOpenKeyEx RegOpenKeyExA
#define RegQueryValueEx RegQueryValueExA
#endif

#pragma GCC visibility pop
