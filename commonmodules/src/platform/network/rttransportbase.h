// The transport interface seen by users (IRtTransport), the sink they implement
// (IRtTransportSink), the option ids, the bind record and CRtTransportBase, the common base of the
// TCP and UDP transports.
//
// Threading: a transport and every callback to its sink belong to one network thread; the
// reference count is atomic, so references may be taken and dropped anywhere, and the object is
// deleted later on the releasing thread. Other threads reach a transport only through the
// cross-thread proxy.
#pragma once

#include <cstdint>
#include <vector>

#include "rtdefines.h"
#include "rtevent.h"
#include "rtmessageblock.h"
#include "rtreactorinterface.h"
#include "rtreferencecontrol.h"
#include "rttimerqueue.h"
#include "rtutiltemplates.h"

class CRtThread;
class CRtEventThread;
class CRtSocketBase;
class IRtTransport;

enum RtTransportOption : uint32_t {
  RT_OPT_TRANSPORT_FIO_NREAD = 101,
  RT_OPT_TRANSPORT_FD = 103,
  RT_OPT_TRANSPORT_LOCAL_ADDR = 104,
  RT_OPT_TRANSPORT_PEER_ADDR = 105,
  RT_OPT_TRANSPORT_SOCK_ALIVE = 106,
  RT_OPT_TRANSPORT_KIND = 107,
  RT_OPT_TRANSPORT_KEEPALIVE = 108,
  RT_OPT_TRANSPORT_RCV_BUF_LEN = 109,
  RT_OPT_TRANSPORT_SND_BUF_LEN = 110,
  RT_OPT_TRANSPORT_LOWER = 112,
  RT_OPT_TRANSPORT_TOS = 113,
  RT_OPT_TRANSPORT_TCP_NODELAY = 117,
  RT_OPT_TRANSPORT_IGNORED = 118,
  RT_OPT_TRANSPORT_RCV_BYTES = 140,
  RT_OPT_TRANSPORT_SND_BYTES = 141,
  RT_OPT_BIND_THREAD = 143,
  RT_OPT_THREAD_CHOICE = 144,
  RT_OPT_CONN_IDLE_TIMEOUT = 145,
  RT_OPT_PROXY_USER_THREAD = 148,
  RT_OPT_TRANSPORT_UNSUPPORTED = 149,
};

// Transport kinds answered by option 107.
enum : uint32_t { RT_TRANSPORT_KIND_TCP = 1, RT_TRANSPORT_KIND_UDP = 2 };

class IRtTransportSink {
 public:
  // The block is valid only during the call; a sink that keeps data duplicates it.
  virtual void OnReceive(CRtMessageBlock& aData, IRtTransport* aTrptId) = 0;
  // After a send was refused or cut with 10013, the transport can take data again.
  virtual void OnSend(IRtTransport* aTrptId) = 0;
  // Closed from below; never after the user's own Disconnect.
  virtual void OnDisconnect(RtResult aReason, IRtTransport* aTrptId) = 0;
  virtual void OnStreamOpen(RtResult, IRtTransport*, uint64_t, bool, bool) {}
  virtual void OnStreamReceive(uint64_t, CRtMessageBlock&, IRtTransport*) {}
  virtual ~IRtTransportSink() = default;
};

class IRtTransport : public IRtReferenceControl {
 public:
  virtual RtResult OpenWithSink(IRtTransportSink* aSink) = 0;
  virtual void SetObserver(IRtObserver*) {}
  virtual IRtTransportSink* GetSink() = 0;
  virtual RtResult SendDataEx(CRtMessageBlock& aData, uint32_t aReliability, int32_t aLifetime,
                              uint8_t aFlag1, bool aDestroy, uint32_t aPriority, uint8_t aChannel) {
    (void)aReliability;
    (void)aLifetime;
    (void)aChannel;
    return SendData(aData, aFlag1, aDestroy, aPriority, false, 0);
  }
  // On 0 with aDestroy the transport has taken and destroyed the chain; on failure or 10013 the
  // chain stays the caller's (after 10013 it holds only the unsent rest).
  virtual RtResult SendData(CRtMessageBlock& aData, uint8_t aFlag1 = 0, bool aDestroy = false,
                            uint32_t aPriority = 0, bool aFlag2 = false, uint64_t aStreamId = 0) = 0;
  virtual RtResult SetOption(uint32_t aCommand, void* aArg) = 0;
  virtual RtResult GetOption(uint32_t aCommand, void* aArg) = 0;
  virtual RtResult Disconnect(RtResult aReason) = 0;
  virtual RtResult CreateStream(bool, uint64_t&) { return RT_ERROR_NOT_IMPLEMENTED; }
};

// The argument of RT_OPT_BIND_THREAD when set. The thread and the waiter are not owned; the listed
// events run on the new thread, last first.
struct CRtBindThreadParam {
  explicit CRtBindThreadParam(CRtThread* aThread = nullptr, CRtThread* aUserThread = nullptr,
                              uint32_t aWeight = 0)
      : m_thread(aThread), m_userThread(aUserThread), m_weight(aWeight) {}
  CRtThread* m_thread;
  CRtThread* m_userThread;
  uint32_t m_weight;
  CRtEventThread* m_waiter = nullptr;
  std::vector<IRtEvent*> m_events;
};

class CRtTransportBase : public IRtEventHandler,
                         public IRtTransport,
                         public CRtReferenceControlTimerDeleteT<CRtMutexThread> {
 public:
  CRtTransportBase() = default;
  ~CRtTransportBase() override = default;

  uint32_t AddReference() override { return CRtReferenceControlTimerDeleteT<CRtMutexThread>::AddReference(); }
  uint32_t ReleaseReference() override {
    return CRtReferenceControlTimerDeleteT<CRtMutexThread>::ReleaseReference();
  }
  RtResult OpenWithSink(IRtTransportSink* aSink) override;
  IRtTransportSink* GetSink() override { return m_pSink; }
  RtResult GetOption(uint32_t aCommand, void* aArg) override;
  RtResult Disconnect(RtResult aReason) override;

  int OnClose(RT_HANDLE aFd, MASK aMask) override;

  virtual void OnEndpointData(const char*, uint32_t) {}
  virtual bool IsAcceptedByEndpoint() { return false; }

  // Sets IP_TOS; the first call of the process also clears the TCP/IP "DisableUserTOSSetting"
  // value (once, whatever the outcome). 0 or 20001.
  static RtResult SetTos2Socket(const void* aTransport, CRtSocketBase& aSocket, const uint32_t* aTos);

 protected:
  virtual RtResult Open_t() = 0;
  virtual RtResult Close_t(RtResult aReason) = 0;

  IRtTransportSink* m_pSink = nullptr;
  bool m_isLoadAdded = false;
  uint32_t m_dwSendBytes = 0;
  uint32_t m_dwRecvBytes = 0;
};
