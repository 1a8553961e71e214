#include "app/system_info.h"

#include <windows.h>

#include <openssl/evp.h>

#include <cstdlib>
#include <vector>

struct Md5State {
  EVP_MD_CTX* ctx = nullptr;
};

int GetDeviceUuid(std::string& out) {
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return 0;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  si.wShowWindow = SW_HIDE;
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  PROCESS_INFORMATION pi{};
  std::wstring command = L"wmic csproduct get UUID";
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  // Our copy of the write end goes now, so that a child that ends without writing ends the read.
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return 0;
  }
  WaitForSingleObject(pi.hProcess, 200);
  // One more second for the first bytes; a child silent that long is ended.
  const ULONGLONG deadline = GetTickCount64() + 1000;
  bool ready = false;
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr)) break;
    if (available > 0 || WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) {
      ready = true;
      break;
    }
    if (GetTickCount64() >= deadline) break;
    WaitForSingleObject(pi.hProcess, 10);
  }
  std::string text;
  if (ready) {
    std::vector<char> buffer(10000);
    DWORD got = 0;
    if (ReadFile(readEnd, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) text.assign(buffer.data(), got);
  } else if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, INFINITE);
  }
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(readEnd);
  const std::size_t at = text.find("UUID");
  if (at == std::string::npos) return 0;
  std::string uuid;
  for (char c : text.substr(at + 4))
    if (c != ' ' && c != '\n' && c != '\r') uuid += c;
  out = uuid;
  return 1;
}

long GetSystemFamily(std::string& out) {
  HKEY key = nullptr;
  LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\BIOS", 0, KEY_READ, &key);
  if (rc != ERROR_SUCCESS) return rc;
  // Room for 127 characters and the terminator, as the firmware's field has.
  wchar_t family[128] = {};
  DWORD size = sizeof family - sizeof(wchar_t);
  DWORD type = 0;
  rc = RegQueryValueExW(key, L"SystemFamily", nullptr, &type, reinterpret_cast<LPBYTE>(family), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return rc;
  out = qev::text::toUtf8(family);
  return 0;
}

bool ShellOpenFile(const std::wstring& path) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"open";
  info.lpFile = path.c_str();  // whole, whatever its length
  info.nShow = SW_SHOW;
  ShellExecuteExW(&info);
  if (info.hProcess != nullptr) CloseHandle(info.hProcess);
  return true;
}

std::string GetWindowsVersionName() {
  HMODULE ntdll = LoadLibraryW(L"ntdll.dll");
  if (ntdll == nullptr) return {};
  std::string name;
  auto numbers = reinterpret_cast<RtlGetNtVersionNumbersFn>(GetProcAddress(ntdll, "RtlGetNtVersionNumbers"));
  if (numbers != nullptr) {
    DWORD major = 0, minor = 0, build = 0;
    numbers(&major, &minor, &build);
    struct Release {
      DWORD major, minor;
      const char* name;
    };
    static const Release releases[] = {{10, 0, "Windows 10"},   {6, 3, "Windows 8.1"}, {6, 2, "Windows 8"},
                                       {6, 1, "Windows 7"},     {6, 0, "Windows Vista"}, {5, 2, "Windows 2003"},
                                       {5, 1, "Windows XP"},    {5, 0, "Windows 2000"}};
    for (const auto& r : releases)
      if (r.major == major && r.minor == minor) name = r.name;
  }
  // A 64-bit build is a 64-bit process whatever IsWow64 says (it only knows 32-bit processes).
  name += (sizeof(void*) == 8 || IsWow64()) ? " 64bit" : " 32bit";
  FreeLibrary(ntdll);
  return name;
}

bool IsWow64() {
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  if (kernel == nullptr) return false;
  auto fn = reinterpret_cast<IsWow64ProcessFn>(GetProcAddress(kernel, "IsWow64Process"));
  BOOL wow64 = FALSE;
  return fn != nullptr && fn(GetCurrentProcess(), &wow64) && wow64;
}

MD5::MD5() : state_(new Md5State) {
  state_->ctx = EVP_MD_CTX_new();
  // Without a context (out of memory) the digest stays all zeros.
  if (state_->ctx != nullptr && EVP_DigestInit_ex(state_->ctx, EVP_md5(), nullptr) != 1) {
    EVP_MD_CTX_free(state_->ctx);
    state_->ctx = nullptr;
  }
}

MD5::MD5(const std::string& text) : MD5() { Update(text.data(), text.size()); }

MD5::~MD5() {
  EVP_MD_CTX_free(state_->ctx);
  delete state_;
}

void MD5::Update(const void* bytes, std::size_t length) {
  if (finished_ || state_->ctx == nullptr || length == 0) return;
  EVP_DigestUpdate(state_->ctx, bytes, length);
}

const std::uint8_t* MD5::Digest() {
  if (!finished_) {
    finished_ = true;
    unsigned int size = 0;
    if (state_->ctx != nullptr) EVP_DigestFinal_ex(state_->ctx, digest_, &size);
  }
  return digest_;
}

std::string MD5::ToString() {
  static const char hex[] = "0123456789abcdef";
  const std::uint8_t* d = Digest();
  std::string out;
  out.reserve(32);
  for (int i = 0; i < 16; ++i) {
    out += hex[d[i] >> 4];
    out += hex[d[i] & 0x0f];
  }
  return out;
}
