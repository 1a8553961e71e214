// The sharer's floating toolbar: the window (creation, layout, size and place, drag, collapse and
// expand, staying on top) and its media, share and status controls.
#include "qevshare/share_ui_toolbar.h"

#include <helpers/text.h>
#include <helpers/ui.h>
#include <helpers/window.h>
#include <qevframe/kit_controls.h>
#include <qevsdk/config_files.h>
#include <qevsdk/notify_message_manager.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/qev_meeting_engine.h>
#include <qevtiles/name_labels.h>
#include <qevtoolbar/more_menu.h>
#include <qevwhiteboard/whiteboard_wnd.h>

#include <cmath>
#include <cstdio>
#include <cwctype>

#include "qevshare/share_highlight_border.h"
#include "qevshare/view_share_menu.h"
#include "share_log.h"

using qev::share::Hex;

namespace {

template <typename T>
T* Find(DuiLib::CPaintManagerUI& pm, const wchar_t* name) {
  return dynamic_cast<T*>(pm.FindControl(name));
}

std::wstring Lang(int id) { return CommonInfo::GetInstance()->GetLangText(id); }

void SendNow(int id, void* payload = nullptr, intptr_t value = 0) {
  qevUIMsgCenter::GetInstance().SendMsg(id, payload, value, true, 0);
}

void Queue(int id, void* payload = nullptr, intptr_t value = 0) {
  qevUIMsgCenter::GetInstance().SendMsg(id, payload, value, false, 10);
}

int FixedWidth(DuiLib::CControlUI* c) { return c ? c->GetFixedWidth() : 0; }

void Show(DuiLib::CControlUI* c, bool show) {
  if (c) c->SetVisible(show);
}

void SetText(DuiLib::CControlUI* c, int id) {
  if (c) c->SetText(Lang(id).c_str());
}

// A 26-pixel icon centred in the button's width, rows 1 to 27.
std::wstring CentredIcon(DuiLib::CControlUI* button, const std::wstring& file) {
  const int width = static_cast<int>(std::ceil(button->GetFixedWidth() / GetDpiScale()));
  const int x = (width - 26) / 2;
  wchar_t b[256];
  std::swprintf(b, 256, L"autopng='true' file='skin/images/%ls' dest='%d,1,%d,27'", file.c_str(), x, x + 26);
  return b;
}

orvortc::IScreenSource* ScreenSource() {
  auto* meeting = OrvoMeetEngine::GetInstance()->GetMeeting();
  auto* sharing = meeting ? meeting->getSharing() : nullptr;
  return sharing ? sharing->getCaptureController() : nullptr;
}

constexpr int kMessageIds[] = {132104, 132105, 132106, 132110, 132127, 132141, 132180, 132160, 132193, 132255, 132232,
                               132233, 132242, 132241, 132243, 132244, 132245, 132251, 132268, 132214, 132344};

}  // namespace

void qevShareUIToolbar::Log(int severity, const char* fn, int line, const std::string& text) {
  ::qevlog::Write(static_cast<::qevlog::Severity>(severity), fn, line, text);
}

qevShareUIToolbar::qevShareUIToolbar(ShareSourceInfo source, int memberCount, qevToolbarHost* owner)
    : m_shareSource(std::move(source)), m_nMemberCount(memberCount), m_pOwner(owner) {
  for (int id : kMessageIds) {
    if (id == 132141 && (m_shareSource.kind < 0 || m_shareSource.kind > 2)) continue;
    RegisterMsg(id);
  }
  SHARE_LOG(info, " create object = " + Hex(this));
}

qevShareUIToolbar::~qevShareUIToolbar() {
  // Nothing may reach this object once its destruction started, not even from the windows below.
  UnregisterAllMsg();
  SHARE_LOG(info, " destroy object = " + Hex(this));
  DestroyAndDeleteWindow(m_pHighlightBorder);
  DestroyAndDeleteWindow(m_pViewShareMenu);
  DestroyAndDeleteWindow(m_pMenu);
  DestroyAndDeleteWindow(m_pTipPauseRecord);
  DestroyAndDeleteWindow(m_pTipStopRecord);
  DestroyAndDeleteWindow(m_pTipResumeRecord);
  m_pHighlightBorder = nullptr;
  m_pViewShareMenu = nullptr;
  m_pMenu = nullptr;
  m_pTipPauseRecord = m_pTipStopRecord = m_pTipResumeRecord = nullptr;
}

DuiLib::CControlUI* qevShareUIToolbar::CreateControl(LPCTSTR pstrClass) {
  if (!pstrClass) return nullptr;
  std::wstring tag(pstrClass);
  std::wstring lower(tag);
  for (auto& ch : lower) ch = static_cast<wchar_t>(std::towlower(ch));
  if (lower == L"sharestateimg") return new CShareStateImg;
  if (tag == L"ButtonLayout") return new CButtonLayout;
  return nullptr;
}

// ---- creation and layout ----

