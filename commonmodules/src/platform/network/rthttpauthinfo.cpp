#include "rthttpauthinfo.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "rtliveinstance.h"
#include "rtlog.h"
#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rtutilclasses.h"

namespace {
IRtEventQueue* DefaultNetworkQueue() {
  CRtThread* t = CRtThreadManager::Instance()->GetDefaultNetworkThread();
  return t ? t->GetEventQueue() : nullptr;
}

std::atomic<uint32_t>& WaitSeconds() {
  static std::atomic<uint32_t> s_seconds{120};
  return s_seconds;
}
}  // namespace

namespace {
// The upper-layer source while it lives, for the notices still queued at shutdown, as the dialog
// source's answers below.
using LiveUpper = CRtLiveInstance<CRtHttpAuthInfoGetterByUpperLayer>;
}  // namespace

RtResult CAuthInfoGetterEvent::OnEventFire() {
  if (!m_pObserver) return RT_OK;
  std::lock_guard<std::recursive_mutex> lock(LiveUpper::Lock());
  if (auto* upper = LiveUpper::Get()) upper->TellUpper_i(m_pObserver, m_pszTopic, m_strData);
  return RT_OK;
}

namespace {
// The dialog source while it lives, for the answers still queued at shutdown.
using LiveGetter = CRtLiveInstance<CRtHttpAuthInfoGetterWin32>;
}  // namespace

RtResult CRtAuthInfoGetterWin32DialogResponseEvent::OnEventFire() {
  std::lock_guard<std::recursive_mutex> lock(LiveGetter::Lock());
  if (auto* getter = LiveGetter::Get()) getter->DoCallback_i(m_nResult, m_strKey, m_nDialog);
  return RT_OK;
}

RtResult CRtAuthInfoGetterWin32DialogRequestEvent::OnEventFire() {
  CRtHttpAuthInfoGetterWin32* getter = CRtHttpAuthInfoGetterWin32::Instance();
  if (!getter) return RT_ERROR_NULL_POINTER;
  std::string user, password;
  uint64_t dialog = 0;
  int rv = getter->DoGetAuthInfo_i(m_strShow, m_nType, user, password, &dialog);
  if (m_pReplyQueue && rv != IRtHttpAuthInfoGetter::AUTH_PENDING) {
    m_pReplyQueue->PostEvent(new CRtAuthInfoGetterWin32DialogResponseEvent(
                                 m_pObserver, rv, m_pReplyQueue, CRtHttpAuthInfoGetterWin32::KeyOf(m_strShow, m_nType),
                                 dialog),
                             1);
  }
  return RT_OK;
}

// ---- CRtHttpAuthInfoGetterWin32 ----

CRtHttpAuthInfoGetterWin32* CRtHttpAuthInfoGetterWin32::Instance() {
  return CRtSingletonT<CRtHttpAuthInfoGetterWin32>::Instance();
}

CRtHttpAuthInfoGetterWin32::CRtHttpAuthInfoGetterWin32() {
  RT_DEBUG_TRACE_THIS("CRtHttpAuthInfoGetterWin32::CRtHttpAuthInfoGetterWin32");
  // The two templates are resources of the program.
  qev::win32::registerDialogTemplate(nullptr, IDD_AUTH_BASIC, "Authentication",
                                     {{IDC_SHOW, "Static"}, {IDC_REALM, "Static"}, {IDC_USER, "Edit"},
                                      {IDC_PASSWORD, "Edit"}, {IDOK, "Button"}, {IDCANCEL, "Button"}});
  qev::win32::registerDialogTemplate(nullptr, IDD_AUTH_NTLM, "Authentication",
                                     {{IDC_SHOW, "Static"}, {IDC_DOMAIN, "Edit"}, {IDC_USER, "Edit"},
                                      {IDC_PASSWORD, "Edit"}, {IDOK, "Button"}, {IDCANCEL, "Button"}});
  LiveGetter::Enter(this);
}

