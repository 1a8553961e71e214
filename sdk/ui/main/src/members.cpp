// Membership events: the member model, the view frames, the panels, the toolbars, the speaker tip,
// the host notice and the join and leave alerts, in that order for every event.
#include "qevmain/main_widget.h"
#include "qevframe/countdown.h"

#include <qevsdk/config_files.h>
#include <qevsdk/device_settings.h>
#include <qevsdk/helpers.h>
#include <qevsdk/qev_meeting_engine.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/sdk_hooks.h>
#include <qevsdk/sdk_log.h>
#include <qevsdk/sound_player.h>
#include <qevsdk/window_helpers.h>
#include <win32/clock.h>

#include <algorithm>

#include "make_child.h"
#include "qevframe/tips_frame.h"

using namespace qev::mainui;

namespace {

constexpr uint64_t kSoundGapMs = 1000;

int64_t SortKeyOf(const MemberInfo& m) {
  if (m.Status == 1) return int64_t(m.JoinTime);
  return m.Status == 0 ? -2 : -1;
}

// The member controller's online count, as the SDK's hooks carry it (set at SDK start).
int OnlineCountOfService() {
  auto hooks = qev::sdk::GetHooks();
  if (hooks.onlineCount) return hooks.onlineCount();
  auto* mc = Halvora::qevMeetingEngine::GetInstance()->GetMemberController();
  return mc ? mc->GetOnlineCount() : 0;
}

void Toast(const std::wstring& text, int id = 0) {
  qevNotifyMessageManager::GetInstance()->ShowMessage(text, 3000, id, 0);
}

// True (and the time taken) when the last sound is more than the gap ago.
bool TakeSoundSlot(std::optional<uint64_t>& last) {
  uint64_t now = qev::win32::clock::nowMs();
  if (last && now - *last <= kSoundGapMs) return false;
  last = now;
  return true;
}

}  // namespace

std::string qevMeetingMainWidget::CutName(const std::string& utf8Name) {
  std::wstring w = Utf8ToUnicode(utf8Name);
  // Cut by UTF-16 units without splitting a surrogate pair.
  auto units = [](const std::wstring& s) {
    size_t n = 0;
    for (wchar_t c : s) n += uint32_t(c) > 0xFFFF ? 2 : 1;
    return n;
  };
  if (units(w) <= 14) return utf8Name;
  std::wstring cut;
  size_t n = 0;
  for (wchar_t c : w) {
    size_t u = uint32_t(c) > 0xFFFF ? 2 : 1;
    if (n + u > 12) break;
    cut += c;
    n += u;
  }
  return UnicodeToUtf8(cut) + "...";
}

void qevMeetingMainWidget::OnMemeberLists(std::vector<MemberInfo> batch) {
  LOGI << " cnt:" << batch.size();
  auto ci = CommonInfo::GetInstance();
  uint64_t hostId = ci->GetHostId();
  uint64_t self = ci->GetSelfUserId();
  std::vector<MemberInfo> known, online;
  for (auto& rec : batch) {
    bool isOnline = rec.Status == 1;
    rec.SortKey = SortKeyOf(rec);
    if (m_memberList) {
      if (m_memberList->FindUser(rec.Id)) {
        known.push_back(rec);
      } else {
        m_memberList->AddOrUpdateUser(rec);
        LOGD << " userId = " << rec.Id << ", name = " << rec.Name << " status = " << rec.Status
             << " video= " << int(rec.VideoOpen);
      }
    }
    if (isOnline) online.push_back(rec);
    if (rec.IsHost) hostId = rec.Id;
    UpdateParticipateList(rec);
    if (rec.Id == self) UpdateSelfMemberInfo(rec);
    else ShowJoinAlert(rec);
  }
  if (!known.empty()) UserUpdate(known);
  if (!online.empty() && m_viewFrames) m_viewFrames->OnMemeberLists(online);
  OnHostChanged(hostId);
  UpdateSpeakerTipsVisibility(false);
  if (!m_activeSpeakers.empty() && m_memberList) {
    uint64_t speakerView = ci->GetSpeakerViewUserId();
    if (speakerView != 0)
      m_activeSpeakers.erase(std::remove(m_activeSpeakers.begin(), m_activeSpeakers.end(), speakerView),
                             m_activeSpeakers.end());
    if (!m_activeSpeakers.empty() && m_memberList->FindUser(m_activeSpeakers.front())) FilterActiveSpeakers();
  }
  SetMemberCount(OnlineCountOfService());
  for (auto& rec : online) RunPendingUserTasks(rec.Id);
}

