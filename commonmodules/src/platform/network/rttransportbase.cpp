#include "rttransportbase.h"

#include <netinet/in.h>
#include <windows.h>

#include <cerrno>
#include <mutex>

#include "rtlog.h"
#include "rtregistry.h"
#include "rtsocket.h"

RtResult CRtTransportBase::OpenWithSink(IRtTransportSink* aSink) {
  if (!aSink) {
    RT_ASSERT_LOG_("aSink");
    return RT_ERROR_INVALID_ARG;
  }
  IRtTransportSink* old = m_pSink;
  m_pSink = aSink;
  if (old) return RT_OK;  // a re-bind only changes the sink
  RtResult rv = Open_t();
  if (RT_FAILED(rv)) {
    Close_t(RT_OK);
    m_pSink = nullptr;
  }
  return rv;
}

RtResult CRtTransportBase::GetOption(uint32_t aCommand, void* aArg) {
  switch (aCommand) {
    case RT_OPT_TRANSPORT_RCV_BYTES:
      *static_cast<uint32_t*>(aArg) = m_dwRecvBytes;
      m_dwRecvBytes = 0;
      return RT_OK;
    case RT_OPT_TRANSPORT_SND_BYTES:
      *static_cast<uint32_t*>(aArg) = m_dwSendBytes;
      m_dwSendBytes = 0;
      return RT_OK;
    default:
      RT_WARNING_TRACE_THIS("CRtTransportBase::GetOption, unknow aCommand=" << aCommand << " aArg=" << aArg);
      return RT_ERROR_INVALID_ARG;
  }
}

RtResult CRtTransportBase::Disconnect(RtResult aReason) {
  RtResult rv = Close_t(aReason);
  m_pSink = nullptr;
  return rv;
}

int CRtTransportBase::OnClose(RT_HANDLE aFd, MASK) {
  RT_DEBUG_TRACE_THIS("CRtTransportBase::OnClose, fd=" << static_cast<long long>(aFd)
                      << " sink=" << static_cast<const void*>(m_pSink));
  Close_t(RT_OK);
  IRtTransportSink* pTmp = m_pSink;
  m_pSink = nullptr;
  if (pTmp)
    pTmp->OnDisconnect(RT_ERROR_NETWORK_SOCKET_ERROR, this);
  else
    RT_ASSERT_LOG_("pTmp");
  return 0;
}

RtResult CRtTransportBase::SetTos2Socket(const void* aTransport, CRtSocketBase& aSocket, const uint32_t* aTos) {
  static std::mutex s_mutex;
  static bool s_done = false;
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!s_done) {
      s_done = true;
      OSVERSIONINFOA info{};
      info.dwOSVersionInfoSize = sizeof(info);
      if (!::GetVersionExA(&info))
        RT_ERROR_TRACE("CRtTransportBase::SetTos2Socket, GetVersionEx() failed! err="
                       << static_cast<unsigned>(::GetLastError()) << " this=" << aTransport);
      if (info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion >= 5)
        CRtRegistry::Instance().SetDword(CRtRegistry::ROOT_LOCAL_MACHINE,
                                         "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters",
                                         "DisableUserTOSSetting", 0);
    }
  }
  int current = 0;
  int len = sizeof(current);
  if (aSocket.GetOption(IPPROTO_IP, IP_TOS, &current, &len) != 0)
    RT_ERROR_TRACE("CRtTransportBase::SetTos2Socket, GetOption(IP_TOS) failed! err=" << errno
                   << " this=" << aTransport);
  if (aSocket.SetOption(IPPROTO_IP, IP_TOS, aTos, sizeof(*aTos)) != 0) {
    RT_ERROR_TRACE("CRtTransportBase::SetTos2Socket, SetOption(IP_TOS) failed! err=" << errno
                   << " this=" << aTransport);
    return RT_ERROR_NETWORK_SOCKET_ERROR;
  }
  return RT_OK;
}
