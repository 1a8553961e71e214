// CPaintManagerUI: one per window. Owns the control tree, routes window messages to controls,
// raises notifications, runs control timers, keeps fonts, images, styles, default attributes and
// the language-text table, and paints the tree into a canvas.
//
// Threading: the window's thread only (the one that called Init). Notifiers are called on it;
// a synchronous SendNotify calls them before it returns, a queued one on a later message.
#pragma once

#include "duilib/UIContainer.h"
#include "duilib/UIShadow.h"

#include <deque>
#include <map>
#include <memory>
#include <functional>
#include <unordered_map>

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

namespace DuiLib {

// Language texts by key ("<control>.tipvalue", numeric ids as text, ...).
class CTextTableUI {
 public:
  // Where texts missing from the table come from (a language file's parser).
  using Source = std::function<CDuiString(LPCTSTR key)>;
  void SetText(LPCTSTR key, LPCTSTR text) { m_texts[key] = text; }
  // The table's text, else the source's; empty when neither has one.
  CDuiString GetText(LPCTSTR key) const;
  void SetSource(Source source) { m_source = std::move(source); }
  void Clear() { m_texts.clear(); }
  // The table used when none is passed to a refresh.
  static CTextTableUI& Global();

 private:
  std::map<CDuiString, CDuiString> m_texts;
  Source m_source;
};

// Display scale of the kit, in percent of 96 DPI.
class CDPI {
 public:
  int GetScale() const { return m_nScale; }
  int GetDPI() const { return m_nScale * 96 / 100; }
  void SetScale(int percent) { m_nScale = percent > 0 ? percent : 100; }
  int Scale(int value) const { return value * m_nScale / 100; }
  RECT Scale(RECT rc) const { return {Scale(rc.left), Scale(rc.top), Scale(rc.right), Scale(rc.bottom)}; }
  SIZE Scale(SIZE sz) const { return {Scale(sz.cx), Scale(sz.cy)}; }
  // The scale every new paint manager starts with: the primary monitor's (GetDpiForSystem) unless
  // set here; 0 goes back to the monitor's.
  static void SetDefaultScale(int percent);
  static int GetDefaultScale();

 private:
  int m_nScale = GetDefaultScale();
};

class CPaintManagerUI {
 public:
  CPaintManagerUI();
  ~CPaintManagerUI();

  void Init(HWND hWnd, LPCTSTR pstrName = nullptr);
  HWND GetPaintWindow() const { return m_hWndPaint; }
  LPCTSTR GetName() const { return m_sName; }
  bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
  void NeedUpdate() { m_bUpdateNeeded = true; }
  void Invalidate();
  void Invalidate(const RECT& rcItem);
  bool IsLayered() const { return m_bLayered; }
  void SetLayered(bool b) { m_bLayered = b; }
  bool IsPainting() const { return m_bIsPainting; }

  // Window settings read from the layout's Window element.
  SIZE GetInitSize() const { return m_szInitWindowSize; }
  void SetInitSize(int cx, int cy);
  RECT& GetSizeBox() { return m_rcSizeBox; }
  void SetSizeBox(RECT& rcSizeBox) { m_rcSizeBox = rcSizeBox; }
  RECT& GetCaptionRect() { return m_rcCaption; }
  void SetCaptionRect(RECT& rcCaption) { m_rcCaption = rcCaption; }
  SIZE GetRoundCorner() const { return m_szRoundCorner; }
  void SetRoundCorner(int cx, int cy) { m_szRoundCorner = {cx, cy}; }
  SIZE GetMinInfo() const { return m_szMinWindow; }
  void SetMinInfo(int cx, int cy) { m_szMinWindow = {cx, cy}; }
  SIZE GetMaxInfo() const { return m_szMaxWindow; }
  void SetMaxInfo(int cx, int cy) { m_szMaxWindow = {cx, cy}; }
  bool IsShowUpdateRect() const { return false; }
  CShadowUI* GetShadow() { return &m_shadow; }
  // The calling thread's paint manager of a window; nullptr when the kit does not paint it.
  static CPaintManagerUI* FindPaintManager(HWND hWnd);
  // Named window attributes a window keeps for its own use (e.g. "shadowstyle").
  void SetWindowAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) { m_windowAttributes[pstrName ? pstrName : L""] = pstrValue ? pstrValue : L""; }
  CDuiString GetWindowAttribute(LPCTSTR pstrName) const {
    auto it = m_windowAttributes.find(pstrName ? pstrName : L"");
    return it == m_windowAttributes.end() ? CDuiString() : CDuiString(it->second);
  }
  CDPI* GetDPIObj() { return &m_dpi; }
  int GetDPIScale() const { return m_dpi.GetScale(); }

  // Statics: instance, paths and resources.
  static HINSTANCE GetInstance();
  static void SetInstance(HINSTANCE hInst);
  static CDuiString GetInstancePath();
  static CDuiString GetCurrentPath();
  static void SetCurrentPath(LPCTSTR pStrPath);
  static CDuiString GetResourcePath();
  static void SetResourcePath(LPCTSTR pStrPath);  // a '/' is appended when missing
  static const CDuiString& GetResourceZip();
  static void SetResourceZip(LPCTSTR pstrZip, bool bCachedResourceZip = false);
  static int GetResourceType();
  static void SetResourceType(int nType);
  static void MessageLoop();
  static bool TranslateMessage(const LPMSG pMsg);
  static void Term();

