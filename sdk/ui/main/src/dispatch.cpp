// The hub other windows talk to: the UI-message dispatch, broadcast messages, the service's
// notifications and the window's move follow-up.
#include <json/json.h>
#include <qevsdk/config_files.h>
#include <qevsdk/device_settings.h>
#include <qevsdk/helpers.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/qev_meeting_engine.h>
#include <qevsdk/qev_sdk_event.h>
#include <qevsdk/sdk_log.h>
#include <qevsdk/window_helpers.h>
#include <win32/user.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "qevframe/audio_fault.h"
#include "qevframe/countdown.h"
#include "qevframe/message_widget.h"
#include "qevframe/network.h"
#include "qevframe/recording.h"
#include "qevframe/tips.h"
#include "qevmain/main_widget.h"

void qevMeetingMainWidget::onMove() {
  ::GetCursorPos(&m_lastCursorPos);
  if (!m_bIsInMeeting) return;
  RECT rc{};
  GetClientRect(rc, true);
  if (m_videoViewFrame) m_videoViewFrame->SetVideoRegion(rc);
  if (m_videoShader) m_videoShader->AdjustPosition(rc);
  if (m_videoViewFrame) m_videoViewFrame->OnMainWindowMoved();  // its floating pop-ups follow
  if (m_meetingToolbar) m_meetingToolbar->UpdatePosition(rc);
  if (m_pipLstVideo) m_pipLstVideo->UpdatePosition();
  if (m_endMeetingWidget) m_endMeetingWidget->CenterOnOwner();
  if (m_startRecordWidget) m_startRecordWidget->UpdatePosition();
  if (m_stopRecordWidget) m_stopRecordWidget->UpdatePosition();
  if (m_networkErrorPrompt) m_networkErrorPrompt->UpdatePosition();
  if (m_audioFaultConfirm) m_audioFaultConfirm->UpdatePosition();
  if (m_shareViewerToolbar) m_shareViewerToolbar->AdjustPosition();
  if (m_speakerManList) m_speakerManList->UpdatePosition();
  if (m_launchVoteList) m_launchVoteList->UpdatePosition();
  if (m_publishVoteList) m_publishVoteList->UpdatePosition();
  if (m_tipsWidget) m_tipsWidget->UpdatePosition();
  PlaceCountdownWindows();
  if (m_topRightTips) m_topRightTips->UpdatePosition();
  if (m_participateList) m_participateList->UpdatePosition();
  if (m_speakerTips && IsMouseButtonDown()) ::SetTimer(GetHWND(), 10016, 100, nullptr);
  qevUIMsgCenter::GetInstance().SendMsg(132182, nullptr, 0, true, 10);
  qevNotifyMessageManager::GetInstance()->UpdatePositions();
  HWND h = GetHWND();
  if (::IsWindowVisible(h) && !::IsIconic(h)) {
    if (m_secondParticipateList && m_secondParticipateList->IsOpen())
      CenterWindowOnWindow(m_secondParticipateList->GetHWND(), h);
    if (m_owner) m_owner->RequestHostPage(14, reinterpret_cast<intptr_t>(h));
  }
}

namespace {

constexpr DWORD kDialogPopup = WS_POPUP | WS_BORDER | WS_SYSMENU | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN |
                               WS_DLGFRAME;  // 0x96C80000
constexpr DWORD kToolTopmost = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;

void ToastId(int textId, int durationMs, int toastId) {
  qevNotifyMessageManager::GetInstance()->ShowMessage(CommonInfo::GetInstance()->GetLangText(textId), durationMs,
                                                      toastId, 0);
}

template <typename W>
void Drop(W*& w) {
  DestroyAndDeleteWindow(w);
  w = nullptr;
}

Halvora::IQevMeetingService* Service() { return Halvora::qevMeetingEngine::GetInstance()->GetMeetingService(); }

}  // namespace

