#include "rthttpfile.h"

#include <vector>

#include "rtlog.h"
#include "rttimevalue.h"

CRtChannelFile::CRtChannelFile() {
  RT_DEBUG_TRACE("CRtChannelFile this=" << static_cast<const void*>(this));
}

CRtChannelFile::~CRtChannelFile() {
  RT_DEBUG_TRACE("~CRtChannelFile this=" << static_cast<const void*>(this));
  Disconnect(RT_OK);
}

uint32_t CRtChannelFile::AddReference() {
  return CRtReferenceControlTimerDeleteT<CRtMutexNullSingleThread>::AddReference();
}

uint32_t CRtChannelFile::ReleaseReference() {
  return CRtReferenceControlTimerDeleteT<CRtMutexNullSingleThread>::ReleaseReference();
}

bool CRtChannelFile::Init(CRtHttpUrl* aUrl) {
  if (!aUrl) {
    RT_ASSERT_LOG_("aUrl");
    return false;
  }
  if (aUrl->GetScheme() != CRtHttpUrl::s_pszSchemeFile) {
    RT_ASSERT_LOG_("strScheme == CRtHttpUrl::s_pszSchemeFile");
    return false;
  }
  std::string path = aUrl->GetPath();
  if (path.compare(0, 2, "\\\\") == 0) {
    RT_ERROR_TRACE("CRtChannelFile::Init, no network share. path=" << path << " this="
                                                                  << static_cast<const void*>(this));
    return false;
  }
  for (char& c : path)
    if (c == '\\') c = '/';
  // The URL keeps names below the root without their leading separator.
  if (!path.empty() && path[0] != '/') path.insert(path.begin(), '/');
  return Init(path);
}

bool CRtChannelFile::Init(const std::string& aFileName) {
  if (m_pfGet) {
    RT_ASSERT_LOG_("!m_pfGet");
    return false;
  }
  if (aFileName.empty()) return false;
  m_strFileName = aFileName;
  m_pfGet = fopen(m_strFileName.c_str(), "rb");
  if (!m_pfGet) {
    RT_ERROR_TRACE("CRtChannelFile::Init, m_strFileName=" << m_strFileName << " this="
                                                         << static_cast<const void*>(this));
    return false;
  }
  setbuf(m_pfGet, nullptr);
  return true;
}

RtResult CRtChannelFile::OpenWithSink(IRtTransportSink*) {
  RT_ASSERT_LOG_("!\"CRtChannelFile::OpenWithSink\"");
  return RT_ERROR_NOT_IMPLEMENTED;
}

RtResult CRtChannelFile::SendData(CRtMessageBlock&, uint8_t, bool, uint32_t, bool, uint64_t) {
  RT_ASSERT_LOG_("!\"CRtChannelFile::SendData\"");
  return RT_ERROR_NOT_IMPLEMENTED;
}

RtResult CRtChannelFile::SetOption(uint32_t aCommand, void* aArg) {
  if (!aArg) {
    RT_ASSERT_LOG_("aArg");
    return RT_ERROR_INVALID_ARG;
  }
  if (aCommand == RT_OPT_CHANNEL_FILE_SYNC) {
    m_bSync = *static_cast<bool*>(aArg);
    return RT_OK;
  }
  RT_WARNING_TRACE("CRtChannelFile::SetOption, unknow aCommand=" << aCommand << " aArg=" << aArg
                                                                 << " this=" << static_cast<const void*>(this));
  return RT_ERROR_INVALID_ARG;
}

RtResult CRtChannelFile::GetOption(uint32_t, void*) {
  RT_ASSERT_LOG_("!\"CRtChannelFile::GetOption\"");
  return RT_ERROR_NOT_IMPLEMENTED;
}

RtResult CRtChannelFile::Disconnect(RtResult) {
  if (m_pfGet) {
    fclose(m_pfGet);
    m_pfGet = nullptr;
  }
  m_pSink = nullptr;
  m_Timer.Cancel();
  return RT_OK;
}

RtResult CRtChannelFile::AsyncOpen(IRtChannelSink* aSink) {
  if (!m_pfGet) {
    RT_ASSERT_LOG_("m_pfGet");
    return RT_ERROR_NOT_INITIALIZED;
  }
  if (!aSink) {
    RT_ASSERT_LOG_("aSink");
    return RT_ERROR_INVALID_ARG;
  }
  if (m_pSink) RT_ASSERT_LOG_("!m_pSink");
  m_pSink = aSink;
  if (m_bSync) {
    OnTimer(&m_Timer);
    return RT_OK;
  }
  return m_Timer.Schedule(this, CRtTimeValue::s_tvZero, 1);
}

RtResult CRtChannelFile::GetUrl(CRtHttpUrl*&) {
  RT_ASSERT_LOG_("!\"CRtChannelFile::GetUrl\"");
  return RT_ERROR_NOT_IMPLEMENTED;
}

void CRtChannelFile::OnTimer(CRtTimerWrapper*) {
  if (!m_pSink) {
    RT_ASSERT_LOG_("m_pSink");
    return;
  }
  // Callbacks may release the last outside reference.
  const bool hold = GetReference() > 0;
  if (hold) AddReference();
  long len = -1;
  if (m_pfGet && fseek(m_pfGet, 0, SEEK_END) == 0) len = ftell(m_pfGet);
  if (len < 0 || len > kMaxFileSize) {
    RT_ERROR_TRACE("CRtChannelFile::OnTimer, the file size must be less than 1M. lLen="
                   << (len < 0 ? 0 : len) << " this=" << static_cast<const void*>(this));
    m_pSink->OnConnect(RT_ERROR_NOT_AVAILABLE, this);
  } else {
    m_pSink->OnConnect(RT_OK, this);
    if (m_pSink && m_pfGet) {
      rewind(m_pfGet);
      std::vector<char> buf;
      buf.reserve(static_cast<size_t>(len));
      char piece[kReadPiece];
      size_t n = 0;
      // Never more than the length measured: a file that grows meanwhile stays within the cap.
      do {
        n = fread(piece, 1, kReadPiece, m_pfGet);
        buf.insert(buf.end(), piece, piece + n);
      } while (n == kReadPiece && buf.size() <= static_cast<size_t>(kMaxFileSize));
      if (ferror(m_pfGet) || buf.size() > static_cast<size_t>(kMaxFileSize)) {
        m_pSink->OnDisconnect(RT_ERROR_FAILURE, this);
      } else {
        const uint32_t size = static_cast<uint32_t>(buf.size());
        CRtMessageBlock mb(size, buf.data(), CRtMessageBlock::DONT_DELETE, size);
        m_pSink->OnReceive(mb, this);
        if (m_pSink) m_pSink->OnDisconnect(RT_OK, this);
      }
    }
  }
  if (hold) ReleaseReference();
}
