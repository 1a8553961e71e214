// frame_preview <folder>: writes <window>.png and <window>.txt (the control tree) for every
// window of the in-meeting frame, opened with sample data on the stand-in desktop, and pictures of
// the screen while a window is shared (the sharer's toolbar with the border round the window).
#include <stdlib.h>
#include <UIlib.h>
#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/sdk_hooks.h>
#include <qevsdk/notify_message_manager.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/qev_member_controller.h>
#include <qevsdk/ui_msg_center.h>
#include <qevsdk/ui_task_dispatcher.h>
#include <qevsdk/window_helpers.h>
#include <win32/user_test.h>
#include <qev/jobargs.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qevframe/audio_fault.h"
#include "qevframe/countdown.h"
#include "qevframe/network.h"
#include "qevframe/notification.h"
#include "qevframe/recording.h"
#include "qevframe/statistics.h"
#include "qevframe/message_widget.h"
#include "qevframe/tips.h"
#include "qevframe/tips_frame.h"
#include "qevframe/view_frame.h"
#include "qevgallery/customize_view.h"
#include "qevgallery/drag_helper.h"
#include "qevgallery/gallery_blocks.h"
#include "qevgallery/member_more_menu.h"
#include "qevgallery/scheduler_prompt.h"
#include "qevgallery/second_screen.h"
#include "qevgallery/strip_buttons.h"
#include "qevgallery/video_shade_frame.h"
#include "qevgallery/video_view_frame.h"
#include "qevmain/entry_widget.h"
#include "qevmain/leave_end.h"
#include "qevmain/main_widget.h"
#include "qevmain/title_bar.h"
#include "qevmembers/participate_name_modify.h"
#include "qevtiles/member_row.h"
#include "qevtiles/min_video_frame.h"
#include "qevtiles/speaker_man_list.h"
#include "qevtiles/speaker_tips.h"
#include "qevtiles/tab_video_frame.h"
#include "qevtiles/tile_controls.h"
#include "qevtiles/tile_views.h"
#include "qevtoolbar/layout_menu.h"
#include "qevtoolbar/meeting_toolbar.h"
#include "qevdocuments/document_list.h"
#include "qevdocuments/document_wnd.h"
#include "qevwhiteboard/scale_tool_wnd.h"
#include "qevwhiteboard/tools_wnd.h"
#include "qevwhiteboard/whiteboard_wnd.h"
#include "qevgallery/shade_item.h"
#include "qevtoolbar/member_audio_setting.h"
#include "qevtoolbar/menu_bar.h"
#include "qevtoolbar/more_menu.h"
#include "qevtoolbar/toolbar_views.h"
#include "qevshare/share_highlight_border.h"
#include "qevshare/share_opt_wnd.h"
#include "qevshare/share_select_widget.h"
#include "qevshare/share_viewer_toolbar.h"
#include "qevshare/view_share_menu.h"
#include "qevshare/share_ui_toolbar.h"
#include "qevmembers/member_services.h"
#include "qevmembers/participate_list.h"
#include "qevmembers/chat_popup.h"
#include "qevmembers/vote_list.h"

#include "qevtestbed/gallery_pictures.h"
#include "text_fit.h"

namespace {

namespace fs = std::filesystem;

class SampleMain : public IQevMainWindow, public qevUICallBack {
 public:
  SampleMain() : members_(std::make_shared<qevMemberListInfo>()) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"PreviewMain";
    ::RegisterClassExW(&wc);
    hwnd_ = ::CreateWindowExW(0, L"PreviewMain", L"main", WS_POPUP | WS_VISIBLE, 200, 100, 1280, 720, nullptr, nullptr,
                              nullptr, nullptr);
    const char* names[] = {"\xe5\xbc\xa0\xe4\xb8\x89", "Alice Walker", "Bob", "\xe6\x9d\x8e\xe5\x9b\x9b", "Carol"};
    for (uint64_t i = 0; i < 5; ++i) {
      MemberInfo m;
      m.Id = 1001 + i;
      m.Name = names[i];
      m.Status = 1;
      m.AudioOpen = 1;
      m.MemberType = i == 1 ? 1 : 0;
      members_->AddOrUpdateUser(m);
    }
    RegisterMsg(132097);
    RegisterMsg(132213);
  }
  ~SampleMain() override {
    UnregisterAllMsg();
    ::DestroyWindow(hwnd_);
  }
  void OnMsg(int id, void* payload, intptr_t value) override {
    if (id == 132097 && payload) *static_cast<IQevMainWindow**>(payload) = this;
    if (id == 132213 && payload && value) *static_cast<MemberInfo**>(payload) = members_->FindUser(*reinterpret_cast<uint64_t*>(value));
  }
  HWND GetMainHwnd() override { return hwnd_; }
  std::shared_ptr<qevMemberListInfo> GetMemberListInfo() override { return members_; }
  HWND GetVideoViewHwnd() override { return hwnd_; }
  HWND GetShareToolbarHwnd() override { return nullptr; }
  RECT GetVideoRegionRect() override { return {0, 0, 1280, 640}; }
  qevNetWorkStatistics* GetNetWorkStatisticsWnd(bool) override { return nullptr; }

 private:
  HWND hwnd_ = nullptr;
  std::shared_ptr<qevMemberListInfo> members_;
};

void Pump() {
  for (int i = 0; i < 100 && qev::win32::desktop::pumpPending() > 0; ++i) {
  }
}

std::string Utf8(const std::wstring& w) {
  std::string out;
  for (wchar_t c : w) {
    auto u = uint32_t(c);
    if (u < 0x80) {
      out += char(u);
    } else if (u < 0x800) {
      out += char(0xC0 | (u >> 6));
      out += char(0x80 | (u & 0x3F));
    } else {
      out += char(0xE0 | (u >> 12));
      out += char(0x80 | ((u >> 6) & 0x3F));
      out += char(0x80 | (u & 0x3F));
    }
  }
  return out;
}

void Tree(std::ostream& os, DuiLib::CControlUI* c, int depth) {
  if (!c) return;
  RECT rc = c->GetPos();
  os << std::string(size_t(depth) * 2, ' ') << Utf8(c->GetClass()) << " \"" << Utf8(c->GetName().GetData()) << "\" ["
     << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom << "]" << (c->IsVisible() ? "" : " hidden");
  if (!c->GetText().IsEmpty()) os << " text=\"" << Utf8(c->GetText().GetData()) << "\"";
  os << "\n";
  if (auto* box = static_cast<DuiLib::IContainerUI*>(c->GetInterface(L"IContainer")))
    for (int i = 0; i < box->GetCount(); ++i) Tree(os, box->GetItemAt(i), depth + 1);
}

// What the tile windows ask of the main window, answered by the sample main window.
class SampleTilesHost : public qevTilesHost {
 public:
  explicit SampleTilesHost(SampleMain* main) : main_(main) {}
  IQevMainWindow* GetMainWindow() override { return main_; }
  HWND GetMainHwnd() override { return main_->GetMainHwnd(); }
  std::shared_ptr<qevMemberListInfo> GetMemberListInfo() override { return main_->GetMemberListInfo(); }
  RECT GetVideoRegionRect() override { return {200, 164, 1480, 820}; }
  RECT GetVideoFrameClientRect() override { return {0, 0, 1280, 656}; }
  HWND GetVideoViewHwnd() override { return main_->GetMainHwnd(); }
  bool IsMaximized() override { return true; }
  void onDoShowhandupList() override {}

 private:
  SampleMain* main_;
};

// What the main video frame asks of the main window, answered by the sample main window.
class SampleGalleryHost : public qevGalleryHost {
 public:
  explicit SampleGalleryHost(SampleMain* main) : main_(main) {}
  HWND GetMainHwnd() override { return main_->GetMainHwnd(); }
  std::shared_ptr<qevMemberListInfo> GetMemberListInfo() override { return main_->GetMemberListInfo(); }
  RECT GetVideoRegionRect() override { return main_->GetVideoRegionRect(); }
  void AdjustShareMainWindow() override {}
  void SubscribeUserShare(uint64_t, bool) override {}
  void RefreshPipLstStyle() override {}
  void ResendActiveSpeakers() override {}
  std::string FormatUserIdAndName(uint64_t userId) override { return std::to_string(userId); }

 private:
  SampleMain* main_;
};

// A member list with one row per state, each built from the row layout.
class MemberRowsWnd : public qevShadeTransWnd {
 public:
  CPUserItemEx* AddRow() {
    DuiLib::CDialogBuilder builder;
    auto* row = static_cast<CPUserItemEx*>(builder.Create(L"skin/layout/member_row.xml", nullptr, this, &m_pm));
    if (!row) return nullptr;
    static_cast<DuiLib::CListUI*>(m_pm.FindControl(L"list"))->Add(row);
    row->BuildItem();
    return row;
  }