void qevMeetingMainWidget::OnMemeberListsReady() {
  LOGI << "OnMemeberListsReady";
  m_bMemberListReady = true;
  // Run once: a second "list ready" after a reconnect must not replay stale work.
  if (m_onMemberListReady) {
    auto task = std::move(m_onMemberListReady);
    m_onMemberListReady = nullptr;
    task();
  }
  if (m_memberList && m_memberList->GetUserCount() > 1) {
    if (m_participateList) m_participateList->FlushIncomingChat();
    if (m_secondParticipateList) m_secondParticipateList->FlushIncomingChat();
  }
  EnableShadow(m_wirelessScreenMode != 1);
}

void qevMeetingMainWidget::OnUserJoined(std::vector<MemberInfo> batch) {
  LOGI << " cnt:" << batch.size();
  auto ci = CommonInfo::GetInstance();
  uint64_t self = ci->GetSelfUserId();
  std::vector<MemberInfo> online;
  for (auto& rec : batch) {
    bool isOnline = rec.Status == 1;
    rec.SortKey = SortKeyOf(rec);
    if (m_memberList) {
      m_memberList->AddOrUpdateUser(rec);
      LOGI << " userId = " << rec.Id << ", name = " << rec.Name << " status = " << rec.Status
           << " video= " << int(rec.VideoOpen);
    }
    if (isOnline) {
      if (m_viewFrames) m_viewFrames->OnUserJoined(rec);
      if (m_secondParticipateList) m_secondParticipateList->OnUserJoined(rec);
      online.push_back(rec);
    } else {
      if (m_participateList) m_participateList->OnUserJoined(rec);
      if (m_secondParticipateList) m_secondParticipateList->OnUserJoined(rec);
    }
    if (rec.IsHost) OnHostChanged(rec.Id);
    if (rec.Id == self) UpdateSelfMemberInfo(rec);
    else ShowJoinAlert(rec);
  }
  UpdateSpeakerTipsVisibility(false);
  uint64_t speakerView = ci->GetSpeakerViewUserId();
  if (speakerView != 0)
    m_activeSpeakers.erase(std::remove(m_activeSpeakers.begin(), m_activeSpeakers.end(), speakerView),
                           m_activeSpeakers.end());
  if (!m_activeSpeakers.empty() && !batch.empty() && m_memberList &&
      std::find(m_activeSpeakers.begin(), m_activeSpeakers.end(), batch.front().Id) != m_activeSpeakers.end() &&
      m_memberList->FindUser(m_activeSpeakers.front()))
    FilterActiveSpeakers();
  SetMemberCount(OnlineCountOfService());
  for (auto& rec : online) RunPendingUserTasks(rec.Id);
}

void qevMeetingMainWidget::UpdateParticipateList(const MemberInfo& m) {
  LOGD << ", data:{ update participate list userId:" << m.Id << ", userName:" << m.Name
       << ", iAudioState:" << m.AudioState << ", iVideoState:" << m.VideoState << ", fJoinTime:" << m.JoinTime;
  if (m_participateList) m_participateList->OnUserJoined(m);
  if (m_secondParticipateList) m_secondParticipateList->OnUserJoined(m);
}

