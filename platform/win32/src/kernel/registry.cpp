#include "win32/registry.h"

#include <cstring>
#include <cwctype>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "win32/text.h"

struct HKEY__ {
  int root;
  std::wstring path;  // lower case, '\' separated, no leading or trailing '\'
};

namespace qev::win32::detail {
// The display devices' registry keys (their "EDID", src/user/display_devices.cpp): answered there
// when key is one of them.
bool deviceKeyQuery(HKEY key, LPCWSTR name, LPDWORD type, LPBYTE data, LPDWORD size, LONG* result);
bool deviceKeyClose(HKEY key);
}  // namespace qev::win32::detail

namespace {

using Values = std::map<std::wstring, std::wstring>;  // lower-case name -> REG_SZ text

struct Model {
  std::mutex mu;
  bool seeded = false;
  std::map<std::pair<int, std::wstring>, Values> keys;
  std::set<HKEY> open;  // handles given out and not closed
};

Model& model() {
  static Model m;
  return m;
}

std::wstring lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return s;
}

std::wstring normalise(const std::wstring& path) {
  std::wstring out;
  for (wchar_t c : path) {
    if (c == L'\\' && (out.empty() || out.back() == L'\\')) continue;
    out += static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  }
  while (!out.empty() && out.back() == L'\\') out.pop_back();
  return out;
}

int rootOf(HKEY k) {
  const auto v = reinterpret_cast<ULONG_PTR>(k);
  return v >= 0x80000000 && v <= 0x80000003 ? static_cast<int>(v - 0x80000000) : -1;
}

const wchar_t kBios[] = L"hardware\\description\\system\\bios";

// What the machine provides (under the model's lock).
void seedLocked(Model& m) {
  if (m.seeded) return;
  m.seeded = true;
  std::ifstream in("/sys/class/dmi/id/product_family");
  std::string family;
  if (in && std::getline(in, family) && !family.empty())
    m.keys[{rootOf(HKEY_LOCAL_MACHINE), kBios}][L"systemfamily"] = qev::text::toWide(family);
}

// The root and path of a handle plus a sub-key; false for an invalid handle (under the lock).
bool resolveLocked(Model& m, HKEY key, const std::wstring& sub, int* root, std::wstring* path) {
  const int r = rootOf(key);
  if (r >= 0) {
    *root = r;
    *path = normalise(sub);
    return true;
  }
  if (m.open.count(key) == 0) return false;
  *root = key->root;
  const std::wstring s = normalise(sub);
  *path = key->path.empty() ? s : (s.empty() ? key->path : key->path + L"\\" + s);
  return true;
}

// Parents of a stored key count as existing keys.
bool keyExistsLocked(Model& m, int root, const std::wstring& path) {
  if (path.empty()) return true;
  for (const auto& [k, v] : m.keys) {
    if (k.first != root) continue;
    if (k.second == path) return true;
    if (k.second.size() > path.size() && k.second.compare(0, path.size(), path) == 0 && k.second[path.size()] == L'\\')
      return true;
  }
  return false;
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  int root = 0;
  std::wstring path;
  Model& m = model();
  std::lock_guard lock(m.mu);
  if (!resolveLocked(m, hKey, lpSubKey ? lpSubKey : L"", &root, &path)) return ERROR_INVALID_HANDLE;
  seedLocked(m);
  if (!keyExistsLocked(m, root, path)) return ERROR_FILE_NOT_FOUND;
  *phkResult = new HKEY__{root, path};
  m.open.insert(*phkResult);
  return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM sam, PHKEY phkResult) {
  const std::wstring sub = lpSubKey ? qev::text::toWide(lpSubKey) : std::wstring();
  return RegOpenKeyExW(hKey, sub.c_str(), ulOptions, sam, phkResult);
}

namespace {

// The stored text of a value: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND or ERROR_INVALID_HANDLE.
LONG findValue(HKEY hKey, const std::wstring& name, std::wstring* text) {
  int root = 0;
  std::wstring path;
  Model& m = model();
  std::lock_guard lock(m.mu);
  if (!resolveLocked(m, hKey, L"", &root, &path)) return ERROR_INVALID_HANDLE;
  seedLocked(m);
  auto k = m.keys.find({root, path});
  if (k == m.keys.end()) return ERROR_FILE_NOT_FOUND;
  auto v = k->second.find(lower(name));
  if (v == k->second.end()) return ERROR_FILE_NOT_FOUND;
  *text = v->second;
  return ERROR_SUCCESS;
}

LSTATUS answer(const void* bytes, DWORD size, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (lpType) *lpType = REG_SZ;
  if (lpData == nullptr) {
    if (lpcbData) *lpcbData = size;
    return ERROR_SUCCESS;
  }
  if (lpcbData == nullptr) return ERROR_INVALID_PARAMETER;
  if (*lpcbData < size) {
    *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  std::memcpy(lpData, bytes, size);
  *lpcbData = size;
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (hKey == nullptr) return ERROR_INVALID_HANDLE;
  LONG device = 0;
  if (qev::win32::detail::deviceKeyQuery(hKey, lpValueName, lpType, lpData, lpcbData, &device)) return device;
  std::wstring text;
  if (const LONG rc = findValue(hKey, lpValueName ? lpValueName : L"", &text); rc != ERROR_SUCCESS) return rc;
  return answer(text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)), lpType, lpData, lpcbData);
}

LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (hKey == nullptr) return ERROR_INVALID_HANDLE;
  const std::wstring name = lpValueName ? qev::text::toWide(lpValueName) : std::wstring();
  std::wstring text;
  if (const LONG rc = findValue(hKey, name, &text); rc != ERROR_SUCCESS) return rc;
  const std::string narrow = qev::text::toUtf8(text);
  return answer(narrow.c_str(), static_cast<DWORD>(narrow.size() + 1), lpType, lpData, lpcbData);
}

LSTATUS RegCloseKey(HKEY hKey) {
  if (rootOf(hKey) >= 0) return ERROR_SUCCESS;
  if (hKey == nullptr) return ERROR_INVALID_HANDLE;
  if (qev::win32::detail::deviceKeyClose(hKey)) return ERROR_SUCCESS;
  Model& m = model();
  std::lock_guard lock(m.mu);
  if (m.open.erase(hKey) == 0) return ERROR_INVALID_HANDLE;
  delete hKey;
  return ERROR_SUCCESS;
}

namespace qev::win32::registry {

void setString(HKEY root, const std::wstring& subKey, const std::wstring& name, const std::wstring& value) {
  Model& m = model();
  std::lock_guard lock(m.mu);
  seedLocked(m);
  m.keys[{rootOf(root), normalise(subKey)}][lower(name)] = value;
}

void removeValue(HKEY root, const std::wstring& subKey, const std::wstring& name) {
  Model& m = model();
  std::lock_guard lock(m.mu);
  seedLocked(m);
  auto k = m.keys.find({rootOf(root), normalise(subKey)});
  if (k != m.keys.end()) k->second.erase(lower(name));
}

void reset() {
  Model& m = model();
  std::lock_guard lock(m.mu);
  m.keys.clear();
  m.seeded = false;
}

}  // namespace qev::win32::registry