void qevMeetingMainWidget::OnMsg(int id, void* payload, intptr_t value) {
  if (OnCountdownMsg(id) || OnMeetingTimeMsg(id) || OnRecordMsg(id)) return;
  auto ci = CommonInfo::GetInstance();
  HWND h = GetHWND();
  switch (id) {
    case 132097:  // who is the main window
      if (payload) *static_cast<IQevMainWindow**>(payload) = this;
      break;
    case 132213:  // member lookup
      if (payload && value && m_memberList)
        *static_cast<MemberInfo**>(payload) = m_memberList->FindUser(*reinterpret_cast<uint64_t*>(value));
      break;
    case 132100:
    case 132210:
    case 132212:
    case 132230:
    case 132328:
    case 197633:
      break;
    case 132107:  // the local share starts
      m_bSelfShareRequested = true;
      if (payload) {
        m_selfShareSource = *static_cast<ShareSourceInfo*>(payload);
        DoSelfStartShare(m_selfShareSource);
      }
      break;
    case 132108:
      OnShareStopped(payload != nullptr, value != 0);
      break;
    case 132109:
      OpenShareChooser(static_cast<HWND>(payload));
      break;
    case 132116: {  // private chat with a member
      if (!m_participateList || !m_secondParticipateList || !payload) break;
      uint64_t userId = *static_cast<uint64_t*>(payload);
      if (m_participateList->GetOpenPage() != 1 && m_secondParticipateList->GetOpenPage() != 1) onDoShowChatWnd();
      auto* panel = m_participateList->GetOpenPage() == 1         ? m_participateList
                    : m_secondParticipateList->GetOpenPage() == 1 ? m_secondParticipateList
                                                                  : nullptr;
      if (panel) panel->SetPrivateChatTarget(GetUserName(userId), userId);
      break;
    }
    case 132127:
      OnShareEnded();
      break;
    case 132128:
      SendMeetingTopic(ci->GetMeetingInfo().meetingName);
      break;
    case 132131: {  // private chat reply: this receiver owns both allocations
      std::string name = payload ? static_cast<const char*>(payload) : "";
      uint64_t userId = 0;
      if (value) userId = *reinterpret_cast<uint64_t*>(value);
      std::free(payload);
      delete reinterpret_cast<uint64_t*>(value);
      if (m_participateList) m_participateList->SetPrivateChatTarget(name, userId);
      if (m_secondParticipateList) m_secondParticipateList->SetPrivateChatTarget(name, userId);
      break;
    }
    case 132146:
    case 132147:
    case 132148:
      if (m_hostSink) m_hostSink->OnMeetingEvent(id == 132146 ? 6 : id == 132147 ? 7 : 8, nullptr);
      break;
    case 132149: {  // whiteboard share shown
      HWND owner = static_cast<HWND>(payload);
      if (!(ci->IsDualDisplay() && GetSystemMetrics(SM_CMONITORS) > 1)) m_popupOwner = owner;
      CreateSharingMeetingUIToolbar(owner, reinterpret_cast<HWND*>(value), false);
      SetPopupOwner(owner);
      if (m_endMeetingWidget && ::IsWindowVisible(m_endMeetingWidget->GetHWND())) ShowEndMeetingWidget(true);
      break;
    }
    case 132150:
      m_bHandRaised = payload != nullptr;
      if (m_bHandRaised) ToastId(30013, 3000, 6);
      break;
    case 132151:
      m_bHandRaised = false;
      if (ci->GetSpeakerViewUserId() != ci->GetSelfUserId()) ToastId(30014, 3000, 0);
      break;
    case 132152:
      if (ci->IsQuestionFeedback()) {
        ToastId(20182, 3000, 0);
      } else {
        qevlog::FlushAndBackup();
        if (m_owner) m_owner->RequestHostPage(4, 0);
      }
      break;
    case 132153:
      if (m_owner) m_owner->RequestHostPage(3, reinterpret_cast<intptr_t>(payload));
      break;
    case 132170:  // stop the other member's share
      if (ci->GetShareUserId() == 0) break;
      Drop(m_stopOtherShareWnd);
      m_stopOtherShareWnd = new qevMeetingMessageWidget(ci->GetShareUserId(), PopupReferenceRect(), 7, this);
      if (!m_stopOtherShareWnd->Create(nullptr, L"StopOtherShare", kDialogPopup, kToolTopmost)) Drop(m_stopOtherShareWnd);
      else m_stopOtherShareWnd->ShowWindow(true, true);
      break;
    case 132174:
      if (value) OnChatNotice(*reinterpret_cast<uint64_t*>(value));
      break;
    case 132175:
    case 132176:
    case 132177:
      OnDeviceChosen(id, static_cast<const char*>(payload), value);
      break;
    case 132179:  // Esc released
      if (::IsZoomed(h) && ::IsWindowVisible(h) && m_participateList && m_participateList->GetOpenPage() < 0)
        maxorrestorWindow();
      break;
    case 132198:
    case 132199:
    case 132200: {
      VoteEventRecord rec;
      if (id != 132198 && payload) rec.voteId = static_cast<const char*>(payload);
      if (id == 132199) rec.action = "3";
      if (id == 132200) rec.action = "5";
      if (m_owner) m_owner->RequestHostPage(2, reinterpret_cast<intptr_t>(&rec));
      break;
    }
    case 132246:
      UpdatePipVideoFrame();
      UpdateSpeakerTipsVisibility(false);
      break;
    case 132247: {
      auto* panel = static_cast<qev::mainui::qevParticipateListApi*>(payload);
      if (value == 2) {
        bool chat = m_participateList && m_participateList->GetOpenPage() == 1;
        bool members = m_participateList && m_participateList->GetOpenPage() == 0;
        DockOrFloatPanel(panel, true);
        if (m_secondParticipateList) {
          if (chat) m_secondParticipateList->SwitchPage(1);
          else if (members) m_secondParticipateList->SwitchPage(0);
        }
      } else {
        DockOrFloatPanel(panel, value == 1);
      }
      break;
    }
    case 132248:
      ExitMeeting(1);
      break;
    case 132249:  // the share could not start: projection mode ends
      SetWirelessScreenMode(0);
      // The chooser sends this from inside its own start click: it is closed once the click is
      // done (and deleted with the next chooser or this window), never under its own feet.
      if (m_shareSelectWidget && ::IsWindow(m_shareSelectWidget->GetHWND()))
        ::PostMessageW(m_shareSelectWidget->GetHWND(), WM_CLOSE, 1, 0);
      ::ShowWindow(h, SW_SHOW);
      EnableShadow(true);
      break;
    case 132250:
      OnAdvancedControl();
      break;
    case 132253:
      ApplyShareViewOption(int(reinterpret_cast<intptr_t>(payload)));
      break;
    case 132256:
      if (!m_wpsShareLogic) m_wpsShareLogic.reset(qev::mainui::CreatePresentationWatcher(this));
      if (m_wpsShareLogic) m_wpsShareLogic->Start(reinterpret_cast<intptr_t>(payload), 200, 4000);
      break;
    case 132257:  // the payload is the presenting process's id
      if (payload) OrvoMeetEngine::GetInstance()->SetScreenSource(1, reinterpret_cast<intptr_t>(payload));
      break;
    case 132305:
      if (ci->GetShareUserId() != 0) {
        uint64_t sharer = ci->GetShareUserId();
        bool whiteboard = ci->IsWhiteboardShare();
        UnSubscribeUserShare(sharer, 1);
        SubscribeUserShare({sharer, whiteboard, 0, true});
      } else if (m_videoViewFrame) {
        m_videoViewFrame->Relayout(true);
      }
      break;
    case 132306: {  // fit into the work area of the window's monitor
      if (::IsIconic(h)) break;
      RECT work = GetMonitorRectOfWindow(h, true), wr{};
      ::GetWindowRect(h, &wr);
      int ww = work.right - work.left, wh = work.bottom - work.top;
      int w = std::min<int>(wr.right - wr.left, ww), hgt = std::min<int>(wr.bottom - wr.top, wh);
      int x = w < ww ? work.left + (ww - w) / 2 : work.left;
      int y = hgt < wh ? work.top + (wh - hgt) / 2 : work.top;
      ::MoveWindow(h, x, y, w, hgt, TRUE);
      break;
    }
    case 132340:
      ExitMeeting(1);
      DeviceSleep();
      break;
    case 132344:  // end the meeting for everyone
      // Host only, as the other host-only commands; the server decides as well.
      if (!ci->IsHost()) {
        LOGI << "end for all: not host";
        break;
      }
      if (auto* ms = Service()) ms->EndMeetingExt(3);
      break;
    case 134672:
      SelectVideo(0);
      break;
    case 197634: {  // documents over the main window
      if (!m_documentWnd) break;
      HWND doc = m_documentWnd->GetHWND();
      RECT m{}, d{};
      ::GetWindowRect(h, &m);
      ::GetClientRect(doc, &d);
      int x = m.left + (m.right + d.left - m.left - d.right) / 2;
      int y = m.top + (m.bottom + d.top - m.top - d.bottom) / 2;
      ::MoveWindow(doc, x, y, d.right - d.left, d.bottom - d.top, FALSE);
      ::ShowWindow(doc, SW_SHOW);
      ::SetWindowPos(doc, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      break;
    }
    case 197636:
      HideDocumentWnd();
      break;
    default:
      break;
  }
}

void qevMeetingMainWidget::OpenShareChooser(HWND parent) {
  if (m_shareSelectWidget && ::IsWindowVisible(m_shareSelectWidget->GetHWND())) return;
  if (m_wirelessScreenMode == 1) {
    RecreateShareSelectWidget();
    return;
  }
  if (IsFirstShareInfoLeakWarning()) {
    FirstTimeStartShare();
    return;
  }
  DestroyShareSelectWidget();
  bool allowed = false;
  if (!CheckSharePermission(allowed)) return;
  DestroyShareSelectWidget();
  CreateShareSelectWidget(parent, true);
}

void qevMeetingMainWidget::OnShareStopped(bool payloadFlag, bool valueFlag) {
  if (m_wpsShareLogic) m_wpsShareLogic->Stop();
  if (auto* ms = Service()) ms->StopShareMedia();
  HWND h = GetHWND();
  if (m_wirelessScreenMode != 1) {
    if (::IsIconic(h)) ::ShowWindow(h, SW_RESTORE);
    if (m_videoViewFrame) m_videoViewFrame->ResumeSubscribe(false);
    ::SetTimer(h, 10010, 1000, nullptr);
    ::ShowWindow(h, SW_SHOW);
    ForceForegroundWindow(h, false);
    ToastId(payloadFlag && valueFlag ? 30115 : payloadFlag ? 30012 : 30011, 3000, 4);
  }
  DestorySharingLstVideo();
  UpdatePipVideoFrame();
  UpdateSpeakerTipsVisibility(false);
  qevUIMsgCenter::GetInstance().SendMsg(132113, nullptr, 0, false, 10);
}

void qevMeetingMainWidget::OnShareEnded() {
  if (m_countdownTips) m_countdownTips->ResetAnchor();
  m_shareRegion = RECT{};
  m_bSelfShareRequested = false;
  RECT rc{};
  GetClientRect(rc, true);
  if (m_meetingToolbar) {
    m_meetingToolbar->UpdatePosition(rc);
    LOGI << "StopShareClicked: Handle Resize Move: MeetingUIToolBar, size: { " << rc.left << " , " << rc.top << " , "
         << rc.right << " , " << rc.bottom << " }";
  }
  if (m_afterShareTask) {
    auto task = std::move(m_afterShareTask);
    m_afterShareTask = nullptr;
    task();
  }
}

void qevMeetingMainWidget::SendMeetingTopic(const std::string& utf8Topic) {
  if (auto* ms = Service()) ms->SetTopic(utf8Topic);
}

void qevMeetingMainWidget::OnChatNotice(uint64_t time) {
  bool chatShown = (m_participateList && m_participateList->GetOpenPage() == 1) ||
                   (m_secondParticipateList && m_secondParticipateList->GetOpenPage() == 1);
  if (chatShown && m_meetingToolbar) {
    m_unreadChatCount = 0;
    AppConfig::GetInstance().Write("lastMsgTime", int64_t(time));
    m_lastMsgTime = int64_t(time);
    m_meetingToolbar->SetUnreadChatCount(0);
    return;
  }
  if (int64_t(time) > m_lastMsgTime) {
    m_lastMsgTime = int64_t(time);
    ++m_unreadChatCount;
    if (m_meetingToolbar) m_meetingToolbar->SetUnreadChatCount(m_unreadChatCount);
    CommonInfo::GetInstance()->SetMessageFlag(m_unreadChatCount);
  }
}

void qevMeetingMainWidget::OnDeviceChosen(int id, const char* deviceId, intptr_t value) {
  if (!deviceId) return;
  std::string dev = deviceId;
  auto& ds = DeviceSettings::Instance();
  auto* engine = OrvoMeetEngine::GetInstance();
  bool notify = value >= 0;
  if (id == 132175) {
    EnumVideoDevices(m_cameras);
    m_currentCameraId = dev;
    ds.SelectVideoCaptureDevice(dev, notify);
    if (dev == "default") engine->getVideoCaptureDevice(CommonInfo::GetInstance()->GetLocalVideoStreamId(), dev);
    if (value != 1000) ShowDeviceSwitchedTip(dev, 0);
  } else if (id == 132176) {
    EnumLounderDevices(m_speakers);
    ds.SetAudioPlayoutDevice(dev, notify);
    if (dev == "default") engine->getAudioPlayoutDevice(dev);
    ShowDeviceSwitchedTip(dev, 2);
  } else {
    EnumAudioDevices(m_microphones);
    ds.SetAudioRecordDevice(dev, notify);
    if (dev == "default") engine->getAudioRecordDevice(dev);
    ShowDeviceSwitchedTip(dev, 1);
  }
}

void qevMeetingMainWidget::OnAdvancedControl() {
  auto ci = CommonInfo::GetInstance();
  MemberInfo* self = nullptr;
  uint64_t selfId = ci->GetSelfUserId();
  qevUIMsgCenter::GetInstance().SendMsg(132213, &self, reinterpret_cast<intptr_t>(&selfId), true, 10);
  if (!self) return;
  bool allowed = self->MemberType == 0 && ci->IsHost();
  if (allowed && m_bNetworkConnected) {
    if (m_hostSink) {
      std::string value = std::to_string(ci->GetNativeSessionValue());
      m_hostSink->OnMeetingEvent(12, value.data());
    }
  } else if (allowed) {
    ToastId(30045, 3000, 0);
  } else {
    Drop(m_advancedLimitWnd);
    m_advancedLimitWnd = new qevMeetingMessageWidget(0, PopupReferenceRect(), 22, this);
    if (!m_advancedLimitWnd->Create(nullptr, L"AdvancedControlLimitTips", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                                    kToolTopmost))
      Drop(m_advancedLimitWnd);
    else
      m_advancedLimitWnd->ShowWindow(true, true);
  }
}

// ---- broadcast messages ----

bool qev::mainui::ParseAudioReport(const std::string& utf8Json, AudioReport& out) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  std::string errors;
  std::istringstream in(utf8Json);
  try {
    if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isObject()) return false;
  } catch (const Json::Exception&) {  // nested too deep
    return false;
  }
  const Json::Value& method = root["method"];
  if (!method.isString() || method.asString() != "AudioReportError") return false;
  const Json::Value& params = root["params"];
  if (!params.isObject()) return false;
  const Json::Value& sid = params["senderUserId"];
  out.senderUserId = sid.isUInt64() ? sid.asUInt64() : sid.isString() ? StringToUInt64(sid.asString()) : 0;
  const Json::Value& name = params["senderUserName"];
  out.senderUserName = name.isString() ? name.asString() : "";
  out.userList.clear();
  const Json::Value& list = params["userList"];
  if (list.isArray())
    for (const auto& e : list)
      out.userList.push_back(e.isString() ? e.asString() : e.isUInt64() ? std::to_string(e.asUInt64()) : "");
  return true;
}

