// The network statistics window: number formats, rows from reports, bandwidth, usage bars, the
// system facts, the connection type from the adapter scan, tabs and the custom tooltip.
#include "qevtestbed/frame_testbed.h"

#include <qevsdk/window_helpers.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "qevframe/statistics.h"
#include "qevframe/tips.h"

using namespace frametest;

namespace {

TEST(StatisticsFormatTest, BitRatesAndLoss) {
  const std::pair<int64_t, const wchar_t*> rates[] = {
      {0, L"0bps"},           {1023, L"1023bps"},          {1024, L"1.00kbps"},      {1048575, L"1024.00kbps"},
      {1048576, L"1.00Mbps"}, {1073741823, L"1024.00Mbps"}, {1073741824, L""},        {-1, L""}};
  for (auto [v, text] : rates) EXPECT_EQ(qevNetWorkStatistics::FormatBitrate(v), text) << v;
  EXPECT_EQ(qevNetWorkStatistics::FormatLossRatio(0.125f), L"12.50%");
  EXPECT_EQ(qevNetWorkStatistics::FormatLossRatio(0.0f), L"0.00%");
}

// The default route's interface, when one exists ("" otherwise).
std::string DefaultRouteInterface() {
  std::ifstream in("/proc/net/route");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    char iface[64] = {};
    unsigned dest = 1, gw = 0, flags = 0;
    if (std::sscanf(line.c_str(), "%63s %x %x %x", iface, &dest, &gw, &flags) == 4 && dest == 0 && (flags & 2))
      return iface;
  }
  return "";
}

class StatisticsTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    main = std::make_unique<FakeMainWindow>();
    main->AddMember(2002, "Remote Rita");
    main->AddMember(3003, "Remote Sam");
  }
  void TearDown() override {
    DestroyAndDeleteWindow(wnd);
    main.reset();
    FrameTest::TearDown();
  }
  qevNetWorkStatistics* Open() {
    DestroyAndDeleteWindow(wnd);
    wnd = new qevNetWorkStatistics(main->hwnd, 0, 0);
    EXPECT_NE(wnd->Create(main->videoView, L"networkinfo", WS_POPUP, WS_EX_TOOLWINDOW), nullptr);
    Pump();
    return wnd;
  }
  int Rows(const wchar_t* list) {
    return static_cast<DuiLib::CContainerUI*>(wnd->m_pm.FindControl(list))->GetCount();
  }
  std::wstring Cell(const wchar_t* list, int row, const wchar_t* name) {
    auto* l = static_cast<DuiLib::CContainerUI*>(wnd->m_pm.FindControl(list));
    auto* c = wnd->m_pm.FindSubControlByName(l->GetItemAt(row), name);
    return c ? std::wstring(c->GetText().GetData()) : L"<missing>";
  }
  // One report: local audio, `localVideo` local video streams, the share; two remote audio, one
  // remote video and one remote share.
  void Report(int localVideo, int64_t videoRate = 524288) {
    orvortc::LocalStreamStats lv[1]{};
    lv[0].sendBitrate = videoRate;
    lv[0].lossRatio = 0.125f;
    lv[0].rtt = 35;
    lv[0].width = 1280;
    lv[0].height = 720;
    lv[0].frameRate = 15;
    orvortc::RemoteAudioStats ra[2]{};
    ra[0].userId = 2002;
    ra[0].recvBitrate = 32768;
    ra[0].rtt = 40;
    ra[1].userId = 9999;  // unknown
    orvortc::RemoteVideoStats rv[1]{}, rs[1]{};
    rv[0].userId = 3003;
    rv[0].recvBitrate = 2097152;
    rv[0].width = 640;
    rv[0].height = 360;
    rv[0].frameRate = 30;
    rs[0].userId = 2002;
    orvortc::MeetingMediaStats s{};
    s.audioSendBitrate = 524288;
    s.audioLossRatio = 0.5f;
    s.audioRtt = 20;
    s.localVideo = localVideo ? lv : nullptr;
    s.localVideoCount = localVideo;
    s.localShare.sendBitrate = 524288;
    s.localShare.width = 1920;
    s.localShare.height = 1080;
    s.remoteAudio = ra;
    s.remoteAudioCount = 2;
    s.remoteVideo = rv;
    s.remoteVideoCount = 1;
    s.remoteShare = rs;
    s.remoteShareCount = 1;
    s.cpuLoad = 37;
    s.memoryLoad = 60;
    wnd->UpdateLocalStats(s);
    wnd->UpdateRemoteStats(s);
    wnd->UpdateSystemStats(s);
  }

  std::unique_ptr<FakeMainWindow> main;
  qevNetWorkStatistics* wnd = nullptr;
};