void qevMeetingMainWidget::UpdateSelfMemberInfo(const MemberInfo& m) {
  m_selfJoinTime = m.JoinTime;
  auto ci = CommonInfo::GetInstance();
  ci->SetSelfMicOpen(m.AudioOpen != 0);
  ci->SetSelfCameraOpen(m.VideoOpen != 0);
  if (m.AudioOpen) StartAudioStream();
  if (m.VideoOpen) StartSelfVideo();
  if (m.SpeakerOpen == 0 && m_meetingToolbar && !ci->IsHost()) m_meetingToolbar->DoSetSoundState(1, 0);
  OrvoMeetEngine::GetInstance()->updateUserName(m.Name.c_str());
  JoinMediaOptions self = ci->GetSelfUserInfo();
  self.nickname = m.Name;
  ci->SetSelfUserInfo(self);
}

void qevMeetingMainWidget::ShowJoinAlert(const MemberInfo& m) {
  // Members already present when the local user joined give no alert.
  if (m_selfJoinTime == 0 || !(m.JoinTime > m_selfJoinTime)) return;
  auto& ds = DeviceSettings::Instance();
  if (ds.IsTextAlert()) Toast(Utf8ToUnicode(m.Name) + CommonInfo::GetInstance()->GetLangText(30029));
  if (ds.IsVoiceAlert() && TakeSoundSlot(m_lastJoinSoundTime) && m_eventLoop) {
    std::string speaker = GetSelectedSpeakerName();
    m_eventLoop->Post([speaker] { PlayUserJoinSound(speaker); });
  }
}

void qevMeetingMainWidget::UserUpdate(std::vector<MemberInfo> batch) {
  if (!m_memberList) return;
  LOGI << " cnt:" << batch.size();
  for (auto& rec : batch) {
    MemberInfo* old = m_memberList->FindUser(rec.Id);
    bool wasOffline = old && old->Status != 1;
    m_memberList->UpdateUser(rec);
    if (rec.Status == 1) {
      if (wasOffline) OnUserJoined({rec});
      else LOGI << " UserID" << rec.Id << " audio" << int(rec.AudioOpen) << " video" << int(rec.VideoOpen);
    } else if (!wasOffline) {
      UserLeave(rec.Id);
    }
    if (m_speakerTips && m_speakerTips->GetSpeakerUserId() == rec.Id) m_speakerTips->SetSpeaker(rec.Id);
    if (m_participateList) m_participateList->OnUserStatusChanged(rec);
    if (m_secondParticipateList) m_secondParticipateList->OnUserStatusChanged(rec);
  }
  int count = OnlineCountOfService();
  LOGI << " User Count = " << count;
  SetMemberCount(count);
}

void qevMeetingMainWidget::UserRemove(std::vector<MemberInfo> batch) {
  LOGI << " userid: " << (batch.empty() ? 0 : batch.front().Id);
  for (auto& rec : batch) {
    // The leave toast names the member from the panel's row, which goes first.
    const std::string name = m_participateList ? m_participateList->GetUserName(rec.Id) : std::string();
    if (m_participateList) m_participateList->OnUserRemoved(rec.Id);
    if (m_secondParticipateList) m_secondParticipateList->OnUserRemoved(rec.Id);
    UserLeave(rec.Id, &name);
    if (m_memberList) m_memberList->RemoveUser(rec.Id);
  }
  int count = OnlineCountOfService();
  LOGI << " User Count = " << count;
  SetMemberCount(count);
}

