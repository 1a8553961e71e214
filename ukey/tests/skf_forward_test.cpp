// The forwarding exports, one generated table: not initialised, null arguments, forwarded
// unchanged (arguments in, result out), logged. Expectations come from the export table:
// which arguments must not be null and which exports log nothing.
#include <atomic>
#include <cstring>
#include <utility>
#include <functional>
#include <future>
#include <map>
#include <thread>
#include <tuple>

#include "PlovkSkfUkey.h"
#include "skf_interface.h"
#include "ukey_test_util.h"

using namespace ukeytest;

namespace {

struct Row {
  const char* name;
  const char* mask;  // one character per argument: '*' must not be null
  bool silent;       // logs nothing
};

const Row kRows[] = {
    {"SKF_WaitForDevEvent", "*--", false},
    {"SKF_CancelWaitForDevEvent", "", false},
    {"SKF_GetDevState", "*-", false},
    {"SKF_SetLabel", "**", false},
    {"SKF_GetDevInfo", "**", false},
    {"SKF_LockDev", "*-", true},
    {"SKF_UnlockDev", "*", true},
    {"SKF_Transmit", "-----", false},
    {"SKF_ChangeDevAuthKey", "**-", false},
    {"SKF_DevAuth", "**-", false},
    {"SKF_ChangePIN", "*-**-", false},
    {"SKF_GetPINInfo", "*----", false},
    {"SKF_VerifyPIN", "*-*-", false},
    {"SKF_UnblockPIN", "***-", false},
    {"SKF_ClearSecureState", "*", false},
    {"SKF_EnumApplication", "**-", false},
    {"SKF_EnumFiles", "**-", false},
    {"SKF_CreateContainer", "***", false},
    {"SKF_DeleteContainer", "**", false},
    {"SKF_OpenContainer", "**-", false},
    {"SKF_CloseContainer", "*", false},
    {"SKF_EnumContainer", "**-", false},
    {"SKF_GetContainerType", "*-", false},
    {"SKF_ImportCertificate", "*-*-", false},
    {"SKF_ExportCertificate", "*-*-", false},
    {"SKF_GenRandom", "**-", false},
    {"SKF_GenExtRSAKey", "*-*", false},
    {"SKF_GenRSAKeyPair", "*-*", false},
    {"SKF_ImportRSAKeyPair", "*-*-*-", false},
    {"SKF_RSASignData", "**-*-", false},
    {"SKF_RSAVerify", "***-*-", false},
    {"SKF_RSAExportSessionKey", "*-**--", false},
    {"SKF_ExtRSAPubKeyOperation", "***-*-", false},
    {"SKF_ExtRSAPriKeyOperation", "***-*-", false},
    {"SKF_GenECCKeyPair", "*-*", false},
    {"SKF_ImportECCKeyPair", "**", false},
    {"SKF_ECCSignData", "**-*", false},
    {"SKF_ECCVerify", "***-*", false},
    {"SKF_ECCExportSessionKey", "*-**-", false},
    {"SKF_ExtECCEncrypt", "***-*", false},
    {"SKF_ExtECCDecrypt", "****-", false},
    {"SKF_ExtECCSign", "***-*", false},
    {"SKF_ExtECCVerify", "***-*", false},
    {"SKF_GenerateAgreementDataWithECC", "*-**--", true},
    {"SKF_GenerateAgreementDataAndKeyWithECC", "----------", true},
    {"SKF_GenerateKeyWithECC", "****--", true},
    {"SKF_ExportPublicKey", "*-*-", false},
    {"SKF_ImportSessionKey", "*-*--", false},
    {"SKF_SetSymmKey", "**--", false},
    {"SKF_EncryptInit", "*-", false},
    {"SKF_Encrypt", "**-*-", false},
    {"SKF_EncryptUpdate", "**-*-", false},
    {"SKF_EncryptFinal", "**-", false},
    {"SKF_DecryptInit", "*-", false},
    {"SKF_Decrypt", "**-*-", false},
    {"SKF_DecryptUpdate", "**-*-", false},
    {"SKF_DecryptFinal", "**-", false},
    {"SKF_DigestInit", "*-**--", false},
    {"SKF_Digest", "**-*-", false},
    {"SKF_DigestUpdate", "**-", false},
    {"SKF_DigestFinal", "**-", false},
    {"SKF_MacInit", "**-", false},
    {"SKF_Mac", "**-*-", false},
    {"SKF_MacUpdate", "**-", false},
    {"SKF_MacFinal", "**-", false},
    {"SKF_CloseHandle", "*", false},
    {"SKF_CUSTOM_ImportSymmKey", "**-", true},
    {"SKF_CUSTOM_ImportSessionKey", "*--*--", false},
    {"SKF_GenerateKey", "*--", false},
    {"SKF_ECCExportSessionKeyByHandle", "***", false},
    {"SKF_RSAExportSessionKeyByHandle", "***-", false},
    {"SKF_PrvKeyDecrypt", "*-**-", false},
    {"SKF_RSAPrvKeyDecrypt", "*-*-*-", false},
};

// Distinct, zeroed memory for every pointer argument; outputs the library reads stay valid.
struct Arena {
  std::vector<std::vector<uint8_t>> blocks;
  void* Next() {
    blocks.emplace_back(8192, 0);
    return blocks.back().data();
  }
};

template <typename T>
T MakeArg(Arena& arena, int idx, int nullIndex, std::vector<uint64_t>* bits) {
  if constexpr (std::is_pointer_v<T>) {
    T p = idx == nullIndex ? nullptr : static_cast<T>(arena.Next());
    bits->push_back(reinterpret_cast<uintptr_t>(p));
    return p;
  } else if constexpr (std::is_integral_v<T>) {
    T v = static_cast<T>(1000 + idx);
    bits->push_back(static_cast<uint64_t>(v));
    return v;
  } else {
    T v{};
    v.IVLen = 16 + idx;
    bits->push_back(v.IVLen);
    return v;
  }
}

using Invoker = std::function<ULONG(int nullIndex, std::vector<uint64_t>* bits)>;

template <typename... A, size_t... I>
ULONG InvokeWith(ULONG (*fn)(A...), std::index_sequence<I...>, int nullIndex, std::vector<uint64_t>* bits) {
  (void)nullIndex;
  (void)bits;
  Arena arena;
  // A braced list runs its initialisers in order, so bits follow the argument order.
  std::tuple<A...> args{MakeArg<A>(arena, static_cast<int>(I), nullIndex, bits)...};
  return std::apply(fn, args);
}

template <typename... A>
Invoker MakeInvoker(ULONG (*fn)(A...)) {
  return [fn](int nullIndex, std::vector<uint64_t>* bits) {
    return InvokeWith(fn, std::index_sequence_for<A...>{}, nullIndex, bits);
  };
}

template <typename... A>
constexpr int Arity(ULONG (*)(A...)) {
  return sizeof...(A);
}

struct Export {
  Invoker invoke;
  int arity;
};

std::map<std::string, Export> Exports() {
  std::map<std::string, Export> m;
#define SKF_FWD(name, mode, params, args, nonnull, log) m[#name] = {MakeInvoker(&name), Arity(&name)};
#include "skf_forward.def"
#undef SKF_FWD
  return m;
}

class ForwardTest : public KeyFixture {
 protected:
  void SetUp() override {
    KeyFixture::SetUp();
    ASSERT_NE(sim_.handle, nullptr) << dlerror();
    ULONG size = 0;
    ASSERT_EQ(SKF_EnumDev(1, nullptr, &size), SAR_OK);
    sim_.reset();
  }
  void TearDown() override {
    sim_.reset();
    KeyFixture::TearDown();
  }
  VendorSim sim_;
};

TEST_F(ForwardTest, TableCoversEveryForwardingExport) {
  auto exports = Exports();
  EXPECT_EQ(exports.size(), 73u);
  EXPECT_EQ(std::size(kRows), 73u);
  for (const Row& r : kRows) {
    ASSERT_TRUE(exports.count(r.name)) << r.name;
    EXPECT_EQ(exports[r.name].arity, static_cast<int>(std::strlen(r.mask))) << r.name;
  }
}

TEST_F(ForwardTest, BeforeEnumDevNothingReachesTheVendor) {
  auto exports = Exports();
  ukey::skfReady.store(0);
  for (const Row& r : kRows) {
    std::vector<uint64_t> bits;
    EXPECT_EQ(exports[r.name].invoke(-1, &bits), SAR_NOTINITIALIZEERR) << r.name;
    EXPECT_EQ(sim_.callCount(r.name), 0) << r.name;
  }
  ukey::skfReady.store(1);
}

TEST_F(ForwardTest, NullArgumentsForwardingAndLogLines) {
  auto exports = Exports();
  ULONG code = 0x0A000100;
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    Export& e = exports[r.name];
    sim_.setResult(r.name, ++code);  // a result the library must pass on unchanged
    // Forwarded: same arguments in, same result out, one log line naming the export.
    size_t logBefore = LogText().size();
    std::vector<uint64_t> bits;
    EXPECT_EQ(e.invoke(-1, &bits), code);
    EXPECT_EQ(sim_.callCount(r.name), 1);
    uint64_t seen[16] = {};
    ASSERT_EQ(sim_.lastArgs(r.name, seen, 16), e.arity);
    for (int i = 0; i < e.arity; i++) EXPECT_EQ(seen[i], bits[i]) << "argument " << i;
    std::string added = LogText().substr(logBefore);
    if (r.silent) {
      EXPECT_EQ(added.find(r.name), std::string::npos) << added;
    } else {
      EXPECT_NE(added.find(r.name), std::string::npos) << added;
    }
    // Each argument left null: refused without a vendor call where it must be given.
    for (int i = 0; i < e.arity; i++) {
      std::vector<uint64_t> nb;
      int calls = sim_.callCount(r.name);
      ULONG rv = e.invoke(i, &nb);
      bool pointer = nb[i] == 0;
      if (!pointer) continue;  // not a pointer argument
      if (r.mask[i] == '*') {
        EXPECT_EQ(rv, SAR_INVALIDPARAMERR) << "argument " << i;
        EXPECT_EQ(sim_.callCount(r.name), calls) << "argument " << i;
      } else {
        EXPECT_EQ(rv, code) << "argument " << i;
        EXPECT_EQ(sim_.callCount(r.name), calls + 1) << "argument " << i;
      }
    }
    sim_.setResult(r.name, 0xFFFFFFFF);
  }
}