CRtHttpAuthInfoGetterWin32::~CRtHttpAuthInfoGetterWin32() {
  LiveGetter::Leave(this);
}

int CRtHttpAuthInfoGetterWin32::GetAuthInfoBlocked(const std::string& aShow, int aType, std::string& aUserName,
                                                   std::string& aPassword, IRtObserver* aObserver) {
  RT_DEBUG_TRACE_THIS("CRtHttpAuthInfoGetterWin32::GetAuthInfoBlocked, aShow=" << aShow << " aType=" << aType);
  aUserName.clear();
  aPassword.clear();
  if (aType == -1) {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
    // Only the credentials entered for this address and realm.
    size_t bar = m_strCredKey.find('|');
    if (m_strUserName.empty() || bar == std::string::npos || m_strCredKey.compare(bar + 1, std::string::npos, aShow) != 0)
      return AUTH_FAILED;
    aUserName = m_strUserName;
    aPassword = m_strPassword;
    return AUTH_OBTAINED;
  }
  const std::string key = KeyOf(aShow, aType);
  {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
    if (!m_bDlgOpen) {
      m_pDlgObserver = aObserver;
      m_strDlgKey = key;
    }
  }
  uint64_t dialog = 0;
  int r = DoGetAuthInfo_i(aShow, aType, aUserName, aPassword, &dialog);
  IRtEventQueue* queue = DefaultNetworkQueue();
  if (r == AUTH_PENDING) {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
    for (const Waiting& w : m_WaitingList) {
      if (w.m_pObserver == aObserver) {
        if (w.m_pQueue != queue) RT_ASSERT_LOG_("(*iter).second == pEventQueue");
        return r;
      }
    }
    if (aObserver) m_WaitingList.push_back(Waiting{aObserver, queue, key, dialog});
    return r;
  }
  if (queue) queue->PostEvent(new CRtAuthInfoGetterWin32DialogResponseEvent(aObserver, r, queue, key, dialog), 1);
  return r;
}

int CRtHttpAuthInfoGetterWin32::DoGetAuthInfo_i(const std::string& aShow, int aType, std::string& aUserName,
                                                std::string& aPassword, uint64_t* aDialog) {
  uint64_t dialog = 0;
  {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
    if (m_bDlgOpen) {
      if (aDialog) *aDialog = m_nDlgSerial;
      RT_WARNING_TRACE_THIS("CRtHttpAuthInfoGetterWin32::DoGetAuthInfo_i, dialog is popuping, m_pDlgHwnd="
                            << m_pDlgHwnd);
      return AUTH_PENDING;
    }
    m_bDlgOpen = true;
    dialog = ++m_nDlgSerial;
    const std::string key = KeyOf(aShow, aType);
    if (m_strDlgKey != key) {
      // Asked without GetAuthInfoBlocked (a request event): nobody owns the dialog.
      m_strDlgKey = key;
      m_pDlgObserver = nullptr;
    }
    if (aType != 0) {
      m_strShow = aShow;
      m_strRealm.clear();
      m_nDlgId = IDD_AUTH_NTLM;
    } else {
      size_t lf = aShow.find('\n');
      m_strShow = lf == std::string::npos ? aShow : aShow.substr(0, lf);
      m_strRealm = lf == std::string::npos ? std::string() : aShow.substr(lf + 1);
      m_nDlgId = IDD_AUTH_BASIC;
    }
  }
  HINSTANCE hInstance = GetModuleHandleA(nullptr);
  RT_DEBUG_TRACE_THIS("CRtHttpAuthInfoGetterWin32::GetAuthInfoBlocked, popup dialog, hInstance="
                      << static_cast<void*>(hInstance) << " bNeedFree=" << 0);
  INT_PTR nDlg = DialogBoxParamA(hInstance, MAKEINTRESOURCEA(m_nDlgId), GetDesktopWindow(), AuthInfoDlgProc,
                                 reinterpret_cast<LPARAM>(this));
  if (nDlg == -1) {
    RT_ERROR_TRACE_THIS("CRtHttpAuthInfoGetterWin32::GetAuthInfoBlocked, nDlg=" << -1 << " err="
                                                                                << static_cast<uint32_t>(GetLastError()));
  }
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
  m_pDlgHwnd = nullptr;
  m_pDlgObserver = nullptr;
  m_bDlgOpen = false;
  if (aDialog) *aDialog = dialog;
  int r = nDlg == -1 ? AUTH_FAILED : static_cast<int>(nDlg);
  if (r == AUTH_OBTAINED) {
    aUserName = m_strUserName;
    aPassword = m_strPassword;
  }
  return r;
}