void qevShareUIToolbar::InitWindow() {
  auto ci = CommonInfo::GetInstance();
  auto& pm = m_pm;
  // 1. The controls (recording controls, state row and signal icon below).
  m_pAudioLayout = Find<CButtonLayout>(pm, L"audio_layout");
  m_pBtnAudio = Find<DuiLib::CButtonUI>(pm, L"btn_audio");
  m_pBtnAudioMore = Find<DuiLib::CButtonUI>(pm, L"btn_audio_more");
  m_pSoundLayout = Find<CButtonLayout>(pm, L"sound_layout");
  m_pBtnSound = Find<DuiLib::CButtonUI>(pm, L"btn_sound");
  m_pBtnSoundMore = Find<DuiLib::CButtonUI>(pm, L"btn_sound_more");
  m_pVideoLayout = Find<CButtonLayout>(pm, L"video_layout");
  m_pBtnVideo = Find<DuiLib::CButtonUI>(pm, L"btn_video");
  m_pBtnVideoMore = Find<DuiLib::CButtonUI>(pm, L"btn_video_more");
  m_pBtnParticipant = Find<DuiLib::CButtonUI>(pm, L"btn_participant");
  m_pContainerMore = Find<DuiLib::CContainerUI>(pm, L"container_button_more");
  m_pBtnMoreMenu = Find<DuiLib::CButtonUI>(pm, L"btn_moreMenu");
  m_pBtnPauseShare = Find<DuiLib::COptionUI>(pm, L"btn_pause_share");
  m_pContainerRecord = Find<DuiLib::CContainerUI>(pm, L"container_button_record");
  m_pBtnRecord = Find<DuiLib::CButtonUI>(pm, L"btn_record");
  m_pContainerChat = Find<DuiLib::CContainerUI>(pm, L"container_button_chat");
  m_pBtnChat = Find<DuiLib::CButtonUI>(pm, L"btn_chat");
  m_pShareLayout = Find<CButtonLayout>(pm, L"share_layout");
  m_pBtnNewShare = Find<DuiLib::CButtonUI>(pm, L"btn_new_share");
  m_pBtnNewShareMore = Find<DuiLib::CButtonUI>(pm, L"btn_new_share_more");
  m_pAnnotationLayout = Find<CButtonLayout>(pm, L"annotaion_layout");
  m_pBtnAnnotation = Find<DuiLib::CButtonUI>(pm, L"btn_annotation");
  m_pBtnAnnotationMore = Find<DuiLib::CButtonUI>(pm, L"btn_annotation_more");
  m_pBtnStop = Find<DuiLib::CButtonUI>(pm, L"btn_stop");
  m_pStopLayout = Find<DuiLib::CContainerUI>(pm, L"vlayout_stop");
  m_pToolbarLayout = Find<DuiLib::CContainerUI>(pm, L"vlayout_share_toolbar");
  m_pMainLayout = Find<DuiLib::CContainerUI>(pm, L"hlayout_main");
  m_pMidSpace = pm.FindControl(L"mid_space");
  m_pSeparator = pm.FindControl(L"control_shareToolbarSeparator");
  m_pLblRecordHint = Find<DuiLib::CLabelUI>(pm, L"label_record_new_hint");

  // 2. Texts.
  SetText(m_pBtnAudio, 350);
  SetText(m_pBtnSound, 351);
  SetText(m_pBtnVideo, 352);
  SetText(m_pBtnParticipant, 353);
  SetText(m_pBtnMoreMenu, 354);
  SetText(m_pBtnPauseShare, 355);
  SetText(m_pBtnNewShare, 356);
  SetText(m_pBtnAnnotation, 357);
  SetText(m_pBtnStop, 358);
  SetText(m_pBtnRecord, 234);
  SetText(m_pBtnChat, 237);

  // 3. Groups and their drop-downs.
  if (m_pAudioLayout) m_pAudioLayout->SetMoreButton(m_pBtnAudioMore);
  if (m_pSoundLayout) m_pSoundLayout->SetMoreButton(m_pBtnSoundMore);
  if (m_pVideoLayout) m_pVideoLayout->SetMoreButton(m_pBtnVideoMore);
  if (m_pShareLayout) m_pShareLayout->SetMoreButton(m_pBtnNewShareMore);

  // 4.
  UpdateRecordButtonVisibility();

  // 5. The annotation group is a whiteboard share's; a whiteboard share cannot be paused.
  if (m_shareSource.kind == 3) {
    if (m_pAnnotationLayout) m_pAnnotationLayout->SetMoreButton(m_pBtnAnnotationMore);
    if (m_pBtnPauseShare) m_pBtnPauseShare->SetEnabled(false);
    if (auto* c = pm.FindControl(L"pause_share_layout")) c->SetAttribute(L"hotbkcolor", L"#00000000");
    Show(m_pBtnAnnotation, true);
    Show(m_pBtnAnnotationMore, true);
  } else {
    Show(m_pAnnotationLayout, false);
    Show(m_pBtnAnnotation, false);
    Show(m_pBtnAnnotationMore, false);
  }

  // 6. Recording controls, all hidden at first.
  m_pRecordLayout = Find<DuiLib::CContainerUI>(pm, L"record_layout");
  m_pPauseRecordLayout = Find<DuiLib::CContainerUI>(pm, L"pause_record_layout");
  m_pBtnPauseRecord = Find<DuiLib::CButtonUI>(pm, L"pause_record_btn");
  m_pBtnRecordStop = Find<DuiLib::CButtonUI>(pm, L"recordLayout_stopBtn");
  m_pBtnResumeRecord = Find<DuiLib::CButtonUI>(pm, L"resume_record_btn");
  m_pBtnPauseRecordStop = Find<DuiLib::CButtonUI>(pm, L"pauseRecordLayout_stopBtn");
  m_pPartRecordLayout = Find<DuiLib::CContainerUI>(pm, L"part_record_layout");
  m_pPartPauseRecordLayout = Find<DuiLib::CContainerUI>(pm, L"part_pause_record_layout");
  SetRecordLayoutState(false, false, false, false);
  SetText(pm.FindControl(L"part_label_record"), 346);
  SetText(pm.FindControl(L"part_label_pause"), 347);
  SetText(pm.FindControl(L"label_record"), 346);
  SetText(pm.FindControl(L"label_pause"), 347);

  // 7.
  OnHostChanged();

  // 8. The window's width: the sum of the row's fixed widths.
  int width = 0;
  for (auto* c : {m_pBtnAudioMore, m_pBtnSoundMore, m_pBtnVideoMore, m_pBtnNewShareMore, m_pBtnAnnotationMore})
    width += FixedWidth(c);
  auto iconButton = [&](DuiLib::CButtonUI* b, const wchar_t* attribute, const std::wstring& file) {
    if (!b) return;
    AdjustLabelWidthToText(b);
    b->SetAttribute(attribute, CentredIcon(b, file).c_str());
    width += b->GetFixedWidth();
  };
  const bool micOpen = ci->IsSelfMicOpen();
  SHARE_LOG(info, micOpen ? " toolbar_btn_micro_on " : " toolbar_btn_micro_off ");
  iconButton(m_pBtnAudio, L"foreimage", micOpen ? L"toolbar_btn_micro_on.png" : L"toolbar_btn_micro_off.png");
  const bool cameraOpen = ci->IsSelfCameraOpen();
  SHARE_LOG(info, cameraOpen ? " toolbar_btn_video_on " : "toolbar_btn_video_off ");
  iconButton(m_pBtnVideo, L"foreimage", cameraOpen ? L"toolbar_btn_video_on.png" : L"toolbar_btn_video_off.png");
  iconButton(m_pBtnSound, L"foreimage",
             ci->IsSelfSpeakerOpen() ? L"toolbar_btn_sound_on.png" : L"toolbar_btn_sound_off.png");
  iconButton(m_pBtnRecord, L"foreimage", L"btn_record.png");
  iconButton(m_pBtnChat, L"foreimage", L"btn_chat_icon.png");
  iconButton(m_pBtnParticipant, L"foreimage", L"btn_part_icon.png");
  iconButton(m_pBtnMoreMenu, L"foreimage", L"btn_more_icon.png");
  // The pause button's width is counted once per image, as the look was designed.
  iconButton(m_pBtnPauseShare, L"normalimage", L"btn_pause_share.png");
  iconButton(m_pBtnPauseShare, L"selectedimage", L"btn_continue_share.png");
  iconButton(m_pBtnNewShare, L"foreimage", L"btn_share_on.png");
  iconButton(m_pBtnAnnotation, L"foreimage", L"btn_annotation_normal.png");
  if (m_pBtnStop) {
    AdjustLabelWidthToText(m_pBtnStop);
    width += m_pBtnStop->GetFixedWidth();
    if (m_pStopLayout) m_pStopLayout->SetFixedWidth(m_pBtnStop->GetFixedWidth());
  }
  if (m_pToolbarLayout) m_dwToolbarBkColor = m_pToolbarLayout->GetBkColor();
  width += FixedWidth(m_pMidSpace);
  if (m_pMainLayout) {
    const RECT inset = m_pMainLayout->GetInset();
    width += inset.left + inset.right;
  }
  if (m_pAnnotationLayout && !m_pAnnotationLayout->IsVisible()) width -= m_pAnnotationLayout->GetFixedWidth();
  if (m_pContainerRecord && !m_pContainerRecord->IsVisible()) width -= m_pContainerRecord->GetFixedWidth();
  m_nInitWidth = width;

  // 9. Size and place.
  RECT rc{};
  if (!::GetWindowRect(m_hWnd, &rc)) return;
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, width, rc.bottom - rc.top, SWP_NOMOVE);
  PlaceInitially(width);

  // 10. The state row.
  m_pMinStateLayout = Find<DuiLib::CContainerUI>(pm, L"hlayout_minstate");
  m_pMinStateLayout2 = Find<DuiLib::CContainerUI>(pm, L"hlayout_minstate_2");
  m_pNetInfo = pm.FindControl(L"netinfo");
  m_pLblShareState = Find<DuiLib::CLabelUI>(pm, L"lbl_share_state");
  m_pLblPartRecord1 = Find<DuiLib::CLabelUI>(pm, L"part_label_record");
  m_pLblPartRecord2 = Find<DuiLib::CLabelUI>(pm, L"part_label_record");
  m_pLblPartRecord3 = Find<DuiLib::CLabelUI>(pm, L"part_label_record");
  m_pLblPartPause = Find<DuiLib::CLabelUI>(pm, L"part_label_pause");
  SetText(m_pLblShareState, 345);
  SetText(m_pLblPartRecord1, 346);
  SetText(m_pLblPartRecord2, 347);
  SetText(m_pLblPartRecord3, 348);
  SetText(m_pLblPartPause, 349);

  // 11.
  if (ci->GetShareTipFlag() == 1) ShowCompactLayout();

  // 12.
  UpdateShareStateText(false);
  UpdateElapsedTime();
  ::SetTimer(m_hWnd, kTickTimer, 1000, nullptr);
  m_nLastActiveTick = ::GetTickCount64();

  // 13.
  CreateHighlightBorder();

  // 14.
  FitStateLayoutWidth();
  UpdateParticipantCount(m_nMemberCount);

  // 15.
  InitRecordState();
}