void qevMeetingMainWidget::UserLeave(uint64_t userId, const std::string* knownName) {
  LOGI << ", data:{ userId:" << userId << " }";
  if (DeviceSettings::Instance().IsVoiceAlert() && TakeSoundSlot(m_lastLeaveSoundTime) && m_eventLoop) {
    std::string speaker = GetSelectedSpeakerName();
    m_eventLoop->Post([speaker] { PlayUserLeaveSound(speaker); });
  }
  uint64_t id = userId;
  qevUIMsgCenter::GetInstance().SendMsg(132124, &id, 0, true, 0);
  auto ci = CommonInfo::GetInstance();
  if (userId == ci->GetSelfUserId()) {
    LOGE << ", data:{ self leave meeting userId:" << userId << " }";
    return;
  }
  if (userId == ci->GetShareUserId()) UnSubscribeUserShare(userId, 1);
  if (m_viewFrames) m_viewFrames->UserLeave(userId);
  if (m_speakerTips && m_speakerTips->GetSpeakerUserId() == userId) m_speakerTips->SetSpeaker(0);
  UnSubscribeUserAudio(userId);
  if (m_participateList && DeviceSettings::Instance().IsTextAlert()) {
    std::string name = knownName ? *knownName : m_participateList->GetUserName(userId);
    if (!name.empty()) Toast(Utf8ToUnicode(CutName(name)) + ci->GetLangText(30030));
  }
  if (userId == ci->GetMainVideoUserId()) {
    if (auto* ms = Halvora::qevMeetingEngine::GetInstance()->GetMeetingService()) ms->CancelFocusLayout("0");
    ci->SetMainVideoUserId(0);
  }
  UpdateSpeakerTipsVisibility(false);
}

void qevMeetingMainWidget::UpdateSpeakerTipsVisibility(bool force) {
  if (!m_speakerTips || !m_memberList) return;
  auto ci = CommonInfo::GetInstance();
  int minCount = UiConfig::GetInstance().GetInt("ui", "MinShowSpeakerUserMemberCnt", 3, 1, 9999);
  bool show = !ci->IsSelfSharing() && (force || !::IsIconic(GetHWND())) &&
              m_memberList->GetOnlineCount() >= minCount &&
              !(m_videoViewFrame && m_videoViewFrame->GetCurrentVideoModel() == 2) &&
              ci->GetWirelessScreenMode() != 1;
  HWND tip = m_speakerTips->GetHWND();
  if (!tip || !::IsWindow(tip)) return;
  if (!show) {
    ::ShowWindow(tip, SW_HIDE);
    return;
  }
  ::ShowWindow(tip, SW_SHOWNOACTIVATE);
  if (m_bSpeakerTipsNeedPlace) {
    m_bSpeakerTipsNeedPlace = false;
    m_speakerTips->UpdatePosition();
  }
}

void qevMeetingMainWidget::OnMemberNameChanged(const std::string& idText, const std::string& name, bool showToast) {
  uint64_t userId = StringToUInt64(idText);
  if (m_memberList) {
    if (MemberInfo* m = m_memberList->FindUser(userId)) {
      MemberInfo rec = *m;
      rec.Name = name;
      m_memberList->UpdateUser(rec);
    }
  }
  if (m_viewFrames) m_viewFrames->UpdateUserName(userId, name);
  qevUIMsgCenter::GetInstance().SendMsg(132113, nullptr, 0, false, 10);
  auto ci = CommonInfo::GetInstance();
  if (userId != ci->GetSelfUserId()) return;
  JoinMediaOptions self = ci->GetSelfUserInfo();
  self.nickname = name;
  ci->SetSelfUserInfo(self);
  OrvoMeetEngine::GetInstance()->updateUserName(name.c_str());
  if (showToast) Toast(ci->GetLangText(30025));
}

