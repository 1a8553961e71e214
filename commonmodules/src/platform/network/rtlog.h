// Framework logging: the line builder, the process-wide log hand-off and the log-site macros, plus
// the framework's own file logger (CRtLog).
//
// Threading: a CRtLogRecorder belongs to the log site that made it (one thread). CRTClientLog is
// shared: its callback is called from any framework thread, possibly at the same time, and may be
// replaced meanwhile (the replacement waits for other threads' calls of the old one to end).
// CRtLog (the file logger) is thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "rtdefines.h"
#include "rtmutex.h"

class CRtLogFile;

class CRtLog {
 public:
  // Builds one line in a caller-owned buffer; never allocates. The last 64 bytes of the buffer are
  // never filled, so a 2048-byte buffer holds at most 1984 characters.
  class CRtLogRecorder {
   public:
    // Radix manipulator: HEX switches hex mode on for the next integer only, DEC switches it off.
    enum RtRadix : int { HEX = 0, DEC = 1 };

    CRtLogRecorder(char* aBuf, uint32_t aCapacity);
    virtual ~CRtLogRecorder() = default;

    CRtLogRecorder& operator<<(char aValue);
    CRtLogRecorder& operator<<(unsigned char aValue);
    CRtLogRecorder& operator<<(short aValue);
    CRtLogRecorder& operator<<(unsigned short aValue);
    CRtLogRecorder& operator<<(int aValue);
    CRtLogRecorder& operator<<(unsigned int aValue);
    CRtLogRecorder& operator<<(long aValue);
    CRtLogRecorder& operator<<(unsigned long aValue);
    CRtLogRecorder& operator<<(long long aValue);
    CRtLogRecorder& operator<<(unsigned long long aValue);
    CRtLogRecorder& operator<<(float aValue);
    CRtLogRecorder& operator<<(double aValue);
    CRtLogRecorder& operator<<(bool aValue) { return *this << static_cast<int>(aValue); }
    CRtLogRecorder& operator<<(const char* aText);
    CRtLogRecorder& operator<<(const std::string& aText) { return *this << aText.c_str(); }
    CRtLogRecorder& operator<<(const wchar_t* aText);
    CRtLogRecorder& operator<<(const std::wstring& aText) { return *this << aText.c_str(); }
    CRtLogRecorder& operator<<(const void* aPtr);
    CRtLogRecorder& operator<<(RtRadix aRadix);

    CRtLogRecorder& Append(const char* aText);
    operator char*() { return m_pBuf; }
    uint32_t GetLength() const { return m_dwLength; }

   private:
    CRtLogRecorder& AppendNumber(const char* aDecFmt, const char* aHexFmt, long long aValue,
                                 bool aUnsigned);
    char* m_pBuf;
    uint32_t m_dwCapacity;
    uint32_t m_dwLength;
    bool m_bHex;
  };

  // ---- the file logger ----
  enum { LEVEL_ERROR = 0, LEVEL_WARN = 1, LEVEL_INFO = 2, LEVEL_STAT = 3, LEVEL_FUNC = 4,
         LEVEL_DEBUG = 5 };

  static CRtLog* Instance();
  CRtLog();
  virtual ~CRtLog();
  CRtLog(const CRtLog&) = delete;
  CRtLog& operator=(const CRtLog&) = delete;

  void Write(uint32_t aLevel, uint32_t aModule, const char* aText);
  RtResult SetModuleName(uint32_t aModule, const char* aName);
  void SetLevelEnable(uint32_t aLevel, bool aEnable);
  bool IsLevelEnabled(uint32_t aLevel) const;
  const char* GetLogDir() const { return m_szLogDir; }
  const char* GetCurrentFileName() const { return m_szFileName; }
  uint32_t GetRollingIndex() const { return m_dwIndex; }
  const char* GetLevelName(uint32_t aLevel) const;
  uint32_t GetLevelMax() const { return m_dwLevelMax; }
  // Flushes the buffered lines of the open main file (tests and orderly shutdown).
  void Flush();

 protected:
  void ReadConfig();
  void DeleteOldFiles();
  void Open(CRtLogFile* aFile, bool aReopen);

  CRtLogFile* m_pMainFile = nullptr;
  CRtLogFile* m_pSecondFile = nullptr;
  CRtLogFile* m_pThirdFile = nullptr;
  uint32_t m_dwPid = 0;
  char m_szLogDir[512] = {};
  bool m_bEnabled = true;
  bool m_bSingleFile = false;
  int32_t m_nBufferLines = 1;
  uint32_t m_dwMaxFileSize = 52428800;
  uint32_t m_dwIndex = 0;
  int32_t m_nDay = 0;
  int32_t m_nMonth = 0;
  char m_szFileName[512] = {};
  mutable CRtMutexThreadRecursive m_Mutex;
  char m_szSection[64] = "LOG";
  bool m_bModuleNameDisplay = true;
  uint32_t m_dwLevelMax = 8;
  uint32_t m_dwModuleMax = 16;
  char (*m_pLevelNames)[64] = nullptr;
  char (*m_pModuleNames)[64] = nullptr;
  uint8_t* m_pLevelEnabled = nullptr;
  uint8_t* m_pModuleEnabled = nullptr;
};