void qevShareUIToolbar::PlaceInitially(int width) {
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  const int height = rc.bottom - rc.top;
  auto placeTopCentre = [&](HMONITOR monitor) {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (!monitor || !::GetMonitorInfoW(monitor, &mi)) return false;
    const RECT& w = mi.rcWork;
    ::MoveWindow(m_hWnd, w.left + (w.right - w.left - width) / 2, w.top, width, height, TRUE);
    return true;
  };
  if (m_shareSource.kind == 3) {
    HWND board = nullptr;
    SendNow(132269, &board);
    if (board && placeTopCentre(::MonitorFromWindow(board, MONITOR_DEFAULTTONEAREST))) return;
    CenterWindowOnMonitor(m_hWnd, 0);
  } else if (m_shareSource.kind == 0) {
    placeTopCentre(reinterpret_cast<HMONITOR>(m_shareSource.handle));
  } else {
    CenterWindowOnMonitor(m_hWnd, 0);
  }
}

void qevShareUIToolbar::CreateHighlightBorder() {
  m_pHighlightBorder = new qevShareHighlightShader();
  HWND border = m_pHighlightBorder->CreateForShare(m_shareSource.kind);
  if (!border) return;
  if (m_shareSource.kind != 0 && AppConfig::GetInstance().GetInt("enableFilterGreenRect", 1) != 1) {
    if (auto* source = ScreenSource()) source->addWindow(reinterpret_cast<intptr_t>(border));
  }
}

