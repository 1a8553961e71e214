// Network pop-ups: the prompt shown after the connection has been lost for long, and the small
// pop-up under the menu toolbar's network button with delay, loss and a quality text.
//
// Threading: UI thread only (the engine wrapper posts the reports there).
#pragma once

#include <orvortc/rtc_types.h>

#include <string>

#include "qevframe/base_wnd.h"
#include "qevframe/frame_hooks.h"

namespace qev::frame {
// A ratio 0.0-1.0 as a percentage with one decimal: 0.125 -> "12.5 %".
std::wstring LossPercentText(double ratio);
}  // namespace qev::frame

class qevNetworkErrorPromptWidget : public qevBaseWndImpl {
 public:
  explicit qevNetworkErrorPromptWidget(IQevMainWindow* owner) : m_owner(owner) {}
  // Centred over the main window again, and shown.
  void UpdatePosition();

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/meetinggui_network_error_prompt.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

 private:
  IQevMainWindow* m_owner;
  int m_width = 0, m_height = 0;
};

class qevNetworkInfoPopUpWidget : public qevBaseWndImpl {
 public:
  qevNetworkInfoPopUpWidget(HWND owner, int x, int y);
  // Losing the focus, the pop-up queues UI message 132342: payload this pop-up, value its serial.
  // A serial names one pop-up of the process: a later pop-up at the same address has another, so
  // the receiver tells a message of an earlier pop-up from one of the pop-up it holds.
  intptr_t Serial() const { return m_serial; }
  void SetPopupPosition(int x, int y);
  void ShowPopup();
  // Delay and send loss from the first local video stream; nothing without one.
  void UpdateLocalStats(const orvortc::MeetingMediaStats& stats);
  // Receive loss as the mean over the remote video streams; nothing without one.
  void UpdateRemoteStats(const orvortc::MeetingMediaStats& stats);
  // For the main window's network state: level 0-5 -> texts 20140-20145 (others 20140).
  void SetNetworkQuality(int level);
  // Arrows and loss colours of a lost or a working connection.
  void SetConnectionLook(bool connected);

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/meetinggui_networkinfo_popup.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  void RefreshLabels();
  void SetFitted(const wchar_t* name, const std::wstring& text);

  [[maybe_unused]] HWND m_ownerHwnd;
  int m_x, m_y;
  const intptr_t m_serial;
  std::wstring m_delay = L"0 ms";
  std::wstring m_txLoss = L"0.0 %";
  std::wstring m_rxLoss = L"0.0 %";
  std::wstring m_quality;  // the level's text; "unknown" (20140) until a level is handed
};