void qevMeetingMainWidget::OnBroadcastMessage(uint64_t senderId, const std::string& utf8Json) {
  std::cout << "qevMeetingMainWidget::OnBroadcastMessage:7027:message:" << utf8Json << std::endl;
  qev::mainui::AudioReport report;
  if (!qev::mainui::ParseAudioReport(utf8Json, report)) return;
  // The body is any member's to write: the sender is the one the signalling server names, a body
  // that names another is dropped, and the name shown is the member model's, not the body's.
  const uint64_t sender = senderId;
  if (report.senderUserId != sender) {
    LOGW << "audio report from " << sender << " naming " << report.senderUserId << " as its sender: dropped";
    return;
  }
  uint64_t self = CommonInfo::GetInstance()->GetSelfUserId();
  if (sender == 0 || sender == self) return;
  MemberInfo* member = m_memberList ? m_memberList->FindUser(sender) : nullptr;
  if (!member || member->Status != 1) {
    LOGI << "audio report from " << sender << " who is not in the meeting: dropped";
    return;
  }
  std::string selfText = std::to_string(self);
  for (const auto& idText : report.userList) {
    if (idText != selfText) continue;
    std::cout << "qevMeetingMainWidget::OnBroadcastMessage:7044" << std::endl;
    ShowAudioFaultConfirm(Utf8ToUnicode(member->Name));
  }
}

