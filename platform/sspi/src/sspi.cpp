// The NTLM package of the security support provider interface over GSSAPI (gss-ntlmssp).
#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "sspi_test.h"
#include "win32/process.h"

namespace {

gss_OID_desc g_ntlmOid = {10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};
constexpr ULONG kMaxToken = 2888;  // the NTLM package's maximum token size

std::atomic<bool> g_libraryPresent{true};
std::atomic<bool> g_completePresent{true};
std::atomic<bool> g_logonDenied{false};

struct Credential {
  bool defaultUser = true;
  gss_cred_id_t cred = GSS_C_NO_CREDENTIAL;
};

struct Context {
  gss_ctx_id_t ctx = GSS_C_NO_CONTEXT;
};

bool isNtlm(const SEC_CHAR* name) { return name && strcasecmp(name, "NTLM") == 0; }

// A server's challenge that gss-ntlmssp cannot take: a Unicode challenge naming a target type
// (domain or server) with an empty target name makes the mechanism read a name it never decoded
// (null pointer, process stops). Such a message is malformed, the target name is mandatory
// once a target type is given, so it is refused as an invalid token before it gets there.
bool challengeUnusable(const void* token, size_t size) {
  constexpr uint32_t kUnicode = 0x00000001, kTargetDomain = 0x00010000, kTargetServer = 0x00020000;
  const auto* b = static_cast<const unsigned char*>(token);
  if (!b || size < 24 || memcmp(b, "NTLMSSP\0\2\0\0\0", 12) != 0) return false;
  const uint16_t nameLength = static_cast<uint16_t>(b[12] | b[13] << 8);
  const uint32_t flags = static_cast<uint32_t>(b[20]) | static_cast<uint32_t>(b[21]) << 8 |
                         static_cast<uint32_t>(b[22]) << 16 | static_cast<uint32_t>(b[23]) << 24;
  return (flags & kUnicode) && (flags & (kTargetDomain | kTargetServer)) && nameLength == 0;
}

PSecPkgInfoA newPackageInfo(ULONG count) {
  // One block: the records, then the two texts, released by FreeContextBuffer.
  static const char kName[] = "NTLM";
  static const char kComment[] = "NTLM Security Package";
  const size_t size = count * sizeof(SecPkgInfoA) + sizeof(kName) + sizeof(kComment);
  auto* block = static_cast<char*>(calloc(1, size));
  if (!block) return nullptr;
  auto* info = reinterpret_cast<PSecPkgInfoA>(block);
  char* name = block + count * sizeof(SecPkgInfoA);
  char* comment = name + sizeof(kName);
  memcpy(name, kName, sizeof(kName));
  memcpy(comment, kComment, sizeof(kComment));
  for (ULONG i = 0; i < count; ++i) {
    info[i].fCapabilities = 0x00082B37;
    info[i].wVersion = 1;
    info[i].wRPCID = 10;
    info[i].cbMaxToken = kMaxToken;
    info[i].Name = name;
    info[i].Comment = comment;
  }
  return info;
}

PSecBuffer tokenBuffer(PSecBufferDesc desc) {
  if (!desc || !desc->pBuffers) return nullptr;
  for (ULONG i = 0; i < desc->cBuffers; ++i)
    if (desc->pBuffers[i].BufferType == SECBUFFER_TOKEN) return &desc->pBuffers[i];
  return nullptr;
}

void* resolve(const char* name) {
  struct Entry {
    const char* name;
    void* fn;
  };
  static const Entry entries[] = {
      {"QuerySecurityPackageInfoA", reinterpret_cast<void*>(&QuerySecurityPackageInfoA)},
      {"EnumerateSecurityPackagesA", reinterpret_cast<void*>(&EnumerateSecurityPackagesA)},
      {"FreeContextBuffer", reinterpret_cast<void*>(&FreeContextBuffer)},
      {"AcquireCredentialsHandleA", reinterpret_cast<void*>(&AcquireCredentialsHandleA)},
      {"FreeCredentialsHandle", reinterpret_cast<void*>(&FreeCredentialsHandle)},
      {"InitializeSecurityContextA", reinterpret_cast<void*>(&InitializeSecurityContextA)},
      {"CompleteAuthToken", reinterpret_cast<void*>(&CompleteAuthToken)},
      {"DeleteSecurityContext", reinterpret_cast<void*>(&DeleteSecurityContext)},
  };
  if (!name) return nullptr;
  if (strcmp(name, "CompleteAuthToken") == 0 && !g_completePresent) return nullptr;
  for (const Entry& e : entries)
    if (strcmp(e.name, name) == 0) return e.fn;
  return nullptr;
}

bool present() { return g_libraryPresent; }

}  // namespace

