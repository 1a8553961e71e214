#include "app/hardware_level_identifier.h"

#include <wbemidl.h>
#include <windows.h>

#include <cpuid.h>

#include <cstdio>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
int maxFrequencyCache = 0;
unsigned int processorCountCache = 0;

constexpr ULONG kRecordSize = 24;
constexpr ULONG kSizeLimit = 0x200000;
}  // namespace

std::string qevHardwareLevelIdentifier::getCpuBrandString() {
  char brand[49] = {};
  const unsigned int leaves[] = {0x80000002u, 0x80000003u, 0x80000004u};
  for (int i = 0; i < 3; ++i) {
    unsigned int regs[4] = {};
    // A processor without the extended leaves leaves the text empty.
    if (__get_cpuid(leaves[i], &regs[0], &regs[1], &regs[2], &regs[3]) == 0) break;
    std::memcpy(brand + i * 16, regs, 16);
  }
  return std::string(brand);
}

unsigned int qevHardwareLevelIdentifier::getProcessorCount() {
  if (processorCountCache == 0) {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    processorCountCache = info.dwNumberOfProcessors;
  }
  return processorCountCache;
}

int qevHardwareLevelIdentifier::getMaxFrequency() {
  if (maxFrequencyCache != 0) return maxFrequencyCache;
  int answer = 0;
  HMODULE lib = LoadLibraryW(L"PowrProf.dll");
  if (lib != nullptr) {
    auto call = reinterpret_cast<CallNtPowerInformationFn>(GetProcAddress(lib, "CallNtPowerInformation"));
    if (call != nullptr) {
      ULONG size = getProcessorCount() * kRecordSize;
      std::vector<unsigned char> out(size, 0);
      NTSTATUS status = call(ProcessorInformation, nullptr, 0, out.data(), size);
      while (status == STATUS_BUFFER_TOO_SMALL && size < kSizeLimit) {
        size *= 2;
        out.assign(size, 0);
        status = call(ProcessorInformation, nullptr, 0, out.data(), size);
      }
      if (status != STATUS_BUFFER_TOO_SMALL && out.size() >= sizeof(PROCESSOR_POWER_INFORMATION)) {
        PROCESSOR_POWER_INFORMATION first;
        std::memcpy(&first, out.data(), sizeof first);
        answer = static_cast<int>(first.MaxMhz);
      }
    }
    FreeLibrary(lib);
  }
  if (answer == 0) answer = -1;
  maxFrequencyCache = answer;
  return answer;
}

int qevHardwareLevelIdentifier::getCpuScore(unsigned int processorCount, int maxFrequency, const std::string& brand) {
  const int s = getCpuModelScore(brand);
  if (s <= 60 || processorCount == 0 || maxFrequency <= 0) return s;
  const int cores = processorCount > 0x7fffffffu ? 0x7fffffff : static_cast<int>(processorCount);
  return (getCoresScore(cores) * 40 + getFrequencyScore(maxFrequency) * 60) / 100;
}

