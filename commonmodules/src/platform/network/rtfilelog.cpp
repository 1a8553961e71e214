// The framework's own file logger.
#include <windows.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "rtlog.h"
#include "rttimevalue.h"
#include "rttrace.h"

// One open log file of the shared list. Writes are serialised by the list's mutex.
class CRtLogFile {
 public:
  CRtLogFile(const char* aName, uint32_t aMaxSize) : m_strName(aName), m_dwMaxSize(aMaxSize) {
    m_pStream = fopen(aName, "w+");
  }
  ~CRtLogFile() {
    Flush();
    delete[] m_pBuffer;
    if (m_pStream) fclose(m_pStream);
  }
  void Configure(uint32_t aMaxSize, int32_t aLines) {
    m_nLinesPerWrite = aLines;
    m_dwCapacity = static_cast<uint32_t>(aLines) * 2048;
    m_dwMaxSize = aMaxSize;
    delete[] m_pBuffer;
    m_pBuffer = new char[m_dwCapacity + 2]();
    m_dwUsed = 0;
    m_nLines = 0;
    m_bConfigured = true;
  }
  void Reset() {
    m_bSizeReached = false;
    m_dwBytesWritten = 0;
    if (m_bConfigured) Configure(m_dwMaxSize, m_nLinesPerWrite);
  }
  void Write(const char* aLevelName, const char* aModuleName, const char* aText, bool aModuleTag);
  void Flush();

  CRtLogFile* m_pNext = nullptr;
  bool m_bSizeReached = false;
  bool m_bConfigured = false;
  FILE* m_pStream = nullptr;
  std::string m_strName;
  uint32_t m_dwBytesWritten = 0;
  uint32_t m_dwMaxSize;
  char* m_pBuffer = nullptr;
  uint32_t m_dwCapacity = 0;
  uint32_t m_dwUsed = 0;
  int32_t m_nLines = 0;
  int32_t m_nLinesPerWrite = 1;
};

namespace {
class CRtLogFileList {
 public:
  static CRtLogFileList& Instance() {
    static CRtLogFileList s_list;
    return s_list;
  }
  ~CRtLogFileList() {
    while (m_pHead) {
      CRtLogFile* next = m_pHead->m_pNext;
      delete m_pHead;
      m_pHead = next;
    }
  }
  CRtLogFile* GetOrCreate(const char* aName, uint32_t aMaxSize, bool aReopen) {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
    for (CRtLogFile* f = m_pHead; f; f = f->m_pNext) {
      if (f->m_strName != aName) continue;
      if (!aReopen && f->m_bSizeReached) f->Reset();
      return f;
    }
    CRtLogFile* f = new CRtLogFile(aName, aMaxSize);
    f->m_pNext = m_pHead;
    m_pHead = f;
    ++m_nCount;
    return f;
  }
  void Remove(CRtLogFile* aFile) {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
    for (CRtLogFile** link = &m_pHead; *link; link = &(*link)->m_pNext) {
      if (*link == aFile) {
        *link = aFile->m_pNext;
        delete aFile;
        --m_nCount;
        return;
      }
    }
  }
  void ConfigureAll(uint32_t aMaxSize, int32_t aLines) {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
    for (CRtLogFile* f = m_pHead; f; f = f->m_pNext)
      if (!f->m_bConfigured) f->Configure(aMaxSize, aLines);
  }
  CRtMutexThreadRecursive& Mutex() { return m_Mutex; }

 private:
  CRtLogFile* m_pHead = nullptr;
  int m_nCount = 0;
  CRtMutexThreadRecursive m_Mutex;
};

struct tm LocalNow(int* aMs = nullptr) {
  CRtTimeValue now = CRtTimeValue::GetTimeOfDay();
  time_t t = static_cast<time_t>(now.GetSec());
  struct tm lt {};
  localtime_r(&t, &lt);
  if (aMs) *aMs = now.GetUsec() / 1000;
  return lt;
}
}  // namespace

void CRtLogFile::Write(const char* aLevelName, const char* aModuleName, const char* aText,
                       bool aModuleTag) {
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(CRtLogFileList::Instance().Mutex());
  if (!m_pStream || !m_pBuffer) return;
  int ms = 0;
  struct tm lt = LocalNow(&ms);
  uint32_t room = m_dwCapacity - m_dwUsed;
  unsigned long tid = ::GetCurrentThreadId();
  int n = aModuleTag
              ? snprintf(m_pBuffer + m_dwUsed, room, "$%04d%02d%02d %02d:%02d:%02d.%03d %lu %s: [%s] %s\n",
                         lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min,
                         lt.tm_sec, ms, tid, aLevelName, aModuleName, aText)
              : snprintf(m_pBuffer + m_dwUsed, room, "$%04d%02d%02d %02d:%02d:%02d.%03d %lu %s: %s\n",
                         lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min,
                         lt.tm_sec, ms, tid, aLevelName, aText);
  if (n > 0 && static_cast<uint32_t>(n) < room) {
    m_dwUsed += static_cast<uint32_t>(n);
    ++m_nLines;
  } else {
    m_pBuffer[m_dwUsed] = '\0';  // a line that does not fit is dropped
  }
  if (m_nLines >= m_nLinesPerWrite) Flush();
}