void qevMeetingMainWidget::ShowAudioFaultConfirm(const std::wstring& reporter) {
  if (m_audioFaultConfirm) {
    if (m_audioFaultConfirm->IsCollecting()) {
      ToastId(30002, 3000, 0);
      return;
    }
    if (m_audioFaultFeedback && m_audioFaultFeedback->IsCollecting()) return;
    m_audioFaultConfirm->SetReporterName(reporter);
    m_audioFaultConfirm->ShowWindow(true, true);
    return;
  }
  m_audioFaultConfirm = new qevAudioFaultConfirmWnd(this);
  if (!m_audioFaultConfirm->Create(m_videoHwnd, L"audioFaultConfirmWnd", WS_POPUP, WS_EX_WINDOWEDGE)) {
    LOGE << "audio-fault confirmation has no window";
    Drop(m_audioFaultConfirm);
    return;
  }
  m_audioFaultConfirm->SetReporterName(reporter);
  m_audioFaultConfirm->ShowWindow(true, true);
}

// ---- the service's notifications ----

void qevMeetingMainWidget::OnChatPermissionChanged(int permission) {
  if (!m_participateList) return;
  if (permission != m_participateList->GetChatPermission() && m_wirelessScreenMode != 1 && permission >= 0 &&
      permission <= 3)
    ToastId(30016 + permission, 3000, 0);
  m_participateList->SetChatPermission(permission);
  if (m_secondParticipateList) m_secondParticipateList->SetChatPermission(permission);
}