INT_PTR CALLBACK CRtHttpAuthInfoGetterWin32::AuthInfoDlgProc(HWND aDlg, UINT aMsg, WPARAM aWParam, LPARAM aLParam) {
  CRtHttpAuthInfoGetterWin32* pGetter = Instance();
  if (!pGetter) {
    RT_ASSERT_LOG_("pGetter");
    return FALSE;
  }
  switch (aMsg) {
    case WM_CLOSE:
      EndDialog(aDlg, AUTH_CANCELLED);
      return TRUE;
    case WM_INITDIALOG: {
      if (pGetter != reinterpret_cast<CRtHttpAuthInfoGetterWin32*>(aLParam))
        RT_ASSERT_LOG_("pGetter == (CRtHttpAuthInfoGetterWin32 *)lParam");
      CRtMutexGuardT<CRtMutexThreadRecursive> guard(pGetter->m_Mutex);
      SetDlgItemTextA(aDlg, IDC_SHOW, pGetter->m_strShow.c_str());
      if (pGetter->m_nDlgId != IDD_AUTH_NTLM) SetDlgItemTextA(aDlg, IDC_REALM, pGetter->m_strRealm.c_str());
      pGetter->m_pDlgHwnd = aDlg;
      SetFocus(GetDlgItem(aDlg, IDC_USER));
      ShowWindow(aDlg, SW_HIDE);
      ShowWindow(aDlg, SW_SHOWNORMAL);
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(aWParam) == IDOK) {
        char user[1024], domain[1024], password[1024];
        GetDlgItemTextA(aDlg, IDC_USER, user, sizeof(user));
        if (!user[0]) return TRUE;  // stays open until a user name is given
        std::string name = user;
        if (pGetter->m_nDlgId == IDD_AUTH_NTLM) {
          GetDlgItemTextA(aDlg, IDC_DOMAIN, domain, sizeof(domain));
          if (domain[0]) name = std::string(domain) + "\\" + name;
        }
        GetDlgItemTextA(aDlg, IDC_PASSWORD, password, sizeof(password));
        {
          CRtMutexGuardT<CRtMutexThreadRecursive> guard(pGetter->m_Mutex);
          pGetter->m_strUserName = name;
          pGetter->m_strPassword = password;
          pGetter->m_strCredKey = pGetter->m_strDlgKey;
        }
        memset(password, 0, sizeof(password));
        EndDialog(aDlg, AUTH_OBTAINED);
        return TRUE;
      }
      if (LOWORD(aWParam) == IDCANCEL) {
        EndDialog(aDlg, AUTH_CANCELLED);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

int CRtHttpAuthInfoGetterWin32::RemoveWaitingObserver(IRtObserver* aObserver) {
  std::unique_lock<std::recursive_mutex> notifying(m_NotifyMutex.GetMutexType(), std::try_to_lock);
  if (!notifying.owns_lock()) {
    RT_INFO_TRACE_THIS("CRtHttpAuthInfoGetterWin32::RemoveWaitingObserver, waits for the answer being told");
    notifying.lock();
  }
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
  for (auto it = m_WaitingList.begin(); it != m_WaitingList.end(); ++it) {
    if (it->m_pObserver == aObserver) {
      m_WaitingList.erase(it);
      return RT_OK;
    }
  }
  return RT_ERROR_NOT_FOUND;
}

void CRtHttpAuthInfoGetterWin32::InterruptGetAuthInfoBlocked(IRtObserver* aObserver) {
  if (aObserver) RemoveWaitingObserver(aObserver);
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
  if (!m_pDlgHwnd) return;
  // Another asker's leaving does not close the dialog a user is typing into.
  if (aObserver && aObserver != m_pDlgObserver) return;
  RT_DEBUG_TRACE_THIS("CRtHttpAuthInfoGetterWin32::InterruptGetAuthInfoBlocked.");
  if (!IsWindow(m_pDlgHwnd)) RT_ASSERT_LOG_("::IsWindow(m_pDlgHwnd)");
  EndDialog(m_pDlgHwnd, AUTH_INTERRUPTED);
  m_pDlgHwnd = nullptr;
}

void CRtHttpAuthInfoGetterWin32::DoCallback_i(int aResult, const std::string& aKey, uint64_t aDialog) {
  // Held until every asker taken has been told: one that leaves meanwhile waits for that.
  CRtMutexGuardT<CRtMutexThreadRecursive> notifying(m_NotifyMutex);
  IRtEventQueue* queue = DefaultNetworkQueue();
  std::vector<Waiting> waiting;
  std::string user, password, credKey;
  {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
    // An answer that reaches this thread late (its dialog closed, another opened since) is not
    // the outcome of the dialog that those who parked since are waiting for.
    auto later = std::stable_partition(m_WaitingList.begin(), m_WaitingList.end(),
                                       [aDialog](const Waiting& w) { return w.m_nDialog <= aDialog; });
    waiting.assign(m_WaitingList.begin(), later);
    m_WaitingList.erase(m_WaitingList.begin(), later);
    user = m_strUserName;
    password = m_strPassword;
    credKey = m_strCredKey;
  }
  for (const Waiting& w : waiting) {
    if (w.m_pQueue != queue) {
      RT_ERROR_TRACE_THIS("IRtHttpAuthInfoGetter::DoCallback_i, pEventQueue is not the same. pEventQueue="
                          << queue << " second=" << w.m_pQueue);
      continue;
    }
    AuthInfoGetterResult result;
    result.m_Result = aResult;
    if (aResult == AUTH_OBTAINED) {
      if (w.m_strKey == aKey && credKey == aKey) {
        result.m_strUserName = user;
        result.m_strPassword = password;
      } else {
        // Entered for another address or realm: not this asker's to use.
        result.m_Result = AUTH_FAILED;
      }
    }
    w.m_pObserver->OnObserve("AuthInfoGetter", &result);
  }
}

// ---- CRtHttpAuthInfoGetterByUpperLayer ----

CRtHttpAuthInfoGetterByUpperLayer* CRtHttpAuthInfoGetterByUpperLayer::Instance() {
  return CRtSingletonT<CRtHttpAuthInfoGetterByUpperLayer>::Instance();
}

CRtHttpAuthInfoGetterByUpperLayer::CRtHttpAuthInfoGetterByUpperLayer() {
  RT_DEBUG_TRACE_THIS("CRtHttpAuthInfoGetterByUpperLayer::CRtHttpAuthInfoGetterByUpperLayer");
  LiveUpper::Enter(this);
}

CRtHttpAuthInfoGetterByUpperLayer::~CRtHttpAuthInfoGetterByUpperLayer() {
  LiveUpper::Leave(this);
}

void CRtHttpAuthInfoGetterByUpperLayer::TellUpper_i(IRtObserver* aObserver, const char* aTopic,
                                                    const std::string& aData) {
  CRtMutexGuardT<CRtMutexThreadRecursive> notifying(m_NotifyMutex);
  {
    CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
    if (m_pUpperObserver != aObserver) return;
  }
  aObserver->OnObserve(aTopic, const_cast<char*>(aData.c_str()));
}

void CRtHttpAuthInfoGetterByUpperLayer::SetWaitSeconds(uint32_t aSeconds) { WaitSeconds() = aSeconds; }

void CRtHttpAuthInfoGetterByUpperLayer::SetUpperLayerObserver(IRtObserver* aObserver) {
  CRtMutexGuardT<CRtMutexThreadRecursive> notifying(m_NotifyMutex);
  CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
  m_pUpperObserver = aObserver;
}

int CRtHttpAuthInfoGetterByUpperLayer::GetAuthInfoBlocked(const std::string& aShow, int aType, std::string& aUserName,
                                                          std::string& aPassword, IRtObserver*) {
  RT_DEBUG_TRACE_THIS("CRtHttpAuthInfoGetterByUpperLayer::GetAuthInfoBlocked, aShow=" << aShow << " aType=" << aType);
  aUserName.clear();
  aPassword.clear();
  IRtObserver* upper = nullptr;
  {
    CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
    upper = m_pUpperObserver;
    if (aType == -1 || !upper) {
      if (m_strUserName.empty() || m_strCredShow != aShow) return AUTH_CANCELLED;
      aUserName = m_strUserName;
      aPassword = m_strPassword;
      return AUTH_OBTAINED;
    }
  }
  CRtThread* mainThread = CRtThreadManager::Instance()->GetMainThread();
  if (!mainThread || CRtThreadManager::IsEqualCurrentThread(mainThread->GetThreadId())) {
    CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
    if (m_strUserName.empty() || m_strCredShow != aShow) return AUTH_CANCELLED;
    aUserName = m_strUserName;
    aPassword = m_strPassword;
    return AUTH_OBTAINED;
  }
  uint64_t question = 0;
  {
    CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
    m_strAskedShow = aShow;
    question = ++m_nQuestion;
  }
  mainThread->GetEventQueue()->PostEvent(new CAuthInfoGetterEvent(upper, "HttpAuthInfoGetterByUpperLayer_g", aShow),
                                         1);
  m_bWaiting = true;
  RT_DEBUG_TRACE_THIS("CRtHttpAuthInfoGetterByUpperLayer::GetAuthInfoBlocked, waits for the layer above");
  CRtTimeValue timeout(static_cast<int64_t>(WaitSeconds().load()), static_cast<int64_t>(0));
  // The event may still be set by an answer or an interruption that came after an earlier
  // question had given up: only this question's own end counts.
  RtResult rv = RT_OK;
  for (;;) {
    rv = m_Event.Wait(&timeout);
    if (rv != RT_OK) break;
    CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
    if (m_nEnded == question) break;
  }
  m_bWaiting = false;
  CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
  m_nQuestion = question + 1;  // nothing that comes now ends a question
  if (rv != RT_OK) {
    RT_WARNING_TRACE_THIS("CRtHttpAuthInfoGetterByUpperLayer::GetAuthInfoBlocked, no answer in "
                          << WaitSeconds().load() << " s");
    return AUTH_FAILED;
  }
  if (m_strUserName.empty() || m_strCredShow != aShow) return AUTH_CANCELLED;
  aUserName = m_strUserName;
  aPassword = m_strPassword;
  return AUTH_OBTAINED;
}

RtResult CRtHttpAuthInfoGetterByUpperLayer::SetAuthInfo(const std::string& aUserName, const std::string& aPassword) {
  {
    CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
    m_strUserName = aUserName;
    m_strPassword = aPassword;
    m_strCredShow = m_strAskedShow;
    m_nEnded = m_nQuestion;
  }
  return m_Event.Signal();
}

void CRtHttpAuthInfoGetterByUpperLayer::InterruptGetAuthInfoBlocked(IRtObserver*) {
  if (!m_bWaiting) return;
  IRtObserver* upper = nullptr;
  {
    CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
    upper = m_pUpperObserver;
  }
  IRtEventQueue* queue = DefaultNetworkQueue();
  if (queue) queue->PostEvent(new CAuthInfoGetterEvent(upper, "HttpAuthInfoGetterByUpperLayer_i", std::string()), 1);
  {
    CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
    m_nEnded = m_nQuestion;
  }
  m_Event.Signal();
}
