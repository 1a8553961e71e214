// COM security once per process, and the video-controller query over a set list and the machine's.
#include <gtest/gtest.h>

#include <filesystem>

#include "wbemidl.h"
#include "wmi/wmi_test.h"

namespace {

class Wmi : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override {
    releaseAll();
    CoUninitialize();
    qev::wmi::reset();
    EXPECT_EQ(qev::wmi::liveObjects(), 0);
  }
  void releaseAll() {
    if (enumerator_) enumerator_->Release();
    if (services_) services_->Release();
    if (locator_) locator_->Release();
    enumerator_ = nullptr;
    services_ = nullptr;
    locator_ = nullptr;
  }
  HRESULT query(const wchar_t* text) {
    releaseAll();
    HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                  reinterpret_cast<void**>(&locator_));
    if (FAILED(hr)) return hr;
    BSTR ns = SysAllocString(L"root\\cimv2");
    hr = locator_->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services_);
    SysFreeString(ns);
    if (FAILED(hr)) return hr;
    EXPECT_EQ(CoSetProxyBlanket(services_, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE),
              S_OK);
    BSTR wql = SysAllocString(L"WQL");
    BSTR q = SysAllocString(text);
    hr = services_->ExecQuery(wql, q, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &enumerator_);
    SysFreeString(wql);
    SysFreeString(q);
    return hr;
  }
  // "Name|DriverVersion" per object ("<null>" for VT_NULL) until the end or a failure.
  std::vector<std::wstring> drain(HRESULT* last) {
    std::vector<std::wstring> rows;
    for (;;) {
      IWbemClassObject* obj = nullptr;
      ULONG got = 0;
      *last = enumerator_->Next(WBEM_INFINITE, 1, &obj, &got);
      if (got == 0) return rows;
      std::wstring row;
      for (const wchar_t* prop : {L"Name", L"DriverVersion"}) {
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(obj->Get(prop, 0, &v, nullptr, nullptr), WBEM_S_NO_ERROR);
        row += (row.empty() ? L"" : L"|") + std::wstring(v.vt == VT_BSTR ? v.bstrVal : L"<null>");
        VariantClear(&v);
      }
      VARIANT v;
      VariantInit(&v);
      EXPECT_EQ(obj->Get(L"AdapterRAM", 0, &v, nullptr, nullptr), WBEM_E_NOT_FOUND);
      obj->Release();
      rows.push_back(row);
    }
  }
  IWbemLocator* locator_ = nullptr;
  IWbemServices* services_ = nullptr;
  IEnumWbemClassObject* enumerator_ = nullptr;
};

TEST_F(Wmi, SecurityIsSetOncePerProcess) {
  EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                                 nullptr, EOAC_NONE, nullptr),
            S_OK);
  EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                                 nullptr, EOAC_NONE, nullptr),
            RPC_E_TOO_LATE);
}

TEST_F(Wmi, ControllersInOrderWithNullProperties) {
  qev::wmi::setVideoControllers({{L"Intel(R) UHD Graphics 630", L"27.20.100.8681"},
                                 {std::nullopt, L"1.0"},
                                 {L"Remote Display Adapter", std::nullopt}});
  ASSERT_EQ(query(L"select *  from   Win32_VideoController"), WBEM_S_NO_ERROR);
  HRESULT last = S_OK;
  EXPECT_EQ(drain(&last), (std::vector<std::wstring>{L"Intel(R) UHD Graphics 630|27.20.100.8681", L"<null>|1.0",
                                                     L"Remote Display Adapter|<null>"}));
  EXPECT_EQ(last, WBEM_S_FALSE);
}

TEST_F(Wmi, FailuresAndRefusedQueries) {
  qev::wmi::setVideoControllers({{L"a", L"1"}, {L"b", L"2"}, {L"c", L"3"}});
  qev::wmi::fail(qev::wmi::Call::Next, static_cast<HRESULT>(0x80041006), 2);
  ASSERT_EQ(query(L"SELECT * FROM Win32_VideoController"), WBEM_S_NO_ERROR);
  HRESULT last = S_OK;
  EXPECT_EQ(drain(&last), (std::vector<std::wstring>{L"a|1", L"b|2"}));
  EXPECT_EQ(last, static_cast<HRESULT>(0x80041006));
  EXPECT_EQ(query(L"SELECT * FROM Win32_Processor"), WBEM_E_INVALID_CLASS);
  qev::wmi::fail(qev::wmi::Call::ExecQuery, WBEM_E_INVALID_QUERY);
  EXPECT_EQ(query(L"SELECT * FROM Win32_VideoController"), WBEM_E_INVALID_QUERY);
  EXPECT_EQ(enumerator_, nullptr);
}

TEST(WmiWithoutCom, NothingIsMade) {
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, &out),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, 0, 3, nullptr, 0, nullptr), CO_E_NOTINITIALIZED);
}

TEST_F(Wmi, MachineControllersAreTheDrmCards) {
  std::size_t cards = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/sys/class/drm", ec)) {
    const std::string n = e.path().filename().string();
    if (n.size() > 4 && n.compare(0, 4, "card") == 0 && n.find('-') == std::string::npos) ++cards;
  }
  ASSERT_EQ(query(L"SELECT * FROM Win32_VideoController"), WBEM_S_NO_ERROR);
  HRESULT last = S_OK;
  EXPECT_EQ(drain(&last).size(), cards);
}

}  // namespace
