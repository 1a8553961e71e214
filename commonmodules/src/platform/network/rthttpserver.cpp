#include "rthttpserver.h"

#include <strings.h>

#include "rtlog.h"

// ---- CRtChannelHttpServerAcceptor ----

CRtChannelHttpServerAcceptor::~CRtChannelHttpServerAcceptor() { StopListen(RT_OK); }

RtResult CRtChannelHttpServerAcceptor::StartListen(IRtChannelServerAcceptorSink* aSink, const CRtInetAddr& aAddr) {
  if (m_pAcceptorTcp) RT_ASSERT_LOG_("!m_pAcceptorTcp");
  if (!aSink) {
    RT_ASSERT_LOG_("aSink");
    return RT_ERROR_INVALID_ARG;
  }
  if (m_pSink) RT_ASSERT_LOG_("!m_pSink");
  m_pSink = aSink;
  RtConnectionType type = m_bSsl ? (CRtConnectionManager::CTYPE_TCP | CRtConnectionManager::CTYPE_SSL_DIRECT)
                                 : CRtConnectionManager::CTYPE_TCP;
  m_pAcceptorTcp = nullptr;
  IRtAcceptor* acceptor = nullptr;
  RtResult rv = CRtConnectionManager::Instance()->CreateConnServer(type, acceptor, 0, 0);
  if (rv == RT_OK) {
    m_pAcceptorTcp = acceptor;
    acceptor->ReleaseReference();
    rv = m_pAcceptorTcp->StartListen(this, aAddr);
    if (rv == RT_OK) return RT_OK;
  }
  StopListen(rv);
  return rv;
}

RtResult CRtChannelHttpServerAcceptor::StopListen(RtResult aReason) {
  RtResult rv = RT_OK;
  if (m_pAcceptorTcp) {
    rv = m_pAcceptorTcp->StopListen(aReason);
    m_pAcceptorTcp = nullptr;
  }
  m_pSink = nullptr;
  return rv;
}

void CRtChannelHttpServerAcceptor::OnConnectIndication(RtResult aReason, IRtTransport* aTrpt,
                                                       IRtAcceptorConnectorId* aRequestId) {
  if (aReason != RT_OK) RT_ASSERT_LOG_("RT_SUCCEEDED(aReason)");
  if (!aTrpt) RT_ASSERT_LOG_("aTrpt");
  if (aRequestId != m_pAcceptorTcp.Get()) RT_ASSERT_LOG_("aRequestId == m_pAcceptorTcp.Get()");
  CRtChannelHttpServer* server = new (std::nothrow) CRtChannelHttpServer(aTrpt);
  if (!server) return;
  server->AddReference();
  if (m_pSink) {
    m_pSink->OnServerCreation(server);
  } else {
    RT_ASSERT_LOG_("m_pSink");
  }
  // A sink that keeps the channel took its own reference; else the timer deletes it.
  server->ReleaseReference();
}

// ---- CRtChannelHttpServer ----

CRtChannelHttpServer::CRtChannelHttpServer(IRtTransport* aTrpt)
    : CRtChannelHttpBase(this), m_ParserRequest(m_RequestHeader, this) {
  m_ParserRequest.Reset();
  m_pTransport = aTrpt;
  if (!m_pTransport) RT_ASSERT_LOG_("m_pTransport");
  RT_DEBUG_TRACE_THIS("CRtChannelHttpServer::CRtChannelHttpServer, aTrpt=" << aTrpt);
}

CRtChannelHttpServer::~CRtChannelHttpServer() {
  if (m_pMbResponseContent) m_pMbResponseContent->DestroyChained();
  m_pMbResponseContent = nullptr;
  Disconnect_i(RT_OK);
  RT_DEBUG_TRACE_THIS("~CRtChannelHttpServer");
}

uint32_t CRtChannelHttpServer::AddReference() {
  return CRtReferenceControlTimerDeleteT<CRtMutexNullSingleThread>::AddReference();
}

uint32_t CRtChannelHttpServer::ReleaseReference() {
  return CRtReferenceControlTimerDeleteT<CRtMutexNullSingleThread>::ReleaseReference();
}

RtResult CRtChannelHttpServer::OpenWithSink(IRtTransportSink* aSink) {
  m_pSink = aSink;
  if (m_bOpened) return RT_OK;
  m_bOpened = true;
  SetResponseStatus(200, "OK");
  m_ResponseHeader.m_nVersion = 11;
  if (!m_pTransport) {
    RT_ASSERT_LOG_("m_pRawPtr");
    return RT_ERROR_NULL_POINTER;
  }
  return m_pTransport->OpenWithSink(static_cast<CRtChannelHttpBase*>(this));
}