void qevMeetingMainWidget::OnHostChanged(uint64_t userId) {
  auto ci = CommonInfo::GetInstance();
  uint64_t old = ci->GetHostId();
  if (userId == old) return;
  ci->SetHostId(userId);
  if (m_memberList) m_memberList->SwapHost(old, userId);
  onUpdateMeetingHostFlag(old, userId);
  uint64_t self = ci->GetSelfUserId();
  if (old == self) {
    qevUIMsgCenter::GetInstance().SendMsg(132115, nullptr, 0, false, 10);
    CloseCountdownTips();
    CloseExtendMeetingTime();
    if (g_countdownScope == "all") {
      SwitchToParticipantCountdown();
    } else {
      // A host-only countdown leaves with the host role.
      DestroyAndDeleteWindow(m_countdownFloat);
      m_countdownFloat = nullptr;
      DestroyAndDeleteWindow(m_countdownHourFloat);
      m_countdownHourFloat = nullptr;
    }
    if (m_owner) m_owner->RequestHostPage(19, 0);
  } else if (userId == self) {
    qevUIMsgCenter::GetInstance().SendMsg(132114, nullptr, 0, false, 10);
    CheckMeetingEndReminder();
    if (g_countdownScope == "all") SwitchToHostCountdown();
  }
}

void qevMeetingMainWidget::onUpdateMeetingHostFlag(uint64_t previousHost, uint64_t newHost) {
  LOGI << ", data:{ m_userId:" << newHost << " }";
  ShowHostChangeTip(previousHost, newHost);
  if (m_participateList && m_secondParticipateList && m_meetingToolbar && m_viewFrames) {
    m_viewFrames->onUpdateMeetingHostFlag(previousHost, newHost);
    m_meetingToolbar->OnHostChanged(newHost);
  }
}

RECT qevMeetingMainWidget::PopupReferenceRect() {
  RECT rc{};
  HWND h = GetHWND();
  if (!::IsWindowVisible(h) || ::IsIconic(h)) ::GetWindowRect(GetDesktopWindow(), &rc);
  else ::GetWindowRect(h, &rc);
  return rc;
}

void qevMeetingMainWidget::ShowHostChangeTip(uint64_t previousHost, uint64_t newHost) {
  auto ci = CommonInfo::GetInstance();
  if (newHost == ci->GetSelfUserId()) {
    if (previousHost == newHost) return;
    RECT rc = PopupReferenceRect();
    DestroyAndDeleteWindow(m_hostTip);
    m_hostTip = new qevMeetingTipsFrame(previousHost, rc.left, rc.top, rc.right, rc.bottom, 27, this);
    if (!m_hostTip->Create(GetHWND(), L"LocalSetHost", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                           WS_EX_WINDOWEDGE | WS_EX_TOPMOST)) {
      LOGE << "host notice has no window";
      DestroyAndDeleteWindow(m_hostTip);
      m_hostTip = nullptr;
    }
    return;
  }
  if (!m_memberList) return;
  std::string name = m_memberList->GetUserName(newHost);
  if (!name.empty()) Toast(Utf8ToUnicode(name) + ci->GetLangText(30047));
}

void qevMeetingMainWidget::SetMemberCount(int count) {
  if (m_meetingToolbar) m_meetingToolbar->UpdateParticipantCount(count);
  if (m_menuBar) m_menuBar->UpdateLayoutButtonEnabled(count);
}

void qevMeetingMainWidget::FilterActiveSpeakers() {
  if (!m_memberList) return;
  m_filteredActiveSpeakers.clear();
  for (uint64_t id : m_activeSpeakers) {
    MemberInfo* m = m_memberList->FindUser(id);
    if (m && m->Status == 1 && m->AudioOpen) m_filteredActiveSpeakers.push_back(id);
  }
  if (m_viewFrames) m_viewFrames->UpdateActiveSpeakers(std::vector<uint64_t>(m_filteredActiveSpeakers));
}

void qevMeetingMainWidget::RefreshActiveSpeakers() {
  if (m_viewFrames && !m_filteredActiveSpeakers.empty())
    m_viewFrames->UpdateActiveSpeakers(std::vector<uint64_t>(m_filteredActiveSpeakers));
}

bool qevMeetingMainWidget::IsSelfAudioOn() { return IsUserAudioOn(CommonInfo::GetInstance()->GetSelfUserId()); }

bool qevMeetingMainWidget::IsUserAudioOn(uint64_t userId) {
  return m_memberList && m_memberList->FindUser(userId) && m_memberList->IsUserAudioOn(userId);
}

