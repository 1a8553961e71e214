// The host's pop-up for the meeting's join and microphone rules: mute on joining, self-unmute, who
// may join (a pair of which exactly one is active) and the waiting room. Opened by the member panel
// above its settings button; closes on focus loss (sending the settings once more) and when the
// host role is lost.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/base_wnd.h>
#include <qevsdk/ui_msg_center.h>

class qevMemberAudioSettingWnd : public qevShadeTransWnd, public qevUICallBack {
 public:
  qevMemberAudioSettingWnd(int left, int top, int right, int bottom);
  ~qevMemberAudioSettingWnd() override;
  void OnMsg(int id, void* payload, intptr_t value) override;
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

 protected:
  DuiLib::CDuiString GetSkinFile() override;
  void InitWindow() override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND) override {}

 private:
  RECT m_rcAnchor;
  DuiLib::COptionUI* m_pChkMuteJoin = nullptr;
  DuiLib::COptionUI* m_pChkUnmuteBySelf = nullptr;
  DuiLib::COptionUI* m_pChkAllIn = nullptr;
  DuiLib::COptionUI* m_pChkInviteIn = nullptr;
  DuiLib::COptionUI* m_pChkWaitingRoom = nullptr;
  DuiLib::CLabelUI* m_pLblTips = nullptr;
  DuiLib::CLabelUI* m_pLblTips2 = nullptr;
  bool m_bAllIn = false;
  bool m_bInviteIn = false;
};
