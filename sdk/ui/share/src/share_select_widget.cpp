#include "qevshare/share_select_widget.h"

#include <helpers/text.h>
#include <helpers/ui.h>
#include <helpers/window.h>
#include <qevdocuments/document_info.h>
#include <qevdocuments/document_list.h>
#include <qevframe/frame_hooks.h>
#include <qevframe/tips.h>
#include <qevsdk/config_files.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/share_windows.h>
#include <qevsdk/ui_task_dispatcher.h>

#include <cmath>
#include <cstdlib>

#include "qevshare/share_opt_wnd.h"
#include "share_log.h"

bool qevShareSelectWidget::s_bKeepHD = true;

namespace {

std::wstring Lang(int id) { return CommonInfo::GetInstance()->GetLangText(id); }

std::wstring Format(const wchar_t* pattern, int n) {
  wchar_t b[64];
  std::swprintf(b, 64, pattern, n);
  return b;
}

constexpr const wchar_t* kArrowUp = L"autopng='true' file='skin/images/quality_arrow_up.png' dest='74,4,92,22'";
constexpr const wchar_t* kArrowDown = L"autopng='true' file='skin/images/quality_arrow_down.png' dest='74,4,92,22'";

template <typename T>
T* Find(DuiLib::CPaintManagerUI& pm, const wchar_t* name) {
  return static_cast<T*>(pm.FindControl(name));
}

}  // namespace

qevShareSelectWidget::qevShareSelectWidget() : m_pDocContainer(new qevDocumentContainer(false)) {
  for (int id : {132275, 132182, 132339, 197637, 132249}) RegisterMsg(id);
}

qevShareSelectWidget::~qevShareSelectWidget() {
  UnregisterAllMsg();
  DestroyAndDeleteWindow(m_pAudioTooltip);
  m_pAudioTooltip = nullptr;
  DestroyAndDeleteWindow(m_pOptWnd);
  m_pOptWnd = nullptr;
  // Owned by the layout once it took it.
  if (!m_bDocContainerPlaced) delete m_pDocContainer;
}

HWND qevShareSelectWidget::CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) {
  return Create(parent, name, style, exStyle);
}

DuiLib::CControlUI* qevShareSelectWidget::CreateControl(LPCTSTR pstrClass) {
  if (pstrClass && std::wstring(pstrClass) == L"DocumentContainer" && !m_bDocContainerPlaced) {
    m_bDocContainerPlaced = true;
    return m_pDocContainer;
  }
  return nullptr;
}

void qevShareSelectWidget::InitShadow() { qev::frame::ApplyWindowShadow(m_pm); }

