#include "qevframe/statistics.h"

#include <iconv.h>
#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/sys_info.h>
#include <qevsdk/ui_helpers.h>
#include <qevsdk/window_helpers.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qevframe/text_util.h"
#include "qevframe/tips.h"

using qev::frame::LangText;
using qev::frame::Scaled;

namespace {

// The adapter lines go to standard output in the Chinese (GBK) code page.
void Out(const std::string& utf8) {
  std::string text = utf8;
  iconv_t cd = ::iconv_open("GBK", "UTF-8");
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size(), outLeft = out.size();
    char* o = out.data();
    if (::iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1)) text.assign(out.data(), o);
    ::iconv_close(cd);
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
}

std::wstring Num(int64_t v) { return std::to_wstring(v); }

}  // namespace

qevNetWorkStatistics::qevNetWorkStatistics(HWND mainHwnd, int reserved1, int reserved2)
    : m_mainHwnd(mainHwnd), m_reserved1(reserved1), m_reserved2(reserved2) {
  m_main = qev::frame::AskMainWindow();
  m_processors = GetProcessorInfo().logicalCount;
}

qevNetWorkStatistics::~qevNetWorkStatistics() {
  UnregisterAllMsg();
  DestroyAndDeleteWindow(m_tooltip);
}

std::wstring qevNetWorkStatistics::FormatBitrate(int64_t v) {
  wchar_t buf[64];
  if (v < 0 || v >= 1073741824LL) return L"";
  if (v < 1024) return Num(v) + L"bps";
  if (v < 1048576) swprintf(buf, 64, L"%.2fkbps", static_cast<double>(static_cast<float>(v) / 1024.0f));
  else swprintf(buf, 64, L"%.2fMbps", static_cast<double>(static_cast<float>(v) / 1048576.0f));
  return buf;
}

std::wstring qevNetWorkStatistics::FormatLossRatio(float ratio) {
  wchar_t buf[64];
  swprintf(buf, 64, L"%.02f%%", static_cast<double>(ratio * 100));
  return buf;
}

DuiLib::CContainerUI* qevNetWorkStatistics::List(const wchar_t* name) {
  return dynamic_cast<DuiLib::CContainerUI*>(m_pm.FindControl(name));
}

void qevNetWorkStatistics::InitWindow() {
  SetTaskbarButtonVisible(m_hWnd, false);
  if (auto* close = m_pm.FindControl(L"btn_close")) {
    close->SetAttribute(L"foreimage", L"autopng='true' file='skin\\images\\mt_close_icon.png' dest='2,2,18,18'");
    close->SetAttribute(L"hotforeimage",
                        L"autopng='true' file='skin\\images\\mt_close_icon_hover.png' dest='2,2,18,18'");
  }
  const std::pair<const wchar_t*, int> texts[] = {
      {L"lbl_title", 150},           {L"opt_all", 151},
      {L"opt_audio", 152},           {L"opt_video", 153},
      {L"opt_screenshare", 154},     {L"lbl_bandwidth_text", 155},
      {L"lbl_nettype_text", 156},    {L"list_audio_bitrate", 157},
      {L"list_audio_droprate", 158}, {L"list_video_bitrate", 159},
      {L"list_video_droprate", 160}, {L"list_video_resolution", 161},
      {L"list_video_framerate", 162}, {L"list_screen_bitrate", 163},
      {L"list_screen_droprate", 164}, {L"list_screen_resolution", 165},
      {L"list_screen_framerate", 166}};
  for (auto& [n, id] : texts)
    if (auto* c = m_pm.FindControl(n)) c->SetText(LangText(id).c_str());
  if (auto* cpu = m_pm.FindControl(L"lbl_cpu_info"))
    cpu->SetText((L"CPU " + std::to_wstring(m_processors) + L"-core").c_str());
  // Looked up by name, as on systems where the call may be missing.
  if (HMODULE k = ::LoadLibraryA("kernel32.dll")) {
    using Fn = BOOL (*)(LPMEMORYSTATUSEX);
    if (auto fn = reinterpret_cast<Fn>(::GetProcAddress(k, "GlobalMemoryStatusEx"))) {
      MEMORYSTATUSEX m{};
      m.dwLength = sizeof m;
      if (fn(&m)) m_memoryGb = m.ullTotalPhys / 1000 / 1000 / 1000;
    }
  }
  if (auto* mem = m_pm.FindControl(L"lbl_mem_info"))
    mem->SetText((LangText(20146) + std::to_wstring(m_memoryGb) + L"GB").c_str());
  ReadAdapterInfo();
  ShowNetType();
  RegisterMsg(132182);
  qev::frame::ApplyWindowShadow(m_pm);
}