void qevMeetingMainWidget::OnInvitePermissionChanged(int permission) {
  if (m_meetingToolbar) m_meetingToolbar->SetInvitePermission(permission);
}

void qevMeetingMainWidget::OnShareStateChanged() {
  if (CommonInfo::GetInstance()->GetShareContentType() == 4 && m_videoViewFrame) {
    HWND v = m_videoViewFrame->GetVideoHWND();
    if (v != m_lastVideoHwnd) m_lastVideoHwnd = v;
  }
  qevUIMsgCenter::GetInstance().SendMsg(132127, reinterpret_cast<void*>(1), 0, false, 10);
}

void qevMeetingMainWidget::OnUserHandup(uint64_t userId, bool handup, bool reject) {
  auto ci = CommonInfo::GetInstance();
  if (userId == ci->GetSelfUserId()) {
    m_bHandRaised = handup;
    if (reject) {
      m_handState = 2;
      ToastId(30015, 2000, 0);
    }
    HandUpState st = ci->GetSelfHandUpState();
    st.raised = handup;
    ci->SetSelfHandUpState(st);
  }
  if (m_participateList) m_participateList->UpdateHandState(userId, handup);
  if (m_secondParticipateList) m_secondParticipateList->UpdateHandState(userId, handup);
  if (m_meetingToolbar) m_meetingToolbar->UpdateHandButton(userId, handup);
  if (ci->IsHost()) {
    CreateSpeakerManList();
    if (m_speakerManList) m_speakerManList->SetRaisedHand(userId, handup);
  }
}