void qevShareSelectWidget::InitWindow() {
  RECT rc{};
  if (!::GetClientRect(m_hWnd, &rc)) return;
  RECT frame{0, 0, 0, 0};
  if (!::AdjustWindowRectEx(&frame, DWORD(::GetWindowLongW(m_hWnd, GWL_STYLE)), FALSE,
                            DWORD(::GetWindowLongW(m_hWnd, GWL_EXSTYLE))))
    return;

  auto& pm = m_pm;
  m_pDeskList = Find<DuiLib::CContainerUI>(pm, L"share_desklist");
  auto* apps = pm.FindControl(L"share_applist");
  m_pAppList = apps ? static_cast<DuiLib::CTileLayoutUI*>(apps->GetInterface(L"TileLayout")) : nullptr;
  m_pBtnStartShare = Find<DuiLib::CButtonUI>(pm, L"btn_start_share");
  m_pLblPictureQuality = Find<DuiLib::CLabelUI>(pm, L"label_shared_picture_quality");
  m_pBtnShareAudio = Find<DuiLib::COptionUI>(pm, L"btn_share_audio");
  m_pBtnDefinition = Find<DuiLib::CButtonUI>(pm, L"btn_definition");
  m_pBtnClose = Find<DuiLib::CButtonUI>(pm, L"btn_closeButton");
  m_pLblAudioTips = Find<DuiLib::CLabelUI>(pm, L"label_audio_tips");
  m_pAppsRightSpace = pm.FindControl(L"apps_right_space");
  m_pSelectAppTitle = Find<DuiLib::CLabelUI>(pm, L"selectapp_title");
  m_pLblShareWarning = Find<DuiLib::CLabelUI>(pm, L"lbl_share_warning");
  m_pSelectAppTitle2 = Find<DuiLib::CLabelUI>(pm, L"selectapp_title2");
  m_pShareDocContainer = Find<DuiLib::CContainerUI>(pm, L"share_doc_container");
  m_pShareAppContainer = Find<DuiLib::CContainerUI>(pm, L"share_app_container");
  m_pBtnShareDoc = Find<DuiLib::CButtonUI>(pm, L"btn_share_doc");
  m_pBtnShareApp = Find<DuiLib::CButtonUI>(pm, L"btn_share_app");
  m_pBtnCloseWarning = Find<DuiLib::CButtonUI>(pm, L"btn_close_warning");
  m_pShareWarningContainer = Find<DuiLib::CContainerUI>(pm, L"share_warning_container");
  m_pToast = Find<DuiLib::CLabelUI>(pm, L"toast");

  if (m_pBtnStartShare) m_pBtnStartShare->SetText(Lang(341).c_str());
  if (m_pLblPictureQuality) {
    m_pLblPictureQuality->SetText(Lang(338).c_str());
    CalcLabelTextWidth(m_pLblPictureQuality);
  }
  if (m_pBtnDefinition) m_pBtnDefinition->SetText(Lang(339).c_str());
  if (m_pBtnShareAudio) {
    m_pBtnShareAudio->SetText(Lang(340).c_str());
    AdjustLabelWidthToText(m_pBtnShareAudio);
  }
  if (m_pSelectAppTitle) m_pSelectAppTitle->SetText(Lang(335).c_str());
  if (m_pLblShareWarning) m_pLblShareWarning->SetText(Lang(336).c_str());
  if (m_pSelectAppTitle2) m_pSelectAppTitle2->SetText(Lang(337).c_str());

  if (m_pLblAudioTips) m_pLblAudioTips->OnEvent += [this](void* p) { return OnAudioTipsEvent(p); };

  if (m_pBtnShareAudio) m_pBtnShareAudio->Selected(CommonInfo::GetInstance()->GetShareWindowInfo().shareSound);

  if (m_nStandalone == 1) {
    HICON icon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101));
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }

  qevUIMsgCenter::GetInstance().SendMsg(132275, reinterpret_cast<void*>(intptr_t(s_bKeepHD ? 1 : 0)), 0, false, 10);
  InitShadow();

  const bool hideWarning = AntiFraudConfig::GetInstance().GetInt("NotShowShareSelectWarning", 0) == 1;
  if (m_pShareWarningContainer) m_pShareWarningContainer->SetVisible(!hideWarning);

  if (m_bDocContainerPlaced) m_pDocContainer->InitContainer(&m_pm);
}

void qevShareSelectWidget::ShowWindows() {
  ::qevlog::WriteStructured(::qevlog::info, __PRETTY_FUNCTION__, 726, " type:125" + CommonInfo::GetInstance()->GetLogTail());
  EnumDesktopItem();
  AddWhiteBoardItem();
  EnumApplicationItem();

  POINT pt{};
  ::GetCursorPos(&pt);
  RECT work = GetMonitorWorkAreaAtPoint(pt.x, pt.y);
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  ::MoveWindow(m_hWnd, (work.right - work.left - w) / 2 + work.left, (work.bottom - work.top - h) / 2 + work.top, w, h,
               FALSE);
  ::ShowWindow(m_hWnd, SW_SHOW);
  ::SetFocus(m_hWnd);
  ForceForegroundWindow(m_hWnd, true);
}

// ---- tiles ----

DuiLib::CListContainerElementUI* qevShareSelectWidget::MakeTile(const wchar_t* text, int tag) {
  auto* tile = new DuiLib::CListContainerElementUI();
  tile->SetText(text);
  tile->SetTag(UINT_PTR(tag));
  tile->SetAttribute(L"height", L"112");
  tile->SetAttribute(L"width", L"150");
  tile->SetAttribute(L"bkcolor", L"#FFFFFFFF");
  tile->SetAttribute(L"borderround", L"4,4");
  tile->SetAttribute(L"bordercolor", L"#FFE0E0E0");
  tile->SetAttribute(L"hotbordercolor", L"#FF0078FF");
  tile->SetAttribute(L"bordersize", L"1");
  return tile;
}