SECURITY_STATUS WINAPI QuerySecurityPackageInfoA(SEC_CHAR* pszPackageName, PSecPkgInfoA* ppPackageInfo) {
  if (!ppPackageInfo) return SEC_E_INTERNAL_ERROR;
  *ppPackageInfo = nullptr;
  if (!isNtlm(pszPackageName)) return SEC_E_SECPKG_NOT_FOUND;
  *ppPackageInfo = newPackageInfo(1);
  return *ppPackageInfo ? SEC_E_OK : SEC_E_INSUFFICIENT_MEMORY;
}

SECURITY_STATUS WINAPI EnumerateSecurityPackagesA(ULONG* pcPackages, PSecPkgInfoA* ppPackageInfo) {
  if (!pcPackages || !ppPackageInfo) return SEC_E_INTERNAL_ERROR;
  *ppPackageInfo = newPackageInfo(1);
  *pcPackages = *ppPackageInfo ? 1 : 0;
  return *ppPackageInfo ? SEC_E_OK : SEC_E_INSUFFICIENT_MEMORY;
}

SECURITY_STATUS WINAPI FreeContextBuffer(void* pvContextBuffer) {
  free(pvContextBuffer);
  return SEC_E_OK;
}

SECURITY_STATUS WINAPI AcquireCredentialsHandleA(SEC_CHAR*, SEC_CHAR* pszPackage, ULONG fCredentialUse, void*,
                                                 void* pAuthData, SEC_GET_KEY_FN, void*, PCredHandle phCredential,
                                                 PTimeStamp ptsExpiry) {
  if (!phCredential) return SEC_E_INTERNAL_ERROR;
  if (!isNtlm(pszPackage)) return SEC_E_SECPKG_NOT_FOUND;
  if (!(fCredentialUse & SECPKG_CRED_OUTBOUND)) return SEC_E_NO_CREDENTIALS;  // client side only
  auto* cred = new (std::nothrow) Credential;
  if (!cred) return SEC_E_INSUFFICIENT_MEMORY;
  if (pAuthData) {
    auto* id = static_cast<PSEC_WINNT_AUTH_IDENTITY_A>(pAuthData);
    std::string name;
    if (id->Domain && id->DomainLength) name.assign(reinterpret_cast<char*>(id->Domain), id->DomainLength);
    name += '\\';
    if (id->User) name.append(reinterpret_cast<char*>(id->User), id->UserLength);
    OM_uint32 minor = 0;
    gss_buffer_desc nameBuf{name.size(), name.data()};
    gss_name_t gssName = GSS_C_NO_NAME;
    OM_uint32 major = gss_import_name(&minor, &nameBuf, GSS_C_NT_USER_NAME, &gssName);
    if (GSS_ERROR(major)) {
      delete cred;
      return SEC_E_NO_CREDENTIALS;
    }
    gss_buffer_desc password{id->Password ? id->PasswordLength : 0u, id->Password};
    gss_OID_set_desc mechs{1, &g_ntlmOid};
    major = gss_acquire_cred_with_password(&minor, gssName, &password, GSS_C_INDEFINITE, &mechs, GSS_C_INITIATE,
                                           &cred->cred, nullptr, nullptr);
    gss_release_name(&minor, &gssName);
    if (GSS_ERROR(major)) {
      delete cred;
      return SEC_E_NO_CREDENTIALS;
    }
    cred->defaultUser = false;
  }
  phCredential->dwLower = reinterpret_cast<ULONG_PTR>(cred);
  phCredential->dwUpper = 0x4e544c4d;  // "NTLM"
  if (ptsExpiry) ptsExpiry->QuadPart = 0x7fffffffffffffffLL;
  return SEC_E_OK;
}

SECURITY_STATUS WINAPI FreeCredentialsHandle(PCredHandle phCredential) {
  if (!phCredential || !phCredential->dwLower) return SEC_E_INVALID_HANDLE;
  auto* cred = reinterpret_cast<Credential*>(phCredential->dwLower);
  OM_uint32 minor = 0;
  if (cred->cred != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &cred->cred);
  delete cred;
  phCredential->dwLower = 0;
  return SEC_E_OK;
}