void qevMeetingMainWidget::OnVoteAmountChanged(int32_t, const std::string& text, int32_t) {
  // The payload must live until the queued delivery.
  m_voteAmountText = text;
  qevUIMsgCenter::GetInstance().SendMsg(132201, &m_voteAmountText, 0, false, 10);
}

qevVoteListApi* qevMeetingMainWidget::CreateVoteList(qevVoteListApi*& member, ChildKind kind, const wchar_t* name) {
  if (member) return member;
  member = MakeChild<qevVoteListApi>(kind, {this, 0, 0}, m_videoHwnd, name, WS_POPUP, WS_EX_TOOLWINDOW);
  if (member) {
    ::ShowWindow(member->GetHWND(), SW_SHOW);
    ::SetFocus(member->GetHWND());
  }
  return member;
}

qevVoteListApi* qevMeetingMainWidget::CreateLaunchVoteList() {
  return CreateVoteList(m_launchVoteList, ChildKind::kLaunchVoteList, L"Launch vote widget");
}

qevVoteListApi* qevMeetingMainWidget::CreatePublishVoteList() {
  return CreateVoteList(m_publishVoteList, ChildKind::kPublishVoteList, L"PublishVote widget");
}

void qevMeetingMainWidget::OnVotePublished(const std::string& voteJson) {
  if (IsSelfHost()) return;
  if (auto* list = CreatePublishVoteList()) list->AddEntry(voteJson);
}

void qevMeetingMainWidget::OnVoteStarted(const std::string& voteJson) {
  if (IsSelfHost()) return;
  if (auto* list = CreateLaunchVoteList()) list->AddEntry(voteJson);
}

void qevMeetingMainWidget::EnableShadow(bool on) {
  auto* shadow = m_pm.GetShadow();
  if (shadow && shadow->IsCreated()) shadow->ShowShadow(on);
}

void qevMeetingMainWidget::DockOrFloatPanel(qevParticipateListApi* panel, bool toFloat) {
  if (!m_participateList) return;
  HWND self = GetHWND();
  auto showWithFocus = [](qevParticipateListApi* p) {
    ::ShowWindow(p->GetHWND(), SW_SHOW);
    ::SetFocus(p->GetHWND());
  };
  if (panel == m_participateList) {
    if (!toFloat) {
      if (::IsZoomed(self)) ::ShowWindow(self, SW_RESTORE);
      m_participateList->SetFloat(false, true);
    } else {
      bool secondOpen = m_secondParticipateList && m_secondParticipateList->IsOpen();
      int page = m_participateList->GetOpenPage();
      if (page == 0 || page == 1) {
        // The open page moves to the floating panel.
        if (page == 0) m_participateList->ShowChatPage();
        else m_participateList->ShowMemberPage();
        if (m_secondParticipateList) {
          m_secondParticipateList->SwitchPage(page);
          if (!secondOpen) {
            showWithFocus(m_secondParticipateList);
            m_secondParticipateList->SetFloat(true, false);
            m_videoHwnd = m_secondParticipateList->GetHWND();
          }
        }
      }
      ShrinkForClosedPanel(m_participateList->GetHWND());
    }
  } else if (panel && panel == m_secondParticipateList) {
    if (::IsZoomed(self) || ::IsIconic(self)) ::ShowWindow(self, SW_RESTORE);
    if (!toFloat) {
      if (panel->GetOpenPage() == 1) {
        panel->ShowMemberPage();
        m_participateList->SwitchPage(1);
      } else {
        panel->ShowChatPage();
        m_participateList->SwitchPage(0);
      }
      showWithFocus(m_participateList);
      m_participateList->SetFloat(false, true);
      if (m_videoViewFrame) m_videoHwnd = m_videoViewFrame->GetVideoHWND();
    }
  }
  if (toFloat && panel) ForceForegroundWindow(panel->GetHWND(), true);
}
