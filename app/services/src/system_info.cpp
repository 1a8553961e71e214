#include "app/system_info.h"

#include <windows.h>

#include <openssl/evp.h>

#include <cstdlib>

struct Md5State {
  EVP_MD_CTX* ctx = nullptr;
};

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
  name += IsWow64() ? " 64bit" : " 32bit";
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
