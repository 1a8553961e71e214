// The start of a share: the permission check, the request to the meeting service, and on the
// grant (132208) the engine start with the share recorded in CommonInfo.
#include <helpers/text.h>
#include <helpers/window.h>
#include <qevdocuments/document_info.h>
#include <qevframe/frame_hooks.h>
#include <qevsdk/config_files.h>
#include <qevsdk/member_list.h>
#include <qevsdk/notify_message_manager.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/qev_meeting_engine.h>
#include <qevsdk/sys_info.h>
#include <qevwhiteboard/whiteboard_wnd.h>
#include <tracekit/trace_kit.h>

#include <algorithm>
#include <cctype>

#include "qevshare/share_select_widget.h"
#include "share_log.h"

namespace {

std::wstring Lang(int id) { return CommonInfo::GetInstance()->GetLangText(id); }

void Toast(const std::wstring& text, int id = 4) {
  qevNotifyMessageManager::GetInstance()->ShowMessage(text, 3000, id, 0);
}

void SendNow(int id, void* payload = nullptr, intptr_t value = 0) {
  qevUIMsgCenter::GetInstance().SendMsg(id, payload, value, true, 0);
}

void Queue(int id, void* payload = nullptr) { qevUIMsgCenter::GetInstance().SendMsg(id, payload, 0, false, 10); }

IQevMainWindow* MainWindow() {
  IQevMainWindow* main = nullptr;
  SendNow(132097, &main);
  return main;
}

// Windows 7 (6.1) exactly: 6.1 or later but not 6.2 or later.
bool OnWindows7() {
  auto atLeast = [](DWORD major, DWORD minor) {
    OSVERSIONINFOEXW v{};
    v.dwOSVersionInfoSize = sizeof v;
    v.dwMajorVersion = major;
    v.dwMinorVersion = minor;
    ULONGLONG mask = 0;
    mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return ::VerifyVersionInfoW(&v, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) != FALSE;
  };
  return atLeast(6, 1) && !atLeast(6, 2);
}

}  // namespace

void qevShareSelectWidget::DoStartShareClicked(bool fromDocument) {
  SHARE_LOG(info, "start share button clicked");
  if (!fromDocument) m_spShareDoc.reset();
  if (!fromDocument && !m_pSelectedItem) {
    Toast(Lang(30080));
    return;
  }
  bool hasRight = false;
  if (!CheckSharePermission(hasRight)) {
    if (m_nStandalone == 1) {
      if (!hasRight) SendNow(132346);
      else if (CommonInfo::GetInstance()->IsOtherSharing()) SendNow(132345);
    }
    ::PostMessageW(m_hWnd, WM_CLOSE, 1, 1);
    return;
  }
  if (!IsShareSourceValid(m_curShareSource)) {
    SHARE_LOG(info, "");
    return;
  }
  auto ci = CommonInfo::GetInstance();
  const std::string userId = ci->GetMeetingOptions().nid;
  Halvora::IQevMeetingService* service = Halvora::qevMeetingEngine::GetInstance()->GetMeetingService();

  if (m_curShareSource.kind == 3 && ci->GetViewFlag() && !ci->IsCustomizeCommonMode()) {
    Toast(Lang(30081));
    return;
  }
  if (ci->GetShareUserId() != 0 && ci->IsSelfSharing()) {
    SHARE_LOG(info, "object = " + qev::share::Hex(this));
    SendNow(132127, nullptr, 1);
  }
  if (m_curShareSource.kind == 3) {
    if (ci->IsGpuNoWhiteboard()) {
      SHARE_LOG(error, "GPU version do not support white board");
      Toast(L"您的显卡版本暂不支持白板功能", 0);
      return;
    }
    if (ci->IsStatsLogInited()) ci->AddShareStatsEvent("start_white_board");
    if (service) service->StartShareWhiteboard(userId);
  } else {
    // The content kind follows the selected tile whether or not the statistics log is on: the
    // service must learn that a screen is shared.
    const bool isScreen = !fromDocument && m_pSelectedItem && m_pSelectedItem->GetTag() == 0 &&
                          m_pDeskList && m_pDeskList->GetItemIndex(m_pSelectedItem) >= 0;
    if (ci->IsStatsLogInited()) {
      trace_kit::utils::ObjectNode node;
      node.SetInt32("sharing_type", isScreen ? 0 : 1);
      TraceKit::AddEvent("start_sharing", node);
    }
    if (m_spShareDoc) {
      // The document texts of this build are UTF-8 already.
      const int kind = m_spShareDoc->url.empty() ? 2 : 3;
      ci->SetShareContentType(kind == 2 ? 3 : 2);
      if (service) service->StartShareContent(userId, kind, m_spShareDoc->id, m_spShareDoc->url);
    } else {
      const int kind = isScreen ? 0 : 1;
      ci->SetShareContentType(kind);
      if (service) service->StartShareContent(userId, kind, "", "");
    }
  }
  RegisterMsg(132208);
}