namespace {
DuiLib::CLabelUI* AddTileLabel(DuiLib::CListContainerElementUI* tile, const std::wstring& text,
                               const std::wstring& userData) {
  auto* label = new DuiLib::CLabelUI();
  label->SetAttribute(L"textcolor", L"#FF333333");
  label->SetAttribute(L"textpadding", L"10,88,10,6");
  label->SetAttribute(L"font", L"10");
  label->SetAttribute(L"name", L"itemText");
  label->SetAttribute(L"gditext", L"false");
  label->SetText(text.c_str());
  if (!userData.empty()) label->SetUserData(userData.c_str());
  tile->Add(label);
  return label;
}

DuiLib::CControlUI* TileLabel(DuiLib::CControlUI* tile) {
  auto* c = static_cast<DuiLib::CContainerUI*>(tile->GetInterface(L"Container"));
  return c ? c->FindSubControl(L"itemText") : nullptr;
}

// The chosen source a tile stands for: kind and id (the whiteboard keeps the id).
void SourceFromTile(DuiLib::CControlUI* tile, ShareSourceInfo& source) {
  auto* label = TileLabel(tile);
  const intptr_t id = label ? intptr_t(std::wcstoll(label->GetUserData().GetData(), nullptr, 10)) : 0;
  switch (int(tile->GetTag())) {
    case 0:
      source.kind = 0;
      source.handle = id;
      break;
    case 1:
      source.kind = 3;
      break;
    case 2:
      source.kind = 1;
      source.handle = id;
      break;
    case 3:
      source.kind = 2;
      source.handle = id;
      break;
    default:
      break;
  }
}
}  // namespace

void qevShareSelectWidget::EnumDesktopItem() {
  m_vecShareSources.clear();
  std::map<std::string, intptr_t> byName;
  if (auto* meeting = OrvoMeetEngine::GetInstance()->GetMeeting()) {
    auto* sharing = meeting->getSharing();
    if (auto* src = sharing ? sharing->getCaptureController() : nullptr) {
      src->enumDisplays(
          [](void* ctx, intptr_t id, const char* name) {
            static_cast<std::map<std::string, intptr_t>*>(ctx)->emplace(name ? name : "", id);
            return true;
          },
          &byName);
    }
  }
  for (const auto& [name, id] : byName) m_vecShareSources.push_back({id, 0, false, Utf8ToUnicode(name), 0});
  for (size_t i = 0; i < m_vecShareSources.size(); ++i)
    AddToDesktopList(m_vecShareSources[i].name, m_vecShareSources[i].handle, int(i));
  SelectShareItem(m_pSelectedItem);
}

void qevShareSelectWidget::AddToDesktopList(const std::wstring&, intptr_t monitor, int index) {
  if (!m_pDeskList) return;
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (!::GetMonitorInfoW(reinterpret_cast<HMONITOR>(monitor), &mi)) {
    SHARE_LOG(error, "not found monitor " + std::to_string(monitor) + "," + std::to_string(::GetLastError()));
    return;
  }
  auto bmp = CaptureScreenThumbnail(mi.rcMonitor, 130, 72, RGB(255, 255, 255));
  if (!bmp) {
    SHARE_LOG(error, "not generate bitmap");
    return;
  }
  const std::wstring image = Format(L"desktopbmp_%d.bmp", index);
  m_pm.RemoveImage(image.c_str());
  m_pm.AddImage(image.c_str(), bmp->pixels.data(), 130, 72, false, false);

  auto* tile = MakeTile(L"deskTop", 0);
  tile->SetAttribute(L"bkimage", (L"file='" + image + L"' dest='10,10,140,82' source='0,0,130,72'").c_str());
  AddTileLabel(tile, Format(L"桌面%d", index + 1), std::to_wstring(monitor));
  m_pDeskList->Add(tile);
  if (!m_pSelectedItem) m_pSelectedItem = tile;
}

