// A channel that reads a local file named by a "file" URL (or by name) and hands it to its sink
// framed like a download: OnConnect, one OnReceive with the whole content, OnDisconnect. Serves
// small configuration files, so the content is capped at 1 MiB.
//
// Threading: AsyncOpen, the delivery timer and the sink's callbacks on the thread of AsyncOpen.
#pragma once

#include <cstdio>
#include <string>

#include "rthttpchannel.h"
#include "rthttpurl.h"
#include "rttimerqueue.h"
#include "rtutiltemplates.h"

enum : uint32_t { RT_OPT_CHANNEL_FILE_SYNC = 301 };

class CRtChannelFile : public IRtChannel,
                       public CRtReferenceControlTimerDeleteT<CRtMutexNullSingleThread>,
                       public CRtTimerWrapperSink {
 public:
  static constexpr long kMaxFileSize = 0x100000;
  static constexpr size_t kReadPiece = 8192;

  CRtChannelFile();
  ~CRtChannelFile() override;

  // The path of a "file" URL; its backslashes name folders here. A UNC name is refused.
  bool Init(CRtHttpUrl* aUrl);
  bool Init(const std::string& aFileName);

  uint32_t AddReference() override;
  uint32_t ReleaseReference() override;
  RtResult OpenWithSink(IRtTransportSink* aSink) override;
  IRtTransportSink* GetSink() override { return m_pSink; }
  RtResult SendData(CRtMessageBlock& aData, uint8_t aFlag1 = 0, bool aDestroy = false, uint32_t aPriority = 0,
                    bool aFlag2 = false, uint64_t aStreamId = 0) override;
  RtResult SetOption(uint32_t aCommand, void* aArg) override;
  RtResult GetOption(uint32_t aCommand, void* aArg) override;
  // Closes the file and forgets the sink; no callback.
  RtResult Disconnect(RtResult aReason) override;
  RtResult AsyncOpen(IRtChannelSink* aSink) override;
  RtResult GetUrl(CRtHttpUrl*& aUrl) override;

  void OnTimer(CRtTimerWrapper* aId) override;

 private:
  std::string m_strFileName;
  FILE* m_pfGet = nullptr;
  IRtChannelSink* m_pSink = nullptr;
  CRtTimerWrapper m_Timer;
  bool m_bSync = false;
};