void qevShareUIToolbar::OnHostChanged() {
  Show(m_pBtnNewShareMore, CommonInfo::GetInstance()->IsHost());
  UpdateParticipantCount(m_nMemberCount);
  UpdateRecordButtonVisibility();
  ResizeCentred(FullWidth(), qev::frame::Scaled(kHeight));
}

int qevShareUIToolbar::FullWidth() const {
  int width = qev::frame::Scaled(kFullWidth);
  if (m_pContainerRecord && m_pContainerRecord->IsVisible()) width -= m_pContainerRecord->GetFixedWidth();
  return width;
}

void qevShareUIToolbar::UpdateParticipantCount(int count) {
  if (!m_pBtnParticipant) return;
  const std::wstring n = count >= 100 ? L"99+" : std::to_wstring(count);
  const int id = CommonInfo::GetInstance()->IsHost() ? 242 : 243;
  m_pBtnParticipant->SetText(CommonInfo::GetInstance()->FormatLangText(id, {n}).c_str());
}

void qevShareUIToolbar::ResizeCentred(int width, int height) {
  RECT rc{};
  if (!m_hWnd || !::GetWindowRect(m_hWnd, &rc)) return;
  const int left = rc.left + ((rc.right - rc.left) - width) / 2;
  ::MoveWindow(m_hWnd, left, rc.top, width, height, TRUE);
}

void qevShareUIToolbar::ShowCompactLayout() {
  for (DuiLib::CControlUI* c : std::initializer_list<DuiLib::CControlUI*>{
           m_pBtnAudio, m_pBtnAudioMore, m_pBtnSound, m_pBtnSoundMore, m_pBtnVideo, m_pBtnVideoMore, m_pContainerRecord,
           m_pContainerChat, m_pContainerMore, m_pAnnotationLayout})
    Show(c, false);
  if (m_shareSource.kind == 3 && m_pBtnPauseShare) m_pBtnPauseShare->SetEnabled(false);
  ResizeCentred(qev::frame::Scaled(kCompactWidth), qev::frame::Scaled(kHeight));
}

