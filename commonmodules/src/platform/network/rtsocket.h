// Thin owners of one socket handle with the framework's calling convention: every call returns the
// system call's result, or -1 with the Windows Sockets error code in errno. One thread at a time
// (the thread of the transport or endpoint that owns the socket); the object owns its handle.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "rtdefines.h"
#include "rtinetaddr.h"
#include "rtmessageblock.h"
#include "rtmutex.h"
#include "rtutilclasses.h"

class RT_IPC_SAP {
 public:
  enum { NON_BLOCK = 0 };
  RT_IPC_SAP() : m_Handle(RT_INVALID_HANDLE) {}
  RT_HANDLE GetHandle() const { return m_Handle; }
  void SetHandle(RT_HANDLE aNew);
  int Enable(int aValue) const;
  int Disable(int aValue) const;

 protected:
  RT_HANDLE m_Handle;
};

class CRtSocketBase : public RT_IPC_SAP {
 public:
  CRtSocketBase() = default;
  ~CRtSocketBase();
  CRtSocketBase(const CRtSocketBase&) = delete;
  CRtSocketBase& operator=(const CRtSocketBase&) = delete;

  int Open(int aFamily, int aType, int aProtocol, bool aReuseAddr);
  // Sends the FIN (shutdown for sending) first unless aSkipShutdown.
  int Close(bool aSkipShutdown = false);
  int Control(long aCmd, void* aArg) const;
  int SetOption(int aLevel, int aOption, const void* aOptval, int aOptlen) const;
  int GetOption(int aLevel, int aOption, void* aOptval, int* aOptlen) const;
  // aAddr must be resolved and of the socket's family beforehand.
  int GetLocalAddr(CRtInetAddr& aAddr) const;
  int GetRemoteAddr(CRtInetAddr& aAddr) const;
  int Recv(char* aBuf, uint32_t aLen, int aFlag = 0) const;
  int RecvV(RtIovec aIov[], uint32_t aCount) const;
  int Send(const char* aBuf, uint32_t aLen, int aFlag = 0) const;
  int SendV(const RtIovec aIov[], uint32_t aCount) const;
  int CloseWriter();
  int CloseReader();
};

class CRtSocketStream : public CRtSocketBase {
 public:
  int Open(bool aReuseAddr, short aFamily);
  int OpenAndBind(bool aReuseAddr, const CRtInetAddr& aLocal);
};

class CRtSocketDgram : public CRtSocketBase {
 public:
  CRtSocketDgram() = default;
  CRtSocketDgram(CRtSocketDgram&& aOther) noexcept;

  // The reuse flag is accepted and never applied to datagram sockets.
  int Open(const CRtInetAddr& aLocal, bool aReuseAddr = false);
  int RecvFrom(char* aBuf, uint32_t aLen, CRtInetAddr& aAddr, int aFlag = 0) const;
  int RecvFrom(char* aBuf, uint32_t aLen, sockaddr* aAddr, int aAddrLen, int aFlag = 0) const;
  // -1 with errno 11 (would block) on an empty socket.
  int RecvMsg(struct msghdr* aMsg) const;
  int SendMsg(const struct msghdr* aMsg) const;
  int SendTo(const char* aBuf, uint32_t aLen, const CRtInetAddr& aAddr) const;
  int SendTo(const char* aBuf, uint32_t aLen, const CRtInetAddr& aAddr, int aFlag) const;
  int SendVTo(const RtIovec aIov[], uint32_t aCount, const CRtInetAddr& aAddr) const;
  bool SetGSO() { return false; }
  int GetGSO();

 private:
  std::optional<int32_t> m_nGsoSegment;
};

// Test hook of the datagram socket: makes sends fail or report would-block, and opens fail, on
// demand, for every datagram socket of the process.
class CRtSocketDgramFaults {
 public:
  enum SendFault { SEND_NORMAL = 0, SEND_FAIL = 1, SEND_WOULD_BLOCK = 2 };
  static void SetSendFault(SendFault aFault) { s_sendFault.store(aFault); }
  static SendFault GetSendFault() { return static_cast<SendFault>(s_sendFault.load()); }
  static void SetOpenFails(bool aFail) { s_openFails.store(aFail); }
  static bool OpenFails() { return s_openFails.load(); }
  // Counts the sends that the hook refused.
  static int64_t GetRefusedSends() { return s_refused.load(); }
  // -1 with the Winsock error in errno when a send fault is set, else 0.
  static int CheckSend();

 private:
  static std::atomic<int> s_sendFault;
  static std::atomic<bool> s_openFails;
  static std::atomic<int64_t> s_refused;
};

// Base of the UDP (kind 0) and QUIC (kind 1) endpoint managers that the transports build.
class IRtUdpEndpointManagerBase {
 public:
  virtual ~IRtUdpEndpointManagerBase() = default;
  // The start-up check run after creation; a failure discards the new manager.
  virtual bool StartUpCheck() { return true; }
};

class CRtUdpEndpointManagerFactory {
 public:
  typedef std::function<IRtUdpEndpointManagerBase*()> Creator;
  static CRtUdpEndpointManagerFactory* Instance();
  // The transports register how each kind is made.
  static void SetCreator(int aKind, Creator aCreator);
  // Null for kinds other than 0 and 1, without a creator, or after a failed start-up check.
  IRtUdpEndpointManagerBase* GetOrCreate(int aKind);

 private:
  friend class CRtSingletonT<CRtUdpEndpointManagerFactory>;
  CRtUdpEndpointManagerFactory() = default;
  ~CRtUdpEndpointManagerFactory();
  std::atomic<IRtUdpEndpointManagerBase*> m_pManagers[2] = {nullptr, nullptr};
  CRtMutexThreadRecursive m_Mutex;
};