 protected:
  DuiLib::CDuiString GetSkinFile() override {
    return LR"(<Window size="360,480"><Font id="0" name="Microsoft YaHei" size="12"/>
      <VerticalLayout bkcolor="#FF1F2023"><List name="list"/></VerticalLayout></Window>)";
  }
  DuiLib::CControlUI* CreateControl(LPCTSTR cls) override {
    if (auto* c = CreateTilesControl(cls)) return c;
    return qevShadeTransWnd::CreateControl(cls);
  }
};


// What the toolbars ask of the main window, answered by the sample main window with sample devices.
class SampleToolbarHost : public qevToolbarHost {
 public:
  explicit SampleToolbarHost(SampleMain* main) : main_(main) {}
  IQevMainWindow* GetMainWindow() override { return main_; }
  HWND GetHwnd() override { return main_->GetMainHwnd(); }
  void GetClientRect(RECT& rc, bool client) override {
    ::GetWindowRect(main_->GetMainHwnd(), &rc);
    if (client) rc = RECT{0, 0, rc.right - rc.left, rc.bottom - rc.top};
  }
  RECT GetSizeBox() override { return {0, 0, 0, 0}; }
  void ShowEndMeetingWidget(bool) override {}
  std::shared_ptr<qevMemberListInfo> GetMemberListInfo() override { return main_->GetMemberListInfo(); }
  HWND GetVideoViewHwnd() override { return main_->GetMainHwnd(); }
  bool IsHandRaised() override { return false; }
  int GetHandState() override { return 0; }
  void ClearHandState() override {}
  std::vector<MediaDeviceInfo> EnumAudioDevices() override {
    return {{"mic-1", "Built-in microphone"}, {"mic-2", "USB headset"}, {"mic-3", "Conference speakerphone"}};
  }
  std::vector<MediaDeviceInfo> EnumLounderDevices() override {
    return {{"spk-1", "Built-in speakers"}, {"spk-2", "USB headset"}};
  }
  std::vector<MediaDeviceInfo> EnumVideoDevices() override { return {{"cam-1", "HD webcam"}}; }
  bool StartSelfVideo() override { return true; }
  void StopSelfVideo() override {}
  void ShowAudioFaultFeedback() override {}
  void onDoShowParticipateList() override {}
  void onDoShowChatWnd() override {}
  void ShowPanelTab(int) override {}
  void ShowInvite(HWND, const RECT&, const std::wstring&) override {}
  bool doExchangeVideoMode(int) override { return true; }

 private:
  SampleMain* main_;
};

// What the member panel asks of the main window, answered by the sample main window.
class SampleMembersHost : public qevMembersHost {
 public:
  explicit SampleMembersHost(SampleMain* main) : main_(main) {}
  IQevMainWindow* GetMainWindow() override { return main_; }
  void onDoShowParticipateList() override {}
  void onDoShowChatWnd() override {}
  void UpdateMinTrackWidth(bool, int) override {}
  uint64_t GetSelfUserId() override { return 1001; }
  void SelectVideo(uint64_t) override {}

 private:
  SampleMain* main_;
};

// The member controller's waiting-room answers for the preview, in the signalling library's form;
// every request is dropped.
class SampleWaitingRoom : public Halvora::IQevMemberController {
 public:
  std::string members = "[]";
  void SetCallBack(CallBack*) override {}
  int SetHost(uint64_t) override { return 0; }
  int SetSpeakerLayOut(Halvora::UserIdMap) override { return 0; }
  int RemoveMember(uint64_t, bool) override { return 0; }
  int ReName(uint64_t, const std::wstring&) override { return 0; }
  std::string GetMember(uint64_t) override { return {}; }
  int AddToContacts(uint64_t) override { return 0; }
  int HandUp(bool) override { return 0; }
  void CleanHandUp(uint64_t, bool) override {}
  void RejectALLHandUp() override {}
  void ReservedRequest() override {}
  void Reset() override {}
  int StopShareMedia(int, int, int) override { return 0; }
  uint64_t GetHostID() override { return 1001; }
  int GetOnlineCount() override { return 0; }
  std::string GetWaitingRoomInfo() override {
    return R"({"termId":0,"since":0,"state":1,"creator":"1001","cid":"preview","mid":0,"totalWaitingMembers":3,"onlineWaitingMembers":3})";
  }
  std::string GetWaitingMembers() override { return members; }
  int GetWaitingMemberCount() override { return 0; }
  void RemoveWaitingMember(std::string, int) override {}
  void CleanWaitingRoom(int, int) override {}
  void AllowWaitingMemberJoinMeeting(std::string, int) override {}
  void RemoveMeetingMemberToWaitingRoom(std::string) override {}
  void SearchWaitingRoomMember(const std::string&) override {}
};

int g_written = 0;
std::vector<CutText> g_cuts;  // texts their rectangles cut, in every window written

bool Write(const fs::path& dir, const std::string& name, DuiLib::WindowImplBase* w) {
  if (!w || !w->GetHWND()) {
    std::fprintf(stderr, "%s: no window\n", name.c_str());
    return false;
  }
  Pump();
  RECT rc{};
  ::GetClientRect(w->GetHWND(), &rc);
  int width = std::max<int>(1, rc.right - rc.left), height = std::max<int>(1, rc.bottom - rc.top);
  w->m_pm.UpdateLayout();
  DuiLib::CRecordingCanvas canvas;
  w->m_pm.Paint(canvas);
  bool ok = canvas.WritePng((dir / (name + ".png")).string(), width, height);
  std::ofstream txt(dir / (name + ".txt"));
  txt << name << " " << width << "x" << height << "\n";
  Tree(txt, w->m_pm.GetRoot(), 0);
  for (CutText& cut : FindCutTexts(name, canvas, w->m_pm.GetRoot(), rc)) g_cuts.push_back(std::move(cut));
  if (ok) ++g_written;
  return ok;
}

// Paints a window's controls over `screen` (width x height pixels, origin at the screen's
// top-left) where the window is.
void PaintOnScreen(DuiLib::WindowImplBase* w, std::vector<std::uint32_t>& screen, int width, int height) {
  if (!w || !w->GetHWND() || !::IsWindowVisible(w->GetHWND())) return;
  RECT wr{};
  ::GetWindowRect(w->GetHWND(), &wr);
  w->m_pm.UpdateLayout();
  DuiLib::CRecordingCanvas canvas;
  w->m_pm.Paint(canvas);
  const RECT clip{std::max<LONG>(0, wr.left), std::max<LONG>(0, wr.top), std::min<LONG>(width, wr.right),
                  std::min<LONG>(height, wr.bottom)};
  canvas.Rasterize(screen, width, height, POINT{wr.left, wr.top}, clip);
}

// One run of the preview: the folder the pictures go to, the session facts, the sample main window
// and the count of pictures asked for. Each group of windows is a member function of its own.
struct Preview {
  Preview(fs::path folder, std::shared_ptr<CommonInfo> info) : dir(std::move(folder)), ci(std::move(info)) {}

  // Fills the window (when `fill` is given), writes its picture and closes it.
  void show(const std::string& name, DuiLib::WindowImplBase* w, const std::function<void()>& fill = {}) {
    ++expected;
    if (fill) fill();
    Write(dir, name, w);
    DestroyAndDeleteWindow(w);
  }

  void FrameWindows();
  void MainMeetingWindows();
  void GalleryWindows();
  void TileWindows();
  void ToolbarWindows();
  void MemberPanels();
  void ChatChoosersAndVotes();
  void MainVideoFrameAndWhiteboard();
  void DocumentWindows();
  void ShareWindows();

  const fs::path dir;
  const std::shared_ptr<CommonInfo> ci;
  SampleMain main;
  int expected = 0;
};

