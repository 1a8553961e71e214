#include "rtutilclasses.h"


#include "rtthreadmanager.h"

CRtEnsureSingleThread::CRtEnsureSingleThread(const char* aName)
    : m_dwThreadIdOpen(CRtThreadManager::GetThreadSelfId()), m_strName(aName ? aName : "") {}

void CRtEnsureSingleThread::Reset() { m_dwThreadIdOpen = CRtThreadManager::GetThreadSelfId(); }

void CRtStopFlag::SetStartFlag() {
  RT_ASSERTE(stoppedflag_);
  stoppedflag_ = false;
}

CRtMutexThreadRecursive& RtGetSingletonMutex() {
  static CRtMutexThreadRecursive s_mutex;
  return s_mutex;
}

CRtCleanUpBase* CRtCleanUpBase::s_pHeader = nullptr;
int CRtCleanUpBase::s_nCount = 0;
CRtCleanUpBase* CRtCleanUpBase::s_pKept = nullptr;

CRtCleanUpBase::CRtCleanUpBase() {
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(RtGetSingletonMutex());
  m_pNext = s_pHeader;
  s_pHeader = this;
  ++s_nCount;
  RT_DEBUG_TRACE("CRtCleanUpBase ctor, Item: " << s_nCount << ", header: "
                 << static_cast<const void*>(s_pHeader));
}

void CRtCleanUpBase::CleanupAll() {
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(RtGetSingletonMutex());
  while (s_pHeader) {
    RT_DEBUG_TRACE("CRtCleanUpBase::CleanupAll, Item: " << s_nCount << ", header: "
                   << static_cast<const void*>(s_pHeader));
    CRtCleanUpBase* item = s_pHeader;
    s_pHeader = item->m_pNext;
    --s_nCount;
    item->CleanUp();
  }
}

void CRtCleanUpBase::KeepAll() {
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(RtGetSingletonMutex());
  while (s_pHeader) {
    CRtCleanUpBase* item = s_pHeader;
    s_pHeader = item->m_pNext;
    --s_nCount;
    item->m_pNext = s_pKept;
    s_pKept = item;
    item->Forget();
  }
}

int CRtCleanUpBase::GetItemCount() {
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(RtGetSingletonMutex());
  return s_nCount;
}

unsigned char RtHexPairToByte(char aHigh, char aLow) {
  auto nibble = [](char c) -> unsigned char {
    if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
    return 0;
  };
  return static_cast<unsigned char>((nibble(aHigh) << 4) | nibble(aLow));
}