void qevShareUIToolbar::ShowFullLayout() {
  for (DuiLib::CControlUI* c : std::initializer_list<DuiLib::CControlUI*>{m_pBtnAudio, m_pBtnAudioMore, m_pBtnSound,
                                                                          m_pBtnSoundMore, m_pBtnVideo, m_pBtnVideoMore})
    Show(c, true);
  UpdateRecordButtonVisibility();
  Show(m_pContainerChat, true);
  Show(m_pContainerMore, true);
  if (m_shareSource.kind == 3) {
    if (m_pAnnotationLayout) {
      m_pAnnotationLayout->SetMoreButton(m_pBtnAnnotationMore);
      m_pAnnotationLayout->SetVisible(true);
    }
    if (m_pBtnPauseShare) m_pBtnPauseShare->SetEnabled(false);
    if (auto* c = m_pm.FindControl(L"pause_share_layout")) c->SetAttribute(L"hotbkcolor", L"#00000000");
  }
  ResizeCentred(FullWidth(), qev::frame::Scaled(kHeight));
}

// ---- window messages ----

void qevShareUIToolbar::Touch() { m_nLastActiveTick = ::GetTickCount64(); }

void qevShareUIToolbar::ShowToolbarButtons(bool show) {
  if (show) {
    if (!m_pMainLayout || m_pMainLayout->IsVisible()) return;
    m_pMainLayout->SetVisible(true);
    if (m_pToolbarLayout) m_pToolbarLayout->SetBkColor(m_dwToolbarBkColor);
    Show(m_pMinStateLayout, true);
    return;
  }
  if (m_pMenu && m_pMenu->GetHWND() && ::IsWindowVisible(m_pMenu->GetHWND())) return;
  if (m_pMainLayout) m_pMainLayout->SetVisible(false);
  if (m_pToolbarLayout) m_pToolbarLayout->SetBkColor(0);
  Show(m_pMinStateLayout, true);
  FitStateLayoutWidth();
}

void qevShareUIToolbar::OnMouseMoveDrag() {
  POINT pt{};
  ::GetCursorPos(&pt);
  RECT wr{};
  ::GetWindowRect(m_hWnd, &wr);
  const int width = wr.right - wr.left, height = wr.bottom - wr.top;
  const int left = pt.x + wr.left - m_ptDragAnchor.x;
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (!::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi)) return;
  const RECT& work = mi.rcWork;
  auto inside = [&](int x, int y) { return work.left <= x && x < work.right && work.top <= y && y < work.bottom; };
  const bool leftIn = inside(left, wr.top), rightIn = inside(left + width, wr.top);
  if (leftIn && rightIn) {
    ::MoveWindow(m_hWnd, left, wr.top, width, height, FALSE);
  } else if (leftIn != rightIn) {
    const int x = leftIn ? work.right - width : work.left;
    ::MoveWindow(m_hWnd, x, wr.top, width, height, FALSE);
  } else {
    return;
  }
  m_ptDragAnchor = pt;
}