int qevHardwareLevelIdentifier::getCpuModelScore(const std::string& brand) {
  if (brand.empty()) return 100;
  // "Intel", anything on its line, then "i<digit>-<3 to 5 digits><1 to 4 letters>": the first
  // "Intel" that has such a model after it, and of its line the last model.
  const auto lineEnd = [](char c) { return c == '\n' || c == '\r'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const std::size_t n = brand.size();
  for (std::size_t p = brand.find("Intel"); p != std::string::npos; p = brand.find("Intel", p + 1)) {
    const std::size_t from = p + 5;
    std::size_t end = from;
    while (end < n && !lineEnd(brand[end])) ++end;
    for (std::size_t q = end; q-- > from;) {
      if (q + 3 >= n || brand[q] != 'i' || !digit(brand[q + 1]) || brand[q + 2] != '-') continue;
      std::size_t digits = 0;
      while (q + 3 + digits < n && digit(brand[q + 3 + digits])) ++digits;
      const std::size_t at = q + 3 + digits;
      if (digits < 3 || digits > 5 || at >= n || !letter(brand[at])) continue;
      std::size_t letters = 1;
      while (letters < 4 && at + letters < n && letter(brand[at + letters])) ++letters;
      return getIntelCoreScore(brand.substr(q, 2), brand.substr(q + 3, digits), brand.substr(at, letters));
    }
  }
  return 100;
}

int qevHardwareLevelIdentifier::getIntelCoreScore(const std::string& series, const std::string& number,
                                                 const std::string& suffix) {
  // The pattern gives 3 to 5 digits, so the number always fits.
  const long n = std::strtol(number.c_str(), nullptr, 10);
  if (series == "i3") {
    if (n < 4000) return 50;
    if (n < 7000 && (suffix == "M" || suffix == "U" || suffix == "Y" || suffix == "UM")) return 50;
  } else if (series == "i5") {
    if (n < 5000 && (suffix == "U" || suffix == "Y")) return 50;
    if (n < 2500 && suffix == "M") return 50;
  } else if (series == "i7") {
    if (n > 1000 && n < 2700 && suffix == "M") return 50;
    if (n <= 660 && suffix == "LM") return 50;
  }
  return 100;
}

int qevHardwareLevelIdentifier::getCoresScore(int c) {
  if (c <= 0) return 100;
  if (c == 1) return 30;
  if (c <= 3) return 40;
  if (c <= 5) return 50;
  if (c <= 7) return 60;
  if (c <= 9) return 70;
  if (c <= 11) return 80;
  if (c <= 15) return 90;
  return 100;
}

int qevHardwareLevelIdentifier::getFrequencyScore(int f) {
  if (f <= 0) return 100;
  if (f <= 1024) return 50;
  if (f <= 2048) return 60;
  if (f <= 2400) return 70;
  if (f <= 2800) return 80;
  if (f <= 3072) return 90;
  if (f <= 4096) return 95;
  return 100;
}

void qevHardwareLevelIdentifier::resetCachesForTest() {
  maxFrequencyCache = 0;
  processorCountCache = 0;
}

namespace {

std::string AnsiOf(const VARIANT& v) {
  if (v.vt != VT_BSTR || v.bstrVal == nullptr) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, v.bstrVal, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, v.bstrVal, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(n - 1));
  return out;
}

void Report(const char* step, HRESULT hr) {
  std::printf("%s failed: 0x%08X\n", step, static_cast<unsigned>(hr));
  std::fflush(stdout);
}

// One string property of the object appended to list (empty when null or unreadable).
void AppendProperty(IWbemClassObject* object, const wchar_t* name, std::vector<std::string>& list) {
  VARIANT value;
  VariantInit(&value);
  const HRESULT hr = object->Get(name, 0, &value, nullptr, nullptr);
  if (FAILED(hr)) Report("IWbemClassObject::Get", hr);
  list.push_back(SUCCEEDED(hr) ? AnsiOf(value) : std::string());
  VariantClear(&value);
}

}  // namespace

void qevHardwareLevelIdentifier::getVideoControllers(std::vector<std::string>& names,
                                                     std::vector<std::string>& versions) {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) {
    Report("CoInitializeEx", hr);
    return;
  }
  hr = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                            nullptr, EOAC_NONE, nullptr);
  if (FAILED(hr)) {
    Report("CoInitializeSecurity", hr);
    CoUninitialize();
    return;
  }
  IWbemLocator* locator = nullptr;
  IWbemServices* services = nullptr;
  IEnumWbemClassObject* enumerator = nullptr;
  hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                        reinterpret_cast<void**>(&locator));
  if (FAILED(hr)) {
    Report("CoCreateInstance", hr);
  } else {
    BSTR ns = SysAllocString(L"ROOT\\CIMV2");
    hr = locator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
    SysFreeString(ns);
    if (FAILED(hr)) Report("ConnectServer", hr);
  }
  if (services != nullptr) {
    hr = CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                           RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    if (FAILED(hr)) {
      Report("CoSetProxyBlanket", hr);
    } else {
      BSTR language = SysAllocString(L"WQL");
      BSTR query = SysAllocString(L"SELECT * FROM Win32_VideoController");
      hr = services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                               &enumerator);
      SysFreeString(language);
      SysFreeString(query);
      if (FAILED(hr)) Report("ExecQuery", hr);
    }
  }
  while (enumerator != nullptr) {
    IWbemClassObject* object = nullptr;
    ULONG returned = 0;
    hr = enumerator->Next(WBEM_INFINITE, 1, &object, &returned);
    if (FAILED(hr)) Report("IEnumWbemClassObject::Next", hr);
    if (returned == 0 || object == nullptr) break;
    AppendProperty(object, L"Name", names);
    AppendProperty(object, L"DriverVersion", versions);
    object->Release();
  }
  if (enumerator != nullptr) enumerator->Release();
  if (services != nullptr) services->Release();
  if (locator != nullptr) locator->Release();
  CoUninitialize();
}