int CRtChannelHttpServer::ParserHttpProtocol_t(CRtMessageBlock& aData) {
  // Bytes after a complete request are the next (pipelined) request, parsed in the same pass.
  while (true) {
    if (m_bResetParser) {
      m_bResetParser = false;
      m_ParserRequest.Reset();
    }
    if (m_ParserRequest.m_bFinished) return RT_OK;
    if (!m_RequestHeader.HaveAllHeaders()) {
      int rv = m_ParserRequest.ParseHead(aData);
      if (rv != RT_OK) return rv;
      if (!m_RequestHeader.HaveAllHeaders()) return RT_ERROR_PARTIAL_DATA;
    }
    int rv = m_ParserRequest.HandleContent(aData);
    if (rv != RT_OK) return rv;
    if (!m_ParserRequest.m_bFinished) RT_ASSERT_LOG_("m_ParserRequest.IsFinished()");
    CRtMessageBlock* body = nullptr;
    rv = m_ParserRequest.GetContent(body);
    if (rv != RT_OK) return rv;
    if (!m_pSink) {
      RT_ASSERT_LOG_("m_pSink");
    } else if (body) {
      m_pSink->OnReceive(*body, this);
    } else {
      CRtMessageBlock empty(0u);
      m_pSink->OnReceive(empty, this);
    }
    if (body) body->DestroyChained();
    // Released or closed inside the callback: its sink hears no more.
    if (CRtReferenceControlTimerDeleteT<CRtMutexNullSingleThread>::GetReference() == 0) Disconnect_i(RT_OK);
    if (!m_pSink || !m_pTransport || !aData.GetChainedLength()) {
      // Nothing of this read goes up raw.
      aData.AdvanceChainedReadPtr(aData.GetChainedLength());
      return RT_OK;
    }
  }
}

RtResult CRtChannelHttpServer::SendData(CRtMessageBlock& aData, uint8_t, bool aDestroy, uint32_t, bool, uint64_t) {
  if (!m_pTransport) {
    RT_ASSERT_LOG_("m_pTransport");
    return RT_ERROR_NOT_INITIALIZED;
  }
  if (m_bSendHead) {
    if (!m_bNoContentLength) {
      uint32_t n = aData.GetChainedLength();
      int s = m_ResponseHeader.m_nStatus;
      // An empty body still says so: without a length a kept-alive peer would wait for the close.
      bool bodiless = (s >= 100 && s < 200) || s == 204 || s == 304;
      if (!bodiless || n) {
        if (!m_ResponseHeader.SetHeader(CRtHttpAtomList::Content_Length, std::to_string(n)))
          return RT_ERROR_FAILURE;
      }
    }
    return SendMessage_i(m_ResponseHeader.GetHeadText(), aData, aDestroy, "CRtChannelHttpServer");
  }
  return SendMessage_i(std::string(), aData, aDestroy, "CRtChannelHttpServer");
}

RtResult CRtChannelHttpServer::SetOption(uint32_t aCommand, void* aArg) {
  switch (aCommand) {
    case RT_OPT_CHANNEL_NO_CONTENT:
      if (!aArg) return RT_ERROR_INVALID_ARG;
      m_ParserRequest.m_bNoContent = *static_cast<bool*>(aArg);
      return RT_OK;
    case RT_OPT_CHANNEL_MAX_CONTENT_LENGTH:
      if (!aArg) return RT_ERROR_INVALID_ARG;
      m_RequestHeader.m_nMaxContentLength = *static_cast<uint32_t*>(aArg);
      return RT_OK;
    default:
      return SetOption_i(aCommand, aArg);
  }
}

RtResult CRtChannelHttpServer::GetOption(uint32_t aCommand, void* aArg) {
  switch (aCommand) {
    case RT_OPT_CHANNEL_NO_CONTENT:
      if (!aArg) return RT_ERROR_INVALID_ARG;
      *static_cast<bool*>(aArg) = m_ParserRequest.m_bNoContent;
      return RT_OK;
    case RT_OPT_CHANNEL_MAX_CONTENT_LENGTH:
      if (!aArg) return RT_ERROR_INVALID_ARG;
      *static_cast<uint32_t*>(aArg) = static_cast<uint32_t>(m_RequestHeader.m_nMaxContentLength);
      return RT_OK;
    default:
      return GetOption_i(aCommand, aArg);
  }
}

RtResult CRtChannelHttpServer::Disconnect(RtResult aReason) { return Disconnect_i(aReason); }

bool CRtChannelHttpServer::DropAfterRelease_i() {
  if (CRtReferenceControlTimerDeleteT<CRtMutexNullSingleThread>::GetReference() != 0) return false;
  Disconnect_i(RT_OK);
  return true;
}

void CRtChannelHttpServer::OnReceive(CRtMessageBlock& aData, IRtTransport* aTrptId) {
  if (!DropAfterRelease_i()) CRtChannelHttpBase::OnReceive(aData, aTrptId);
}

