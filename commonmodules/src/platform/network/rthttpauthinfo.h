// Credential sources: where the HTTP authorization gets a user name and a password when a proxy or
// a server asks for them. The Win32 source asks the user in a modal dialog on the asking thread and
// parks further askers until it closes; the upper-layer source hands the question to the layer
// above and waits for its answer.
//
// Credentials are kept per address, realm and kind of scheme (the text shown and the request
// type): an asker for another address never receives them, and the out strings stay empty unless
// the result is 1.
//
// Threading: any thread may ask. The Win32 dialog runs on the asking thread and pumps its queue;
// parked askers are told on the default network thread. The waiting list, the open dialog and the
// kept credentials are guarded by the source's mutex.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "rteventqueue.h"
#include "rtmutex.h"
#include "rttimerqueue.h"

class IRtEventQueue;

// What a parked asker's observer receives with the topic "AuthInfoGetter".
struct AuthInfoGetterResult {
  int m_Result = 0;
  std::string m_strUserName;
  std::string m_strPassword;
};

class IRtHttpAuthInfoGetter {
 public:
  enum { AUTH_OBTAINED = 1, AUTH_CANCELLED = 2, AUTH_INTERRUPTED = 3, AUTH_FAILED = 4, AUTH_PENDING = 5 };
  // aType: 0 Basic and Digest, 1 NTLM, -1 the credentials kept for aShow.
  virtual int GetAuthInfoBlocked(const std::string& aShow, int aType, std::string& aUserName,
                                 std::string& aPassword, IRtObserver* aObserver) = 0;
  virtual void InterruptGetAuthInfoBlocked(IRtObserver* aObserver) = 0;
  virtual ~IRtHttpAuthInfoGetter() = default;
};

class CRtHttpAuthInfoGetterWin32 : public IRtHttpAuthInfoGetter {
 public:
  enum { IDD_AUTH_BASIC = 26501, IDD_AUTH_NTLM = 26502 };
  enum { IDC_SHOW = 26511, IDC_REALM = 26512, IDC_DOMAIN = 26513, IDC_USER = 26514, IDC_PASSWORD = 26515 };

  static CRtHttpAuthInfoGetterWin32* Instance();
  CRtHttpAuthInfoGetterWin32();
  ~CRtHttpAuthInfoGetterWin32() override;

  int GetAuthInfoBlocked(const std::string& aShow, int aType, std::string& aUserName, std::string& aPassword,
                         IRtObserver* aObserver) override;
  // Drops aObserver from the parked askers; ends the open dialog with 3 when aObserver opened it
  // (or when aObserver is null). Waits while another thread tells the parked askers an outcome:
  // once it has returned, aObserver hears nothing (and may go).
  void InterruptGetAuthInfoBlocked(IRtObserver* aObserver) override;

  // *aDialog (when given) is the number of the dialog that answered, or of the open one on 5.
  int DoGetAuthInfo_i(const std::string& aShow, int aType, std::string& aUserName, std::string& aPassword,
                      uint64_t* aDialog = nullptr);
  // Tells the askers parked on dialog aDialog, or on an earlier one, the outcome of aDialog, which
  // answered aKey; those parked on a later dialog wait for theirs.
  void DoCallback_i(int aResult, const std::string& aKey, uint64_t aDialog);
  int RemoveWaitingObserver(IRtObserver* aObserver);
  static INT_PTR CALLBACK AuthInfoDlgProc(HWND aDlg, UINT aMsg, WPARAM aWParam, LPARAM aLParam);

  static std::string KeyOf(const std::string& aShow, int aType) { return std::to_string(aType) + "|" + aShow; }

 private:
  struct Waiting {
    IRtObserver* m_pObserver;
    IRtEventQueue* m_pQueue;
    std::string m_strKey;
    uint64_t m_nDialog;  // the dialog it is parked on
  };
  std::string m_strUserName;  // entered last, for m_strCredKey
  std::string m_strPassword;
  std::string m_strCredKey;
  std::string m_strShow;
  std::string m_strRealm;
  uint32_t m_nDlgId = IDD_AUTH_BASIC;
  HWND m_pDlgHwnd = nullptr;
  IRtObserver* m_pDlgObserver = nullptr;
  std::string m_strDlgKey;
  bool m_bDlgOpen = false;
  uint64_t m_nDlgSerial = 0;  // dialogs opened so far; the open one's number while m_bDlgOpen
  CRtMutexThreadRecursive m_Mutex;
  // Held while the parked askers are told, and by RemoveWaitingObserver; taken before m_Mutex.
  CRtMutexThreadRecursive m_NotifyMutex;
  std::vector<Waiting> m_WaitingList;
};