void qevMeetingMainWidget::OnSpeakerLayoutChanged(const LayoutChangeRecord& rec) {
  auto ci = CommonInfo::GetInstance();
  uint64_t id = StringToUInt64(rec.userId);
  if (rec.open && id == ci->GetSpeakerViewUserId()) return;
  uint64_t user = rec.open ? id : 0;
  ci->SetSpeakerViewUserId(user);
  if (m_participateList) m_participateList->SetSpeakerViewMark(id, rec.open);
  if (m_secondParticipateList) m_secondParticipateList->SetSpeakerViewMark(id, rec.open);
  if (m_viewFrames) m_viewFrames->UpdateSpeakerViewUser(user);
  qevUIMsgCenter::GetInstance().SendMsg(132173, nullptr, 0, false, 10);
  if (rec.open && id == ci->GetSelfUserId() && !ci->IsSelfMicOpen()) {
    if (rec.isApply) {
      qevUIMsgCenter::GetInstance().SendMsg(132101, nullptr, 1, true, 10);
      qevUIMsgCenter::GetInstance().SendMsg(132151, nullptr, 0, true, 10);
    } else {
      UserAudioStateUnMute();
    }
  }
  UpdatePipVideoFrame();
}

void qevMeetingMainWidget::OnFocusLayoutChanged(const LayoutChangeRecord& rec) {
  auto ci = CommonInfo::GetInstance();
  uint64_t id = StringToUInt64(rec.userId);
  uint64_t user = rec.open ? id : 0;
  ci->SetMainVideoUserId(user);
  if (m_viewFrames) m_viewFrames->UpdateMainVideoUser(user);
  if (m_participateList) m_participateList->SetFocusMark(id, rec.open);
  if (m_secondParticipateList) m_secondParticipateList->SetFocusMark(id, rec.open);
  qevUIMsgCenter::GetInstance().SendMsg(132172, nullptr, 0, false, 10);
  if (id == ci->GetSelfUserId()) ToastId(rec.open ? 30020 : 30021, 3000, 5);
  UpdatePipVideoFrame();
}