void CRtChannelHttpServer::OnSend(IRtTransport* aTrptId) {
  if (!DropAfterRelease_i()) CRtChannelHttpBase::OnSend(aTrptId);
}

void CRtChannelHttpServer::OnDisconnect(RtResult aReason, IRtTransport* aTrptId) {
  if (!DropAfterRelease_i()) CRtChannelHttpBase::OnDisconnect(aReason, aTrptId);
}

RtResult CRtChannelHttpServer::SetOrAddResponseHeader(const std::string& aName, const std::string& aValue) {
  const char* atom = nullptr;
  CRtHttpAtomList::Instance()->ResolveString(atom, aName, true);
  if (!atom) {
    RT_ASSERT_LOG_("atHead.get()");
    return RT_ERROR_NOT_FOUND;
  }
  return m_ResponseHeader.SetHeader(atom, aValue) ? RT_OK : RT_ERROR_FAILURE;
}

RtResult CRtChannelHttpServer::SetResponseStatus(int aStatus, const std::string& aReason) {
  m_ResponseHeader.m_nStatus = aStatus;
  m_ResponseHeader.m_strReason = aReason;
  return RT_OK;
}

RtResult CRtChannelHttpServer::GetRequestMethod(std::string& aMethod) {
  aMethod = m_RequestHeader.GetMethod() ? m_RequestHeader.GetMethod() : "";
  return aMethod.empty() ? RT_ERROR_FAILURE : RT_OK;
}

RtResult CRtChannelHttpServer::GetRequestHeader(const std::string& aName, std::string& aValue) {
  const char* atom = nullptr;
  CRtHttpAtomList::Instance()->ResolveString(atom, aName, true);
  if (!atom) {
    RT_ASSERT_LOG_("atHead.get()");
    return RT_ERROR_NOT_FOUND;
  }
  return m_RequestHeader.GetHeader(atom, aValue) ? RT_OK : RT_ERROR_FAILURE;
}

RtResult CRtChannelHttpServer::GetRequestPath(std::string& aPath) {
  aPath = m_RequestHeader.m_strPath;
  return aPath.empty() ? RT_ERROR_FAILURE : RT_OK;
}

RtResult CRtChannelHttpServer::AppendResponseContent(CRtMessageBlock& aData) {
  if (!aData.GetChainedLength()) return RT_OK;
  CRtMessageBlock* dup = aData.DuplicateChained();
  if (!dup) return RT_OK;
  if (m_pMbResponseContent) {
    m_pMbResponseContent->Append(dup);
  } else {
    m_pMbResponseContent = dup;
  }
  return RT_OK;
}

RtResult CRtChannelHttpServer::SendResponse() {
  if (m_pMbResponseContent) {
    CRtMessageBlock* content = m_pMbResponseContent;
    m_pMbResponseContent = nullptr;
    RtResult rv = SendData(*content, 0, false);
    content->DestroyChained();
    return rv;
  }
  CRtMessageBlock empty(0u);
  return SendData(empty);
}

namespace {

// The value of one Content-Type parameter (name compared without case, quotes removed); false
// when absent.
bool ContentTypeParam(const std::string& aType, const char* aName, std::string& aValue) {
  size_t pos = aType.find(';');
  while (pos != std::string::npos) {
    size_t b = aType.find_first_not_of(" \t", pos + 1);
    if (b == std::string::npos) return false;
    size_t eq = aType.find('=', b);
    if (eq == std::string::npos) return false;
    std::string name = aType.substr(b, eq - b);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    size_t v = aType.find_first_not_of(" \t", eq + 1);
    std::string value;
    size_t next;
    if (v != std::string::npos && aType[v] == '"') {
      size_t q = aType.find('"', v + 1);
      if (q == std::string::npos) return false;
      value = aType.substr(v + 1, q - v - 1);
      next = aType.find(';', q);
    } else {
      next = aType.find(';', eq);
      size_t end = next == std::string::npos ? aType.size() : next;
      if (v != std::string::npos && v < end) value = aType.substr(v, end - v);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    }
    if (strcasecmp(name.c_str(), aName) == 0) {
      aValue = value;
      return true;
    }
    pos = next;
  }
  return false;
}

// The quoted value of a parameter in part headers: aKey is 'name="' or 'filename="' and must start
// a parameter (not be the tail of another one).
bool PartParam(const std::string& aHeaders, const std::string& aKey, std::string& aValue) {
  size_t from = 0;
  while (true) {
    size_t p = aHeaders.find(aKey, from);
    if (p == std::string::npos) return false;
    from = p + 1;
    if (p > 0 && aHeaders[p - 1] != ';' && aHeaders[p - 1] != ' ' && aHeaders[p - 1] != '\t') continue;
    size_t start = p + aKey.size();
    size_t q = aHeaders.find('"', start);
    if (q == std::string::npos) return false;
    aValue = aHeaders.substr(start, q - start);
    return true;
  }
}

// A name the caller could use as a file name in its own folder.
bool SafeFileName(const std::string& aName) {
  if (aName.find("..") != std::string::npos) return false;
  for (unsigned char c : aName) {
    if (c < 0x20 || c == 0x7F || c == ':' || c == '/' || c == '\\') return false;
  }
  return true;
}

}  // namespace