TEST_F(ForwardTest, EdgeCasesOfTheTable) {
  EXPECT_EQ(SKF_SetLabel(reinterpret_cast<DEVHANDLE>(0x10), nullptr), SAR_INVALIDPARAMERR);
  EXPECT_EQ(sim_.callCount("SKF_SetLabel"), 0);
  sim_.setResult("SKF_Transmit", 0x0A000123);
  EXPECT_EQ(SKF_Transmit(nullptr, nullptr, 0, nullptr, nullptr), 0x0A000123u);
  EXPECT_EQ(sim_.callCount("SKF_Transmit"), 1);
  ECCPUBLICKEYBLOB pub{};
  unsigned char id[4] = {};
  HANDLE hash = nullptr;
  EXPECT_EQ(SKF_DigestInit(reinterpret_cast<DEVHANDLE>(0x10), 1, nullptr, id, 4, &hash), SAR_INVALIDPARAMERR);
  EXPECT_EQ(SKF_DigestInit(reinterpret_cast<DEVHANDLE>(0x10), 1, &pub, nullptr, 4, &hash), SAR_INVALIDPARAMERR);
  EXPECT_EQ(sim_.callCount("SKF_DigestInit"), 0);
}

TEST_F(ForwardTest, MissingVendorFunctionIsAnErrorNotACrash) {
  ukey::SKF_Interface* skf = ukey::SKF_Interface::Instance();
  auto saved = skf->SKF_SetLabel;
  skf->SKF_SetLabel = nullptr;
  char label[] = "x";
  EXPECT_EQ(SKF_SetLabel(reinterpret_cast<DEVHANDLE>(0x10), label), SAR_NOTSUPPORTYETERR);
  skf->SKF_SetLabel = saved;
}

