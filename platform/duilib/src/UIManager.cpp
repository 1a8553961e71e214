#include "duilib/UIManager.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cwctype>
#include <mutex>

namespace DuiLib {

namespace {

// Window timer ids used for control timers: far above the ids windows pick for themselves.
constexpr UINT kFirstControlTimer = 0x7F000000;

// The thread's paint managers. A thread that ends with windows left has them destroyed by the
// window model's own end of thread, which may come after this list's end: a manager going then
// finds the list gone (t_managersGone, trivially destructible, stays readable) and leaves it be.
thread_local bool t_managersGone = false;
struct ManagerList {
  std::vector<CPaintManagerUI*> list;
  ~ManagerList() { t_managersGone = true; }
};
thread_local ManagerList t_managerList;
std::vector<CPaintManagerUI*>* managers() { return t_managersGone ? nullptr : &t_managerList.list; }

struct Statics {
  std::mutex mutex;
  HINSTANCE instance = nullptr;
  CDuiString resourcePath;
  CDuiString resourceZip;
  int resourceType = 1;
  bool imageLoadFailure = false;
  std::map<int, TFontInfo> sharedFonts;
  std::map<CDuiString, std::shared_ptr<TImageInfo>> sharedImages;
  std::map<CDuiString, CDuiString> sharedDefaults;
  std::map<CDuiString, CDuiString> sharedStyles;
  int defaultScale = 0;  // 0: the primary monitor's
};
Statics& S() {
  static auto* s = new Statics();
  return *s;
}

CDuiString Lower(LPCTSTR s) {
  CDuiString r = s;
  r.MakeLower();
  return r;
}

DWORD TickNow() { return DWORD(GetTickCount64()); }

}  // namespace

CDuiString CTextTableUI::GetText(LPCTSTR key) const {
  auto it = m_texts.find(key);
  if (it != m_texts.end()) return it->second;
  return m_source ? m_source(key) : CDuiString();
}

CTextTableUI& CTextTableUI::Global() {
  static auto* t = new CTextTableUI();
  return *t;
}

void CDPI::SetDefaultScale(int percent) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().defaultScale = percent > 0 ? percent : 0;
}

int CDPI::GetDefaultScale() {
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    if (S().defaultScale > 0) return S().defaultScale;
  }
  UINT dpi = ::GetDpiForSystem();
  return dpi > 0 ? int(dpi * 100 / 96) : 100;
}

CPaintManagerUI::CPaintManagerUI() {
  m_defaultFont.sFontName = _T("DejaVu Sans");
  m_defaultFont.iSize = 12;
}

CPaintManagerUI::~CPaintManagerUI() {
  RemoveAllTimers();
  for (CControlUI* p : m_aDelayedCleanup) delete p;
  m_aDelayedCleanup.clear();
  m_aAsyncNotify.clear();
  CControlUI* root = m_pRoot;
  m_pRoot = nullptr;
  delete root;
  m_aAsyncNotify.clear();
  if (auto* list = managers()) list->erase(std::remove(list->begin(), list->end(), this), list->end());
}

void CPaintManagerUI::Init(HWND hWnd, LPCTSTR pstrName) {
  RemoveAllTimers();
  m_sName = pstrName ? pstrName : _T("");
  m_hWndPaint = hWnd;
  if (auto* list = managers(); list && std::find(list->begin(), list->end(), this) == list->end())
    list->push_back(this);
}

CPaintManagerUI* CPaintManagerUI::FindPaintManager(HWND hWnd) {
  if (!hWnd) return nullptr;
  // The newest first: a manager outliving its window may still name a handle.
  auto* list = managers();
  if (!list) return nullptr;
  for (auto it = list->rbegin(); it != list->rend(); ++it)
    if ((*it)->m_hWndPaint == hWnd) return *it;
  return nullptr;
}

void CPaintManagerUI::Invalidate() {
  if (m_hWndPaint) ::InvalidateRect(m_hWndPaint, nullptr, FALSE);
}

void CPaintManagerUI::Invalidate(const RECT& rcItem) {
  if (m_hWndPaint && !m_bIsPainting) ::InvalidateRect(m_hWndPaint, &rcItem, FALSE);
}

void CPaintManagerUI::SetInitSize(int cx, int cy) {
  m_szInitWindowSize = {cx, cy};
  if (!m_pRoot && m_hWndPaint) ::SetWindowPos(m_hWndPaint, nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

// ---- statics ----

HINSTANCE CPaintManagerUI::GetInstance() {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().instance;
}

void CPaintManagerUI::SetInstance(HINSTANCE hInst) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().instance = hInst;
}

CDuiString CPaintManagerUI::GetInstancePath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return CDuiString();
  buf[n] = 0;
  std::string path = buf;
  path = path.substr(0, path.rfind('/') + 1);
  return FromUtf8(path.c_str());
}

CDuiString CPaintManagerUI::GetCurrentPath() {
  char buf[4096];
  if (!getcwd(buf, sizeof(buf))) return CDuiString();
  return FromUtf8(buf);
}

void CPaintManagerUI::SetCurrentPath(LPCTSTR pStrPath) {
  if (pStrPath && chdir(ToUtf8(pStrPath).c_str()) != 0) LogUI("DuiLib::CPaintManagerUI::SetCurrentPath failed path=" + ToUtf8(pStrPath));
}