bool qevShareSelectWidget::CheckSharePermission(bool& hasRight) {
  bool result = true;
  auto ci = CommonInfo::GetInstance();
  IQevMainWindow* main = MainWindow();
  if (!main) {
    result = false;
  } else {
    if (!ci->IsHost()) {
      Halvora::IQevMeetingService* service = Halvora::qevMeetingEngine::GetInstance()->GetMeetingService();
      hasRight = service && service->GetSharePermission() == 1;
    } else {
      hasRight = true;
    }
    if (!hasRight) {
      Toast(Lang(30009));
      SHARE_LOG(info, "");
      result = false;
    } else if (ci->IsOtherSharing()) {
      IQevMainWindow* again = MainWindow();
      std::string name;
      if (again) {
        if (auto members = again->GetMemberListInfo()) name = members->GetUserName(ci->GetShareUserId());
      }
      Toast(Utf8ToUnicode(name) + Lang(30010));
      SHARE_LOG(info, "other user sharing, so break");
      if (ci->GetShareTipFlag() == 1) SendNow(132249);
      result = false;
    }
  }
  SHARE_LOG(info, std::string(" bHavePermission:") + (hasRight ? "1" : "0"));
  return result;
}

bool qevShareSelectWidget::IsShareSourceValid(const ShareSourceInfo& source) {
  if (source.kind == 2 && !::IsWindow(reinterpret_cast<HWND>(source.handle))) {
    Toast(Lang(30079));
    return false;
  }
  return true;
}

void qevShareSelectWidget::OnGranted() {
  auto ci = CommonInfo::GetInstance();
  if (IsShareSourceValid(m_curShareSource)) {
    ci->SetShareSourceHandle(m_curShareSource.handle);
    ci->SetShareSourceKind(m_curShareSource.kind);
  }
  if (DoStartMeetingShare(m_curShareSource)) ::PostMessageW(m_hWnd, WM_CLOSE, 1, 0);
}