TEST_F(StatisticsTest, SystemFactsAndTexts) {
  auto* w = Open();
  EXPECT_FALSE(::IsWindowVisible(w->GetHWND()));  // shown only by ShowStatistics
  EXPECT_EQ(Text(w->m_pm, L"lbl_cpu_info"), L"CPU " + std::to_wstring(::sysconf(_SC_NPROCESSORS_ONLN)) + L"-core");
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t kb = 0;
  in >> key >> kb;
  EXPECT_EQ(Text(w->m_pm, L"lbl_mem_info"), L"T20146" + std::to_wstring(kb * 1024 / 1000 / 1000 / 1000) + L"GB");
  EXPECT_EQ(Text(w->m_pm, L"lbl_title"), L"T150");
  EXPECT_EQ(Text(w->m_pm, L"list_screen_framerate"), L"T166");
  EXPECT_EQ(w->m_pm.GetShadow()->GetImage(), std::wstring(L"./skin/images/shadow1.png"));
  // The connection type follows the default route of this machine.
  bool routed = !DefaultRouteInterface().empty() && DefaultRouteInterface() != "lo";
  EXPECT_EQ(w->GetConnectionType(), routed ? 2 : -1);
  EXPECT_EQ(Text(w->m_pm, L"lbl_nettype"), routed ? L"T20147" : L"T20140");
}

TEST_F(StatisticsTest, WifiFromTheSysfsRoot) {
  std::string iface = DefaultRouteInterface();
  if (iface.empty() || iface == "lo") GTEST_SKIP() << "this machine has no default route";
  auto root = std::filesystem::path(::testing::TempDir()) / ("statroot_" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / iface / "wireless");
  std::ofstream(root / iface / "address") << "02:00:00:00:00:01\n";
  setenv("QEV_WIN32_NET_SYSROOT", root.c_str(), 1);
  auto* w = Open();
  unsetenv("QEV_WIN32_NET_SYSROOT");
  std::filesystem::remove_all(root);
  EXPECT_EQ(w->GetConnectionType(), 1);
  EXPECT_EQ(Text(w->m_pm, L"lbl_nettype"), L"WIFI");
}

TEST_F(StatisticsTest, RowsBandwidthAndBarsFromReports) {
  Open();
  Report(1);
  EXPECT_EQ(Text(wnd->m_pm, L"lbl_bandwidth"), L"1536kb/s(T167)");  // 1,572,864 bits/s
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    EXPECT_EQ(Rows(L"list_audio_statistics"), 3);
    EXPECT_EQ(Rows(L"list_video_statistics"), 2);
    EXPECT_EQ(Rows(L"list_screen_statistics"), 2);
    Report(1);  // each report gives the rows once
  }
  EXPECT_EQ(Cell(L"list_audio_statistics", 0, L"lbl_username"), L"T20148");
  EXPECT_EQ(Cell(L"list_audio_statistics", 0, L"lbl_bitrate"), L"512.00kbps");
  EXPECT_EQ(Cell(L"list_audio_statistics", 0, L"lbl_loss_ratio"), L"50.00%");
  EXPECT_EQ(Cell(L"list_audio_statistics", 0, L"lbl_RTT"), L"20ms");
  EXPECT_EQ(Cell(L"list_audio_statistics", 1, L"lbl_username"), L"Remote Rita");
  EXPECT_EQ(Cell(L"list_audio_statistics", 2, L"lbl_username"), L"");  // unknown user
  EXPECT_EQ(Cell(L"list_video_statistics", 0, L"lbl_loss_ratio"), L"12.50%");
  EXPECT_EQ(Cell(L"list_video_statistics", 0, L"lbl_resolution"), L"1280x720");
  EXPECT_EQ(Cell(L"list_video_statistics", 0, L"lbl_frame_rate"), L"15fps");
  EXPECT_EQ(Cell(L"list_video_statistics", 0, L"lbl_RTT"), L"35ms");
  EXPECT_EQ(Cell(L"list_video_statistics", 1, L"lbl_username"), L"Remote Sam");
  EXPECT_EQ(Cell(L"list_video_statistics", 1, L"lbl_bitrate"), L"2.00Mbps");
  EXPECT_EQ(Cell(L"list_video_statistics", 1, L"lbl_RTT"), L"-");  // the layout's own
  auto* l = static_cast<DuiLib::CContainerUI*>(wnd->m_pm.FindControl(L"list_audio_statistics"));
  auto* local = l->GetItemAt(0);
  EXPECT_EQ(local->GetBorderColor(), 0xFFE5E5E5u);
  auto* remoteName = wnd->m_pm.FindSubControlByName(l->GetItemAt(1), L"lbl_username");
  EXPECT_EQ(std::wstring(remoteName->GetToolTip().GetData()), L"Remote RitaT20149");
  EXPECT_TRUE(remoteName->IsCustomizeTips());
  EXPECT_EQ(std::wstring(wnd->m_pm.FindControl(L"progress_cpuUsage")->GetBkImage()),
            L"autopng='true' file='skin/images/qevpadding.png' dest='0,0,74,4'");
  EXPECT_EQ(std::wstring(wnd->m_pm.FindControl(L"progress_memUsage")->GetBkImage()),
            L"autopng = 'true' file = 'skin/images/qevpadding.png' dest='0,0,120,4'");

  // Without local video: no local video row, and its bit rate is not in the bandwidth.
  Report(0);
  EXPECT_EQ(Rows(L"list_video_statistics"), 1);
  EXPECT_EQ(Cell(L"list_video_statistics", 0, L"lbl_username"), L"Remote Sam");
  EXPECT_EQ(Text(wnd->m_pm, L"lbl_bandwidth"), L"1024kb/s(T167)");
}