void qevNetWorkStatistics::ShowNetType() {
  auto* type = m_pm.FindControl(L"lbl_nettype");
  if (!type) return;
  type->SetText(m_connectionType == 1 ? L"WIFI" : m_connectionType == 2 ? LangText(20147).c_str() : LangText(20140).c_str());
}

void qevNetWorkStatistics::ReadAdapterInfo() {
  ULONG size = 648;
  std::vector<char> buf(size, 0);
  ULONG rc = ::GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buf.data()), &size);
  if (rc == ERROR_BUFFER_OVERFLOW) {
    buf.assign(size, 0);
    rc = ::GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buf.data()), &size);
  }
  if (rc != 0) return;
  int counted = 0, ipNumber = 0;
  for (auto* a = reinterpret_cast<PIP_ADAPTER_INFO>(buf.data()); a; a = a->Next) {
    if (std::atoi(a->IpAddressList.IpAddress.String) == 0) continue;
    ++counted;
    bool wifi = a->Type == IF_TYPE_IEEE80211;
    std::string lines = std::string("网卡类型：") + (wifi ? "无线网卡" : "有线网卡") + "\n网卡MAC地址：";
    char hex[8];
    for (UINT i = 0; i < a->AddressLength; ++i) {
      std::snprintf(hex, sizeof hex, i + 1 < a->AddressLength ? "%02X-" : "%02X\n", a->Address[i]);
      lines += hex;
    }
    lines += "网卡IP地址如下：\n";
    for (IP_ADDR_STRING* ip = &a->IpAddressList; ip; ip = ip->Next) {
      lines += "该网卡上的IP数量：" + std::to_string(++ipNumber) + "\n";
      lines += std::string("IP 地址：") + ip->IpAddress.String + "\n";
      lines += std::string("子网地址：") + ip->IpMask.String + "\n";
      lines += std::string("网关地址：") + a->GatewayList.IpAddress.String + "\n";
      if (std::strcmp(a->GatewayList.IpAddress.String, "0.0.0.0") != 0) {
        lines += wifi ? "网络连接为 WIFI\n" : "网络连接为 有线\n";
        m_connectionType = wifi ? 1 : 2;
      }
    }
    Out(lines);
  }
  if (counted == 0) Out("请插入网线\n");
  std::fflush(stdout);
}

void qevNetWorkStatistics::ShowStatistics() {
  CenterWindowSize(-1, -1);
  ShowWindow(true, true);
  ReadAdapterInfo();
  ShowNetType();
  if (m_haveLocal) RebuildLocalRows();
  if (m_haveRemote) AppendRemoteRows();
  if (m_haveSystem) UpdateUsageBars();
}

void qevNetWorkStatistics::UpdateLocalStats(const orvortc::MeetingMediaStats& s) {
  m_local.audioBitrate = s.audioSendBitrate;
  m_local.audioLoss = s.audioLossRatio;
  m_local.audioRtt = s.audioRtt;
  m_local.video.assign(s.localVideo, s.localVideo + (s.localVideo && s.localVideoCount > 0 ? s.localVideoCount : 0));
  m_local.share = s.localShare;
  m_haveLocal = true;
  RebuildLocalRows();
}

void qevNetWorkStatistics::UpdateRemoteStats(const orvortc::MeetingMediaStats& s) {
  auto take = [](auto* p, int32_t n, auto& out) { out.assign(p, p + (p && n > 0 ? n : 0)); };
  take(s.remoteAudio, s.remoteAudioCount, m_remote.audio);
  take(s.remoteVideo, s.remoteVideoCount, m_remote.video);
  take(s.remoteShare, s.remoteShareCount, m_remote.share);
  m_haveRemote = true;
  AppendRemoteRows();
}