void CRtLogFile::Flush() {
  if (!m_pStream || !m_pBuffer || m_dwUsed == 0) return;
  // Each block ends with one spare newline that the next block overwrites.
  m_pBuffer[m_dwUsed] = '\n';
  if (ftell(m_pStream) > 0) fseek(m_pStream, -1, SEEK_CUR);
  fwrite(m_pBuffer, 1, m_dwUsed + 1, m_pStream);
  m_dwBytesWritten += m_dwUsed;
  fflush(m_pStream);
  m_dwUsed = 0;
  m_nLines = 0;
  if (m_dwBytesWritten >= m_dwMaxSize) m_bSizeReached = true;
}

// ---- CRtLog ----

CRtLog* CRtLog::Instance() {
  static CRtLog* s_log = new CRtLog();
  return s_log;
}

CRtQosLog* CRtQosLog::Instance() {
  static CRtQosLog* s_log = new CRtQosLog();
  return s_log;
}

CRtLog::CRtLog() {
  m_dwPid = ::GetCurrentProcessId();
  ReadConfig();
  DeleteOldFiles();
  struct tm lt = LocalNow();
  m_nDay = lt.tm_mday;
  m_nMonth = lt.tm_mon + 1;
  Open(nullptr, false);
}

CRtLog::~CRtLog() {
  Flush();
  delete[] m_pLevelNames;
  delete[] m_pModuleNames;
  delete[] m_pLevelEnabled;
  delete[] m_pModuleEnabled;
  m_pMainFile = nullptr;
}

void CRtLog::ReadConfig() {
  char buf[512];
  if (GetConfigString(m_szSection, "LOG_DIR", buf, sizeof(buf))) {
    snprintf(m_szLogDir, sizeof(m_szLogDir), "%s", buf);
  } else {
    const char* appData = GetAppDataDir();
    snprintf(m_szLogDir, sizeof(m_szLogDir), "%s/logs", appData && *appData ? appData : "C:");
  }
  for (char* p = m_szLogDir; *p; ++p)
    if (*p == '\\') *p = '/';
  m_bEnabled = GetConfigBool(m_szSection, "LOG_ENABLE", true);
  m_bSingleFile = GetConfigBool(m_szSection, "LOG_SINGLE_FILE", false);
  int size = GetConfigInt(m_szSection, "LOG_FILE_SIZE");
  m_dwMaxFileSize = size > 0 ? static_cast<uint32_t>(size) : 52428800;
  int lines = GetConfigInt(m_szSection, "LOG_BUFFER_LINE");
  m_nBufferLines = lines >= 1 && lines <= 100 ? lines : 1;
  m_bModuleNameDisplay = GetConfigBool(m_szSection, "LOG_MODULE_NAME_DISPLAY", true);
  int levelMax = GetConfigInt(m_szSection, "LOG_LEVEL_MAX");
  m_dwLevelMax = levelMax == 0 ? 8 : levelMax < 4 ? 4 : static_cast<uint32_t>(levelMax);
  int moduleMax = GetConfigInt(m_szSection, "LOG_MODULE_MAX");
  m_dwModuleMax = moduleMax <= 0 ? 16 : static_cast<uint32_t>(moduleMax);

  m_pLevelNames = new char[m_dwLevelMax + 1][64]();
  m_pModuleNames = new char[m_dwModuleMax + 1][64]();
  m_pLevelEnabled = new uint8_t[m_dwLevelMax + 1]();
  m_pModuleEnabled = new uint8_t[m_dwModuleMax + 1]();

  auto readEntries = [this](const char* aPrefix, uint32_t aMax, bool aAll, char (*aNames)[64],
                            uint8_t* aEnabled) {
    for (uint32_t i = 0; i <= aMax; ++i) {
      char key[64], value[64];
      snprintf(key, sizeof(key), "%s%u", aPrefix, i);
      bool have = GetConfigString(m_szSection, key, value, sizeof(value));
      size_t len = have ? strlen(value) : 0;
      bool enabled = false;
      if (len <= 3) {
        enabled = true;
      } else if (strcasecmp(value + len - 4, "true") == 0) {
        enabled = true;
        if (len >= 5) {
          value[len - 5] = '\0';
          snprintf(aNames[i], 64, "%s", value);
        }
      }
      aEnabled[i] = aAll || enabled;
    }
  };
  readEntries("LOG_LEVEL_", m_dwLevelMax, GetConfigBool(m_szSection, "LOG_LEVEL_ALL", false),
              m_pLevelNames, m_pLevelEnabled);
  readEntries("LOG_MODULE_", m_dwModuleMax, GetConfigBool(m_szSection, "LOG_MODULE_ALL", true),
              m_pModuleNames, m_pModuleEnabled);
  if (m_pLevelNames[0][0] == '\0') {
    static const char* kNames[] = {"ERROR", "WARN", "INFO", "STAT", "FUNC", "DEBUG"};
    for (uint32_t i = 0; i < 6 && i <= m_dwLevelMax; ++i) snprintf(m_pLevelNames[i], 64, "%s", kNames[i]);
  }
}

