// Whether the computer is online, as the main window shows it (toast, title, the prompt after a
// long loss), the local and per-member network quality levels, and the engine's statistics.
#include <orvortc/rtc_types.h>
#include <qevsdk/helpers.h>
#include <qevsdk/sdk_log.h>
#include <qevsdk/ui_task_dispatcher.h>
#include <qevsdk/window_helpers.h>
#include <win32/wininet.h>

#include "qevframe/network.h"
#include "qevmain/main_widget.h"

void qevMeetingMainWidget::NetworkWatchTick() {
  bool now = InternetGetConnectedState(nullptr, 0) != FALSE;
  if (now) m_disconnectTicks = 0;
  bool flag = m_bNetworkConnected;
  HWND h = GetHWND();
  if (now == flag) {
    if (!now) {
      if (++m_disconnectTicks >= 30) {
        // The task may run after the window is gone: it checks the window's token first.
        std::weak_ptr<bool> alive = m_alive;
        UiTaskDispatcher::Instance().Post([this, alive] {
          if (alive.lock()) ShowNetworkErrorPrompt();
        });
      }
    } else if (m_localNetLevel == 0) {
      ::PostMessageW(h, WM_USER + 554, 1, 0);
    }
    return;
  }
  ::PostMessageW(h, WM_USER + 554, now ? 1 : 0, 0);
}

void qevMeetingMainWidget::ShowNetworkErrorPrompt() {
  if (m_networkErrorPrompt || m_bNetworkConnected) return;
  m_networkErrorPrompt = new qevNetworkErrorPromptWidget(this);
  if (!m_networkErrorPrompt->Create(nullptr, L"networkErrorPrompt",
                                    WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME,
                                    WS_EX_TOOLWINDOW | WS_EX_TOPMOST)) {
    LOGE << "network error prompt has no window";
    DestroyAndDeleteWindow(m_networkErrorPrompt);
    m_networkErrorPrompt = nullptr;
    return;
  }
  m_networkErrorPrompt->ShowWindow(true, true);
}

void qevMeetingMainWidget::SetNetworkState(bool connected) {
  auto ci = CommonInfo::GetInstance();
  orvortc::NetworkQualityEntry rec{ci->GetSelfUserId(), 4, 0};
  if (connected != m_bNetworkConnected) {
    LOGI << " SetNetworkState changed, bConnected: " << (connected ? 1 : 0);
    qevNotifyMessageManager::GetInstance()->ShowMessage(ci->GetLangText(connected ? 30033 : 30034), 3000, 0, 0);
    m_bNetworkConnected = connected;
    if (!connected) {
      if (m_titleBar) m_titleBar->SetMeetingName(UnicodeToUtf8(ci->GetLangText(20066)));
      rec.quality = 0;
    } else {
      DestroyAndDeleteWindow(m_networkErrorPrompt);
      m_networkErrorPrompt = nullptr;
      if (m_titleBar) m_titleBar->SetMeetingName(ci->GetMeetingInfo().meetingName);
    }
    // The menu bar's network pop-up follows the state.
    if (m_menuBar) m_menuBar->SetConnectionLook(connected);
    _UpdateUserNetWorkQuality(&rec, 1, true);
  } else if (connected && m_localNetLevel == 0) {
    _UpdateUserNetWorkQuality(&rec, 1, true);
  }
}

void qevMeetingMainWidget::UpdateUserNetWorkQuality(const orvortc::NetworkQualityEntry* records, int count) {
  if (m_bNetworkConnected) _UpdateUserNetWorkQuality(records, count, false);
}

void qevMeetingMainWidget::_UpdateUserNetWorkQuality(const orvortc::NetworkQualityEntry* records, int count,
                                                     bool fromLocalData) {
  if (!records || count <= 0) return;
  uint64_t self = CommonInfo::GetInstance()->GetSelfUserId();
  for (int i = 0; i < count; ++i) {
    if (records[i].userId == 0 || records[i].userId != self) continue;
    int level = records[i].quality;
    if (level != m_localNetLevel)
      LOGI << " _UpdateUserNetWorkQuality, self net quality changed from: " << m_localNetLevel << " to: " << level
           << ", from_local_data:" << (fromLocalData ? 1 : 0);
    m_localNetLevel = level;
    if (m_menuBar) m_menuBar->SetNetworkLevel(level);
    qevUIMsgCenter::GetInstance().SendMsg(132180, reinterpret_cast<void*>(intptr_t(level)), 0, true, 10);
    break;
  }
  if (m_viewFrames) m_viewFrames->UpdateUserNetWorkQuality(records, count);
  qevUIMsgCenter::GetInstance().SendMsg(132264, const_cast<orvortc::NetworkQualityEntry*>(records), count, true, 10);
}

void qevMeetingMainWidget::UpdateMeetingStats(const orvortc::MeetingMediaStats& stats) {
  if (!m_menuBar) return;
  m_menuBar->UpdateLocalStats(stats);
  m_menuBar->UpdateRemoteStats(stats);
  m_menuBar->UpdateSystemStats(stats);
}