void qevShareSelectWidget::AddWhiteBoardItem() {
  auto* tile = MakeTile(L"whiteBoard", 1);
  tile->SetAttribute(L"bkimage", L"autopng='true' file='skin/images/btn_edit_horver.png' dest='67,48,81,64'");
  AddTileLabel(tile, Lang(449), L"");
  if (m_pDeskList) m_pDeskList->Add(tile);
  else delete tile;
}

void qevShareSelectWidget::EnumApplicationItem() {
  std::map<intptr_t, std::string> windows;
  CommonInfo::GetInstance()->GetShareableWindows(OrvoMeetEngine::GetInstance()->GetMeeting(), windows);
  const DWORD self = ::GetCurrentProcessId();
  int i = 0, added = 0;
  for (const auto& [id, title] : windows) {
    HWND w = reinterpret_cast<HWND>(id);
    const DWORD pid = GetWindowProcessId(w);
    if (pid == self) continue;
    if (CSysInfo::IsBlankWindow(w)) continue;
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    ::GetWindowPlacement(w, &wp);
    const RECT& r = wp.rcNormalPosition;
    if (r.right - r.left < 1 || r.bottom - r.top < 1) {
      wchar_t text[261] = {};
      ::GetWindowTextW(w, text, 260);
      SHARE_LOG(warning, "restore wnd size is 0:" + std::to_string(id) + "," + UnicodeToUtf8(text));
      continue;
    }
    const size_t before = m_pAppList ? size_t(m_pAppList->GetCount()) : 0;
    AddToApplicationList(Utf8ToUnicode(title), i, w);
    if (m_pAppList && size_t(m_pAppList->GetCount()) > before) ++added;
    ++i;
  }
  if (m_pAppsRightSpace && m_pAppList) m_pAppsRightSpace->SetVisible(m_pAppList->GetCount() <= m_pAppList->GetColumns());
  if (m_pSelectAppTitle2) m_pSelectAppTitle2->SetVisible(added > 0);
  ::SetTimer(m_hWnd, kRefreshTimer, 100, nullptr);
  m_nRefreshCount = 0;
}

void qevShareSelectWidget::AddToApplicationList(const std::wstring&, int index, HWND window) {
  if (!m_pAppList) return;
  auto* tile = MakeTile(L"application", 3);
  m_pAppList->Add(tile);
  const std::wstring name = Format(L"application_%d.bmp", index);
  HWND host = UiTaskDispatcher::Instance().CreateThumbnailWindow(1024, 576, name.c_str());
  HTHUMBNAIL thumb = 0;
  if (host && CSysInfo::RegisterWindowThumbnail(window, host, &thumb) == S_OK) m_setThumbnailIds.insert(thumb);
  if (host) m_mapThumbnailHosts[host] = tile;
  tile->SetAttribute(L"bkimage", (L"file='" + name + L"' dest='10,10,140,82' ").c_str());
  // The window's own title, as the tile's words.
  wchar_t own[129] = {};
  ::GetWindowTextW(window, own, 128);
  AddTileLabel(tile, own, std::to_wstring(reinterpret_cast<intptr_t>(window)));
  if (!m_pSelectedItem) {
    // The default choice is a choice: "start" shares this window, as a click would.
    m_pSelectedItem = tile;
    SourceFromTile(tile, m_curShareSource);
  }
}

void qevShareSelectWidget::RefreshApplicationThumbnails() {
  int n = 1;
  for (const auto& [host, tile] : m_mapThumbnailHosts) {
    const std::wstring name = Format(L"application_%d.bmp", n++);
    bool changed = false;
    CSysInfo::WindowBitmap& picture = m_mapThumbnailPictures[host];
    if (!CSysInfo::UpdateWindowBitmap(host, picture, changed) || !changed) continue;
    const Bitmap32& bmp = picture.bitmap;
    m_pm.RemoveImage(name.c_str());
    m_pm.AddImage(name.c_str(), bmp.pixels.data(), bmp.width, bmp.height, false, false);
    tile->SetAttribute(L"bkimage", L"");
    tile->SetAttribute(L"bkimage", (L"file='" + name + L"' dest='10,10,140,82' ").c_str());
  }
}