void qevNetWorkStatistics::UpdateSystemStats(const orvortc::MeetingMediaStats& s) {
  m_cpuLoad = s.cpuLoad;
  m_memLoad = s.memoryLoad;
  m_haveSystem = true;
  UpdateUsageBars();
}

DuiLib::CControlUI* qevNetWorkStatistics::NewRow(bool video) {
  DuiLib::CDialogBuilder builder;
  return builder.Create(video ? L"./skin/layout/meetinggui_network_statistics_video_item.xml"
                              : L"./skin/layout/meetinggui_network_statistics_audio_item.xml",
                        nullptr, nullptr, &m_pm, nullptr);
}

void qevNetWorkStatistics::Fill(DuiLib::CControlUI* row, const wchar_t* name, const std::wstring& text) {
  if (auto* c = m_pm.FindSubControlByName(row, name)) c->SetText(text.c_str());
}

namespace {
void LocalBorder(DuiLib::CPaintManagerUI& pm, DuiLib::CControlUI* row) {
  std::wstring size = std::to_wstring(Scaled(1));
  for (DuiLib::CControlUI* c : {row, pm.FindSubControlByName(row, L"lbl_username")}) {
    if (!c) continue;
    c->SetAttribute(L"bordersize", size.c_str());
    c->SetAttribute(L"bordercolor", L"#FFE5E5E5");
  }
}
std::wstring Resolution(int32_t w, int32_t h) { return std::to_wstring(w) + L"x" + std::to_wstring(h); }
}  // namespace

void qevNetWorkStatistics::SetRemoteName(DuiLib::CControlUI* row, uint64_t userId) {
  std::string name;
  if (m_main)
    if (auto members = m_main->GetMemberListInfo()) name = members->GetUserName(userId);
  if (auto* c = m_pm.FindSubControlByName(row, L"lbl_username")) {
    std::wstring wide = qev::frame::Utf8ToWide(name);
    c->SetText(wide.c_str());
    c->SetToolTip((wide + LangText(20149)).c_str());
    c->SetCustomizeTips(true);
  }
}

void qevNetWorkStatistics::AddLocalStreamRow(DuiLib::CContainerUI* list, const orvortc::LocalStreamStats& s) {
  DuiLib::CControlUI* row = NewRow(true);
  if (!row) return;
  list->Add(row);
  LocalBorder(m_pm, row);
  Fill(row, L"lbl_username", LangText(20148));
  Fill(row, L"lbl_bitrate", FormatBitrate(s.sendBitrate));
  Fill(row, L"lbl_loss_ratio", FormatLossRatio(s.lossRatio));
  Fill(row, L"lbl_RTT", Num(s.rtt) + L"ms");
  Fill(row, L"lbl_resolution", Resolution(s.width, s.height));
  Fill(row, L"lbl_frame_rate", Num(s.frameRate) + L"fps");
}

void qevNetWorkStatistics::AddRemoteStreamRow(DuiLib::CContainerUI* list, const orvortc::RemoteVideoStats& s) {
  DuiLib::CControlUI* row = NewRow(true);
  if (!row) return;
  list->Add(row);
  SetRemoteName(row, s.userId);
  Fill(row, L"lbl_bitrate", FormatBitrate(s.recvBitrate));
  Fill(row, L"lbl_loss_ratio", FormatLossRatio(s.lossRatio));
  Fill(row, L"lbl_resolution", Resolution(s.width, s.height));
  Fill(row, L"lbl_frame_rate", Num(s.frameRate) + L"fps");
}

void qevNetWorkStatistics::RebuildLocalRows() {
  if (auto* bw = m_pm.FindControl(L"lbl_bandwidth")) {
    int64_t total = m_local.audioBitrate + m_local.share.sendBitrate + (m_local.video.empty() ? 0 : m_local.video[0].sendBitrate);
    bw->SetText((Num(total / 1024) + L"kb/s(" + LangText(167) + L")").c_str());
  }
  auto* audio = List(L"list_audio_statistics");
  auto* video = List(L"list_video_statistics");
  auto* share = List(L"list_screen_statistics");
  for (auto* l : {audio, video, share})
    if (l) l->RemoveAll();
  if (audio) {
    if (DuiLib::CControlUI* row = NewRow(false)) {
      audio->Add(row);
      LocalBorder(m_pm, row);
      Fill(row, L"lbl_username", LangText(20148));
      Fill(row, L"lbl_bitrate", FormatBitrate(m_local.audioBitrate));
      Fill(row, L"lbl_loss_ratio", FormatLossRatio(m_local.audioLoss));
      Fill(row, L"lbl_RTT", Num(m_local.audioRtt) + L"ms");
    }
  }
  if (video && !m_local.video.empty()) AddLocalStreamRow(video, m_local.video[0]);
  if (share) AddLocalStreamRow(share, m_local.share);
}