void qevShareSelectWidget::CheckPresentationSource(ShareSourceInfo& source) {
  if (source.kind != 2) return;
  const DWORD pid = GetWindowProcessId(reinterpret_cast<HWND>(m_curShareSource.handle));
  std::map<DWORD, std::string> processes;
  EnumProcessNames(processes);
  auto it = processes.find(pid);
  if (it == processes.end()) return;
  std::string exe = it->second;
  std::transform(exe.begin(), exe.end(), exe.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  bool presentation = false;
  if (EndsWith(exe, "POWERPNT.EXE")) {
    presentation = true;
  } else if (EndsWith(exe, "WPS.EXE") || EndsWith(exe, "WPP.EXE")) {
    presentation = true;
    m_bPresentationApp = true;
  }
  if (presentation) {
    source.handle = intptr_t(pid);
    source.kind = 1;
  }
}

bool qevShareSelectWidget::DoStartMeetingShare(ShareSourceInfo a) {
  if (!IsShareSourceValid(m_curShareSource)) {
    SHARE_LOG(info, "not found hwnd:" + std::to_string(m_curShareSource.handle));
    return false;
  }
  CheckPresentationSource(a);
  SHARE_LOG(info, " type:125 ssid = " + std::to_string(a.handle) + " type = " + std::to_string(a.kind) +
                      " bShareSoundCard = " + (a.shareSound ? "1" : "0"));
  auto* engine = OrvoMeetEngine::GetInstance();
  auto ci = CommonInfo::GetInstance();
  if (a.kind != 3) {
    const int filter = AppConfig::GetInstance().GetInt("enableFilterWindows", 0);
    const bool enable = !OnWindows7() && filter != 0;
    engine->setFilterWindows(enable);
    engine->setFilterSelfApp(enable);
  }
  const ShareSourceInfo cur = ci->GetShareWindowInfo();
  if (ci->IsSelfSharing()) {
    if (cur.kind == a.kind && cur.handle == a.handle) {
      if (cur.shareSound != a.shareSound) {
        if (a.shareSound) {
          engine->startSoundCardShare(ci->IsSelfMicOpen());
          if (!ci->IsSelfMicOpen()) {
            engine->startAudioStream();
            engine->muteAudio();
          }
        } else {
          engine->stopSoundCardShare(ci->IsSelfMicOpen());
        }
      }
      return true;
    }
    // Two shares at once, or a record that no longer matches the engine, must never result.
    if (!StopCurrentShare()) {
      SHARE_LOG(error, "the share being replaced could not be stopped; not starting another");
      SHARE_LOG(info, " type:125 bSucceed = 0");
      return false;
    }
  }
  bool ok = false;
  switch (a.kind) {
    case 0: {
      const int r = engine->startScreen(a.kind, a.handle, s_bKeepHD, false);
      if (r != 0) {
        SHARE_LOG(error, "line:1315 " + std::to_string(r));
      } else {
        ci->SetShareActive(false);
        ok = true;
      }
      break;
    }
    case 1:
    case 2: {
      const bool single = AppConfig::GetInstance().GetInt("enableSingleWindowMode", 1) != 0;
      const int r = engine->startScreen(a.kind, a.handle, s_bKeepHD, single);
      if (r != 0) {
        SHARE_LOG(error, "line:1330 " + std::to_string(r));
      } else {
        if (a.kind == 2) ForceForegroundWindow(reinterpret_cast<HWND>(a.handle), true);
        ok = true;
      }
      break;
    }
    case 3: {
      // A new board: a running share, a board among them, was stopped above, and the board of an
      // ended share is closed but kept until this replaces it.
      qevWhiteBoardWnd* wb = qevWhiteBoardWnd::GetInstance(true);
      if (!wb || !::IsWindow(wb->GetHWND())) {
        // Nothing would be shared: report the failure rather than a share that does not exist.
        SHARE_LOG(error, "no whiteboard window");
        break;
      }
      RECT second{};
      const bool hasSecond = GetSecondaryMonitorRect(second);
      if (ci->IsDualDisplay() && hasSecond) {
        wb->SetCenterMode(2, m_hWnd);
        wb->CenterWindowSize(second.right - second.left, second.bottom - second.top);
      } else {
        wb->SetCenterMode(0, nullptr);
        wb->CenterWindowSize(-1, -1);
      }
      wb->ShowWindow(true, true);
      ok = true;
      break;
    }
    default:
      break;
  }
  if (ok && a.shareSound) {
    const int r = engine->startSoundCardShare(ci->IsSelfMicOpen());
    if (r != 0) SHARE_LOG(error, "line:1368 " + std::to_string(r));
  }
  if (ok) {
    ci->SetShareActive(a.kind == 3);
    ci->SetShareWindowInfo(a);
    ci->SetShareUserId(ci->GetSelfUserId());
    ci->SetShareState(0);
    Queue(132113);
    SendNow(132107, &a);
    if (m_bPresentationApp) Queue(132256, reinterpret_cast<void*>(a.handle));
  }
  SHARE_LOG(info, std::string(" type:125 bSucceed = ") + (ok ? "1" : "0"));
  return ok;
}

bool qevShareSelectWidget::StopCurrentShare() {
  auto ci = CommonInfo::GetInstance();
  const ShareSourceInfo cur = ci->GetShareWindowInfo();
  if (cur.kind != 3) {
    // "Not found": the engine has no share left to stop (it ended the share by itself, as when
    // its capture host died), so the record is cleared as after a stop.
    const int r = OrvoMeetEngine::GetInstance()->stopScreen();
    if (r != 0 && r != orvortc::kOrvoNotFound) return false;
  } else if (qevWhiteBoardWnd* wb = qevWhiteBoardWnd::Current()) {
    wb->CloseWhiteboardWindow();
  }
  OrvoMeetEngine::GetInstance()->stopSoundCardShare(ci->IsSelfMicOpen());
  ci->SetShareUserId(0);
  ci->SetShareState(4);
  return true;
}

void qevShareSelectWidget::ShareDocumentSource(const std::shared_ptr<qevDocumentInfo>& document, DWORD processId,
                                               HWND window) {
  m_bPresentationApp = false;
  if (document && document->type == 4) {
    m_curShareSource.handle = reinterpret_cast<intptr_t>(window);
    m_curShareSource.kind = 2;
  } else {
    m_curShareSource.handle = intptr_t(processId);
    m_curShareSource.kind = 1;
  }
  m_spShareDoc = document;
  DoStartShareClicked(true);
}
