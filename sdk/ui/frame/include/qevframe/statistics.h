// The network statistics window: one row per media stream in four tabs (all, audio, video,
// screen share), the send bandwidth, the connection type, processor and memory facts and two
// usage bars. Reports are applied whether or not the window is shown; a copy of the last one
// rebuilds the rows when it is shown again.
//
// Threading: UI thread only (the engine wrapper posts the reports there).
#pragma once

#include <orvortc/rtc_types.h>
#include <qevsdk/ui_msg_center.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qevframe/base_wnd.h"
#include "qevframe/frame_hooks.h"

class qevCustomizeTooltip;

class qevNetWorkStatistics : public qevBaseWndImpl, public qevUICallBack {
 public:
  // The main window's handle and two values the window keeps without using them.
  qevNetWorkStatistics(HWND mainHwnd, int reserved1, int reserved2);
  ~qevNetWorkStatistics() override;

  void ShowStatistics();
  void UpdateLocalStats(const orvortc::MeetingMediaStats& stats);
  void UpdateRemoteStats(const orvortc::MeetingMediaStats& stats);
  void UpdateSystemStats(const orvortc::MeetingMediaStats& stats);
  void OnMsg(int id, void* payload, intptr_t value) override;

  // 512 -> "512bps", "1.00kbps", "1.00Mbps"; negative and from 2^30 up: "".
  static std::wstring FormatBitrate(int64_t bitsPerSecond);
  // 0.125 -> "12.50%".
  static std::wstring FormatLossRatio(float ratio);
  // -1 before the first scan, 1 Wi-Fi, 2 wired.
  int GetConnectionType() const { return m_connectionType; }
  qevCustomizeTooltip* GetTooltip() const { return m_tooltip; }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/meetinggui_network_statistics.xml"; }
  void InitWindow() override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  struct LocalPart {
    int64_t audioBitrate = 0;
    float audioLoss = 0;
    int32_t audioRtt = 0;
    std::vector<orvortc::LocalStreamStats> video;
    orvortc::LocalStreamStats share{};
  };
  struct RemotePart {
    std::vector<orvortc::RemoteAudioStats> audio;
    std::vector<orvortc::RemoteVideoStats> video, share;
  };

  void ReadAdapterInfo();
  void ShowNetType();
  void RebuildLocalRows();
  void AppendRemoteRows();
  void UpdateUsageBars();
  DuiLib::CControlUI* NewRow(bool video);
  void Fill(DuiLib::CControlUI* row, const wchar_t* name, const std::wstring& text);
  void SetRemoteName(DuiLib::CControlUI* row, uint64_t userId);
  void AddLocalStreamRow(DuiLib::CContainerUI* list, const orvortc::LocalStreamStats& s);
  void AddRemoteStreamRow(DuiLib::CContainerUI* list, const orvortc::RemoteVideoStats& s);
  DuiLib::CContainerUI* List(const wchar_t* name);

  [[maybe_unused]] HWND m_mainHwnd;
  [[maybe_unused]] int m_reserved1;
  [[maybe_unused]] int m_reserved2;
  IQevMainWindow* m_main = nullptr;
  int m_processors = 0;
  int m_connectionType = -1;
  uint64_t m_memoryGb = 0;
  qevCustomizeTooltip* m_tooltip = nullptr;
  LocalPart m_local;
  RemotePart m_remote;
  int32_t m_cpuLoad = 0, m_memLoad = 0;
  bool m_haveLocal = false, m_haveRemote = false, m_haveSystem = false;
};