void qevNetWorkStatistics::AppendRemoteRows() {
  if (auto* audio = List(L"list_audio_statistics")) {
    for (auto& a : m_remote.audio) {
      DuiLib::CControlUI* row = NewRow(false);
      if (!row) continue;
      audio->Add(row);
      SetRemoteName(row, a.userId);
      Fill(row, L"lbl_bitrate", FormatBitrate(a.recvBitrate));
      Fill(row, L"lbl_loss_ratio", FormatLossRatio(a.lossRatio));
      Fill(row, L"lbl_RTT", Num(a.rtt) + L"ms");
    }
  }
  if (auto* video = List(L"list_video_statistics"))
    for (auto& v : m_remote.video) AddRemoteStreamRow(video, v);
  if (auto* share = List(L"list_screen_statistics"))
    for (auto& v : m_remote.share) AddRemoteStreamRow(share, v);
}

void qevNetWorkStatistics::UpdateUsageBars() {
  if (auto* cpu = m_pm.FindControl(L"progress_cpuUsage"))
    cpu->SetAttribute(L"bkimage", (L"autopng='true' file='skin/images/qevpadding.png' dest='0,0," +
                                   std::to_wstring(2 * m_cpuLoad) + L",4'").c_str());
  if (auto* mem = m_pm.FindControl(L"progress_memUsage"))
    mem->SetAttribute(L"bkimage", (L"autopng = 'true' file = 'skin/images/qevpadding.png' dest='0,0," +
                                   std::to_wstring(2 * m_memLoad) + L",4'").c_str());
}

void qevNetWorkStatistics::OnMsg(int id, void*, intptr_t) {
  if (id == 132182 && m_hWnd && ::IsWindowVisible(m_hWnd) && m_main) CenterWindowOnWindow(m_hWnd, m_main->GetMainHwnd());
}

void qevNetWorkStatistics::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType == L"customizetooltips") {
    if (!msg.pSender) {
      if (m_tooltip && m_tooltip->GetHWND() && ::IsWindow(m_tooltip->GetHWND())) m_tooltip->ShowWindow(false, false);
      return;
    }
    if (!m_tooltip) {
      m_tooltip = new qevCustomizeTooltip;
      m_tooltip->Create(m_hWnd, L"tool tips", 0, WS_EX_TOPMOST);
    }
    CustomizeTooltipInfo info;
    info.text = msg.pSender->GetToolTip().GetData();
    info.paddingLeft = 5, info.paddingTop = 2, info.paddingRight = 6, info.paddingBottom = 2;
    info.fontSize = 12;
    info.fontIndex = -1;         // the default font
    info.textColor = int32_t(0xFF333333);  // a colour, in the colour field
    info.bkColor1 = 0xFFFFFFFF, info.bkColor2 = 0x30EEEEEE, info.bkColor3 = 0x80EEEEEE;
    info.borderSize = 2;
    info.round = 2;
    info.show = true;
    m_tooltip->ShowTooltip(info);
    return;
  }
  if (msg.sType != L"click" || !msg.pSender) return;
  std::wstring name = msg.pSender->GetName().GetData();
  const wchar_t* tabs[] = {L"opt_all", L"opt_audio", L"opt_video", L"opt_screenshare"};
  for (int i = 0; i < 4; ++i)
    if (name == tabs[i])
      if (auto* tab = dynamic_cast<DuiLib::CTabLayoutUI*>(m_pm.FindControl(L"tab_layout_network"))) tab->SelectItem(i);
  if (name == L"btn_close") ShowWindow(false, false);
}