void qevShareSelectWidget::SelectShareItem(DuiLib::CListContainerElementUI* item) {
  if (!item) return;
  m_pSelectedItem = item;
  item->SetAttribute(L"bkcolor", L"#FF0784FF");
  if (auto* label = TileLabel(item)) label->SetAttribute(L"textcolor", L"#FFFFFFFF");
  SourceFromTile(item, m_curShareSource);
}

void qevShareSelectWidget::UnmarkSelected() {
  if (!m_pSelectedItem) return;
  m_pSelectedItem->SetAttribute(L"bkcolor", L"#FFFFFFFF");
  if (auto* label = TileLabel(m_pSelectedItem)) label->SetAttribute(L"textcolor", L"#FF000000");
}

void qevShareSelectWidget::ReleaseThumbnails() {
  ::KillTimer(m_hWnd, kRefreshTimer);
  for (HTHUMBNAIL t : m_setThumbnailIds) CSysInfo::UnregisterWindowThumbnail(t);
  m_setThumbnailIds.clear();
  for (const auto& [host, tile] : m_mapThumbnailHosts) {
    // Each host has a class of its own: it goes with the window.
    wchar_t cls[256] = {};
    const bool named = ::GetClassNameW(host, cls, 256) > 0;
    ::SendMessageW(host, WM_CLOSE, 0, 0);
    ::DestroyWindow(host);
    if (named) ::UnregisterClassW(cls, ::GetModuleHandleW(nullptr));
  }
  m_mapThumbnailHosts.clear();
  m_mapThumbnailPictures.clear();
}

// ---- documents ----

void qevShareSelectWidget::AddDocument(const std::shared_ptr<qevDocumentInfo>& document) {
  if (m_bDocContainerPlaced && document) m_pDocContainer->AddDocument(document);
  UpdateStartButton();
}

void qevShareSelectWidget::OnDocumentDeleted(const std::string& documentId) {
  if (m_bDocContainerPlaced) m_pDocContainer->DocDeleted(documentId);
  UpdateStartButton();
  auto ci = CommonInfo::GetInstance();
  const bool creator = ci->GetMeetingInfo().creator == ci->GetMeetingOptions().nid;
  ShowToast(creator ? std::wstring(L"文档删除成功") : std::wstring(L"创会者已删除文档"), 3000);
}

void qevShareSelectWidget::UpdateStartButton() {
  if (!m_pBtnStartShare) return;
  const bool docsShown = m_pShareDocContainer && m_pShareDocContainer->IsVisible();
  const bool enable = !docsShown || qevDocumentInfoMgr::Instance().GetDocCount() > 0;
  m_pBtnStartShare->SetEnabled(enable);
  m_pBtnStartShare->SetBkColor(enable ? 0xFF0078FF : 0xFFCCE4FF);
}

void qevShareSelectWidget::ShowDocPage(bool docs) {
  if (!m_pShareDocContainer || !m_pShareAppContainer) return;
  if (docs == m_pShareDocContainer->IsVisible()) return;
  m_pShareAppContainer->SetVisible(!docs);
  m_pShareDocContainer->SetVisible(docs);
  DuiLib::CButtonUI* on = docs ? m_pBtnShareDoc : m_pBtnShareApp;
  DuiLib::CButtonUI* off = docs ? m_pBtnShareApp : m_pBtnShareDoc;
  if (on) {
    on->SetBkColor(0xFF0078FF);
    on->SetTextColor(0xFFFFFFFF);
  }
  if (off) {
    off->SetBkColor(0xFFF2F3F3);
    off->SetTextColor(0xFF1A1C22);
  }
  UpdateStartButton();
}

// ---- pop-ups, toast ----