SECURITY_STATUS WINAPI InitializeSecurityContextA(PCredHandle phCredential, PCtxtHandle phContext,
                                                  SEC_CHAR* pszTargetName, ULONG, ULONG, ULONG,
                                                  PSecBufferDesc pInput, ULONG, PCtxtHandle phNewContext,
                                                  PSecBufferDesc pOutput, ULONG* pfContextAttr, PTimeStamp) {
  if (!phCredential || !phCredential->dwLower || !phNewContext) return SEC_E_INVALID_HANDLE;
  PSecBuffer out = tokenBuffer(pOutput);
  if (!out || !out->pvBuffer) return SEC_E_INTERNAL_ERROR;
  if (g_logonDenied) return SEC_E_LOGON_DENIED;
  auto* cred = reinterpret_cast<Credential*>(phCredential->dwLower);
  OM_uint32 minor = 0;
  if (cred->defaultUser && cred->cred == GSS_C_NO_CREDENTIAL) {
    // The logged-on user: the mechanism's credential file.
    gss_OID_set_desc mechs{1, &g_ntlmOid};
    OM_uint32 major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechs, GSS_C_INITIATE, &cred->cred,
                                       nullptr, nullptr);
    if (GSS_ERROR(major)) return SEC_E_LOGON_DENIED;
  }
  Context* ctx = phContext ? reinterpret_cast<Context*>(phContext->dwLower) : nullptr;
  if (phContext && !ctx) return SEC_E_INVALID_HANDLE;
  bool fresh = !ctx;
  if (fresh) {
    ctx = new (std::nothrow) Context;
    if (!ctx) return SEC_E_INSUFFICIENT_MEMORY;
  }
  std::string target = std::string("HTTP@") + (pszTargetName ? pszTargetName : "localhost");
  gss_buffer_desc targetBuf{target.size(), target.data()};
  gss_name_t targetName = GSS_C_NO_NAME;
  gss_import_name(&minor, &targetBuf, GSS_C_NT_HOSTBASED_SERVICE, &targetName);
  PSecBuffer in = tokenBuffer(pInput);
  if (in && challengeUnusable(in->pvBuffer, in->cbBuffer)) {
    gss_release_name(&minor, &targetName);
    if (fresh) delete ctx;
    return SEC_E_INVALID_TOKEN;
  }
  gss_buffer_desc input{in ? in->cbBuffer : 0u, in ? in->pvBuffer : nullptr};
  gss_buffer_desc output{0, nullptr};
  OM_uint32 major = gss_init_sec_context(&minor, cred->cred, &ctx->ctx, targetName, &g_ntlmOid, 0, 0,
                                         GSS_C_NO_CHANNEL_BINDINGS, in ? &input : GSS_C_NO_BUFFER, nullptr,
                                         &output, nullptr, nullptr);
  gss_release_name(&minor, &targetName);
  SECURITY_STATUS status;
  if (GSS_ERROR(major)) {
    status = GSS_ROUTINE_ERROR(major) == GSS_S_DEFECTIVE_TOKEN ? SEC_E_INVALID_TOKEN : SEC_E_INTERNAL_ERROR;
  } else if (output.length > out->cbBuffer) {
    status = SEC_E_BUFFER_TOO_SMALL;
  } else {
    memcpy(out->pvBuffer, output.value, output.length);
    out->cbBuffer = static_cast<ULONG>(output.length);
    status = (major & GSS_S_CONTINUE_NEEDED) ? SEC_I_CONTINUE_NEEDED : SEC_E_OK;
  }
  gss_release_buffer(&minor, &output);
  if (status < 0) {
    if (fresh) {
      if (ctx->ctx != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &ctx->ctx, GSS_C_NO_BUFFER);
      delete ctx;
    }
    return status;
  }
  phNewContext->dwLower = reinterpret_cast<ULONG_PTR>(ctx);
  phNewContext->dwUpper = 0x4e544c4d;
  if (pfContextAttr) *pfContextAttr = 0;
  return status;
}

SECURITY_STATUS WINAPI CompleteAuthToken(PCtxtHandle phContext, PSecBufferDesc) {
  return phContext && phContext->dwLower ? SEC_E_OK : SEC_E_INVALID_HANDLE;
}

SECURITY_STATUS WINAPI DeleteSecurityContext(PCtxtHandle phContext) {
  if (!phContext || !phContext->dwLower) return SEC_E_INVALID_HANDLE;
  auto* ctx = reinterpret_cast<Context*>(phContext->dwLower);
  OM_uint32 minor = 0;
  if (ctx->ctx != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &ctx->ctx, GSS_C_NO_BUFFER);
  delete ctx;
  phContext->dwLower = 0;
  return SEC_E_OK;
}

namespace qev::sspi {
void registerModule() {
  static std::once_flag once;
  std::call_once(once, [] {
    qev::win32::registerBuiltinModule("security.dll", resolve, present);
    qev::win32::registerBuiltinModule("secur32.dll", resolve, present);
  });
}

namespace test {
void setLibraryPresent(bool p) { g_libraryPresent = p; }
void setCompleteAuthTokenPresent(bool p) { g_completePresent = p; }
void setLogonDenied(bool d) { g_logonDenied = d; }
void setLoggedOnUserFile(const std::string& path) {
  if (path.empty()) {
    unsetenv("NTLM_USER_FILE");
  } else {
    setenv("NTLM_USER_FILE", path.c_str(), 1);
  }
}
void reset() {
  g_libraryPresent = true;
  g_completePresent = true;
  g_logonDenied = false;
}
}  // namespace test
}  // namespace qev::sspi