LRESULT qevShareUIToolbar::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_LBUTTONDOWN:
      if (IsCursorOverControl(m_hWnd, &m_pm)) {
        m_bDragging = true;
        ::GetCursorPos(&m_ptDragAnchor);
      }
      ::SetCapture(m_hWnd);
      break;
    case WM_LBUTTONUP:
    case WM_KILLFOCUS:
      if (m_bDragging || ::GetCapture() == m_hWnd) {
        m_bDragging = false;
        ::ReleaseCapture();
      }
      break;
    case WM_MOUSEMOVE:
      Touch();
      if (m_bDragging) OnMouseMoveDrag();
      if (m_nMoveSkip > 0) {
        --m_nMoveSkip;
      } else if (m_pMainLayout && !m_pMainLayout->IsVisible() && !m_bExpandPending) {
        ::SetTimer(m_hWnd, kExpandTimer, 1000, nullptr);
        m_bExpandPending = true;
      }
      break;
    case WM_MOUSEHOVER:
      Touch();
      break;
    case WM_MOUSELEAVE:
      if (m_bExpandPending) {
        ::KillTimer(m_hWnd, kExpandTimer);
        m_bExpandPending = false;
        m_nMoveSkip = 1;
      }
      break;
    case WM_ACTIVATEAPP:
      SHARE_LOG(info, "Received WM_ACTIVATEAPP uMsg, wParam: " + std::to_string(wParam) + " , lParam: " +
                          std::to_string(lParam) + " , self thread id: " + std::to_string(::GetCurrentThreadId()));
      ::SetTimer(m_hWnd, kTopmostTimer, 5000, nullptr);
      break;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) return 0;
      break;
    case WM_TIMER:
      switch (wParam) {
        case kTickTimer:
          if (::GetTickCount64() > m_nLastActiveTick + kCollapseAfterMs) ShowToolbarButtons(false);
          UpdateElapsedTime();
          return 0;
        case kExpandTimer:
          ShowToolbarButtons(true);
          m_bExpandPending = false;
          ::KillTimer(m_hWnd, kExpandTimer);
          break;
        case kTopmostTimer:
          ::KillTimer(m_hWnd, kTopmostTimer);
          if (::IsWindow(m_hWnd)) {
            ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
            SHARE_LOG(info, "SetWindowPos HWNDTOPMOST SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE");
          }
          break;
        case kSourceBackTimer:
        case kPresentationTimer:
          if (OnRegionTimer(wParam)) return 0;
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

// ---- notifications ----

void qevShareUIToolbar::_Notify(DuiLib::TNotifyUI& msg) {
  if (msg.sType == L"click") {
    OnClick(msg.pSender);
  } else if (msg.sType == L"selectchanged") {
    if (msg.pSender && msg.pSender == m_pBtnPauseShare) OnPauseChanged(m_pBtnPauseShare->IsSelected());
  } else if (msg.sType == L"customizetooltips") {
    OnRecordTooltip(msg.pSender);
  }
}

void qevShareUIToolbar::OnClick(DuiLib::CControlUI* s) {
  SHARE_LOG(info, " click object = " + Hex(this));
  if (!s) return;
  auto ci = CommonInfo::GetInstance();
  const std::wstring name = s->GetName().GetData();
  if (s == m_pBtnStop) {
    StopSelfShare();
    if (ci->GetShareTipFlag() == 1) SendNow(132344);
  } else if (s == m_pBtnAudio) {
    SendNow(132101);
    UpdateButtonState(kToolButtonMic, !ci->IsSelfMicOpen());
  } else if (s == m_pBtnSound) {
    SendNow(132102);
    UpdateButtonState(kToolButtonSound, !ci->IsSelfSpeakerOpen());
  } else if (s == m_pBtnVideo) {
    SendNow(132103);
    UpdateButtonState(kToolButtonVideo, !ci->IsSelfCameraOpen());
  } else if (s == m_pBtnAnnotation) {
    if (m_shareSource.kind == 3) SendNow(132143);
    else ::MessageBoxW(m_hWnd, L"功能暂未实现（SDK未开放）", nullptr, MB_OK);
  } else if (s == m_pBtnAnnotationMore) {
    ShowAnnotationMenu();
  } else if (s == m_pBtnNewShare) {
    ::KillTimer(m_hWnd, kSourceBackTimer);
    Queue(132109, m_hWnd);
  } else if (s == m_pBtnParticipant) {
    SendNow(132138);
  } else if (s == m_pBtnChat) {
    SendNow(132252);
  } else if (s == m_pBtnAudioMore) {
    ShowAudioMenu();
  } else if (s == m_pBtnSoundMore) {
    ShowSoundMenu();
  } else if (s == m_pBtnVideoMore) {
    ShowCameraMenu();
  } else if (s == m_pBtnNewShareMore) {
    ShowMenu(4, m_pBtnNewShare ? static_cast<DuiLib::CControlUI*>(m_pBtnNewShare) : m_pBtnNewShareMore, L"sound menu",
             false);
  } else if (s == m_pBtnMoreMenu) {
    ShowMenu(3, m_pBtnMoreMenu, L"toolbar menu", false);
  } else {
    OnRecordClick(name);
  }
}

// ---- menus ----

void qevShareUIToolbar::ShowMenu(int kind, DuiLib::CControlUI* anchor, const wchar_t* name, bool topmost) {
  if (!anchor) return;
  DestroyAndDeleteWindow(m_pMenu);
  m_pMenu = nullptr;
  const RECT pos = anchor->GetPos();
  m_pMenu = new qevMoreMenuWidget(true, kind, m_hWnd, pos.left, pos.top, nullptr);
  DWORD ex = WS_EX_WINDOWEDGE;
  if (topmost) ex |= WS_EX_TOPMOST;
  m_pMenu->Create(m_hWnd, name, WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME, ex);
  m_pMenu->ShowWindow(true, true);
}

void qevShareUIToolbar::ShowAudioMenu() {
  if (m_pBtnAudio) ShowMenu(0, m_pBtnAudio, L"audio menu", false);
}

void qevShareUIToolbar::ShowSoundMenu() {
  if (m_pBtnSound) ShowMenu(1, m_pBtnSound, L"sound menu", false);
}

void qevShareUIToolbar::ShowCameraMenu() {
  if (m_pBtnVideo) ShowMenu(2, m_pBtnVideo, L"camera menu", false);
}

void qevShareUIToolbar::ShowAnnotationMenu() {
  if (!m_pBtnAnnotation) return;
  DestroyAndDeleteWindow(m_pViewShareMenu);
  m_pViewShareMenu = nullptr;
  RECT anchor = m_pBtnAnnotation->GetPos();
  ClientRectToScreen(m_hWnd, anchor);
  RECT wr{};
  ::GetWindowRect(m_hWnd, &wr);
  anchor.top = wr.top;
  anchor.bottom = wr.bottom;
  m_pViewShareMenu = new qevViewShareMenu(anchor.left, anchor.top, anchor.right, anchor.bottom, 1);
  m_pViewShareMenu->Create(m_hWnd, L"qevViewShareMenu", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  m_pViewShareMenu->SetAnnotationOptions(m_bAllowAnnotation, m_bShowAnnotationName);
  m_pViewShareMenu->ShowWindow(true, true);
}

void qevShareUIToolbar::OnAnnotationSettings() {
  if (auto* service = Halvora::qevMeetingEngine::GetInstance()->GetMeetingService())
    service->SetShareAnnotationConfig(m_bAllowAnnotation, m_bShowAnnotationName);
}

// ---- media buttons ----

void qevShareUIToolbar::SetButtonIcon(DuiLib::CButtonUI* button, const std::wstring& image) {
  if (button) button->SetForeImage(CentredIcon(button, image).c_str());
}

void qevShareUIToolbar::UpdateButtonState(ToolButtonType type, bool off) {
  SHARE_LOG(info, " ToolButtonType: " + std::to_string(int(type)) + ",mute:" + std::to_string(off));
  switch (type) {
    case kToolButtonMic:
      SetButtonIcon(m_pBtnAudio, off ? L"toolbar_btn_micro_off.png" : L"toolbar_btn_micro_on.png");
      break;
    case kToolButtonSound:
      SetButtonIcon(m_pBtnSound, off ? L"toolbar_btn_sound_off.png" : L"toolbar_btn_sound_on.png");
      break;
    case kToolButtonVideo:
      SetButtonIcon(m_pBtnVideo, off ? L"toolbar_btn_video_off.png" : L"toolbar_btn_video_on.png");
      break;
  }
}

void qevShareUIToolbar::UpdateMicLevel(int level) {
  if (!m_pBtnAudio) return;
  int step = 2;
  for (int limit = 3000; step < 7 && level > limit; limit += 3000) ++step;
  wchar_t b[160];
  std::swprintf(b, 160, L"autopng='true' file='skin/images/btn_micopen_level%d.png' dest='9,1,35,27'", step);
  m_pBtnAudio->SetForeImage(b);
}

// ---- pause, resume and stop ----

void qevShareUIToolbar::OnPauseChanged(bool paused) {
  auto ci = CommonInfo::GetInstance();
  auto* engine = OrvoMeetEngine::GetInstance();
  auto* meeting = engine->GetMeeting();
  auto* audio = meeting ? meeting->getAudio() : nullptr;
  if (paused) {
    engine->pauseScreen();
    if (m_shareSource.shareSound && audio) audio->stopSoundCardShare();
    ci->SetShareState(1);
  } else {
    engine->continueScreen();
    if (m_shareSource.shareSound && audio) audio->startSoundCardShare();
    ci->SetShareState(2);
  }
  Queue(132113);
  SetText(m_pBtnPauseShare, paused ? 342 : 355);
  UpdateShareStateText(paused);
  UpdateElapsedTime();
  if (!paused && IsPresentationWindowShared()) Queue(132256);
}

void qevShareUIToolbar::StopSelfShare() {
  SHARE_LOG(info, "begin stop share");
  IQevMainWindow* main = nullptr;
  SendNow(132097, &main);
  qevNotifyMessageManager::GetInstance()->SetOwner(main ? main->GetMainHwnd() : nullptr);
  SHARE_LOG(info, "notify stop share");
  Queue(132127, nullptr, 0);
}

void qevShareUIToolbar::DoStopShareDeskTop(bool closeToolbar, bool flag2, bool flag3) {
  SHARE_LOG(info, "stop share  object = " + Hex(this) + ", " + std::to_string(closeToolbar) + "," +
                      std::to_string(flag2));
  auto ci = CommonInfo::GetInstance();
  auto* engine = OrvoMeetEngine::GetInstance();
  if (m_shareSource.kind != 3) {
    if (ci->IsStatsLogInited()) ci->AddShareStatsEvent(ci->IsSelfSharing() ? "stop_sharing" : "stop_watching_share");
    // "Not found": the engine ended the share by itself (its capture host died); the rest of the
    // stop still runs, or the share would stay recorded here.
    const int stopped = engine->stopScreen();
    if (stopped != 0 && stopped != orvortc::kOrvoNotFound) {
      SHARE_LOG(info, " stop share fialed!!");
      return;
    }
    if (m_pHighlightBorder && m_pHighlightBorder->GetHWND()) {
      ::ShowWindow(m_pHighlightBorder->GetHWND(), SW_HIDE);
      if (auto* source = ScreenSource()) source->removeWindow(reinterpret_cast<intptr_t>(m_pHighlightBorder->GetHWND()));
    }
  } else if (auto* board = qevWhiteBoardWnd::Current()) {
    if (ci->IsStatsLogInited())
      ci->AddShareStatsEvent(ci->IsSelfSharing() ? "stop_white_board" : "stop_watching_white_board");
    board->CloseWhiteboardWindow();
  }
  ::KillTimer(m_hWnd, kTickTimer);
  engine->stopSoundCardShare(ci->IsSelfMicOpen());
  ::PostMessageW(m_hWnd, WM_CLOSE, 1, 0);
  ci->SetShareUserId(0);
  ci->SetShareState(4);
  SendNow(132113);
  if (!closeToolbar) return;
  ci->SetShareSourceHandle(0);
  // The main toolbar deletes this toolbar while handling the send: nothing of it is touched after.
  SendNow(132108, reinterpret_cast<void*>(intptr_t(flag2 ? 1 : 0)), flag3 ? 1 : 0);
}

// ---- state row ----

void qevShareUIToolbar::UpdateShareStateText(bool paused) {
  if (!m_pLblShareState) return;
  if (paused) {
    m_strShareState = Lang(359);
    if (m_pMinStateLayout2) m_pMinStateLayout2->SetBkColor(m_dwPausedColor);
    return;
  }
  if (m_pMinStateLayout2) m_pMinStateLayout2->SetBkColor(m_dwSharingColor);
  if (m_shareSource.kind == 3) {
    m_strShareState = Lang(20154);
    return;
  }
  switch (CommonInfo::GetInstance()->GetShareContentType()) {
    case 0: m_strShareState = Lang(20152); break;
    case 1: m_strShareState = Lang(20153); break;
    case 2: m_strShareState = Lang(20170); break;
    case 3: m_strShareState = Lang(20171); break;
    default: break;
  }
}

void qevShareUIToolbar::UpdateElapsedTime() {
  if (!m_pLblShareState) return;
  const uint64_t start = CommonInfo::GetInstance()->GetMeetingInfo().joinTick;
  const uint64_t now = ::GetTickCount64();
  const uint64_t s = now > start ? (now - start) / 1000 : 0;
  const uint64_t h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
  wchar_t b[64];
  if (h > 23)
    std::swprintf(b, 64, L"%d天%02d:%02d:%02d  ", int(h / 24), int(h % 24), int(m), int(sec));
  else
    std::swprintf(b, 64, L"%02d:%02d:%02d  ", int(h), int(m), int(sec));
  m_pLblShareState->SetText((std::wstring(b) + m_strShareState).c_str());
}

void qevShareUIToolbar::FitStateLayoutWidth() {
  if (!m_pLblShareState || !m_pMinStateLayout2) return;
  CalcLabelTextWidth(m_pLblShareState);
  m_pMinStateLayout2->SetFixedWidth(m_pLblShareState->GetFixedWidth() + m_pMinStateLayout2->GetMinWidth());
}

void qevShareUIToolbar::OnNetworkQuality(int quality) {
  if (!m_pNetInfo) return;
  const wchar_t* image = nullptr;
  switch (quality) {
    case 0: image = L"autopng='true' file='skin/images/capacity_0_icon.png' dest='0,1,18,19'"; break;
    case 1:
    case 2: image = L"autopng='true' file='skin/images/sig_1.png' dest='0,1,18,18'"; break;
    case 3: image = L"autopng='true' file='skin/images/sig_2.png' dest='0,1,18,18'"; break;
    case 4: image = L"autopng='true' file='skin/images/sig_3.png' dest='0,1,18,18'"; break;
    default: image = L"autopng='true' file='skin/images/sig_4.png' dest='0,1,18,18'"; break;
  }
  m_pNetInfo->SetBkImage(image);
}

// ---- UI messages ----

void qevShareUIToolbar::OnMsg(int id, void* payload, intptr_t value) {
  auto ci = CommonInfo::GetInstance();
  switch (id) {
    case 132104: UpdateButtonState(kToolButtonMic, !ci->IsSelfMicOpen()); return;
    case 132105: UpdateButtonState(kToolButtonSound, !ci->IsSelfSpeakerOpen()); return;
    case 132106: UpdateButtonState(kToolButtonVideo, !ci->IsSelfCameraOpen()); return;
    case 132110: {
      if (!payload || !m_hWnd) return;
      const RECT& r = *static_cast<const RECT*>(payload);
      ShowWindow(true, true);
      RECT wr{};
      ::GetWindowRect(m_hWnd, &wr);
      const int w = wr.right - wr.left, h = wr.bottom - wr.top;
      ::MoveWindow(m_hWnd, r.left + ((r.right - r.left) - w) / 2, r.top, w, h, FALSE);
      return;
    }
    case 132127:
      // May delete this toolbar (132108): return at once.
      if (ci->IsSelfSharing()) DoStopShareDeskTop(true, payload != nullptr, value != 0);
      return;
    case 132141: OnShareRegion(static_cast<const RECT*>(payload)); return;
    case 132160:
      m_bShowAnnotationName = payload != nullptr;
      OnAnnotationSettings();
      return;
    case 132193:
      m_bAllowAnnotation = payload != nullptr;
      OnAnnotationSettings();
      return;
    case 132180: OnNetworkQuality(static_cast<int>(reinterpret_cast<intptr_t>(payload))); return;
    case 132251:
      ShowToolbarButtons(true);
      Touch();
      return;
    case 132255: Touch(); return;
    default: OnRecordMsg(id, payload, value); return;
  }
}

// ---- creator ----

qevShareUIToolbar* CreateShareUIToolbar(qevToolbarHost* owner, const ShareSourceInfo* source, int memberCount) {
  if (!source) return nullptr;
  auto* bar = new qevShareUIToolbar(*source, memberCount, owner);
  if (!bar->Create(nullptr, L"share_uitoolbar_windows", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                   WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST)) {
    delete bar;
    return nullptr;
  }
  bar->ShowWindow(true, true);
  return bar;
}