void qevMeetingMainWidget::OnShowServiceToast(const ServiceToastRecord& rec) {
  std::wstring text = rec.flag ? CommonInfo::GetInstance()->GetLangText(30048) : Utf8ToUnicode(rec.utf8Text);
  qevNotifyMessageManager::GetInstance()->ShowMessage(text, 3000, 0, 0);
}

void qevMeetingMainWidget::OnCancelUnifiedLayout(int mode) {
  auto ci = CommonInfo::GetInstance();
  if (m_videoViewFrame) {
    m_videoViewFrame->OnCancelUnifiedLayout(mode);
    ci->SetViewFlag(false);
    if (ci->IsOtherSharing()) {
      SubscribeUserShare({ci->GetShareUserId(), ci->IsWhiteboardShare(), ci->GetShareState(), true});
    } else {
      qevUIMsgCenter::GetInstance().SendMsg(132265, nullptr, 0, false, 10);
      if (ci->IsSelfSharing()) qevUIMsgCenter::GetInstance().SendMsg(132270, nullptr, 0, false, 10);
    }
  }
  m_afterShareTask = nullptr;
}

void qevMeetingMainWidget::OnCheckSensitiveWordsResult(const std::string& item, int result, const std::string& text) {
  if (m_participateList) m_participateList->OnCheckSensitiveWordsResult(item, result, text);
  if (m_secondParticipateList) m_secondParticipateList->OnCheckSensitiveWordsResult(item, result, text);
}

void qevMeetingMainWidget::OnOpenSpeakerRequest() {
  if (CommonInfo::GetInstance()->IsSelfSpeakerOpen()) return;
  if (m_meetingToolbar) m_meetingToolbar->DoSetSoundState(0, 1);
  ToastId(30032, 3000, 3);
}

void qevMeetingMainWidget::onMeetingChatMessage(const std::string& meetingId, int64_t a, int64_t b,
                                                const std::string& text) {
  if (meetingId != CommonInfo::GetInstance()->GetMeetingId()) return;
  for (auto* panel : {m_participateList, m_secondParticipateList}) {
    if (!panel) continue;
    if (m_bMemberListReady) panel->AddChatMessage(a, b, text);
    else panel->QueueChatMessage(a, b, text);
  }
}

void qevMeetingMainWidget::onEngineChatMessage(int64_t a, int64_t b, const char* text) {
  if (!text) return;
  bool ready = m_memberList && m_memberList->GetUserCount() > 0;
  for (auto* panel : {m_participateList, m_secondParticipateList}) {
    if (!panel) continue;
    if (ready) panel->AddChatMessage(a, b, text);
    else panel->QueueChatMessage(a, b, text);
  }
}