TEST_F(StatisticsTest, ClosedAndReopenedShowsTheLastReport) {
  Open();
  wnd->ShowStatistics();
  EXPECT_TRUE(::IsWindowVisible(wnd->GetHWND()));
  Report(1);  // the report's arrays are gone after this
  wnd->m_pm.SendNotify(wnd->m_pm.FindControl(L"btn_close"), L"click");
  Pump();
  EXPECT_FALSE(::IsWindowVisible(wnd->GetHWND()));
  static_cast<DuiLib::CContainerUI*>(wnd->m_pm.FindControl(L"list_audio_statistics"))->RemoveAll();
  wnd->ShowStatistics();
  EXPECT_TRUE(::IsWindowVisible(wnd->GetHWND()));
  EXPECT_EQ(Rows(L"list_audio_statistics"), 3);
  EXPECT_EQ(Cell(L"list_video_statistics", 0, L"lbl_resolution"), L"1280x720");
  EXPECT_EQ(Cell(L"list_screen_statistics", 1, L"lbl_username"), L"Remote Rita");
  // 132182 centres a shown window over the main window.
  qevUIMsgCenter::GetInstance().SendMsg(132182, nullptr, 0, true, 0);
  RECT rc = WindowRect(wnd->GetHWND());
  EXPECT_EQ(rc.left, 100 + (800 - 600) / 2);
}

TEST_F(StatisticsTest, TabsAndTheCustomTooltip) {
  Open();
  wnd->ShowStatistics();
  Report(1);
  auto* tab = static_cast<DuiLib::CTabLayoutUI*>(wnd->m_pm.FindControl(L"tab_layout_network"));
  const wchar_t* options[] = {L"opt_audio", L"opt_video", L"opt_screenshare", L"opt_all"};
  int pages[] = {1, 2, 3, 0};
  for (int i = 0; i < 4; ++i) {
    wnd->m_pm.SendNotify(wnd->m_pm.FindControl(options[i]), L"click");
    Pump();
    EXPECT_EQ(tab->GetCurSel(), pages[i]);
  }
  auto* l = static_cast<DuiLib::CContainerUI*>(wnd->m_pm.FindControl(L"list_audio_statistics"));
  auto* name = wnd->m_pm.FindSubControlByName(l->GetItemAt(1), L"lbl_username");
  ::SetCursorPos(400, 400);
  wnd->m_pm.SendNotify(name, L"customizetooltips");
  Pump();
  ASSERT_NE(wnd->GetTooltip(), nullptr);
  const CustomizeTooltipInfo& info = wnd->GetTooltip()->Current();
  EXPECT_EQ(info.text, L"Remote RitaT20149");
  EXPECT_EQ(info.textColor, int32_t(0xFF333333));
  EXPECT_EQ(info.fontIndex, -1);
  EXPECT_EQ(info.fontSize, 12);
  EXPECT_EQ(info.bkColor2, 0x30EEEEEEu);
  EXPECT_TRUE(::IsWindowVisible(wnd->GetTooltip()->GetHWND()));
  wnd->m_pm.SendNotify(nullptr, L"customizetooltips");
  Pump();
  EXPECT_FALSE(::IsWindowVisible(wnd->GetTooltip()->GetHWND()));
}

}  // namespace