void CRtLog::DeleteOldFiles() {
  DIR* d = opendir(m_szLogDir);
  if (!d) return;
  CRtTimeValue limitTime = CRtTimeValue::GetTimeOfDay() - CRtTimeValue(static_cast<int64_t>(604800));
  time_t t = static_cast<time_t>(limitTime.GetSec());
  struct tm lt {};
  localtime_r(&t, &lt);
  char limit[40];
  snprintf(limit, sizeof(limit), "%04d%02d%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday);
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".log") != 0) continue;
    size_t us = name.rfind('_');
    if (us == std::string::npos || us < 9) continue;
    if (name.compare(us - 8, 8, limit) < 0) unlink((std::string(m_szLogDir) + "/" + name).c_str());
  }
  closedir(d);
}

void CRtLog::Open(CRtLogFile* aFile, bool aReopen) {
  if (!m_bEnabled) return;
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
  if (!aFile && m_pMainFile) return;
  std::string dir = m_szLogDir;
  size_t first = dir.find('/');
  if (first == std::string::npos) {
    RT_ASSERT_LOG_("szPos!=CRtString::npos");
  } else {
    for (size_t pos = dir.find('/', first + 1); pos != std::string::npos; pos = dir.find('/', pos + 1))
      mkdir(dir.substr(0, pos).c_str(), 0755);
    mkdir(dir.c_str(), 0755);
  }
  struct tm lt = LocalNow();
  std::string name = std::string(m_szLogDir) + "/" + GetProgramFileName();
  if (m_bSingleFile) {
    name += ".log";
  } else {
    char tail[64];
    snprintf(tail, sizeof(tail), "_info_%04d%02d%02d_%d.%d.log", lt.tm_year + 1900, lt.tm_mon + 1,
             lt.tm_mday, static_cast<int>(m_dwPid), static_cast<int>(m_dwIndex));
    name += tail;
    m_dwIndex = (m_dwIndex + 1) % 10;
  }
  snprintf(m_szFileName, sizeof(m_szFileName), "%s", name.c_str());
  bool wasMain = !aFile || aFile == m_pMainFile;
  if (!m_bSingleFile && aFile) {
    CRtLogFileList::Instance().Remove(aFile);
    if (aFile == m_pMainFile) m_pMainFile = nullptr;
  }
  if (wasMain) m_pMainFile = CRtLogFileList::Instance().GetOrCreate(m_szFileName, m_dwMaxFileSize, aReopen);
  CRtLogFileList::Instance().ConfigureAll(m_dwMaxFileSize, m_nBufferLines);
}

void CRtLog::Write(uint32_t aLevel, uint32_t aModule, const char* aText) {
  if (aLevel > m_dwLevelMax || aModule > m_dwModuleMax) return;
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
  if (!m_pMainFile || !m_bEnabled) return;
  if (m_pLevelEnabled[aLevel] && m_pModuleEnabled[aModule])
    m_pMainFile->Write(m_pLevelNames[aLevel], m_pModuleNames[aModule], aText ? aText : "",
                       aModule != 0 && m_bModuleNameDisplay);
  struct tm lt = LocalNow();
  if (lt.tm_mday != m_nDay || lt.tm_mon + 1 != m_nMonth) {
    m_nDay = lt.tm_mday;
    m_nMonth = lt.tm_mon + 1;
    m_dwIndex = 0;
    Open(m_pMainFile, true);
  }
  if (m_pMainFile && m_pMainFile->m_bSizeReached) Open(m_pMainFile, false);
}

void CRtLog::Flush() {
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
  if (!m_pMainFile) return;
  CRtMutexGuardT<CRtMutexThreadRecursive> listGuard(CRtLogFileList::Instance().Mutex());
  m_pMainFile->Flush();
}

RtResult CRtLog::SetModuleName(uint32_t aModule, const char* aName) {
  if (aModule == 0 || aModule > m_dwModuleMax) return RT_ERROR_INVALID_ARG;
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
  snprintf(m_pModuleNames[aModule], 64, "%s", aName ? aName : "");
  return RT_OK;
}

void CRtLog::SetLevelEnable(uint32_t aLevel, bool aEnable) {
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
  if (aLevel > m_dwLevelMax) return;
  m_pLevelEnabled[aLevel] = aEnable;
}

bool CRtLog::IsLevelEnabled(uint32_t aLevel) const {
  if (aLevel > m_dwLevelMax) return false;
  return m_pLevelEnabled[aLevel] != 0;
}

const char* CRtLog::GetLevelName(uint32_t aLevel) const {
  return aLevel <= m_dwLevelMax ? m_pLevelNames[aLevel] : "";
}