CDuiString CPaintManagerUI::GetResourcePath() {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().resourcePath;
}

void CPaintManagerUI::SetResourcePath(LPCTSTR pStrPath) {
  CDuiString p = pStrPath;
  if (!p.IsEmpty() && p[p.GetLength() - 1] != _T('/') && p[p.GetLength() - 1] != _T('\\')) p += _T('/');
  std::lock_guard<std::mutex> lock(S().mutex);
  S().resourcePath = p;
}

const CDuiString& CPaintManagerUI::GetResourceZip() {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().resourceZip;
}

void CPaintManagerUI::SetResourceZip(LPCTSTR pstrZip, bool) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().resourceZip = pstrZip;
}

int CPaintManagerUI::GetResourceType() {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().resourceType;
}

void CPaintManagerUI::SetResourceType(int nType) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().resourceType = nType;
}

void CPaintManagerUI::MessageLoop() {
  MSG msg{};
  while (::GetMessage(&msg, nullptr, 0, 0)) {
    if (!TranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessage(&msg);
    }
  }
}

bool CPaintManagerUI::TranslateMessage(const LPMSG pMsg) {
  auto* list = managers();
  if (!list) return false;
  for (HWND h = pMsg->hwnd; h; h = ::GetParent(h)) {
    for (CPaintManagerUI* pm : std::vector<CPaintManagerUI*>(*list)) {
      if (pm->GetPaintWindow() != h) continue;
      LRESULT lRes = 0;
      if (pm->PreMessageHandler(pMsg->message, pMsg->wParam, pMsg->lParam, lRes)) return true;
      return false;
    }
  }
  return false;
}

void CPaintManagerUI::Term() {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().sharedImages.clear();
  S().sharedFonts.clear();
  S().sharedDefaults.clear();
  S().sharedStyles.clear();
}

// ---- fonts ----

void CPaintManagerUI::SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic, bool) {
  m_defaultFont.sFontName = pStrFontName;
  m_defaultFont.iSize = nSize;
  m_defaultFont.bBold = bBold;
  m_defaultFont.bUnderline = bUnderline;
  m_defaultFont.bItalic = bItalic;
  m_defaultFont.iWeight = bBold ? 700 : 400;
}

int CPaintManagerUI::AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic, bool bShared) {
  TFontInfo f;
  f.sFontName = pStrFontName;
  f.iSize = nSize;
  f.bBold = bBold;
  f.bUnderline = bUnderline;
  f.bItalic = bItalic;
  f.iWeight = bBold ? 700 : 400;
  if (bShared) {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().sharedFonts[id] = f;
  } else {
    m_mFonts[id] = f;
  }
  return id;
}

TFontInfo* CPaintManagerUI::GetFontInfo(int id) {
  if (id < 0) return &m_defaultFont;
  auto it = m_mFonts.find(id);
  if (it != m_mFonts.end()) return &it->second;
  std::lock_guard<std::mutex> lock(S().mutex);
  auto sit = S().sharedFonts.find(id);
  if (sit != S().sharedFonts.end()) return &sit->second;
  return &m_defaultFont;
}

TFontInfo* CPaintManagerUI::GetDefaultFontInfo() { return &m_defaultFont; }

int CPaintManagerUI::GetFontWithWeight(int id, int) { return id; }

// ---- images ----

void CPaintManagerUI::SetImageLoadFailure(bool fail) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().imageLoadFailure = fail;
}

const TImageInfo* CPaintManagerUI::GetImage(LPCTSTR bitmap) { return GetImageEx(bitmap); }

const TImageInfo* CPaintManagerUI::GetImageEx(LPCTSTR bitmap, LPCTSTR type, DWORD mask, bool bUseHSL) {
  return GetImageShared(bitmap, type, mask, bUseHSL).get();
}

std::shared_ptr<const TImageInfo> CPaintManagerUI::GetImageShared(LPCTSTR bitmap, LPCTSTR type, DWORD mask,
                                                                  bool bUseHSL) {
  if (!bitmap || !*bitmap) return nullptr;
  auto it = m_mImages.find(bitmap);
  if (it != m_mImages.end()) return it->second;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    auto sit = S().sharedImages.find(bitmap);
    if (sit != S().sharedImages.end()) return sit->second;
    if (S().imageLoadFailure) return nullptr;
  }
  CDuiString path = bitmap;
  if (path[0] != _T('/')) path = GetResourcePath() + path;
  path.Replace(_T("\\"), _T("/"));
  std::shared_ptr<TImageInfo> info = CRenderEngine::LoadImage(ToUtf8(path));
  if (!info) return nullptr;
  info->sResType = type;
  info->dwMask = mask;
  info->bUseHSL = bUseHSL;
  m_mImages[bitmap] = info;
  return info;
}

const TImageInfo* CPaintManagerUI::AddImage(LPCTSTR bitmap, const std::uint32_t* pixels, int width, int height, bool bAlpha, bool bShared) {
  if (!bitmap || !pixels || width <= 0 || height <= 0) return nullptr;
  auto info = std::make_shared<TImageInfo>();
  info->nX = width;
  info->nY = height;
  info->bAlpha = bAlpha;
  info->pixels.assign(pixels, pixels + size_t(width) * size_t(height));
  const TImageInfo* out = info.get();
  if (bShared) {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().sharedImages[bitmap] = std::move(info);
  } else {
    m_mImages[bitmap] = std::move(info);
  }
  return out;
}