// The in-meeting frame's tips, prompts, countdowns, recording and network windows.
void Preview::FrameWindows() {
  {
    auto* t = new qevCustomizeTooltip;
    t->Create(main.GetMainHwnd(), L"tool tips", 0, WS_EX_TOPMOST);
    show("customize_tips", t, [&] {
      CustomizeTooltipInfo i;
      i.text = L"A tooltip that is long enough to wrap over more than one line of its body";
      i.bkColor1 = i.bkColor2 = i.bkColor3 = 0xFF2C2D30;
      i.show = true;
      t->ShowTooltip(i);
    });
  }
  {
    auto* t = new qevCustomizeNoticeTip;
    t->Create(main.GetMainHwnd(), L"notice tips", 0, WS_EX_TOPMOST);
    show("customize_notice_tips", t, [&] {
      CustomizeNoticeTipInfo i;
      i.text = L"A notice over a member";
      i.show = true;
      t->ShowNoticeTip(i);
    });
  }
  {
    auto* t = new qevTipsWidget(main.GetMainHwnd());
    t->Create(nullptr, L"tips widget", WS_POPUPWINDOW | WS_VISIBLE, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    show("meetingui_tips_widget", t, [&] { t->ShowRecordFailure(5101, "start", true); });
  }
  {
    auto* b = new qevBubbleWindow(main.GetMainHwnd(), 300, 0);
    b->Create(main.GetMainHwnd(), L"bubblewindow", WS_POPUP, WS_EX_TOOLWINDOW);
    show("window_bubble", b);
  }
  for (int kind : {0, 1, 20, 27}) {
    auto* f = new qevMeetingTipsFrame(1002, 0, 0, 0, 0, kind, &main);
    f->Create(nullptr, L"tips", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    show("window_tips_newframe_kind" + std::to_string(kind), f);
  }
  {
    auto* d = new qevNoPermitOpenMic(&main);
    d->Create(main.GetVideoViewHwnd(), L"request open micphone", WS_POPUPWINDOW | WS_VISIBLE, WS_EX_TOOLWINDOW);
    show("permit_openMic_frame", d);
  }
  for (int type = 0; type <= 28; ++type) {
    auto* m = new qevMeetingMessageWidget(1002, RECT{0, 0, 0, 0}, type, &main);
    m->SetUserInfo(1002, "Waiting Guest");
    m->Create(nullptr, L"dialog", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOPMOST);
    show("window_tips_frame_type" + std::to_string(type), m);
  }
  {
    auto* c = new qevAudioFaultConfirmWnd(&main);
    c->Create(main.GetVideoViewHwnd(), L"audioFaultConfirmWnd", WS_POPUP, WS_EX_WINDOWEDGE);
    show("audio_fault_confirm_box", c, [&] { c->SetReporterName(L"Alice Walker"); });
  }
  {
    auto* f = new qevAudioFaultFeedbackWidget(&main);
    f->Create(nullptr, L"audioFaultFeedbackWidget", WS_POPUPWINDOW | WS_VISIBLE, WS_EX_WINDOWEDGE | WS_EX_TOPMOST);
    show("audio_fault_feedback", f);
  }
  static uint64_t remaining = 0;
  auto floating = [&](const std::string& name, qevCountdownFloatBase* w, uint64_t value) {
    w->Create(main.GetMainHwnd(), L"countdown", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW);
    remaining = value;
    w->RefreshCountdown(&remaining);
    show(name, w);
  };
  floating("countdown_float_wnd", new qevCountdownFloatWnd(false, ShareSourceInfo{}, &main), 125);
  floating("countdown_float_wnd_warning", new qevCountdownFloatWnd(false, ShareSourceInfo{}, &main), 42);
  floating("countdown_hour_float_wnd", new qevCountdownHourFloatWnd(false, ShareSourceInfo{}, &main), 4000);
  floating("part_countdown_float_wnd", new qevPartCountdownFloatWnd(&main), 125);
  floating("part_countdown_hour_float_wnd", new qevPartCountdownHourFloatWnd(&main), 4000);
  {
    auto* m = new qevCountdownExtendWnd(main.GetMainHwnd(), &main);
    m->Create(main.GetMainHwnd(), L"extend menu", 0x96C80000, 0x100);
    show("countdown_extend_menu", m);
  }
  {
    auto* c = new qevCountdownWidget(&main);
    c->Create(main.GetMainHwnd(), L"countdown", WS_POPUP, WS_EX_TOOLWINDOW);
    show("countdown_frame", c);
  }
  {
    auto* f = new qevFinishCountdownWidget(&main);
    f->Create(main.GetMainHwnd(), L"finish countdown", WS_POPUP, WS_EX_TOOLWINDOW);
    show("meetingui_finish_countdown", f);
  }
  {
    auto* t = new qevCountdownTips(0, 0, 0, 0);
    t->Create(nullptr, L"countdown", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW);
    show("countdown_tips", t);
  }
  ci->SetRecordOperatorId("1002");
  ci->SetRecordOperatorName("Alexandra Longname");
  {
    auto* w = new qevStartRecordWidget(&main);
    w->Create(main.GetMainHwnd(), L"start record", WS_POPUP, WS_EX_TOOLWINDOW);
    show("meetingui_startRecord_frame", w);
  }
  {
    auto* w = new qevStopRecordWidget(&main);
    w->Create(main.GetMainHwnd(), L"stop record", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    show("meetingui_stopRecord_frame", w);
  }
  {
    auto* w = new qevRecordingStayLeaveWidget(&main);
    w->Create(main.GetMainHwnd(), L"Recording_Leave_Stay", WS_POPUP, WS_EX_TOOLWINDOW);
    show("meeting_recording_member_stay_leave_frame", w);
  }
  for (int kind : {2, 3}) {
    auto* w = new qevTopRightTipsWidget(kind, &main);
    w->Create(main.GetMainHwnd(), kind == 2 ? L"MemberRecordFinish" : L"CreaterRecordFinish", WS_POPUP,
              WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    show("topRightTipsWidget_kind" + std::to_string(kind), w);
  }
  {
    auto* w = new qevNetworkErrorPromptWidget(&main);
    w->Create(nullptr, L"networkErrorPrompt", WS_POPUPWINDOW | WS_VISIBLE, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    show("meetinggui_network_error_prompt", w);
  }
  {
    auto* w = new qevNetworkInfoPopUpWidget(main.GetMainHwnd(), 400, 40);
    w->Create(::GetDesktopWindow(), L"networkinfo popup", WS_POPUP, WS_EX_TOOLWINDOW);
    show("meetinggui_networkinfo_popup", w, [&] {
      orvortc::LocalStreamStats local{};
      local.rtt = 48;
      local.lossRatio = 0.025f;
      orvortc::MeetingMediaStats stats{};
      stats.localVideo = &local;
      stats.localVideoCount = 1;
      w->UpdateLocalStats(stats);
      w->SetConnectionLook(false);
    });
  }
  {
    struct NoMeeting : IQevNotificationApi {
      int GetMeetingStatus() override { return 4; }
    } api;
    auto* w = new qevNotificationWindow(&api);
    w->Create(nullptr, L"notificationwnd", WS_POPUP, 0);
    show("notification_window", w, [&] {
      w->AddInviteNotification(
          R"({"cid":"1234567890","action":"invite","lzFlag":1,"state":1,"inviter":"Alice","mid":"m1",)"
          R"("time":"2026-12-14 10:00-11:00","creatorName":"Bob","name":"Weekly planning"})",
          "");
      w->AddMeetingTransferReminderNotification(
          R"({"cid":"1234567890","action":"makeSummaryComplete","mid":"m2","time":"2026-12-13 16:00","name":"Review"})");
    });
  }
  {
    Json::Value v;
    v["meetingName"] = "Weekly planning";
    v["cid"] = "1234567890";
    auto* w = new qevNotificationPromptWnd(v);
    w->Create(main.GetVideoViewHwnd(), L"", WS_POPUP, WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW);
    show("notification_prompt_window", w);
  }
  {
    auto* w = new qevNetWorkStatistics(main.GetMainHwnd(), 0, 0);
    w->Create(main.GetVideoViewHwnd(), L"networkinfo", WS_POPUP, WS_EX_TOOLWINDOW);
    show("meetinggui_network_statistics", w, [&] {
      orvortc::LocalStreamStats local{};
      local.sendBitrate = 1200000;
      local.lossRatio = 0.012f;
      local.width = 1280;
      local.height = 720;
      local.frameRate = 15;
      orvortc::MeetingMediaStats s{};
      s.audioSendBitrate = 48000;
      s.localVideo = &local;
      s.localVideoCount = 1;
      s.cpuLoad = 35;
      s.memoryLoad = 60;
      w->UpdateLocalStats(s);
      w->UpdateSystemStats(s);
    });
  }
}

// The main meeting window (without the children of other subsystems), its title bar, the
// leave/end dialog for the host and for a participant, and the entry view.
void Preview::MainMeetingWindows() {
  {
    JoinMeetingInfo m = ci->GetMeetingInfo();
    m.meetingName = "Weekly planning";
    ci->SetMeetingInfo(m);
    auto* w = new qevMeetingMainWidget(true, nullptr);
    w->CreateMeetingMainWidget(nullptr);
    expected += 4;
    Write(dir, "meetingui_main", w);
    Write(dir, "meetingui_title_frame", w->GetTitleBar());
    ci->SetHostId(1001);
    if (auto* d = w->CreateEndMeetingWidget()) d->SetMode(5);
    Write(dir, "meeting_end_leave_frame_host", w->GetEndMeetingWidget());
    ci->SetHostId(1002);
    if (auto* d = w->CreateEndMeetingWidget()) d->SetMode(5);
    Write(dir, "meeting_end_leave_frame_participant", w->GetEndMeetingWidget());
    ci->SetHostId(1001);
    DestroyAndDeleteWindow(w);
    Pump();
  }
  {
    auto* e = new qevMeetingEntryWidget(0, "");
    e->SetTopic(L"Weekly planning");
    e->CreateEntryWindow();
    show("meeting_entry", e);
  }
}

// The gallery's windows: the overlay over a page of nine tiles, the member menu on a member, the
// strip and page buttons, the floating video overlay and the dispatch prompt.
void Preview::GalleryWindows() {
  RegisterGalleryBlocks();
  {
    auto* shade = new qevVideoShadeFrame(&main);
    shade->Create(main.GetMainHwnd(), L"video shader widget", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW);
    shade->AdjustPosition(0, 0, 1280, 720);
    shade->ClearUserItems();
    shade->SetViewMode(1);
    for (int i = 0; i < 9; ++i) {
      RECT rc{(i % 3) * 426, (i / 3) * 208, (i % 3) * 426 + 426, (i / 3) * 208 + 208};
      shade->ShowGalleryItem(size_t(i), 1001 + uint64_t(i % 2), rc);
    }
    shade->UpdateSpeakingBorder(1002, false);
    shade->ResetUnusedItems();
    ++expected;
    Write(dir, "video_shade_frame", shade);
    DestroyAndDeleteWindow(shade);
  }
  {
    auto* menu = new qevMemberMoreMenu(0, 0, 0, 0, 0, 1, &main);
    menu->Create(main.GetMainHwnd(), L"part item menu", WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_WINDOWEDGE | WS_EX_TOPMOST);
    menu->SetMenuMode(1);
    menu->SetAnchorRect(400, 200, 600, 260);
    menu->SetUserId(1002);
    menu->BuildMenuItems();
    show("member_more_menu", menu);
  }
  for (int kind : {7, 8}) {
    auto* b = new qevHideSpeakerBtnWnd(kind);
    b->Create(main.GetMainHwnd(), kind == 7 ? L"speaker hide" : L"speaker unfold", WS_POPUP, WS_EX_TOOLWINDOW);
    ::MoveWindow(b->GetHWND(), 0, 0, kind == 7 ? 32 : 40, kind == 7 ? 24 : 32, TRUE);
    b->ShowButton(true);
    show(kind == 7 ? "speaker_hide_btn" : "speaker_unfold_btn", b);
  }
  for (int kind : {1, 3, 5}) {
    auto* t = new qevTurnPageButtonWnd(kind);
    t->Create(main.GetMainHwnd(), L"arrow", WS_POPUP, WS_EX_TOOLWINDOW);
    ::MoveWindow(t->GetHWND(), 0, 0, kind == 5 ? 64 : (kind == 1 ? 20 : 24), kind == 5 ? 20 : (kind == 1 ? 200 : 64), TRUE);
    t->SetVisible(true);
    show("turn_page_" + std::to_string(kind), t);
  }
  {
    auto* f = new qevFloatVideoShader(nullptr, &main);
    f->Create(main.GetMainHwnd(), L"float shader", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 320, 180);
    f->ShowUser(1002, 0, 0, 320, 180);
    show("pip_video_shader", f);
  }
  {
    auto* p = new qevSchedulerPromptView("Dispatcher Lee", "Quarterly review of the regional teams", 10);
    p->Create(main.GetMainHwnd(), L"", WS_POPUP, WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW);
    show("scheduler_prompt", p);
  }
}

// The tile windows: the compact window and its overlay, the tabbed frame in its three modes, the
// speaker tip, the raised-hands list with five rows, and member rows in every state. The tiles'
// video is drawn by the engine into native windows and is not part of these pictures.
void Preview::TileWindows() {
  RegisterTileControls();
  {
    auto host = std::make_shared<SampleTilesHost>(&main);
    auto* mini = new qevMinVideoFrame(host);
    mini->CreateNative(::GetDesktopWindow(), L"qevMinVideoFrame", WS_POPUP,
                       WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOPARENTNOTIFY);
    mini->SetStyle(0);
    mini->UpdateActiveSpeakers({1002});
    ::ShowWindow(mini->GetHWND(), SW_SHOWNOACTIVATE);
    expected += 3;
    Write(dir, "min_video_frame", mini);
    Write(dir, "min_video_shader", mini->GetShader());
    mini->SetStyle(1);
    Write(dir, "min_video_frame_hidden_video", mini);
    DestroyAndDeleteWindow(mini);
    for (int mode : {0, 1, 2}) {
      auto* tab = new qevTabVideoFrame(host);
      tab->CreateNative(::GetDesktopWindow(), L"qevMinVideoFrame", WS_POPUP,
                        WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOPARENTNOTIFY);
      tab->ShowTabFrame(false);
      tab->SetStyle(mode, true);
      tab->UpdateActiveSpeakers({1003});
      const char* names[] = {"tab_video_frame_min", "tab_video_frame_mid", "tab_video_frame_list"};
      expected += mode == 2 ? 2 : 1;
      Write(dir, names[mode], tab);
      if (mode == 2) Write(dir, "tab_video_shader_list", tab->GetShader());
      DestroyAndDeleteWindow(tab);
    }
    auto* tip = new qevSpeakerTips(host);
    tip->CreateNative(main.GetMainHwnd(), L"speaker tips", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    show("speaker_tips", tip, [&] { tip->SetSpeaker(1002); });
    auto* hands = new qevSpeakerManList(host);
    hands->CreateNative(main.GetMainHwnd(), L"speaker man widget", WS_POPUP, WS_EX_TOOLWINDOW);
    show("speaker_man_list", hands, [&] {
      for (uint64_t id = 1001; id <= 1005; ++id) hands->AddHandUpUser(id);
    });
  }
  {
    auto* rows = new MemberRowsWnd;
    rows->Create(main.GetMainHwnd(), L"member rows", WS_POPUP, WS_EX_TOOLWINDOW);
    show("member_rows", rows, [&] {
      struct State {
        int64_t id;
        const char* name;
        int join;
        bool host, speaker, muted, videoMuted, hand;
        int share;
        const char* terminal;
        bool waiting;
      } states[] = {
          {1001, "Me", 1, true, false, false, false, false, 4, "pc", false},
          {1002, "Alice Walker", 1, false, true, false, true, false, 2, "pc", false},
          {1003, "Bob", 1, false, false, true, false, true, 4, "mobile", false},
          {1004, "Meeting Room 3", 1, false, false, true, true, false, 4, "rooms", false},
          {1005, "Carol", 0, false, false, true, true, false, 4, "web", false},
          {1006, "SIP gateway", 0, false, false, true, true, false, 4, "sipgateway", false},
          {1007, "Dan (waiting)", 1, false, false, true, true, false, 4, "pc", true},
      };
      for (auto& st : states) {
        CPUserItemEx* row = rows->AddRow();
        if (!row) continue;
        row->SetWaitingRoom(st.waiting);
        row->SetUserInfo(st.id, st.name, st.muted ? 4 : 0, st.videoMuted ? 4 : 0, 1.0, st.join, false);
        row->SetHost(st.host);
        row->SetSpeaker(st.speaker);
        row->SetAudioMuted(st.muted);
        row->UpdateAudioLevel(12000);
        row->SetVideoMuted(st.videoMuted);
        row->SetShareState(st.share);
        row->SetHandUp(st.hand);
        row->SetTerminalType(st.terminal);
      }
      if (auto* first = static_cast<CPUserItemEx*>(static_cast<DuiLib::CListUI*>(rows->m_pm.FindControl(L"list"))->GetItemAt(1)))
        first->SetHover(true);
    });
  }
  {
    // A customised layout: a content rectangle, a voice rectangle, an auto and a fixed one.
    auto* v = new qevCustomizeView(main.GetMainHwnd());
    v->Create(main.GetMainHwnd(), L"qevCustomizeView", WS_CHILD | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW);
    ::MoveWindow(v->GetHWND(), 0, 0, 1280, 640, FALSE);
    CustomizeViewConfig c;
    c.itemsJson = R"([
      {"id":"1","layout":{"left":"0","top":"0","width":"2/3","height":"1"}},
      {"id":"2","layout":{"left":"2/3","top":"0","width":"1/3","height":"1/3"}},
      {"id":"3","layout":{"left":"2/3","top":"1/3","width":"1/3","height":"1/3"}},
      {"id":"4","layout":{"left":"2/3","top":"2/3","width":"1/3","height":"1/3"}}])";
    c.modesJson = R"([{"layoutId":1,"mode":"content"},{"layoutId":2,"mode":"voice"},{"layoutId":4,"mode":"fixed","nid":"1002"}])";
    c.policyJson = "{}";
    c.layoutKind = "Common";
    v->SetConfig(c);
    v->ParseCustomizeViewConfig(nullptr);
    v->StartMode();
    show("meetingui_advance_view_frame", v);
  }
  {
    auto* s = new qevSecondScreenWnd();
    s->SetContent(2, 1001);
    RECT rc{};
    if (!GetSecondaryMonitorRect(rc)) GetPrimaryMonitorRect(rc);
    s->Create(nullptr, L"Meeting", WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME,
              WS_EX_WINDOWEDGE, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    show("second_screen", s);
  }
}

// The toolbars: the bottom toolbar for host and member at scale 1 and 1.5, the top bar with each
// recording group and a banner, its layout list, every menu kind and the member audio settings.
void Preview::ToolbarWindows() {
  {
    auto host = std::make_shared<SampleToolbarHost>(&main);
    for (UINT dpi : {96u, 144u}) {
      auto mons = qev::win32::desktop::defaultMonitors();
      mons[0].dpi = dpi;
      qev::win32::desktop::setMonitors(mons);
      DuiLib::CDPI::SetDefaultScale(0);
      qev::frame::ResetDpiScale();
      Pump();
      const std::string suffix = dpi == 96 ? "_100" : "_150";
      for (uint64_t hostId : {1001ull, 1002ull}) {
        ci->SetHostId(hostId);
        auto* bar = new qevMeetingUIToolbar(host, false, false, true, false, true, false);
        bar->CreateNative(main.GetMainHwnd(), L"qevMeetingUIToolbar", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_NOPARENTNOTIFY);
        bar->SetToolbarVisbile(true);
        bar->UpdateParticipantCount(5);
        show(std::string("meetingui_toolbar_frame_") + (hostId == 1001 ? "host" : "member") + suffix, bar);
      }
    }
    qev::win32::desktop::setMonitors(qev::win32::desktop::defaultMonitors());
    DuiLib::CDPI::SetDefaultScale(0);
    qev::frame::ResetDpiScale();
    Pump();
    ci->SetHostId(1001);
    JoinMeetingInfo numbered = ci->GetMeetingInfo();
    numbered.meetingId = "123456789";
    ci->SetMeetingInfo(numbered);

    auto topBar = [&](const std::string& name, int recordingMsg, const wchar_t* banner) {
      auto* bar = new qevMenuUIToolbar(host);
      bar->CreateNative(main.GetMainHwnd(), L"TooqevMenuUIToolbarlBar", WS_CHILD, WS_EX_NOPARENTNOTIFY);
      bar->SetPosition(0, 0, 1280, 720);
      ::SendMessageW(bar->GetHWND(), WM_TIMER, qevMenuUIToolbar::kClockTimer, 0);
      if (recordingMsg) qevUIMsgCenter::GetInstance().SendMsg(recordingMsg, nullptr, 0, true, 0);
      if (banner) {
        ::SetCursorPos(0, 0);
        bar->ShowBanner(banner);
        ::SendMessageW(bar->GetHWND(), WM_TIMER, qevMenuUIToolbar::kBannerTimer, 0);
      }
      show(name, bar);
    };
    topBar("meetingui_menu_frame_host_recording", 132232, nullptr);
    topBar("meetingui_menu_frame_host_paused", 132233, nullptr);
    topBar("meetingui_menu_frame_member_recording", 132243, nullptr);
    topBar("meetingui_menu_frame_member_paused", 132245, nullptr);
    topBar("meetingui_menu_frame_banner", 0, L"The host will start the meeting in a few minutes");
    {
      auto* bar = new qevMenuUIToolbar(host);
      bar->CreateNative(main.GetMainHwnd(), L"TooqevMenuUIToolbarlBar", WS_CHILD, WS_EX_NOPARENTNOTIFY);
      bar->SetPosition(0, 0, 1280, 720);
      bar->GetPaintManager().UpdateLayout();
      ci->SetDualDisplay(true);
      bar->ShowLayoutMenu();
      ++expected;
      Write(dir, "layout_list_frame", bar->GetLayoutMenu());
      ci->SetDualDisplay(false);
      DestroyAndDeleteWindow(bar);
    }
    for (int kind = 0; kind <= 9; ++kind) {
      auto* m = new qevMoreMenuWidget(false, kind, main.GetMainHwnd(), 600, 600, host.get());
      m->Create(main.GetMainHwnd(), L"toolbar menu", WS_POPUPWINDOW | WS_VISIBLE, WS_EX_WINDOWEDGE | WS_EX_TOPMOST);
      show("more_menu_frame_kind" + std::to_string(kind), m);
    }
    {
      auto* w = new qevMemberAudioSettingWnd(400, 300, 700, 330);
      w->Create(main.GetMainHwnd(), L"member audio setting", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW);
      show("member_audio_setting", w);
    }
    {
      auto* w = new qevParticipateNameModifyWidget(RenameTarget{1002, "Sample Member", {0, 0, 1280, 720}});
      w->Create(main.GetMainHwnd(), L"Modify_name_frame",
                WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU,
                WS_EX_TOPMOST | WS_EX_WINDOWEDGE);
      show("modify_participate_name", w);
    }
  }
}

// The member and chat panel: docked and floating with rows in several states (host, muted,
// camera off, raised hand, speaker mark, sharing, absent, a SIP gateway), both pages as header
// tabs, and search results.
void Preview::MemberPanels() {
  {
    auto membersHost = std::make_shared<SampleMembersHost>(&main);
    // The service's count of members online, which the panel's title and tab read: the rows' own.
    int online = 0;
    const qev::sdk::Hooks savedHooks = qev::sdk::GetHooks();
    qev::sdk::Hooks countHooks = savedHooks;
    countHooks.onlineCount = [&online] { return online; };
    qev::sdk::SetHooks(countHooks);
    auto fill = [&](qevParticipateListWidget* p) {
      struct Row {
        uint64_t id;
        const char* name;
        int status;
        bool mic, camera;
        const char* platform;
      };
      const Row rows[] = {{1001, "\xe5\xbc\xa0\xe4\xb8\x89 (host)", 1, true, true, "windows"},
                          {2002, "Alice Walker", 1, false, true, "mac"},
                          {2003, "Bob", 1, true, false, "windows"},
                          {2004, "\xe6\x9d\x8e\xe5\x9b\x9b", 1, true, true, "web"},
                          {2005, "Carol Sharing", 1, true, true, "windows"},
                          {2006, "Room 3 Gateway", 1, true, true, "sipgateway"},
                          {2007, "Dan (left)", 0, false, false, "windows"}};
      uint64_t stamp = 10;
      online = 0;
      for (const Row& r : rows) online += r.status == 1;
      for (const Row& r : rows) {
        MemberInfo m;
        m.Id = r.id;
        m.Name = r.name;
        m.Status = r.status;
        m.JoinTime = stamp++;
        m.AudioOpen = r.mic;
        m.VideoOpen = r.camera;
        m.Platform = r.platform;
        p->OnUserJoined(m);
      }
      p->OnUserHandUpChanged(2003, true);
      p->SetSpeakerViewMark(2004, true);
      ci->SetShareUserId(2005);
      ci->SetShareState(0);
      qevUIMsgCenter::GetInstance().SendMsg(132113, nullptr, 0, true, 0);
    };
    auto panel = [&](const std::string& name, bool popout, const std::function<void(qevParticipateListWidget*)>& then) {
      auto* p = new qevParticipateListWidget(membersHost, false, popout);
      p->CreateNative(main.GetMainHwnd(), L"members", WS_POPUP, WS_EX_TOOLWINDOW);
      p->SwitchPage(false);
      if (!popout) p->SetFloat(false, false);
      p->ShowWindow(true);
      fill(p);
      if (then) then(p);
      show(name, p);
      ci->SetShareUserId(0);
      ci->SetShareState(4);
    };
    panel("user_list_frame_docked", false, {});
    panel("user_list_frame_floating", true, {});
    panel("user_list_frame_both_tabs_members", false, [](qevParticipateListWidget* p) {
      p->SwitchPage(true);
      p->SwitchPage(false);
    });
    panel("user_list_frame_both_tabs_chat", false, [](qevParticipateListWidget* p) { p->SwitchPage(true); });
    panel("user_list_frame_search", false, [](qevParticipateListWidget* p) {
      p->GetPaintManager().FindControl(L"edt_search")->SetText(L"li");
      p->DoSearchMemberList();
    });
    panel("user_list_frame_search_empty", true, [](qevParticipateListWidget* p) {
      p->GetPaintManager().FindControl(L"edt_search")->SetText(L"zz");
      p->DoSearchMemberList();
    });
    // The host's waiting-room page: members waiting in join order (a long name cut, a CJK name),
    // each row with its admit, more and remove buttons, the count in the tab and the bulk buttons
    // in their strong colours; then the page with nobody waiting (the bulk buttons pale).
    SampleWaitingRoom waiting;
    qev::members::ServiceHooks hooks;
    hooks.memberController = [&waiting] { return static_cast<Halvora::IQevMemberController*>(&waiting); };
    qev::members::SetServiceHooks(hooks);
    ci->SetWaitingRoomEnabled(true);
    auto waitingPage = [](qevParticipateListWidget* p) {
      p->ShowWaitingRoomTab(true, true);
      qevUIMsgCenter::GetInstance().SendMsg(132308, nullptr, 0, true, 0);
    };
    waiting.members = R"([{"Id":"3001","Name":"Erin Waiting","JoinTime":1700000000100},)"
                      R"({"Id":"3002","Name":"\u738b\u4e94","JoinTime":1700000000200},)"
                      R"({"Id":"3003","Name":"Frederick Longname-Waiting From The Lobby","JoinTime":1700000000300}])";
    panel("user_list_frame_waiting_room", false, waitingPage);
    waiting.members = "[]";
    panel("user_list_frame_waiting_room_empty", false, waitingPage);
    qev::members::SetServiceHooks({});
    // The chat page: received messages to everyone and private, own messages grouped and private,
    // time lines, and own messages sending, failed and blocked by the word check.
    constexpr uint64_t kT = 1700000000000ull;
    auto chat = [](const char* text, const char* to, uint64_t t) {
      return std::string("{\"message\":\"") + text + "\",\"receiveUserId\":\"" + to +
             "\",\"timestamp\":" + std::to_string(t) + "}";
    };
    panel("user_list_frame_chat_items", false, [&](qevParticipateListWidget* p) {
      p->SwitchPage(true);
      qevParticipateListWidget::SetChatClock(kT + 120000);
      p->AddChatMessage(1002, 0, chat("Good morning, everyone", "0", kT));
      p->AddChatMessage(1001, 0, chat("Morning! The slides are ready", "0", kT + 1000));
      p->AddChatMessage(1001, 0, chat("I will share them in a minute", "0", kT + 2000));
      p->AddChatMessage(1003, 0, chat("Can you send me the link?", "1001", kT + 3000));
      p->AddChatMessage(1001, 0, chat("Sure, it is in the invitation", "1003", kT + 4000));
      p->AddTimeLineIfDue();
      p->AddSendItem(0, "This one still waits for the word check", 2, 41);
      p->AddSendItem(0, "This one had no answer in time", 3, 42);
      p->AddSendItem(0, "***", 1, 43);
      p->SetReceiver(1003);
      qevParticipateListWidget::SetChatClock(0);
    });
    qev::sdk::SetHooks(savedHooks);
  }
}

// The chat choosers: the host's receiver list (everyone and each member) and the permissions.
void Preview::ChatChoosersAndVotes() {
  {
    for (int mode : {1, 0}) {
      auto* pop = new qevMeetingChatPopUp(mode, main.GetMainHwnd(), 900, 600, 980, 624);
      pop->SetMainWidget(&main);
      pop->SetChatState(3, 1003);
      pop->SetCurrentOption(0);
      pop->Create(main.GetMainHwnd(), mode ? L"select_sendto" : L"select_permisson",
                  WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_WINDOWEDGE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                  CW_USEDEFAULT);
      show(mode ? "popup_chat_frame_receivers" : "popup_chat_frame_permissions", pop);
    }
  }
  // The vote notices, three of each kind.
  {
    auto region = [] { return RECT{0, 0, 1280, 640}; };
    qevVoteNoticeList* lists[] = {new qevLaunchVoteList(region), new qevPublishVoteList(region)};
    const char* names[] = {"speaker_man_list_launch_votes", "speaker_man_list_publish_votes"};
    for (int i = 0; i < 2; ++i) {
      lists[i]->CreateNative(main.GetMainHwnd(), i ? L"PublishVote widget" : L"Launch vote widget", WS_POPUP,
                             WS_EX_TOOLWINDOW);
      for (const char* k : {"vote-1", "vote-2", "vote-3"}) lists[i]->AddEntry(k);
      show(names[i], lists[i]);
    }
  }
}

// The main video frame in a simulated room, then the whiteboard's windows over that room.
void Preview::MainVideoFrameAndWhiteboard() {
  {
    // The main video frame in a simulated room of 25 members with cameras: gallery pages of 1, 2, 4,
    // 9, 14 and 25 members, speaker mode with a strip of six and one member selected big, composited
    // from the engine's surfaces (each member in a colour of its own) and checked against the
    // rectangles the geometry predicts. Each picture's .txt lists the members and their rectangles.
    namespace sim = orvortc::sim;
    auto settings = sim::settings();
    settings.joinDelayMs = 1;
    // Each picture waits for one frame in each view, not a stream: 25 cameras at 50 frames a second
    // would spend most of the run making frames nobody looks at.
    settings.frameIntervalMs = 100;
    settings.statsIntervalMs = settings.speakerIntervalMs = 3600 * 1000;
    sim::configure(settings);
    UiTaskDispatcher::Instance().Init();
    RtcViewController view;
    auto* engine = OrvoMeetEngine::GetInstance();
    const std::string room = "preview-room";
    bool joined = engine->init(&view, "app", "https://media.example") == 0 &&
                  engine->joinMeeting(MeetingJoinParam{room, "token", 1001, "Me"}) &&
                  enginetest::PumpUntil([&] { return engine->IsJoined(); });
    std::vector<std::unique_ptr<enginetest::Peer>> peers;
    auto members = main.GetMemberListInfo();
    for (uint64_t u = 3001; joined && u <= 3025; ++u) {
      MemberInfo m;
      m.Id = u;
      m.Name = "M" + std::to_string(u);
      m.Status = 1;
      m.AudioOpen = 1;
      m.VideoOpen = 1;
      m.JoinTime = int64_t(u);
      members->AddOrUpdateUser(m);
      peers.push_back(std::make_unique<enginetest::Peer>(room, u, m.Name));
      peers.back()->startCamera();
      joined = enginetest::PumpUntil([&] { return engine->GetVideoStreamId(u) >= 0; });
    }
    if (!joined) std::fprintf(stderr, "main video frame: the simulated room did not start\n");

    ::MoveWindow(main.GetMainHwnd(), 0, 0, 1700, 1000, FALSE);
    qevNotifyMessageManager::GetInstance()->CreateWindows(main.GetMainHwnd(), nullptr, 3);
    auto* shade = new qevVideoShadeFrame(&main);
    shade->Create(main.GetMainHwnd(), L"video shader widget", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW);
    auto* frame = new qevVideoViewFrame(std::make_shared<SampleGalleryHost>(&main));
    frame->CreateNative(main.GetMainHwnd(), L"qevVideoViewFrame", WS_CHILD, WS_EX_NOPARENTNOTIFY);
    qevBaseViewFrameCollection frames;
    frames.AddViewFrame(frame);
    frame->SetShadeFrame(shade);
    frame->SetVideoRegion(0, 0, 1600, 964);  // below the two 32-pixel bars: 1600 x 900
    frame->SetSplitNum(25);
    RECT screen{};
    ::GetWindowRect(frame->GetHWND(), &screen);
    ::SetWindowPos(shade->GetHWND(), HWND_TOP, screen.left, screen.top, screen.right - screen.left,
                   screen.bottom - screen.top, SWP_NOACTIVATE);
    // `n` members in `mode`, then `then` (a speaker, a selection) and where each member must be.
    auto picture = [&](const std::string& name, int mode, size_t n, const std::function<void()>& then,
                       const std::function<gallerytest::Placement()>& where) {
      ++expected;
      if (!joined) return;
      frame->ClearGallery();
      for (uint64_t u = 3001; u < 3001 + n; ++u) frames.OnUserJoined(*members->FindUser(u));
      frame->ExchangeVideoViewMode(mode, true, true, false);
      if (then) then();
      Pump();
      const gallerytest::Placement placement = where();
      std::string fault = gallerytest::WaitForFrames(*frame, placement) ? "" : "frames missing; ";
      if (fault.empty()) fault = gallerytest::ComposeMemberPicture(*frame, placement, (dir / (name + ".png")).string());
      std::ofstream txt(dir / (name + ".txt"));
      txt << name << " " << (screen.right - screen.left) << "x" << (screen.bottom - screen.top) << "\n";
      for (auto& [user, rc] : placement)
        txt << user << " [" << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom << "]\n";
      if (!fault.empty()) {
        txt << "fault: " << fault << "\n";
        std::fprintf(stderr, "%s: %s\n", name.c_str(), fault.c_str());
        return;
      }
      ++g_written;
    };
    for (size_t n : {1, 2, 4, 9, 14, 25})
      picture("video_view_frame_gallery_" + std::to_string(n), 1, n, {}, [&] { return gallerytest::GalleryPlacement(*frame); });
    // Seven members: a strip page of six, the big view showing the member on the second page.
    picture("video_view_frame_speaker_strip_6", 0, 7, [&] { frames.UpdateActiveSpeakers({3007}); },
            [&] { return gallerytest::SpeakerPlacement(*frame, 3007); });
    // One member selected big: alone in the 16:9 middle of the area.
    picture("video_view_frame_selected", 2, 4, [&] { frame->SelectBigPicture(3003); }, [&] {
      RECT big{};
      ::GetClientRect(frame->GetHWND(), &big);
      FitRectToAspect(big, 16, 9);
      return gallerytest::Placement{{3003, big}};
    });
    frame->SelectBigPicture(0);
    // The other members' cameras are for the pictures above only: they stop here.
    peers.clear();

    frames.RemoveViewFrame(frame);
    DestroyAndDeleteWindow(frame);
    DestroyAndDeleteWindow(shade);
    // ---- whiteboard windows ----
    // The pop-up of a whiteboard share, its tool bar with each menu open, and the zoom overlay with
    // the sharer's name plate, over the joined meeting's whiteboard.
    if (joined) {
      ci->SetShareUserId(ci->GetSelfUserId());
      ci->SetShareState(2);
      auto* popup = qevWhiteBoardWnd::GetInstance(true);
      ::ShowWindow(popup->GetHWND(), SW_SHOWNOACTIVATE);
      if (!enginetest::PumpUntil([&] { return popup->GetClient() && popup->GetClient()->GetToolsWnd(); })) {
        std::fprintf(stderr, "white_tools_wnd: the board's tool bar never came\n");
        ++expected;  // a window that is not written
      }
      ++expected;
      Write(dir, "whiteboard", popup);
      if (auto* tools = popup->GetClient()->GetToolsWnd()) {
        struct Menu {
          const char* name;
          const wchar_t* button;
        };
        for (const Menu& m : {Menu{"white_tools_wnd", nullptr}, Menu{"white_tools_wnd_pen", L"btn_pen"},
                              Menu{"white_tools_wnd_text", L"btn_text"}, Menu{"white_tools_wnd_erase", L"btn_eraser"},
                              Menu{"white_tools_wnd_media", L"btn_mediafile"}, Menu{"white_tools_wnd_shot", L"btn_shot"},
                              Menu{"white_tools_wnd_scale", L"btn_scale_num"}}) {
          tools->HideAllMenus();
          if (m.button) {
            tools->GetPaintManager().SendNotify(tools->GetPaintManager().FindControl(m.button), L"click");
            Pump();
          }
          ++expected;
          Write(dir, m.name, tools);
        }
      }
      popup->CloseWhiteboardWindow();
      Pump();
      DestroyAndDeleteWindow(popup);
      ci->SetShareUserId(1002);
      auto* zoom = new qevWhiteBoardScaleToolWnd(main.GetMainHwnd());
      zoom->Create(main.GetMainHwnd(), L"whiteboard_tools_scale_wnd", WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_WINDOWEDGE);
      show("white_tools_scale_wnd", zoom, [&] {
        if (zoom->GetNamePlate()) zoom->GetNamePlate()->SetVisible(true);
        zoom->UpdateScale(1.25f);
      });
      ci->SetShareState(4);
      ci->SetShareUserId(0);
    }
    // ---- end whiteboard windows ----
    qevNotifyMessageManager::GetInstance()->DestroyWindows();
    engine->uninit();
    UiTaskDispatcher::Instance().ClearPending();
    UiTaskDispatcher::Instance().DestroyWindow();
  }
}

// The meeting's documents window with a row in each state, and its three dialogs. The document
// store opens its database under the current folder: a folder of its own in the run's temporary
// folder (never in the folder of the pictures, whose files are the user's), removed afterwards.
void Preview::DocumentWindows() {
  {
    const fs::path old = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "frame_preview-documents-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      std::fprintf(stderr, "frame_preview: no scratch folder for the documents windows in %s\n",
                   fs::temp_directory_path().c_str());
      return;
    }
    const fs::path store = pattern;
    fs::current_path(store);
    JoinMeetingInfo m = ci->GetMeetingInfo();
    m.creator = "1001";
    ci->SetMeetingInfo(m);
    JoinUserInfo u = ci->GetJoinUserInfo();
    u.nid = "1001";
    ci->SetJoinUserInfo(u);
    auto doc = [](const std::string& id, const std::string& name, const std::string& ext, int type, int64_t size) {
      auto r = std::make_shared<qevDocumentInfo>();
      r->id = id;
      r->name = name;
      r->extname = ext;
      r->type = type;
      r->size = size;
      r->state = kDocNotDownloaded;
      return r;
    };
    {
      auto* w = new qevDocumentWnd();
      w->CreateNative(main.GetMainHwnd(), L"documents", WS_POPUP, WS_EX_TOOLWINDOW);
      ::ShowWindow(w->GetHWND(), SW_SHOWNOACTIVATE);
      show("document_wnd_empty", w);
    }
    {
      auto* w = new qevDocumentWnd();
      w->CreateNative(main.GetMainHwnd(), L"documents", WS_POPUP, WS_EX_TOOLWINDOW);
      ::ShowWindow(w->GetHWND(), SW_SHOWNOACTIVATE);
      show("document_wnd_rows", w, [&] {
        // Not downloaded (the layout's look), downloading at 35 %, failed, downloaded, online.
        w->AddDocument(doc("1", "\xe5\xb9\xb4\xe5\xba\xa6\xe6\x80\xbb\xe7\xbb\x93", "pptx", 0, 5 * 1048576));
        w->AddDocument(doc("2", "Meeting minutes", "docx", 1, 1536));
        w->AddDocument(doc("3", "Budget", "xlsx", 2, 1048575));
        w->AddDocument(doc("4", "A long report name that is cut to the width of its column", "pdf", 3, 512));
        auto online = doc("5", "Wiki", "", 4, 0);
        online->url = "https://docs.example/w/1";
        w->AddDocument(online);
        w->GetList()->FindRow("2")->SetRowState(0);
        w->GetList()->FindRow("2")->OnProgress("2", 35);
        w->GetList()->FindRow("3")->SetRowState(1);
        w->GetList()->FindRow("4")->SetRowState(2);
        w->ShowToast(L"\u6587\u6863\u5220\u9664\u6210\u529f", 3000);
      });
    }
    {
      auto* c = new qevDocumentConfirmWnd(main.GetMainHwnd(), 0);
      c->Create(main.GetMainHwnd(), L"qevDocumentDeleteConfirmWnd", WS_POPUP, 0);
      show("document_confirm_wnd_delete", c);
    }
    {
      auto* c = new qevDocumentConfirmWnd(main.GetMainHwnd(), 2);
      c->Create(main.GetMainHwnd(), L"qevDocumentOpenConfirmWnd", WS_POPUP, 0);
      show("document_confirm_wnd_open_online", c);
    }
    {
      auto* p = new qevDocumentPromptWnd(main.GetMainHwnd(), L"\u6587\u6863\u5220\u9664\u5931\u8d25\uff0c\u8bf7\u7a0d\u540e\u518d\u8bd5");
      p->Create(main.GetMainHwnd(), L"qevDocumentPromptWnd", WS_POPUP, 0);
      show("document_prompt_wnd", p);
    }
    {
      auto* p = new qevDocumentShareProgressWnd();
      p->Create(main.GetMainHwnd(), L"qevDocumentShareProgressWnd", WS_POPUP, 0);
      show("document_share_progress", p, [&] { p->SetProgress(35); });
    }
    qevDocumentInfoMgr::Instance().CloseDatabase();
    fs::current_path(old);
    std::error_code ec;
    fs::remove_all(store, ec);
  }
}

// The share chooser with what the room's engine reports, and its quality pop-up.
void Preview::ShareWindows() {
  {
    auto* c = new qevShareSelectWidget();
    c->CreateNative(main.GetMainHwnd(), ci->GetLangText(20051).c_str(), WS_POPUP, WS_EX_TOOLWINDOW);
    c->ShowWindows();
    Pump();
    show("share_select_frame", c);
    auto* o = new qevSelectShareOptWnd();
    o->Create(main.GetMainHwnd(), L"select opt", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW);
    o->SetKeepHD(true);
    ::ShowWindow(o->GetHWND(), SW_SHOWNOACTIVATE);
    show("share_opt_more", o);
  }
  // The frame round a shared region, the view menu's three faces and the viewer's bar running,
  // paused and over a shared document.
  {
    auto* b = new qevShareHighlightShader();
    b->CreateForShare(0);
    ::SetWindowPos(b->GetHWND(), nullptr, 0, 0, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(b->GetHWND(), SW_SHOWNOACTIVATE);
    show("share_highlight_border", b);
    struct Face {
      const char* name;
      int mode;
      bool selfSharing;
    } faces[] = {{"share_more_menu_view", 0, false}, {"share_more_menu_sharer", 1, true}, {"share_more_menu_viewer", 1, false}};
    for (const auto& f : faces) {
      ci->SetShareUserId(f.selfSharing ? ci->GetSelfUserId() : 0);
      ci->SetShareState(f.selfSharing ? 2 : 4);
      auto* m = new qevViewShareMenu(100, 50, 100, 90, f.mode);
      m->Create(main.GetMainHwnd(), qevViewShareMenu::kWindowName, WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
      if (f.selfSharing) m->SetAnnotationOptions(false, true);
      show(f.name, m);
    }
    struct Bar {
      const char* name;
      int state, kind;
    } bars[] = {{"viewer_share_toolbar", 0, 0}, {"viewer_share_toolbar_paused", 1, 0}, {"viewer_share_toolbar_doc", 2, 3}};
    for (const auto& v : bars) {
      ci->SetShareUserId(1002);
      ci->SetShareState(v.state);
      ci->SetShareContentType(v.kind);
      auto* t = new qevShareViewerToolBar(nullptr);
      t->CreateNative(main.GetMainHwnd(), L"ViewToolBar", WS_CHILD, WS_EX_NOACTIVATE | WS_EX_NOPARENTNOTIFY);
      ::ShowWindow(t->GetHWND(), SW_SHOWNOACTIVATE);
      t->UpdateAnnotationButton();
      qevUIMsgCenter::GetInstance().SendMsg(132113, nullptr, 0, true, 0);
      show(v.name, t);
    }
    ci->SetShareUserId(0);
    ci->SetShareState(4);
    ci->SetShareContentType(0);
  }
  // The sharer's toolbar in its three looks: full, compact (projection mode) and collapsed.
  {
    const char* names[] = {"share_toolbar_frame", "share_toolbar_frame_compact", "share_toolbar_frame_collapsed"};
    for (int look = 0; look < 3; ++look) {
      ShareSourceInfo source;
      source.handle = reinterpret_cast<intptr_t>(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
      auto* bar = CreateShareUIToolbar(nullptr, &source, 12);
      show(names[look], bar, [&] {
        if (!bar) return;
        if (look == 1) bar->ShowCompactLayout();
        if (look == 2) bar->ShowToolbarButtons(false);
      });
    }
  }
  // The screen while a window is shared: the sharer's toolbar at the top, the border round the
  // shared window (a plain window of its own colour) where the capture region puts it, in the
  // toolbar's three looks. The .txt gives the three rectangles.
  {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"PreviewSharedWindow";
    ::RegisterClassExW(&wc);
    HWND shared = ::CreateWindowExW(0, L"PreviewSharedWindow", L"Shared Doc", WS_POPUP | WS_VISIBLE, 560, 260, 800,
                                    500, nullptr, nullptr, nullptr, nullptr);
    const char* names[] = {"share_toolbar_on_screen", "share_toolbar_on_screen_compact",
                           "share_toolbar_on_screen_collapsed"};
    for (int look = 0; look < 3; ++look) {
      ++expected;
      ShareSourceInfo source;
      source.kind = 2;
      source.handle = reinterpret_cast<intptr_t>(shared);
      auto* bar = CreateShareUIToolbar(nullptr, &source, 12);
      if (!bar || !bar->GetHighlightBorder()) {
        std::fprintf(stderr, "%s: no toolbar\n", names[look]);
        DestroyAndDeleteWindow(bar);
        continue;
      }
      if (look == 1) bar->ShowCompactLayout();
      if (look == 2) bar->ShowToolbarButtons(false);
      RECT region{};
      ::GetWindowRect(shared, &region);
      qevUIMsgCenter::GetInstance().SendMsg(132141, &region, 0, true, 0);
      Pump();
      MONITORINFO mi{};
      mi.cbSize = sizeof mi;
      ::GetMonitorInfoW(::MonitorFromWindow(shared, MONITOR_DEFAULTTOPRIMARY), &mi);
      const int width = mi.rcMonitor.right - mi.rcMonitor.left, height = mi.rcMonitor.bottom - mi.rcMonitor.top;
      std::vector<std::uint32_t> screen(std::size_t(width) * height, 0xFF2B2F36);
      for (int y = std::max<LONG>(0, region.top); y < std::min<LONG>(height, region.bottom); ++y)
        for (int x = std::max<LONG>(0, region.left); x < std::min<LONG>(width, region.right); ++x)
          screen[std::size_t(y) * width + x] = y < region.top + 28 ? 0xFFDADCE0 : 0xFF336699;
      PaintOnScreen(bar->GetHighlightBorder(), screen, width, height);
      PaintOnScreen(bar, screen, width, height);
      RECT border{}, toolbar{};
      ::GetWindowRect(bar->GetHighlightBorder()->GetHWND(), &border);
      ::GetWindowRect(bar->GetHWND(), &toolbar);
      const bool ok = DuiLib::WriteArgbPng((dir / (std::string(names[look]) + ".png")).string(), width, height, screen);
      std::ofstream txt(dir / (std::string(names[look]) + ".txt"));
      auto line = [&](const char* what, const RECT& r) {
        txt << what << " [" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "]\n";
      };
      txt << names[look] << " " << width << "x" << height << "\n";
      line("window", region);
      line("border", border);
      txt << "border thickness " << bar->GetHighlightBorder()->GetBorderWidth() << "\n";
      line("toolbar", toolbar);
      if (ok) ++g_written;
      DestroyAndDeleteWindow(bar);
    }
    ::DestroyWindow(shared);
  }
}

}  // namespace

// The languages of the skin's language files (bin/skin/lang/<folder>/<code>.lng), in the order of
// their folders.
std::vector<std::string> SkinLanguages() {
  std::vector<fs::path> folders;
  std::error_code ec;
  const fs::path root = fs::canonical("/proc/self/exe", ec).parent_path() / "skin/lang";
  for (const auto& e : fs::directory_iterator(root, ec))
    if (e.is_directory()) folders.push_back(e.path());
  std::sort(folders.begin(), folders.end());
  std::vector<std::string> codes;
  for (const auto& folder : folders)
    for (const auto& f : fs::directory_iterator(folder, ec))
      if (f.path().extension() == ".lng") codes.push_back(f.path().stem().string());
  return codes;
}

int main(int argc, char** argv) {
  std::string folder, language;
  qev::jobargs::CommandLine cl("frame_preview",
                               "usage: frame_preview FOLDER [LANGUAGE]\n"
                               "  Writes a picture (.png) and the control tree (.txt) of every in-meeting\n"
                               "  window into FOLDER (made if missing), in LANGUAGE, a language of the skin\n"
                               "  (default zh-CN).\n");
  cl.operand("FOLDER", &folder, qev::jobargs::PathKind::kFolder).required().choice("LANGUAGE", &language, SkinLanguages());
  if (auto code = cl.parse(argc, argv)) return *code;
  std::FILE* results = qev::jobargs::TakeStdoutForResults();
  // Absolute, as the output names it.
  const fs::path dir = fs::absolute(folder);
  fs::create_directories(dir);
  DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::CPaintManagerUI::GetInstancePath());
  auto ci = CommonInfo::GetInstance();
  ci->SetLanguage(language.empty() ? "zh-CN" : language);
  JoinMediaOptions self;
  self.userId = 1001;
  ci->SetSelfUserInfo(self);
  ci->SetHostId(1001);
  MeetingCreatorInfo org;
  org.oName = "Sample Organisation";
  ci->SetMeetingCreatorInfo(org);
  JoinMeetingInfo meeting;
  meeting.beginTime = 0;
  meeting.endTime = 700;
  meeting.joinTick = ::GetTickCount64();
  ci->SetMeetingInfo(meeting);
  Preview preview(dir, ci);
  preview.FrameWindows();
  preview.MainMeetingWindows();
  preview.GalleryWindows();
  preview.TileWindows();
  preview.ToolbarWindows();
  preview.MemberPanels();
  preview.ChatChoosersAndVotes();
  preview.MainVideoFrameAndWhiteboard();
  preview.DocumentWindows();
  preview.ShareWindows();
  std::fprintf(results, "frame_preview: %d of %d windows written to %s (each a .png picture and a .txt control tree)\n",
               g_written, preview.expected, dir.string().c_str());
  std::ofstream cuts(dir / "cut_texts.txt");
  WriteCutTexts(cuts, g_cuts);
  std::fprintf(results, "%zu texts cut by their rectangles (%s)\n", g_cuts.size(), (dir / "cut_texts.txt").string().c_str());
  return g_written == preview.expected ? 0 : 1;
}