// A second file logger of the same kind; it shares its files with CRtLog through the file list.
class CRtQosLog : public CRtLog {
 public:
  static CRtQosLog* Instance();
};

// Process-wide hand-off of finished log lines to the host program's callback.
class CRTClientLog {
 public:
  // level, reserved (always 0), the finished line (valid only during the call).
  typedef std::function<void(int32_t, uint32_t, const char*)> LogFunc;

  // The callback slot. Network threads call it at any moment, also while it is replaced and after
  // the test or host that installed it has moved on, so a replacement must not free a callback
  // that another thread is still inside.
  class LogSink {
   public:
    LogSink() = default;
    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;
    // Installs aFunc (empty: none) and returns once no other thread is inside the one it replaced,
    // so what that one captured may be destroyed. A callback may replace itself.
    LogSink& operator=(LogFunc aFunc);
    explicit operator bool() const;
    // Calls the installed callback, if any.
    void operator()(int32_t aLevel, uint32_t aReserved, const char* aText) const;

   private:
    struct Slot {
      LogFunc func;
      int calls = 0;  // under m_Mutex
    };
    mutable std::mutex m_Mutex;
    mutable std::condition_variable m_Idle;
    std::shared_ptr<Slot> m_Slot;
  };

  // Never destroyed: threads left running at process exit may still log.
  static CRTClientLog& Instance();
  virtual ~CRTClientLog() = default;

  LogSink m_LogFunc;
};

// Installs the host program's log callback: each framework line is written once to the host's log
// as "[transc] [RT] " + line, with framework level 0 at host level 1, 1 at 2, 2 at 3 and any other
// at 4, only when aAdmit(level) says the host's threshold admits that level. Both functions must be
// thread-safe.
void RtInstallHostLogCallback(std::function<void(int, const std::string&)> aWrite,
                              std::function<bool(int)> aAdmit);

#define RT_LOG_LEVEL_ERROR 0
#define RT_LOG_LEVEL_WARN 1
#define RT_LOG_LEVEL_INFO 2
#define RT_LOG_LEVEL_DEBUG 5

#define RT_LOG_SITE(level, str)                                                  \
  do {                                                                           \
    char rt_log_buf_[2048];                                                      \
    CRtLog::CRtLogRecorder rt_log_rec_(rt_log_buf_, sizeof(rt_log_buf_));        \
    CRTClientLog& rt_log_client_ = CRTClientLog::Instance();                     \
    rt_log_rec_ << str;                                                          \
    rt_log_client_.m_LogFunc(level, 0, rt_log_buf_);                             \
  } while (0)

#define RT_ERROR_TRACE(str) RT_LOG_SITE(RT_LOG_LEVEL_ERROR, str)
#define RT_WARNING_TRACE(str) RT_LOG_SITE(RT_LOG_LEVEL_WARN, str)
#define RT_INFO_TRACE(str) RT_LOG_SITE(RT_LOG_LEVEL_INFO, str)
#define RT_DEBUG_TRACE(str) RT_LOG_SITE(RT_LOG_LEVEL_DEBUG, str)
#define RT_ERROR_TRACE_THIS(str) RT_ERROR_TRACE(str << " this=" << static_cast<const void*>(this))
#define RT_WARNING_TRACE_THIS(str) RT_WARNING_TRACE(str << " this=" << static_cast<const void*>(this))
#define RT_INFO_TRACE_THIS(str) RT_INFO_TRACE(str << " this=" << static_cast<const void*>(this))
#define RT_DEBUG_TRACE_THIS(str) RT_DEBUG_TRACE(str << " this=" << static_cast<const void*>(this))

// An assertion logs one ERROR line and execution goes on. The line is written out of line, so
// that a check costs the function holding it a test and a call that is not taken.
[[gnu::cold, gnu::noinline]] void RtAssertFailed(const char* aFile, int aLine, const char* aText);
#define RT_ASSERT_LOG_(exprtext) RtAssertFailed(__FILE__, __LINE__, exprtext)
#define RT_ASSERTE(expr)                       \
  do {                                         \
    if (!(expr)) RT_ASSERT_LOG_(#expr);        \
  } while (0)
#define RT_ASSERTE_RETURN(expr, rv) \
  do {                              \
    if (!(expr)) {                  \
      RT_ASSERT_LOG_(#expr);        \
      return rv;                    \
    }                               \
  } while (0)
#define RT_ASSERTE_RETURN_VOID(expr) \
  do {                               \
    if (!(expr)) {                   \
      RT_ASSERT_LOG_(#expr);         \
      return;                        \
    }                                \
  } while (0)