void qevShareSelectWidget::ShowOptWnd() {
  if (!m_pBtnDefinition) return;
  if (!m_pOptWnd) {
    m_pOptWnd = new qevSelectShareOptWnd();
    m_pOptWnd->Create(m_hWnd, L"select opt", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW);
  }
  m_pOptWnd->SetKeepHD(s_bKeepHD);
  RECT b = m_pBtnDefinition->GetPos();
  POINT tl{b.left, b.top}, br{b.right, b.bottom};
  ::ClientToScreen(m_hWnd, &tl);
  ::ClientToScreen(m_hWnd, &br);
  RECT p{};
  ::GetWindowRect(m_pOptWnd->GetHWND(), &p);
  const double scale = GetDpiScale();
  const int gap = int(std::ceil(scale * 10));
  const int x = (br.x + p.left - tl.x - p.right) / 2 + tl.x;
  const int y = tl.y - (p.bottom - p.top) - gap;
  ::SetWindowPos(m_pOptWnd->GetHWND(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
  ::SetFocus(m_pOptWnd->GetHWND());
  m_pBtnDefinition->SetAttribute(L"normalimage", kArrowDown);
  SHARE_LOG(info, "Move Share Select Window, size: ( " + std::to_string(p.right - p.left) + " , " +
                      std::to_string(p.bottom - p.top) + " ); Move Window to: (" + std::to_string(x) + " , " +
                      std::to_string(y) + " ), WindowInchPex: " + std::to_string(scale));
}

bool qevShareSelectWidget::OnAudioTipsEvent(void* param) {
  auto* e = static_cast<DuiLib::TEventUI*>(param);
  if (!e || e->Type != DuiLib::UIEVENT_MOUSEENTER || e->pSender != m_pLblAudioTips) return true;
  if (!m_pAudioTooltip) {
    m_pAudioTooltip = new qevCustomizeTooltip();
    m_pAudioTooltip->Create(m_hWnd, L"tool tips", WS_POPUP, WS_EX_TOPMOST);
    CustomizeTooltipInfo info;
    info.text = Lang(20151);
    info.bkColor1 = 0xFFFFFFFF;
    info.bkColor2 = 0x10000000;
    info.bkColor3 = 0x10000000;
    info.textColor = int32_t(0xFF333333);
    info.fontSize = 12;
    info.paddingLeft = 10;
    info.paddingTop = 7;
    info.paddingRight = 10;
    info.paddingBottom = 7;
    info.round = 4;
    info.show = true;
    m_pAudioTooltip->ShowTooltip(info);
  }
  RECT l = m_pLblAudioTips->GetPos();
  POINT tl{l.left, l.top}, br{l.right, l.bottom};
  ::ClientToScreen(m_hWnd, &tl);
  ::ClientToScreen(m_hWnd, &br);
  RECT c{};
  ::GetClientRect(m_pAudioTooltip->GetHWND(), &c);
  const int w = c.right - c.left, h = c.bottom - c.top;
  ::SetWindowPos(m_pAudioTooltip->GetHWND(), nullptr, (tl.x + br.x - w) / 2, tl.y - h, w, h,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  ::KillTimer(m_hWnd, kTooltipTimer);
  ::SetTimer(m_hWnd, kTooltipTimer, 50, nullptr);
  return true;
}

void qevShareSelectWidget::ShowToast(const std::string& utf8Text, int ms) { ShowToast(Utf8ToUnicode(utf8Text), ms); }

void qevShareSelectWidget::ShowToast(const std::wstring& text, int ms) {
  if (!::IsWindowVisible(m_hWnd) || !m_pToast) return;
  m_pToast->SetText(text.c_str());
  CalcLabelTextWidth(m_pToast);
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  const int w = m_pToast->GetFixedWidth(), h = m_pToast->GetFixedHeight();
  m_pToast->SetFixedXY({(rc.right - rc.left - w) / 2, (rc.bottom - rc.top - h) / 2});
  m_pToast->SetVisible(true);
  ::SetTimer(m_hWnd, kToastTimer, UINT(ms), nullptr);
}

// ---- notifications and messages ----

void qevShareSelectWidget::_Notify(DuiLib::TNotifyUI& msg) {
  auto* s = msg.pSender;
  auto ci = CommonInfo::GetInstance();
  if (msg.sType == L"click") {
    if (!s) return;
    if (s == m_pBtnStartShare) {
      if (ci->HasScreenCode()) ci->SetHasScreenCode(false);
      if (m_pShareDocContainer && m_pShareDocContainer->IsVisible()) {
        if (m_bDocContainerPlaced) m_pDocContainer->StartShareDoc();
      } else {
        DoStartShareClicked(false);
      }
    } else if (s == m_pBtnShareDoc) {
      ShowDocPage(true);
    } else if (s == m_pBtnShareApp) {
      ShowDocPage(false);
    } else if (s == m_pBtnCloseWarning) {
      AntiFraudConfig::GetInstance().SetInt("NotShowShareSelectWarning", 1);
      if (m_pShareWarningContainer) m_pShareWarningContainer->SetVisible(false);
    } else if (s == m_pBtnClose) {
      if (ci->HasScreenCode()) ci->SetHasScreenCode(false);
      if (m_nStandalone == 1 && !ci->IsSelfSharing()) qevUIMsgCenter::GetInstance().SendMsg(132248, nullptr, 0, true, 0);
      ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    } else if (s == m_pBtnDefinition) {
      ShowOptWnd();
    } else if (m_bDocContainerPlaced) {
      m_pDocContainer->OnItemClick(s);
    }
    return;
  }
  if (msg.sType == L"itemclick" || msg.sType == L"itemactivate") {
    auto* tile = s ? static_cast<DuiLib::CListContainerElementUI*>(s->GetInterface(L"ListContainerElement")) : nullptr;
    if (!tile || !tile->GetParent() ||
        (tile->GetParent() != m_pDeskList && tile->GetParent() != static_cast<DuiLib::CControlUI*>(m_pAppList)))
      return;
    UnmarkSelected();
    SelectShareItem(tile);
    if (msg.sType == L"itemactivate") DoStartShareClicked(false);
    return;
  }
  if (msg.sType == L"selectchanged") m_curShareSource.shareSound = m_pBtnShareAudio && m_pBtnShareAudio->IsSelected();
}

void qevShareSelectWidget::OnMsg(int id, void* payload, intptr_t) {
  switch (id) {
    case 132182: {
      IQevMainWindow* main = nullptr;
      qevUIMsgCenter::GetInstance().SendMsg(132097, &main, 0, true, 0);
      if (main) CenterWindowOnWindow(m_hWnd, main->GetMainHwnd());
      break;
    }
    case 132208:
      OnGranted();
      break;
    case 132275: {
      const bool hd = reinterpret_cast<intptr_t>(payload) == 1;
      if (m_pBtnDefinition) {
        m_pBtnDefinition->SetText(Lang(hd ? 330 : 331).c_str());
        s_bKeepHD = hd;
      }
      break;
    }
    case 132339:
      if (m_pBtnDefinition) m_pBtnDefinition->SetAttribute(L"normalimage", kArrowUp);
      break;
    case 197637:
      if (m_bDocContainerPlaced) m_pDocContainer->LoadDocuments();
      break;
    default:
      break;
  }
}

LRESULT qevShareSelectWidget::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_TIMER:
      if (wParam == kTooltipTimer) {
        POINT pt{};
        ::GetCursorPos(&pt);
        POINT client = pt;
        ::ScreenToClient(m_hWnd, &client);
        RECT l = m_pLblAudioTips ? m_pLblAudioTips->GetPos() : RECT{};
        RECT t{};
        if (m_pAudioTooltip) ::GetWindowRect(m_pAudioTooltip->GetHWND(), &t);
        auto inside = [](const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; };
        const bool overLabel = inside(l, client) && ::WindowFromPoint(pt) == m_hWnd;
        if (!overLabel && !inside(t, pt) && m_pAudioTooltip) ::ShowWindow(m_pAudioTooltip->GetHWND(), SW_HIDE);
        return 0;
      }
      if (wParam == kRefreshTimer) {
        if (!IsMouseButtonDown()) {
          RefreshApplicationThumbnails();
          if (m_nRefreshCount++ >= 3) ::SetTimer(m_hWnd, kRefreshTimer, 1000, nullptr);
        }
        return 0;
      }
      if (wParam == kToastTimer) {
        if (m_pToast) m_pToast->SetVisible(false);
        ::KillTimer(m_hWnd, kToastTimer);
        return 0;
      }
      break;
    case WM_CLOSE:
      ReleaseThumbnails();
      break;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) return 0;
      break;
    case WM_DESTROY:
      ::KillTimer(m_hWnd, kToastTimer);
      // Destroyed without a close (the meeting ended, the chooser was made again): the hosts and
      // registrations go all the same.
      ReleaseThumbnails();
      break;
    default:
      break;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}
