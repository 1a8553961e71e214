// Security support provider interface of the system security library ("security.dll", also
// "secur32.dll"): the NTLM package's client side. Callers load the library with LoadLibraryA and
// resolve the entry points with GetProcAddress, as on Windows.
//
// Here the package runs over GSSAPI with the NTLM mechanism of gss-ntlmssp. The logged-on user is
// the mechanism's credential file (the NTLM_USER_FILE environment variable, "DOMAIN:USER:PASSWORD"
// lines); without one a logon with the current user is denied. An explicit identity is used as
// given. Passwords are handed to the mechanism and never kept.
//
// Threading: handles belong to the caller; distinct handles may be used on distinct threads.
#pragma once

#include "win32/base.h"
#include "win32/user.h"

#pragma GCC visibility push(default)

typedef LONG SECURITY_STATUS;
typedef char SEC_CHAR;
typedef LARGE_INTEGER TimeStamp, *PTimeStamp;

typedef struct _SecHandle {
  ULONG_PTR dwLower;
  ULONG_PTR dwUpper;
} SecHandle, *PSecHandle;
typedef SecHandle CredHandle, *PCredHandle;
typedef SecHandle CtxtHandle, *PCtxtHandle;

typedef struct _SecBuffer {
  ULONG cbBuffer;
  ULONG BufferType;
  void* pvBuffer;
} SecBuffer, *PSecBuffer;

typedef struct _SecBufferDesc {
  ULONG ulVersion;
  ULONG cBuffers;
  PSecBuffer pBuffers;
} SecBufferDesc, *PSecBufferDesc;

typedef struct _SecPkgInfoA {
  ULONG fCapabilities;
  USHORT wVersion;
  USHORT wRPCID;
  ULONG cbMaxToken;
  SEC_CHAR* Name;
  SEC_CHAR* Comment;
} SecPkgInfoA, *PSecPkgInfoA;

typedef struct _SEC_WINNT_AUTH_IDENTITY_A {
  unsigned char* User;
  ULONG UserLength;
  unsigned char* Domain;
  ULONG DomainLength;
  unsigned char* Password;
  ULONG PasswordLength;
  ULONG Flags;
} SEC_WINNT_AUTH_IDENTITY_A, *PSEC_WINNT_AUTH_IDENTITY_A;

typedef void(WINAPI* SEC_GET_KEY_FN)(void* Arg, void* Principal, ULONG KeyVer, void** Key, SECURITY_STATUS* Status);

#define SEC_E_OK ((SECURITY_STATUS)0x00000000L)
#define SEC_I_CONTINUE_NEEDED ((SECURITY_STATUS)0x00090312L)
#define SEC_I_COMPLETE_NEEDED ((SECURITY_STATUS)0x00090313L)
#define SEC_I_COMPLETE_AND_CONTINUE ((SECURITY_STATUS)0x00090314L)
#define SEC_E_INSUFFICIENT_MEMORY ((SECURITY_STATUS)0x80090300L)
#define SEC_E_INVALID_HANDLE ((SECURITY_STATUS)0x80090301L)
#define SEC_E_INTERNAL_ERROR ((SECURITY_STATUS)0x80090304L)
#define SEC_E_SECPKG_NOT_FOUND ((SECURITY_STATUS)0x80090305L)
#define SEC_E_INVALID_TOKEN ((SECURITY_STATUS)0x80090308L)
#define SEC_E_LOGON_DENIED ((SECURITY_STATUS)0x8009030CL)
#define SEC_E_NO_CREDENTIALS ((SECURITY_STATUS)0x8009030EL)
#define SEC_E_BUFFER_TOO_SMALL ((SECURITY_STATUS)0x80090321L)
#define SECPKG_CRED_OUTBOUND 0x00000002
#define SECBUFFER_VERSION 0
#define SECBUFFER_TOKEN 2
#define SECURITY_NATIVE_DREP 0x00000010
#define SEC_WINNT_AUTH_IDENTITY_ANSI 0x1

SECURITY_STATUS WINAPI QuerySecurityPackageInfoA(SEC_CHAR* pszPackageName, PSecPkgInfoA* ppPackageInfo);
SECURITY_STATUS WINAPI EnumerateSecurityPackagesA(ULONG* pcPackages, PSecPkgInfoA* ppPackageInfo);
SECURITY_STATUS WINAPI FreeContextBuffer(void* pvContextBuffer);
SECURITY_STATUS WINAPI AcquireCredentialsHandleA(SEC_CHAR* pszPrincipal, SEC_CHAR* pszPackage, ULONG fCredentialUse,
                                                 void* pvLogonId, void* pAuthData, SEC_GET_KEY_FN pGetKeyFn,
                                                 void* pvGetKeyArgument, PCredHandle phCredential,
                                                 PTimeStamp ptsExpiry);
SECURITY_STATUS WINAPI FreeCredentialsHandle(PCredHandle phCredential);
// First call (phContext null): the negotiate token; next call: the answer to the server's token.
SECURITY_STATUS WINAPI InitializeSecurityContextA(PCredHandle phCredential, PCtxtHandle phContext,
                                                  SEC_CHAR* pszTargetName, ULONG fContextReq, ULONG Reserved1,
                                                  ULONG TargetDataRep, PSecBufferDesc pInput, ULONG Reserved2,
                                                  PCtxtHandle phNewContext, PSecBufferDesc pOutput,
                                                  ULONG* pfContextAttr, PTimeStamp ptsExpiry);
SECURITY_STATUS WINAPI CompleteAuthToken(PCtxtHandle phContext, PSecBufferDesc pToken);
SECURITY_STATUS WINAPI DeleteSecurityContext(PCtxtHandle phContext);

namespace qev::sspi {
// Makes "security.dll" and "secur32.dll" loadable (LoadLibraryA answers them from this library).
// Idempotent; callers that load the library call it first.
void registerModule();
}  // namespace qev::sspi

#pragma GCC visibility pop