bool CPaintManagerUI::RemoveImage(LPCTSTR bitmap, bool bShared) {
  if (bShared) {
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().sharedImages.erase(bitmap) > 0;
  }
  return m_mImages.erase(bitmap) > 0;
}

// ---- defaults, styles, language ----

void CPaintManagerUI::AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList, bool bShared) {
  if (bShared) {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().sharedDefaults[Lower(pStrControlName)] = pStrControlAttrList;
  } else {
    m_mDefaultAttrs[Lower(pStrControlName)] = pStrControlAttrList;
  }
}

LPCTSTR CPaintManagerUI::GetDefaultAttributeList(LPCTSTR pStrControlName) const {
  CDuiString key = Lower(pStrControlName);
  auto it = m_mDefaultAttrs.find(key);
  if (it != m_mDefaultAttrs.end()) return it->second;
  std::lock_guard<std::mutex> lock(S().mutex);
  auto sit = S().sharedDefaults.find(key);
  return sit == S().sharedDefaults.end() ? nullptr : sit->second.GetData();
}

void CPaintManagerUI::AddStyle(LPCTSTR pName, LPCTSTR pStyle, bool bShared) {
  if (bShared) {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().sharedStyles[pName] = pStyle;
  } else {
    m_mStyles[pName] = pStyle;
  }
}

LPCTSTR CPaintManagerUI::GetStyle(LPCTSTR pName) const {
  auto it = m_mStyles.find(pName);
  if (it != m_mStyles.end()) return it->second;
  std::lock_guard<std::mutex> lock(S().mutex);
  auto sit = S().sharedStyles.find(pName);
  return sit == S().sharedStyles.end() ? nullptr : sit->second.GetData();
}

void CPaintManagerUI::AddMultiLanguageString(int id, LPCTSTR pStrMultiLanguage) { m_mMultiLanguage[id] = pStrMultiLanguage; }

LPCTSTR CPaintManagerUI::GetMultiLanguageString(int id) const {
  auto it = m_mMultiLanguage.find(id);
  return it == m_mMultiLanguage.end() ? nullptr : it->second.GetData();
}

// ---- tree ----

bool CPaintManagerUI::AttachDialog(CControlUI* pControl) {
  SetFocus(nullptr);
  m_pEventKey = m_pEventHover = m_pEventClick = nullptr;
  m_pLastToolTip = nullptr;
  if (m_pRoot) {
    m_mNameHash.clear();
    AddDelayedCleanup(m_pRoot);
  }
  m_pRoot = pControl;
  m_bUpdateNeeded = true;
  m_bFirstLayout = true;
  m_bFocusNeeded = true;
  if (m_shadow.IsShowShadow()) m_shadow.Create(this);
  return InitControls(pControl);
}

bool CPaintManagerUI::InitControls(CControlUI* pControl, CControlUI* pParent) {
  if (!pControl) return false;
  pControl->SetManager(this, pParent ? pParent : pControl->GetParent(), true);
  pControl->FindControl(__FindControlFromNameHash, this, UIFIND_ALL);
  return true;
}

void CPaintManagerUI::ReapObjects(CControlUI* pControl) {
  if (!pControl) return;
  if (auto* c = static_cast<CContainerUI*>(pControl->GetInterface(_T("Container")))) {
    for (int i = 0; i < c->GetCount(); ++i) ReapObjects(c->GetItemAt(i));
  }
  if (pControl == m_pLastToolTip) {
    if (pControl->IsCustomizeTips()) SendNotify(nullptr, _T("customizetooltips"));
    // An unmarked control is forgotten too: the pointer must not outlive the control.
    m_pLastToolTip = nullptr;
  }
  if (pControl == m_pEventKey) m_pEventKey = nullptr;
  if (pControl == m_pEventHover) m_pEventHover = nullptr;
  if (pControl == m_pEventClick) m_pEventClick = nullptr;
  if (pControl == m_pFocus) m_pFocus = nullptr;
  KillTimer(pControl);
  const CDuiString& name = pControl->GetName();
  if (!name.IsEmpty()) {
    auto it = m_mNameHash.find(name.str());
    if (it != m_mNameHash.end() && it->second == pControl) m_mNameHash.erase(it);
  }
  // Queued notifications never reach a control that left the manager.
  m_aAsyncNotify.erase(std::remove_if(m_aAsyncNotify.begin(), m_aAsyncNotify.end(),
                                      [&](const TNotifyUI& n) { return n.pSender == pControl; }),
                       m_aAsyncNotify.end());
  m_aNeedMouseLeave.erase(std::remove(m_aNeedMouseLeave.begin(), m_aNeedMouseLeave.end(), pControl), m_aNeedMouseLeave.end());
  m_aNativeWindow.erase(std::remove_if(m_aNativeWindow.begin(), m_aNativeWindow.end(),
                                       [&](const auto& e) { return e.first == pControl; }),
                        m_aNativeWindow.end());
  pControl->RenewSerial();
}