  // Fonts, by index. Index -1 is the default font.
  void SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic, bool bShared = false);
  int AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic, bool bShared = false);
  TFontInfo* GetFontInfo(int id);
  TFontInfo* GetDefaultFontInfo();
  // The font for an index at another weight (the index itself when weights match).
  int GetFontWithWeight(int id, int weight);
  DWORD GetDefaultFontColor() const { return m_dwDefaultFontColor; }
  void SetDefaultFontColor(DWORD c) { m_dwDefaultFontColor = c; }
  DWORD GetDefaultDisabledColor() const { return m_dwDefaultDisabledColor; }
  void SetDefaultDisabledColor(DWORD c) { m_dwDefaultDisabledColor = c; }

  // Images, cached by name. Files are read from the resource path with stb_image.
  const TImageInfo* GetImage(LPCTSTR bitmap);
  const TImageInfo* GetImageEx(LPCTSTR bitmap, LPCTSTR type = nullptr, DWORD mask = 0, bool bUseHSL = false);
  // As GetImageEx, holding the image: a recorded paint keeps its pixels after the cache drops them.
  std::shared_ptr<const TImageInfo> GetImageShared(LPCTSTR bitmap, LPCTSTR type = nullptr, DWORD mask = 0,
                                                   bool bUseHSL = false);
  // Adds an image from 32-bit pixels (0xAARRGGBB, top row first).
  const TImageInfo* AddImage(LPCTSTR bitmap, const std::uint32_t* pixels, int width, int height, bool bAlpha, bool bShared = false);
  bool RemoveImage(LPCTSTR bitmap, bool bShared = false);
  // Seam for tests: fails loading files (as a missing or broken file would).
  static void SetImageLoadFailure(bool fail);

  // Default attributes per control tag and named styles.
  void AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList, bool bShared = false);
  LPCTSTR GetDefaultAttributeList(LPCTSTR pStrControlName) const;
  void AddStyle(LPCTSTR pName, LPCTSTR pStyle, bool bShared = false);
  LPCTSTR GetStyle(LPCTSTR pName) const;
  // Language texts registered with the window (by id).
  void AddMultiLanguageString(int id, LPCTSTR pStrMultiLanguage);
  LPCTSTR GetMultiLanguageString(int id) const;
  void SetTextTable(CTextTableUI* pTable) { m_pTextTable = pTable; }
  CTextTableUI* GetTextTable() const { return m_pTextTable; }

  // Tree
  bool AttachDialog(CControlUI* pControl);
  bool InitControls(CControlUI* pControl, CControlUI* pParent = nullptr);
  void ReapObjects(CControlUI* pControl);
  bool AddOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
  std::vector<CControlUI*>* GetOptionGroup(LPCTSTR pStrGroupName);
  void RemoveOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
  void AddDelayedCleanup(CControlUI* pControl);
  CControlUI* GetRoot() const { return m_pRoot; }
  CControlUI* FindControl(POINT pt) const;
  CControlUI* FindControl(LPCTSTR pstrName) const;
  CControlUI* FindSubControlByPoint(CControlUI* pParent, POINT pt) const;
  CControlUI* FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const;

  // Focus and mouse state
  CControlUI* GetFocus() const { return m_pFocus; }
  void SetFocus(CControlUI* pControl, bool bFocusWnd = true);
  void SetFocusNeeded(CControlUI* pControl);
  void SetCapture();
  void ReleaseCapture();
  bool IsCaptured() const { return m_bMouseCapture; }
  CControlUI* GetHover() const { return m_pEventHover; }
  POINT GetMousePos() const { return m_ptLastMousePos; }
  // Asks for a mouse-leave event for the control on the next mouse move outside it.
  void AddMouseLeaveNeeded(CControlUI* pControl);
  bool RemoveMouseLeaveNeeded(CControlUI* pControl);

  // Control timers, delivered as UIEVENT_TIMER with wParam the control's timer id.
  bool SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse);
  bool KillTimer(CControlUI* pControl, UINT nTimerID);
  void KillTimer(CControlUI* pControl);
  void RemoveAllTimers();
  bool HasTimer(CControlUI* pControl, UINT nTimerID) const;

  // Native child windows that belong to controls (edits).
  bool AddNativeWindow(CControlUI* pControl, HWND hChildWnd);
  bool RemoveNativeWindow(HWND hChildWnd);
  CControlUI* GetNativeWindowControl(HWND hChildWnd) const;

  // Notifications and filters
  bool AddNotifier(INotifyUI* pControl);
  bool RemoveNotifier(INotifyUI* pControl);
  void SendNotify(TNotifyUI& Msg, bool bAsync = false, bool bEnableRepeat = true);
  void SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam = 0, LPARAM lParam = 0,
                  bool bAsync = false, bool bEnableRepeat = true);
  bool AddPreMessageFilter(IMessageFilterUI* pFilter);
  bool RemovePreMessageFilter(IMessageFilterUI* pFilter);
  bool AddMessageFilter(IMessageFilterUI* pFilter);
  bool RemoveMessageFilter(IMessageFilterUI* pFilter);
  size_t GetQueuedNotifyCount() const { return m_aAsyncNotify.size(); }

  bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
  bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

  // Layout and painting. UpdateLayout runs a pending layout pass (and "windowinit" on the first);
  // Paint lays out when needed and paints the whole tree.
  void UpdateLayout();
  void Paint(ICanvasUI& canvas);
  // The operations of the last WM_PAINT.
  const CRecordingCanvas& GetLastPaint() const { return m_lastPaint; }

  // System tooltip path: recorded only.
  bool IsToolTipShown() const { return m_bToolTipShown; }
  CDuiString GetToolTipText() const { return m_sToolTipText; }
  CControlUI* GetLastToolTipControl() const { return m_pLastToolTip; }

 private:
  static CControlUI* CALLBACK __FindControlFromNameHash(CControlUI* pThis, LPVOID pData);
  static CControlUI* CALLBACK __FindControlFromCount(CControlUI* pThis, LPVOID pData);
  static CControlUI* CALLBACK __FindControlFromPoint(CControlUI* pThis, LPVOID pData);
  static CControlUI* CALLBACK __FindControlFromTab(CControlUI* pThis, LPVOID pData);
  static CControlUI* CALLBACK __FindControlFromShortcut(CControlUI* pThis, LPVOID pData);
  static CControlUI* CALLBACK __FindControlFromUpdate(CControlUI* pThis, LPVOID pData);
  static CControlUI* CALLBACK __FindControlFromName(CControlUI* pThis, LPVOID pData);
  static CControlUI* CALLBACK __FindControlsFromUpdate(CControlUI* pThis, LPVOID pData);
  static CControlUI* CALLBACK __FindControlFromNameForward(CControlUI* pThis, LPVOID pData);

  void DeliverAsyncNotifies();
  void HideSystemToolTip();
  void RaiseCustomTooltipClose();
  bool SetNextTabControl(bool bForward);

  struct TimerInfo {
    CControlUI* pSender;
    UINT nLocalID;
    UINT uWinTimer;
    bool bKilled;
  };

  CDuiString m_sName;
  HWND m_hWndPaint = nullptr;
  CControlUI* m_pRoot = nullptr;
  CControlUI* m_pFocus = nullptr;
  CControlUI* m_pEventHover = nullptr;
  CControlUI* m_pEventClick = nullptr;
  CControlUI* m_pEventKey = nullptr;
  CControlUI* m_pLastToolTip = nullptr;
  POINT m_ptLastMousePos{-1, -1};
  SIZE m_szMinWindow{0, 0};
  SIZE m_szMaxWindow{0, 0};
  SIZE m_szInitWindowSize{0, 0};
  RECT m_rcSizeBox{0, 0, 0, 0};
  SIZE m_szRoundCorner{0, 0};
  RECT m_rcCaption{0, 0, 0, 0};
  UINT m_uTimerID = 0x1000;
  bool m_bFirstLayout = true;
  bool m_bUpdateNeeded = false;
  bool m_bFocusNeeded = false;
  bool m_bMouseTracking = false;
  bool m_bMouseCapture = false;
  bool m_bIsPainting = false;
  bool m_bLayered = false;
  bool m_bToolTipShown = false;
  bool m_bAsyncNotifyPosted = false;
  CDuiString m_sToolTipText;
  DWORD m_dwDefaultFontColor = 0xFF000000;
  DWORD m_dwDefaultDisabledColor = 0xFFA7A6AA;

  std::vector<INotifyUI*> m_aNotifiers;
  std::vector<IMessageFilterUI*> m_aPreMessageFilters;
  std::vector<IMessageFilterUI*> m_aMessageFilters;
  std::vector<TimerInfo> m_aTimers;
  std::deque<TNotifyUI> m_aAsyncNotify;
  std::vector<CControlUI*> m_aDelayedCleanup;
  std::vector<CControlUI*> m_aNeedMouseLeave;
  std::vector<std::pair<CControlUI*, HWND>> m_aNativeWindow;
  std::unordered_map<std::wstring, CControlUI*> m_mNameHash;
  std::map<CDuiString, std::vector<CControlUI*>> m_mOptionGroup;
  std::map<int, TFontInfo> m_mFonts;
  TFontInfo m_defaultFont;
  std::map<CDuiString, std::shared_ptr<TImageInfo>> m_mImages;
  std::map<CDuiString, CDuiString> m_mDefaultAttrs;
  std::map<CDuiString, CDuiString> m_mStyles;
  std::map<int, CDuiString> m_mMultiLanguage;
  CTextTableUI* m_pTextTable = nullptr;
  CShadowUI m_shadow;
  std::map<std::wstring, std::wstring> m_windowAttributes;
  CDPI m_dpi;
  CRecordingCanvas m_lastPaint;
};

}  // namespace DuiLib

#pragma GCC visibility pop