TEST_F(ForwardTest, WaitingForADeviceEventBlocksNoOtherCall) {
  std::atomic<bool> done{false};
  auto waiter = std::async(std::launch::async, [&] {
    char name[64] = {};
    ULONG len = sizeof name, ev = 0;
    ULONG rv = SKF_WaitForDevEvent(name, &len, &ev);
    done = true;
    return std::make_tuple(rv, std::string(name), ev);
  });
  // Once the vendor has the call, the waiter is past anything of ours that could hold a lock.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (sim_.callCount("SKF_WaitForDevEvent") == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  ASSERT_EQ(sim_.callCount("SKF_WaitForDevEvent"), 1);
  EXPECT_FALSE(done.load());
  // Other exports, including those that take the API lock, go on meanwhile.
  ULONG size = 0;
  EXPECT_EQ(SKF_EnumDev(1, nullptr, &size), SAR_OK);
  char dev[] = "E:";
  ULONG state = 0;
  EXPECT_EQ(SKF_GetDevState(dev, &state), SAR_OK);
  sim_.postEvent("E:", SKF_DEV_EVENT_INSERTED);
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto [rv, name, ev] = waiter.get();
  EXPECT_EQ(rv, SAR_OK);
  EXPECT_EQ(name, "E:");
  EXPECT_EQ(ev, SKF_DEV_EVENT_INSERTED);
  // A cancel from another thread ends a wait.
  auto second = std::async(std::launch::async, [] {
    char name[64] = {};
    ULONG len = sizeof name, ev = 0;
    return SKF_WaitForDevEvent(name, &len, &ev);
  });
  // The waiter may not have reached the vendor yet on a loaded machine: cancel until it returns.
  bool ended = false;
  for (int i = 0; i < 400 && !ended; i++) {
    EXPECT_EQ(SKF_CancelWaitForDevEvent(), SAR_OK);
    ended = second.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready;
  }
  ASSERT_TRUE(ended);
  EXPECT_NE(second.get(), SAR_OK);
}

}  // namespace