bool CPaintManagerUI::AddOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl) {
  auto& group = m_mOptionGroup[pStrGroupName];
  if (std::find(group.begin(), group.end(), pControl) != group.end()) return false;
  group.push_back(pControl);
  return true;
}

std::vector<CControlUI*>* CPaintManagerUI::GetOptionGroup(LPCTSTR pStrGroupName) {
  auto it = m_mOptionGroup.find(pStrGroupName);
  return it == m_mOptionGroup.end() ? nullptr : &it->second;
}

void CPaintManagerUI::RemoveOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl) {
  auto it = m_mOptionGroup.find(pStrGroupName);
  if (it == m_mOptionGroup.end()) return;
  auto& g = it->second;
  g.erase(std::remove(g.begin(), g.end(), pControl), g.end());
  if (g.empty()) m_mOptionGroup.erase(it);
}

void CPaintManagerUI::AddDelayedCleanup(CControlUI* pControl) {
  pControl->SetManager(this, nullptr, false);
  m_aDelayedCleanup.push_back(pControl);
  if (m_hWndPaint) ::PostMessage(m_hWndPaint, WM_DUI_DEFERRED, 0, 0);
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
  if (!m_pRoot) return nullptr;
  return m_pRoot->FindControl(__FindControlFromPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

CControlUI* CPaintManagerUI::FindControl(LPCTSTR pstrName) const {
  if (!pstrName) return nullptr;
  auto it = m_mNameHash.find(pstrName);
  return it == m_mNameHash.end() ? nullptr : it->second;
}

CControlUI* CPaintManagerUI::FindSubControlByPoint(CControlUI* pParent, POINT pt) const {
  if (!pParent) pParent = m_pRoot;
  if (!pParent) return nullptr;
  return pParent->FindControl(__FindControlFromPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const {
  if (!pParent) pParent = m_pRoot;
  if (!pParent) return nullptr;
  return pParent->FindControl(__FindControlFromName, const_cast<LPTSTR>(pstrName), UIFIND_ALL);
}

CControlUI* CALLBACK CPaintManagerUI::__FindControlFromNameHash(CControlUI* pThis, LPVOID pData) {
  auto* pm = static_cast<CPaintManagerUI*>(pData);
  const CDuiString& name = pThis->GetName();
  if (name.IsEmpty()) return nullptr;
  pm->m_mNameHash.emplace(name.str(), pThis);
  return nullptr;
}

CControlUI* CALLBACK CPaintManagerUI::__FindControlFromCount(CControlUI*, LPVOID pData) {
  int* pnCount = static_cast<int*>(pData);
  (*pnCount)++;
  return nullptr;
}

CControlUI* CALLBACK CPaintManagerUI::__FindControlFromPoint(CControlUI* pThis, LPVOID pData) {
  return PtInRectUI(pThis->GetPos(), *static_cast<LPPOINT>(pData)) ? pThis : nullptr;
}

CControlUI* CALLBACK CPaintManagerUI::__FindControlFromTab(CControlUI*, LPVOID) { return nullptr; }
CControlUI* CALLBACK CPaintManagerUI::__FindControlFromShortcut(CControlUI*, LPVOID) { return nullptr; }

CControlUI* CALLBACK CPaintManagerUI::__FindControlFromUpdate(CControlUI* pThis, LPVOID) {
  return pThis->IsUpdateNeeded() ? pThis : nullptr;
}

CControlUI* CALLBACK CPaintManagerUI::__FindControlFromName(CControlUI* pThis, LPVOID pData) {
  LPCTSTR name = static_cast<LPCTSTR>(pData);
  return pThis->GetName() == name ? pThis : nullptr;
}

CControlUI* CALLBACK CPaintManagerUI::__FindControlsFromUpdate(CControlUI* pThis, LPVOID pData) {
  if (pThis->IsUpdateNeeded()) static_cast<std::vector<CControlUI*>*>(pData)->push_back(pThis);
  return nullptr;
}

CControlUI* CALLBACK CPaintManagerUI::__FindControlFromNameForward(CControlUI* pThis, LPVOID pData) {
  return __FindControlFromName(pThis, pData);
}

// ---- focus and capture ----

void CPaintManagerUI::SetFocus(CControlUI* pControl, bool bFocusWnd) {
  if (bFocusWnd && m_hWndPaint && ::GetFocus() != m_hWndPaint && pControl != m_pFocus) ::SetFocus(m_hWndPaint);
  if (pControl == m_pFocus) return;
  if (m_pFocus) {
    TEventUI event;
    event.Type = UIEVENT_KILLFOCUS;
    event.pSender = pControl;
    event.dwTimestamp = TickNow();
    CControlUI* old = m_pFocus;
    old->Event(event);
    if (m_pFocus == old) {
      SendNotify(old, _T("killfocus"));
      m_pFocus = nullptr;
    }
  }
  if (!pControl) return;
  if (pControl->GetManager() == this && pControl->IsVisible() && pControl->IsEnabled()) {
    m_pFocus = pControl;
    TEventUI event;
    event.Type = UIEVENT_SETFOCUS;
    event.pSender = pControl;
    event.dwTimestamp = TickNow();
    m_pFocus->Event(event);
    if (m_pFocus == pControl) SendNotify(m_pFocus, _T("setfocus"));
  }
}

void CPaintManagerUI::SetFocusNeeded(CControlUI* pControl) {
  if (m_hWndPaint) ::SetFocus(m_hWndPaint);
  if (!pControl) return;
  if (m_pFocus) {
    TEventUI event;
    event.Type = UIEVENT_KILLFOCUS;
    event.pSender = pControl;
    event.dwTimestamp = TickNow();
    m_pFocus->Event(event);
    SendNotify(m_pFocus, _T("killfocus"));
    m_pFocus = nullptr;
  }
  m_pFocus = pControl;
  m_bFocusNeeded = true;
}

bool CPaintManagerUI::SetNextTabControl(bool) {
  m_bFocusNeeded = false;
  return true;
}

void CPaintManagerUI::SetCapture() {
  if (m_hWndPaint) ::SetCapture(m_hWndPaint);
  m_bMouseCapture = true;
}

void CPaintManagerUI::ReleaseCapture() {
  ::ReleaseCapture();
  m_bMouseCapture = false;
}

void CPaintManagerUI::AddMouseLeaveNeeded(CControlUI* pControl) {
  if (std::find(m_aNeedMouseLeave.begin(), m_aNeedMouseLeave.end(), pControl) == m_aNeedMouseLeave.end())
    m_aNeedMouseLeave.push_back(pControl);
}

bool CPaintManagerUI::RemoveMouseLeaveNeeded(CControlUI* pControl) {
  auto it = std::find(m_aNeedMouseLeave.begin(), m_aNeedMouseLeave.end(), pControl);
  if (it == m_aNeedMouseLeave.end()) return false;
  m_aNeedMouseLeave.erase(it);
  return true;
}

// ---- timers ----

bool CPaintManagerUI::SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse) {
  if (!pControl || !m_hWndPaint) return false;
  for (const TimerInfo& t : m_aTimers)
    if (t.pSender == pControl && t.nLocalID == nTimerID) return false;
  m_uTimerID = m_uTimerID + 1 < kFirstControlTimer ? kFirstControlTimer : m_uTimerID + 1;
  if (!::SetTimer(m_hWndPaint, m_uTimerID, uElapse, nullptr)) return false;
  m_aTimers.push_back({pControl, nTimerID, m_uTimerID, false});
  return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* pControl, UINT nTimerID) {
  for (auto it = m_aTimers.begin(); it != m_aTimers.end(); ++it) {
    if (it->pSender == pControl && it->nLocalID == nTimerID) {
      if (m_hWndPaint) ::KillTimer(m_hWndPaint, it->uWinTimer);
      m_aTimers.erase(it);
      return true;
    }
  }
  return false;
}

void CPaintManagerUI::KillTimer(CControlUI* pControl) {
  for (auto it = m_aTimers.begin(); it != m_aTimers.end();) {
    if (it->pSender == pControl) {
      if (m_hWndPaint) ::KillTimer(m_hWndPaint, it->uWinTimer);
      it = m_aTimers.erase(it);
    } else {
      ++it;
    }
  }
}

void CPaintManagerUI::RemoveAllTimers() {
  for (const TimerInfo& t : m_aTimers)
    if (m_hWndPaint && ::IsWindow(m_hWndPaint)) ::KillTimer(m_hWndPaint, t.uWinTimer);
  m_aTimers.clear();
}

bool CPaintManagerUI::HasTimer(CControlUI* pControl, UINT nTimerID) const {
  for (const TimerInfo& t : m_aTimers)
    if (t.pSender == pControl && t.nLocalID == nTimerID) return true;
  return false;
}

// ---- native windows ----

bool CPaintManagerUI::AddNativeWindow(CControlUI* pControl, HWND hChildWnd) {
  if (!pControl || !hChildWnd) return false;
  for (auto& e : m_aNativeWindow)
    if (e.second == hChildWnd) {
      e.first = pControl;
      return true;
    }
  m_aNativeWindow.emplace_back(pControl, hChildWnd);
  return true;
}

bool CPaintManagerUI::RemoveNativeWindow(HWND hChildWnd) {
  auto it = std::find_if(m_aNativeWindow.begin(), m_aNativeWindow.end(), [&](const auto& e) { return e.second == hChildWnd; });
  if (it == m_aNativeWindow.end()) return false;
  m_aNativeWindow.erase(it);
  return true;
}

CControlUI* CPaintManagerUI::GetNativeWindowControl(HWND hChildWnd) const {
  for (const auto& e : m_aNativeWindow)
    if (e.second == hChildWnd) return e.first;
  return nullptr;
}

// ---- notifications ----

bool CPaintManagerUI::AddNotifier(INotifyUI* pNotifier) {
  if (std::find(m_aNotifiers.begin(), m_aNotifiers.end(), pNotifier) != m_aNotifiers.end()) return false;
  m_aNotifiers.push_back(pNotifier);
  return true;
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* pNotifier) {
  auto it = std::find(m_aNotifiers.begin(), m_aNotifiers.end(), pNotifier);
  if (it == m_aNotifiers.end()) return false;
  m_aNotifiers.erase(it);
  return true;
}

void CPaintManagerUI::SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam, LPARAM lParam, bool bAsync,
                                 bool bEnableRepeat) {
  TNotifyUI msg;
  msg.pSender = pControl;
  msg.sType = pstrMessage;
  msg.wParam = wParam;
  msg.lParam = lParam;
  SendNotify(msg, bAsync, bEnableRepeat);
}

void CPaintManagerUI::SendNotify(TNotifyUI& Msg, bool bAsync, bool bEnableRepeat) {
  Msg.ptMouse = m_ptLastMousePos;
  Msg.dwTimestamp = TickNow();
  if (!bAsync) {
    if (Msg.pSender) Msg.pSender->OnNotify(&Msg);
    for (INotifyUI* n : std::vector<INotifyUI*>(m_aNotifiers)) {
      if (std::find(m_aNotifiers.begin(), m_aNotifiers.end(), n) == m_aNotifiers.end()) continue;
      n->Notify(Msg);
    }
    return;
  }
  if (!bEnableRepeat) {
    for (const TNotifyUI& q : m_aAsyncNotify)
      if (q.pSender == Msg.pSender && q.sType == Msg.sType) return;
  }
  m_aAsyncNotify.push_back(Msg);
  if (!m_bAsyncNotifyPosted && m_hWndPaint) {
    m_bAsyncNotifyPosted = ::PostMessage(m_hWndPaint, WM_DUI_DEFERRED, 0, 0) != FALSE;
  }
}

void CPaintManagerUI::DeliverAsyncNotifies() {
  for (CControlUI* p : std::vector<CControlUI*>(std::move(m_aDelayedCleanup))) delete p;
  m_aDelayedCleanup.clear();
  m_bAsyncNotifyPosted = false;
  while (!m_aAsyncNotify.empty()) {
    TNotifyUI msg = m_aAsyncNotify.front();
    m_aAsyncNotify.pop_front();
    if (msg.pSender) msg.pSender->OnNotify(&msg);
    for (INotifyUI* n : std::vector<INotifyUI*>(m_aNotifiers)) {
      if (std::find(m_aNotifiers.begin(), m_aNotifiers.end(), n) == m_aNotifiers.end()) continue;
      n->Notify(msg);
    }
  }
}

bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* pFilter) {
  if (std::find(m_aPreMessageFilters.begin(), m_aPreMessageFilters.end(), pFilter) != m_aPreMessageFilters.end()) return false;
  m_aPreMessageFilters.push_back(pFilter);
  return true;
}

bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* pFilter) {
  auto it = std::find(m_aPreMessageFilters.begin(), m_aPreMessageFilters.end(), pFilter);
  if (it == m_aPreMessageFilters.end()) return false;
  m_aPreMessageFilters.erase(it);
  return true;
}

bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* pFilter) {
  if (std::find(m_aMessageFilters.begin(), m_aMessageFilters.end(), pFilter) != m_aMessageFilters.end()) return false;
  m_aMessageFilters.push_back(pFilter);
  return true;
}

bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* pFilter) {
  auto it = std::find(m_aMessageFilters.begin(), m_aMessageFilters.end(), pFilter);
  if (it == m_aMessageFilters.end()) return false;
  m_aMessageFilters.erase(it);
  return true;
}

// ---- messages ----

bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  for (IMessageFilterUI* f : std::vector<IMessageFilterUI*>(m_aPreMessageFilters)) {
    bool handled = false;
    LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
    if (handled) {
      lRes = r;
      return true;
    }
  }
  return false;
}

void CPaintManagerUI::HideSystemToolTip() {
  m_bToolTipShown = false;
}

void CPaintManagerUI::UpdateLayout() {
  if (!m_pRoot || !m_hWndPaint) return;
  if (m_bUpdateNeeded) {
    m_bUpdateNeeded = false;
    RECT rcClient{0, 0, 0, 0};
    ::GetClientRect(m_hWndPaint, &rcClient);
    if (rcClient.right > rcClient.left && rcClient.bottom > rcClient.top) {
      if (m_pRoot->IsUpdateNeeded()) {
        m_pRoot->SetPos(rcClient, true);
      } else {
        std::vector<CControlUI*> need;
        m_pRoot->FindControl(__FindControlsFromUpdate, &need, UIFIND_VISIBLE | UIFIND_ME_FIRST);
        for (CControlUI* p : need) p->SetPos(p->GetPos(), true);
      }
      if (m_bFirstLayout) {
        m_bFirstLayout = false;
        SendNotify(m_pRoot, _T("windowinit"), 0, 0, false);
        if (m_shadow.IsShowShadow()) m_shadow.Update(m_hWndPaint);
      }
    }
  }
  if (m_bFocusNeeded) SetNextTabControl(true);
}

