// HTTP authenticators: one challenge ("WWW-Authenticate" / "Proxy-Authenticate" value) plus a user
// name and password give the "Authorization" / "Proxy-Authorization" value. A step counter makes
// an authenticator whose steps are used up refuse to answer again, which tells the channel that
// the peer rejected the credentials.
//
// Threading: an authenticator belongs to one channel's thread; only its reference count is atomic.
#pragma once

#include <cstdint>
#include <string>

#include "rtreferencecontrol.h"
#include "rtmutex.h"
#include "sspi.h"

class IRtChannelHttpClient;

class IRtHttpAuthenticator : public CRtReferenceControlT<CRtMutexNullSingleThread> {
 public:
  // A new authenticator (no reference yet) for the scheme word, any letter case; null for a
  // scheme without one.
  static IRtHttpAuthenticator* GetAuthenticatorFromScheme(const std::string& aScheme);
  // The text before the first space, or the whole text.
  static std::string GetSchemeFromChallenge(const std::string& aChallenge);

  // The header value of the next step; empty on failure or when no step remains.
  virtual std::string GenerateCredentials(IRtChannelHttpClient* aChannel, const char* aChallenge,
                                          const char* aUsername, const char* aPassword) = 0;
  virtual bool IsChallengeReusable() = 0;
  virtual bool HaveAuthenticateComplete() = 0;
  virtual bool CanTryWithoutUserName() = 0;
  virtual const char* GetScheme() = 0;
  virtual int GetStepsDone() = 0;
};

class CRtHttpAuthSteps : public IRtHttpAuthenticator {
 public:
  explicit CRtHttpAuthSteps(uint32_t aSteps) : m_dwStepsLeft(aSteps), m_dwStepsTotal(aSteps) {}

  std::string GenerateCredentials(IRtChannelHttpClient* aChannel, const char* aChallenge, const char* aUsername,
                                  const char* aPassword) override;
  bool HaveAuthenticateComplete() override { return m_dwStepsLeft == 0; }
  int GetStepsDone() override { return static_cast<int>(m_dwStepsTotal - m_dwStepsLeft); }

 protected:
  virtual std::string do_GenerateCredentials(IRtChannelHttpClient* aChannel, const char* aChallenge,
                                             const char* aUsername, const char* aPassword) = 0;
  uint32_t m_dwStepsLeft;
  uint32_t m_dwStepsTotal;
};

class CRtHttpBasicAuth : public CRtHttpAuthSteps {
 public:
  CRtHttpBasicAuth() : CRtHttpAuthSteps(1) {}
  bool IsChallengeReusable() override { return true; }
  bool CanTryWithoutUserName() override { return false; }
  const char* GetScheme() override { return "Basic"; }

 protected:
  std::string do_GenerateCredentials(IRtChannelHttpClient* aChannel, const char* aChallenge, const char* aUsername,
                                     const char* aPassword) override;
};

class CRtHttpDigestAuth : public CRtHttpAuthSteps {
 public:
  enum { ALGO_SPECIFIED = 1, ALGO_MD5 = 2, ALGO_MD5_SESS = 4 };
  enum { QOP_AUTH = 1, QOP_AUTH_INT = 2 };
  // Longer challenges are refused.
  static const size_t kMaxChallenge = 8192;

  CRtHttpDigestAuth() : CRtHttpAuthSteps(1) {}
  bool IsChallengeReusable() override { return false; }
  bool CanTryWithoutUserName() override { return false; }
  const char* GetScheme() override { return "Digest"; }

  static bool ParseChallenge(const char* aChallenge, std::string& aRealm, std::string& aNonce, std::string& aOpaque,
                             uint16_t& aAlgorithm, uint16_t& aQop);
  // Tests only: a fixed client nonce (published vectors); null restores the random one.
  static void SetClientNonceForTest(const char* aNonce);

 protected:
  std::string do_GenerateCredentials(IRtChannelHttpClient* aChannel, const char* aChallenge, const char* aUsername,
                                     const char* aPassword) override;
  uint32_t m_nNonceCount = 0;
};

// NTLM through the system security library's "NTLM" package: the first step sends the negotiate
// token (for the given identity, or for the logged-on user when no name is given), the second
// answers the server's challenge token from the same security context.
class CRtHttpNTLMAuth : public CRtHttpAuthSteps {
 public:
  CRtHttpNTLMAuth() : CRtHttpAuthSteps(2) {}
  ~CRtHttpNTLMAuth() override;
  bool IsChallengeReusable() override { return false; }
  bool CanTryWithoutUserName() override { return true; }
  const char* GetScheme() override { return "NTLM"; }

  // Loads the library and resolves its entry points; once per process, under a lock, and again
  // after a failure. aWho names the caller in the log.
  static bool InitAuthorizationHeader(const void* aWho);
  // Tests only: forget the loaded library (switches of the stand-in take effect again).
  static void UnloadForTest();

 protected:
  std::string do_GenerateCredentials(IRtChannelHttpClient* aChannel, const char* aChallenge, const char* aUsername,
                                     const char* aPassword) override;
  bool m_bFirstStep = true;
  CredHandle m_hCred{};
  bool m_bHaveCred = false;
  uint32_t m_cbMaxToken = 0;
  CtxtHandle m_hCtxt{};
  bool m_bHaveCtxt = false;
};