class CRtHttpAuthInfoGetterByUpperLayer : public IRtHttpAuthInfoGetter {
 public:
  static CRtHttpAuthInfoGetterByUpperLayer* Instance();
  CRtHttpAuthInfoGetterByUpperLayer();
  ~CRtHttpAuthInfoGetterByUpperLayer() override;

  int GetAuthInfoBlocked(const std::string& aShow, int aType, std::string& aUserName, std::string& aPassword,
                         IRtObserver* aObserver) override;
  void InterruptGetAuthInfoBlocked(IRtObserver* aObserver) override;
  // The layer above that hears the questions ("_g") and interruptions ("_i"), or none. Waits while
  // one is being told: once it has returned, an observer replaced hears nothing more, not even
  // what was queued for it.
  void SetUpperLayerObserver(IRtObserver* aObserver);
  // From the queued notice: tells aObserver, when it is still the layer above.
  void TellUpper_i(IRtObserver* aObserver, const char* aTopic, const std::string& aData);
  RtResult SetAuthInfo(const std::string& aUserName, const std::string& aPassword);
  // How long an asker waits for the layer above before it gets 4; 120 s unless set.
  static void SetWaitSeconds(uint32_t aSeconds);

 private:
  CRtMutexThread m_Mutex;
  std::string m_strUserName;
  std::string m_strPassword;
  std::string m_strCredShow;   // the question the kept credentials answer
  std::string m_strAskedShow;  // the question being waited for
  IRtObserver* m_pUpperObserver = nullptr;
  // Held while the layer above is told, and by SetUpperLayerObserver; taken before m_Mutex.
  CRtMutexThreadRecursive m_NotifyMutex;
  // The question waited for, and the last one an answer or an interruption ended; one past the
  // last asked between questions.
  uint64_t m_nQuestion = 1;
  uint64_t m_nEnded = 0;
  CRtEventThread m_Event{false, false};
  std::atomic<bool> m_bWaiting{false};
};

// Delivers aTopic with the text of m_strData to the upper-layer observer it was posted for, on the
// thread that runs the event, unless that observer has withdrawn meanwhile.
class CAuthInfoGetterEvent : public IRtEvent {
 public:
  CAuthInfoGetterEvent(IRtObserver* aObserver, const char* aTopic, const std::string& aData)
      : m_pObserver(aObserver), m_pszTopic(aTopic), m_strData(aData) {}
  RtResult OnEventFire() override;

 private:
  IRtObserver* m_pObserver;
  const char* m_pszTopic;
  std::string m_strData;
};

class CRtAuthInfoGetterWin32DialogResponseEvent : public IRtEvent {
 public:
  CRtAuthInfoGetterWin32DialogResponseEvent(IRtObserver* aObserver, int aResult, IRtEventQueue* aQueue,
                                            const std::string& aKey, uint64_t aDialog)
      : m_pObserver(aObserver), m_nResult(aResult), m_pQueue(aQueue), m_strKey(aKey), m_nDialog(aDialog) {}
  RtResult OnEventFire() override;

 private:
  [[maybe_unused]] IRtObserver* m_pObserver;
  int m_nResult;
  [[maybe_unused]] IRtEventQueue* m_pQueue;
  std::string m_strKey;
  uint64_t m_nDialog;  // the dialog that gave the result
};

class CRtAuthInfoGetterWin32DialogRequestEvent : public IRtEvent {
 public:
  CRtAuthInfoGetterWin32DialogRequestEvent(const std::string& aShow, int aType, IRtObserver* aObserver,
                                           IRtEventQueue* aReplyQueue)
      : m_strShow(aShow), m_nType(aType), m_pObserver(aObserver), m_pReplyQueue(aReplyQueue) {}
  RtResult OnEventFire() override;

 private:
  std::string m_strShow;
  int m_nType;
  IRtObserver* m_pObserver;
  IRtEventQueue* m_pReplyQueue;
};