void CPaintManagerUI::Paint(ICanvasUI& canvas) {
  UpdateLayout();
  if (!m_pRoot) return;
  RECT rcClient{0, 0, 0, 0};
  ::GetClientRect(m_hWndPaint, &rcClient);
  m_bIsPainting = true;
  canvas.SetFontSource(this);
  m_pRoot->DoPaint(canvas, rcClient);
  m_bIsPainting = false;
}

bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  if (!m_hWndPaint) return false;
  if (uMsg == WM_DPICHANGED && m_shadow.OnParentDpiChanged()) {
    lRes = 0;
    return true;
  }
  for (IMessageFilterUI* f : std::vector<IMessageFilterUI*>(m_aMessageFilters)) {
    bool handled = false;
    LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
    if (handled) {
      lRes = r;
      return true;
    }
  }
  if (uMsg == WM_SIZE || uMsg == WM_MOVE || uMsg == WM_SHOWWINDOW || uMsg == WM_WINDOWPOSCHANGED)
    m_shadow.OnParentMessage(uMsg, wParam, lParam);

  TEventUI event;
  event.dwTimestamp = TickNow();
  switch (uMsg) {
    case WM_DUI_DEFERRED:
      // The notify window's wake-up (non-zero parameters) is not ours.
      if (wParam != 0 || lParam != 0) break;
      DeliverAsyncNotifies();
      return true;
    case WM_CLOSE: {
      event.ptMouse = m_ptLastMousePos;
      if (m_pEventHover) {
        event.Type = UIEVENT_MOUSELEAVE;
        event.pSender = m_pEventHover;
        m_pEventHover->Event(event);
      }
      if (m_pEventClick) {
        event.Type = UIEVENT_BUTTONUP;
        event.pSender = m_pEventClick;
        m_pEventClick->Event(event);
      }
      SetFocus(nullptr);
      if (HWND owner = ::GetWindow(m_hWndPaint, GW_OWNER)) ::SetFocus(owner);
      HideSystemToolTip();
      if (m_pLastToolTip) {
        m_pLastToolTip = nullptr;
        SendNotify(nullptr, _T("customizetooltips"));
      }
      break;
    }
    case WM_ERASEBKGND:
      lRes = 1;
      return true;
    case WM_PAINT: {
      m_lastPaint.Clear();
      Paint(m_lastPaint);
      ::ValidateRect(m_hWndPaint, nullptr);
      lRes = 0;
      return true;
    }
    case WM_SIZE: {
      if (m_pFocus) {
        event.Type = UIEVENT_WINDOWSIZE;
        event.pSender = m_pFocus;
        m_pFocus->Event(event);
      }
      if (m_pRoot) m_pRoot->NeedUpdate();
      m_bUpdateNeeded = true;
      return true;
    }
    case WM_TIMER: {
      for (size_t i = 0; i < m_aTimers.size(); ++i) {
        if (m_aTimers[i].uWinTimer != UINT(wParam) || m_aTimers[i].bKilled) continue;
        event.Type = UIEVENT_TIMER;
        event.pSender = m_aTimers[i].pSender;
        event.wParam = m_aTimers[i].nLocalID;
        event.lParam = lParam;
        event.ptMouse = m_ptLastMousePos;
        event.pSender->Event(event);
        return true;
      }
      // Not a control timer: the window's own, left to it.
      break;
    }
    case WM_MOUSEHOVER: {
      m_bMouseTracking = false;
      POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      CControlUI* pHover = FindControl(pt);
      if (!pHover) break;
      if (m_pEventHover) {
        event.Type = UIEVENT_MOUSEHOVER;
        event.pSender = m_pEventHover;
        event.wParam = wParam;
        event.lParam = lParam;
        event.ptMouse = pt;
        m_pEventHover->Event(event);
      }
      CDuiString tip = pHover->GetToolTip();
      if (tip.IsEmpty()) return true;
      if (pHover->IsCustomizeTips()) {
        m_pLastToolTip = pHover;
        SendNotify(pHover, _T("customizetooltips"));
        return true;
      }
      m_pLastToolTip = pHover;
      m_sToolTipText = tip;
      m_bToolTipShown = true;
      return true;
    }
    case WM_MOUSELEAVE: {
      if (!m_pRoot) break;
      HideSystemToolTip();
      if (m_pLastToolTip) {
        m_pLastToolTip = nullptr;
        SendNotify(nullptr, _T("customizetooltips"));
      }
      if (m_bMouseTracking) ::SendMessage(m_hWndPaint, WM_MOUSEMOVE, 0, LPARAM(-1));
      m_bMouseTracking = false;
      break;
    }
    case WM_MOUSEMOVE: {
      if (!m_pRoot) break;
      if (!m_bMouseTracking) {
        TRACKMOUSEEVENT tme{};
        tme.cbSize = sizeof(tme);
        tme.dwFlags = TME_HOVER | TME_LEAVE;
        tme.hwndTrack = m_hWndPaint;
        tme.dwHoverTime = HOVER_DEFAULT;
        ::TrackMouseEvent(&tme);
        m_bMouseTracking = true;
      }
      POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      m_ptLastMousePos = pt;
      event.ptMouse = pt;
      event.wParam = wParam;
      event.lParam = lParam;
      event.wKeyState = WORD(wParam);
      for (CControlUI* p : std::vector<CControlUI*>(m_aNeedMouseLeave)) {
        if (std::find(m_aNeedMouseLeave.begin(), m_aNeedMouseLeave.end(), p) == m_aNeedMouseLeave.end()) continue;
        if (PtInRectUI(p->GetPos(), pt)) continue;
        event.Type = UIEVENT_MOUSELEAVE;
        event.pSender = p;
        RemoveMouseLeaveNeeded(p);
        p->Event(event);
      }
      CControlUI* pNewHover = FindControl(pt);
      if (pNewHover && pNewHover->GetManager() != this) break;
      if (pNewHover != m_pEventHover && m_pEventHover) {
        event.Type = UIEVENT_MOUSELEAVE;
        event.pSender = m_pEventHover;
        CControlUI* old = m_pEventHover;
        m_pEventHover = nullptr;
        old->Event(event);
        HideSystemToolTip();
        if (m_pLastToolTip && m_pLastToolTip->IsCustomizeTips()) SendNotify(nullptr, _T("customizetooltips"));
      }
      if (pNewHover != m_pEventHover && pNewHover) {
        event.Type = UIEVENT_MOUSEENTER;
        event.pSender = pNewHover;
        pNewHover->Event(event);
        m_pEventHover = pNewHover;
      }
      if (m_pEventClick) {
        event.Type = UIEVENT_MOUSEMOVE;
        event.pSender = m_pEventClick;
        m_pEventClick->Event(event);
      } else if (pNewHover) {
        event.Type = UIEVENT_MOUSEMOVE;
        event.pSender = pNewHover;
        pNewHover->Event(event);
      }
      break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      ::SetFocus(m_hWndPaint);
      POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      m_ptLastMousePos = pt;
      CControlUI* pControl = FindControl(pt);
      if (!pControl || pControl->GetManager() != this) break;
      m_pEventClick = pControl;
      pControl->SetFocus();
      SetCapture();
      event.Type = uMsg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK;
      event.pSender = pControl;
      event.wParam = wParam;
      event.lParam = lParam;
      event.ptMouse = pt;
      event.wKeyState = WORD(wParam);
      pControl->Event(event);
      break;
    }
    case WM_LBUTTONUP: {
      POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      m_ptLastMousePos = pt;
      if (!m_pEventClick) break;
      ReleaseCapture();
      event.Type = UIEVENT_BUTTONUP;
      event.pSender = m_pEventClick;
      event.wParam = wParam;
      event.lParam = lParam;
      event.ptMouse = pt;
      event.wKeyState = WORD(wParam);
      CControlUI* click = m_pEventClick;
      m_pEventClick = nullptr;
      click->Event(event);
      break;
    }
    case WM_RBUTTONDOWN: {
      ::SetFocus(m_hWndPaint);
      POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      m_ptLastMousePos = pt;
      CControlUI* pControl = FindControl(pt);
      if (!pControl || pControl->GetManager() != this) break;
      pControl->SetFocus();
      event.Type = UIEVENT_RBUTTONDOWN;
      event.pSender = pControl;
      event.wParam = wParam;
      event.lParam = lParam;
      event.ptMouse = pt;
      pControl->Event(event);
      m_pEventClick = pControl;
      break;
    }
    case WM_CONTEXTMENU: {
      if (!m_pEventClick) break;
      ReleaseCapture();
      event.Type = UIEVENT_CONTEXTMENU;
      event.pSender = m_pEventClick;
      event.wParam = wParam;
      event.lParam = lParam;
      event.ptMouse = m_ptLastMousePos;
      CControlUI* click = m_pEventClick;
      m_pEventClick = nullptr;
      click->Event(event);
      break;
    }
    case WM_MOUSEWHEEL: {
      POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ::ScreenToClient(m_hWndPaint, &pt);
      m_ptLastMousePos = pt;
      CControlUI* pControl = FindControl(pt);
      if (!pControl || pControl->GetManager() != this) break;
      event.Type = UIEVENT_SCROLLWHEEL;
      event.pSender = pControl;
      event.wParam = wParam;
      event.lParam = lParam;
      event.ptMouse = pt;
      pControl->Event(event);
      return true;
    }
    case WM_CHAR: {
      if (!m_pFocus) break;
      event.Type = UIEVENT_CHAR;
      event.pSender = m_pFocus;
      event.chKey = TCHAR(wParam);
      event.wParam = wParam;
      event.lParam = lParam;
      m_pFocus->Event(event);
      break;
    }
    case WM_KEYDOWN: {
      if (!m_pFocus) break;
      event.Type = UIEVENT_KEYDOWN;
      event.pSender = m_pFocus;
      event.chKey = TCHAR(wParam);
      event.wParam = wParam;
      event.lParam = lParam;
      m_pEventKey = m_pFocus;
      m_pFocus->Event(event);
      break;
    }
    case WM_KEYUP: {
      if (!m_pEventKey) break;
      event.Type = UIEVENT_KEYUP;
      event.pSender = m_pEventKey;
      event.chKey = TCHAR(wParam);
      event.wParam = wParam;
      event.lParam = lParam;
      CControlUI* key = m_pEventKey;
      m_pEventKey = nullptr;
      key->Event(event);
      break;
    }
    case WM_COMMAND: {
      if (lParam == 0) break;
      lRes = ::SendMessage(reinterpret_cast<HWND>(lParam), OCM__BASE + uMsg, wParam, lParam);
      return true;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
      if (lParam == 0) break;
      lRes = ::SendMessage(reinterpret_cast<HWND>(lParam), OCM__BASE + uMsg, wParam, lParam);
      if (lRes != 0) return true;
      break;
    }
    default:
      break;
  }
  return false;
}

}  // namespace DuiLib