RtResult CRtChannelHttpServer::GetUploadFileInfo(CRtMessageBlock& aData, const std::string& aName,
                                                 std::string& aFileName, std::string& aFileContent) {
  std::string ct;
  m_RequestHeader.GetHeader(CRtHttpAtomList::Content_Type, ct);
  return ParseUploadFile(this, ct, aData.FlattenChainedToString(), aName, aFileName, aFileContent);
}

#define RT_UPLOAD_WARN(str) RT_WARNING_TRACE("CRtChannelHttpServer::GetUploadFileInfo, " << str << " this=" << aOwner)

RtResult CRtChannelHttpServer::ParseUploadFile(const void* aOwner, const std::string& ct, const std::string& body,
                                               const std::string& aName, std::string& aFileName,
                                               std::string& aFileContent) {
  if (ct.size() < 19 || strncasecmp(ct.c_str(), "multipart/form-data", 19) != 0) {
    RT_UPLOAD_WARN("invalid Content-Type:" << ct);
    return RT_ERROR_FAILURE;
  }
  std::string boundary;
  if (!ContentTypeParam(ct, "boundary", boundary) || boundary.empty()) {
    RT_UPLOAD_WARN("boundary param not found!");
    return RT_ERROR_FAILURE;
  }
  const std::string delimiter = "--" + boundary;
  size_t pos = body.find(delimiter);
  if (pos == std::string::npos || (pos != 0 && (pos < 2 || body.compare(pos - 2, 2, "\r\n") != 0))) {
    RT_UPLOAD_WARN("beginning boundary string not found!");
    return RT_ERROR_FAILURE;
  }
  while (true) {
    size_t after = pos + delimiter.size();
    if (body.compare(after, 2, "--") == 0) {
      RT_UPLOAD_WARN("'name=\"' not found!");
      return RT_ERROR_FAILURE;
    }
    size_t lineEnd = body.find("\r\n", after);
    if (lineEnd == std::string::npos) {
      RT_UPLOAD_WARN("no enough data!");
      return RT_ERROR_FAILURE;
    }
    // The part headers start on the line after the delimiter; an empty header block ends at once.
    size_t headStart = lineEnd + 2;
    size_t k = body.compare(headStart, 2, "\r\n") == 0 ? lineEnd : body.find("\r\n\r\n", headStart);
    if (k == std::string::npos) {
      RT_UPLOAD_WARN("double 'cr-ln' not found!");
      return RT_ERROR_FAILURE;
    }
    size_t contentStart = k + 4;
    size_t e = body.find("\r\n" + delimiter, contentStart);
    if (e == std::string::npos) {
      RT_UPLOAD_WARN("ending boundary string not found!");
      return RT_ERROR_FAILURE;
    }
    std::string headers = headStart <= k ? body.substr(headStart, k - headStart) : std::string();
    std::string field;
    if (PartParam(headers, "name=\"", field) && field.size() == aName.size() &&
        strncasecmp(field.c_str(), aName.c_str(), aName.size()) == 0) {
      std::string fileName;
      if (!PartParam(headers, "filename=\"", fileName)) {
        RT_UPLOAD_WARN("'filename=\"' not found!");
      } else {
        size_t slash = fileName.rfind('\\');
        if (slash == std::string::npos) slash = fileName.rfind('/');
        if (slash != std::string::npos) fileName.erase(0, slash + 1);
        // The name may reach a caller that writes the file under it.
        if (!SafeFileName(fileName)) {
          RT_UPLOAD_WARN("unsafe file name refused!");
          return RT_ERROR_FAILURE;
        }
        aFileName = fileName;
      }
      aFileContent = body.substr(contentStart, e - contentStart);
      return RT_OK;
    }
    pos = e + 2;
  }
}

// ---- CRtChannelManager ----

RtResult CRtChannelManager::CreateChannelHttpServerAcceptor(IRtChannelServerAcceptor*& aAcceptor, bool aSsl) {
  if (aAcceptor) RT_ASSERT_LOG_("!aAcceptor");
  CRtChannelHttpServerAcceptor* acceptor = new (std::nothrow) CRtChannelHttpServerAcceptor();
  if (!acceptor) return RT_ERROR_OUT_OF_MEMORY;
  acceptor->SetSsl(aSsl);
  acceptor->AddReference();
  aAcceptor = acceptor;
  return RT_OK;
}
