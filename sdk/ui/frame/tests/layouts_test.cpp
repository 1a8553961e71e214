// Every layout of the frame loads through the kit's builder from the built skin, and every control
// name its window looks up is in it.
#include "qevtestbed/frame_testbed.h"

#include "qevframe/kit_controls.h"

using namespace frametest;

namespace {

class LayoutWnd : public qevShadeTransWnd {
 public:
  explicit LayoutWnd(std::wstring file) : file_(std::move(file)) {}

 protected:
  DuiLib::CDuiString GetSkinFile() override { return file_.c_str(); }
  DuiLib::CControlUI* CreateControl(LPCTSTR cls) override {
    std::wstring c = cls;
    if (c == L"ButtonLayout") return new CButtonLayout;
    if (c == L"NameLabel") return new CNameLabel;
    if (c == L"FocusButton") return new CFocusButton;
    return qevShadeTransWnd::CreateControl(cls);
  }

 private:
  std::wstring file_;
};

struct LayoutCase {
  const char* window;
  const wchar_t* file;
  std::vector<const wchar_t*> names;
};

const std::vector<LayoutCase>& Layouts() {
  static const std::vector<LayoutCase> cases = {
      {"qevCustomizeTooltip", L"./skin/layout/customize_tips.xml", {L"lbl_tips", L"layout"}},
      {"qevCustomizeNoticeTip", L"./skin/layout/customize_notice_tips.xml", {L"lbl_tips", L"triangle_container"}},
      {"qevTipsWidget", L"./skin/layout/meetingui_tips_widget.xml", {L"btn_known", L"brief", L"tips", L"tipsControl"}},
      {"qevBubbleWindow", L"./skin/layout/window_bubble.xml", {L"lbl_message"}},
      {"qevMeetingTipsFrame", L"./skin/layout/window_tips_newframe.xml",
       {L"vlayout_simple_tips", L"lbl_simple_tips", L"open_audio_buttons", L"btn_open_audio_reject",
        L"btn_open_audio_confirm", L"open_video_buttons", L"btn_open_video_reject", L"btn_open_video_confirm",
        L"LocalSetHostPermissionLayout", L"local_host_permissions_lbl", L"lbl_trans_host_to_local",
        L"btn_local_sethost_aware", L"handoverHostPermissionsLayout", L"lbl_notEnterpriseUserName",
        L"lbl_enterpriseUserName", L"btn_handoverHostPermission_cancel", L"btn_handoverHostPermission_confirm",
        L"handover_host_permissions_text0_lbl", L"handover_host_permissions_text1_lbl"}},
      {"qevNoPermitOpenMic", L"./skin/layout/permit_openMic_frame.xml",
       {L"btn_cancel_requestmic", L"btn_confirm_requestmic", L"lbl_no_permit_tips", L"lbl_request_permit_tips"}},
      {"qevAudioFaultConfirmWnd", L"./skin/layout/audio_fault_confirm_box.xml",
       {L"btn_close", L"btn_refuse", L"btn_agree", L"re_msginfo"}},
      {"qevAudioFaultFeedbackWidget", L"./skin/layout/audio_fault_feedback.xml",
       {L"btn_close", L"hor_selectedUsers", L"btn_start_collect", L"list_member", L"btn_default_text", L"btn_tip",
        L"richedit_bubbles", L"richedit_desc", L"lbl_more", L"lbl_title", L"m_lbl_select_user", L"lbl_question",
        L"lbl_chk_user", L"btn_drop_down"}},
      {"qevCountdownFloatWnd", L"./skin/layout/countdown_float_wnd.xml",
       {L"extend_btn_layout", L"extend_text_btn", L"finish_text_btn", L"min_lbl", L"colon_lbl", L"second_lbl",
        L"finish_btn_layout", L"reset_btn_layout", L"close_btn_layout", L"reset_text_btn", L"close_text_btn",
        L"lbl_count_down"}},
      {"qevCountdownHourFloatWnd", L"./skin/layout/countdown_hour_float_wnd.xml",
       {L"extend_btn_layout", L"extend_text_btn", L"finish_text_btn", L"min_lbl", L"colon_lbl", L"second_lbl",
        L"hour_lbl", L"finish_btn_layout", L"reset_btn_layout", L"close_btn_layout", L"lbl_float_count_down"}},
      {"qevPartCountdownFloatWnd", L"./skin/layout/part_countdown_float_wnd.xml",
       {L"min_lbl", L"colon_lbl", L"second_lbl", L"count_down_text_lbl"}},
      {"qevPartCountdownHourFloatWnd", L"./skin/layout/part_countdown_hour_float_wnd.xml",
       {L"min_lbl", L"colon_lbl", L"second_lbl", L"count_down_text_lbl", L"hour_lbl", L"colon_lbl2",
        L"lbl_float_count_down", L"extend_text_btn", L"finish_text_btn"}},
      {"qevCountdownExtendWnd", L"./skin/layout/countdown_extend_menu.xml", {L"menu", L"menu_list"}},
      {"qevCountdownWidget", L"./skin/layout/countdown_frame.xml",
       {L"edt_duration", L"tips_lbl", L"btn_close", L"btn_five_min", L"btn_ten_min", L"btn_fifteen_min",
        L"btn_thirty_min", L"btn_start", L"chk_onlySelf", L"lbl_title", L"lbl_custom_time", L"lbl_minute_text"}},
      {"qevFinishCountdownWidget", L"./skin/layout/meetingui_finish_countdown.xml",
       {L"btn_cancel", L"btn_finish", L"text"}},
      {"qevCountdownTips", L"./skin/layout/countdown_tips.xml", {L"lbl_time", L"lbl_tips"}},
      {"qevStartRecordWidget", L"./skin/layout/meetingui_startRecord_frame.xml",
       {L"btn_cancel", L"btn_start", L"start_record_brief", L"text_one", L"text_two"}},
      {"qevStopRecordWidget", L"./skin/layout/meetingui_stopRecord_frame.xml",
       {L"btn_cancel", L"btn_stop", L"stop_record_brief", L"text", L"lbl_name0", L"lbl_name1", L"lbl_name2",
        L"creatorLayout", L"notCreatorLayout", L"lbl_recorder_name", L"lbl_text0", L"lbl_text1"}},
      {"qevRecordingStayLeaveWidget", L"./skin/layout/meeting_recording_member_stay_leave_frame.xml",
       {L"btn_meeting_recording_leave", L"btn_meeting_recording_stay", L"meeting_recording_member_stay_leave_title_label",
        L"meeting_recording_member_stay_leave_content_label"}},
      {"qevTopRightTipsWidget", L"./skin/layout/topRightTipsWidget.xml",
       {L"lbl_title", L"lbl_text0", L"lbl_text1", L"lbl_text2", L"lbl_text3", L"lbl_text4", L"memberRecordTipsLayout",
        L"createrRecordTipsLayout", L"lbl_createrName", L"btn_known"}},
      {"qevNetworkErrorPromptWidget", L"./skin/layout/meetinggui_network_error_prompt.xml",
       {L"lbl_info", L"btn_leave_meeting", L"btn_rejoin_meeting", L"btn_close"}},
      {"qevNetworkInfoPopUpWidget", L"./skin/layout/meetinggui_networkinfo_popup.xml",
       {L"btn_networkdetail", L"lbl_rtt", L"lbl_txloss", L"lbl_rxloss", L"up_ctrl", L"down_ctrl", L"lbl_network",
        L"lbl_delay", L"lbl_droprate"}},
      {"qevNotificationWindow", L"./skin/layout/notification_window.xml", {L"item_container", L"btn_closeButton"}},
      {"qevNotificationPromptWnd", L"./skin/layout/notification_prompt_window.xml",
       {L"btn_reject", L"btn_accept", L"lbl_name", L"lbl_prompt"}},
      {"qevNetWorkStatistics", L"./skin/layout/meetinggui_network_statistics.xml",
       {L"tab_layout_network", L"btn_close", L"list_audio_statistics", L"list_video_statistics",
        L"list_screen_statistics", L"progress_cpuUsage", L"progress_memUsage", L"lbl_bandwidth", L"lbl_cpu_info",
        L"lbl_nettype", L"lbl_title", L"opt_all", L"opt_audio", L"opt_video", L"opt_screenshare", L"lbl_bandwidth_text",
        L"lbl_nettype_text", L"lbl_mem_info", L"list_audio_bitrate", L"list_audio_droprate", L"list_video_bitrate",
        L"list_video_droprate", L"list_video_resolution", L"list_video_framerate", L"list_screen_bitrate",
        L"list_screen_droprate", L"list_screen_resolution", L"list_screen_framerate"}},
      {"qevMeetingMessageWidget", L"./skin/layout/window_tips_frame.xml",
       {L"vlayout_include_checkbox", L"lbl_tips", L"chk_request", L"muteall_tip_buttons", L"btn_muteall_cancel",
        L"btn_muteall_confirm", L"remove_tip_buttons", L"btn_remove_cancel", L"btn_remove_confirm",
        L"waitingroom_remove_layout", L"waitingroom_lbl_tips", L"remove_chk", L"btn_waitroomRemove_cancel",
        L"btn_waitroomRemove_confirm", L"waitingroom_removeAll_layout", L"lbl_waitingroom_remove_text",
        L"removeAll_chk", L"btn_waitroomRemoveAll_cancel", L"btn_waitroomRemoveAll_confirm",
        L"waitingroom_close_layout", L"lbl_waitingroom_close_text", L"checkbox_removeAll", L"checkbox_allowAll",
        L"btn_closeWaitroom_cancel", L"btn_closeWaitroom_confirm", L"waitingroom_allAllow_layout",
        L"lbl_waitingroom_all_allow_text", L"btn_allAllow_cancel", L"btn_allAllow_confirm", L"vlayout_simple_tips",
        L"lbl_simple_tips", L"open_audio_buttons", L"btn_open_audio_reject", L"btn_open_audio_confirm",
        L"open_video_buttons", L"btn_open_video_reject", L"btn_open_video_confirm", L"recycle_host_buttons",
        L"btn_recycle_host_cancel", L"btn_recycle_host_confirm", L"stop_unifiedlayout",
        L"btn_stop_unifiedlayout_cancel", L"btn_stop_unifiedlayout_confirm", L"vlayout_stop_other_share",
        L"lbl_stop_other_share_1_tips", L"lbl_stop_other_share_2_tips", L"stop_other_share_cancel",
        L"stop_other_share_confirm", L"vlayout_request_openmic", L"lbl_no_permit_tips", L"lbl_request_permit_tips",
        L"btn_cancel_requestmic", L"btn_confirm_requestmic", L"vlayout_continue_request_openmic",
        L"lbl_already_request_opemic_tips", L"btn_continue_requestmic", L"btn_nomore_requestmic",
        L"vlayout_extend_meeting_time", L"extend_meeting_time_title", L"lbl_extend_meeting_time_tips1",
        L"lbl_extend_meeting_time_tips2", L"lbl_extend_meeting_time_tips3", L"btn_extend_meeting_time_cancel",
        L"btn_extend_meeting_time_confirm", L"vlayout_cancel_wireless_screen", L"cancel_wireless_screen_title",
        L"lbl_cancel_wireless_screen_tips1", L"lbl_cancel_wireless_screen_tips2",
        L"btn_cancel_wireless_screen_end_meeting", L"btn_cancel_wireless_screen_keep_meeting",
        L"handoverHostPermissionsLayout", L"handover_host_permissions_text0_lbl",
        L"isTheEnterpriseUserNameLayout", L"lbl_enterpriseUserName", L"notTheEnterpriseUserNameLayout",
        L"lbl_notEnterpriseUserName", L"handover_host_permissions_text1_lbl", L"btn_handoverHostPermission_cancel",
        L"btn_handoverHostPermission_confirm", L"LocalSetHostPermissionLayout", L"local_host_permissions_lbl",
        L"lbl_trans_host_to_local", L"btn_local_sethost_aware", L"limitTipsLayout", L"lbl_limitTips",
        L"enterpriseName", L"btn_limitTips_known", L"tip_nav_to_web_layout", L"btn_opendocument",
        L"endmeeting_countdown_layout", L"endmeeting_countdown_label", L"btn_known_confirm",
        L"endmeeting_sleep_layout", L"btn_sleep_confirm", L"careful_info_leak_layout", L"careful_info_leak_label",
        L"careful_info_leak_detail_l1", L"careful_info_leak_detail_l2", L"careful_info_leak_detail_l3",
        L"btn_aware_careful_info_leak_limit", L"extended_meeting_end_alert", L"extended_meeting_end_alert_text",
        L"extended_meeting_end_alert_detail_text1", L"extended_meeting_end_alert_detail_countdown",
        L"extended_meeting_end_alert_detail_text2", L"extended_meeting_end_alert_detail_text3",
        L"extended_meeting_end_alert_aware", L"record_transcript_minute_launched",
        L"record_transcript_minute_launched_label", L"record_transcript_minute_launched_detail_l1",
        L"record_transcript_minute_launched_detail_l2", L"btn_aware_record_transcript_minute_launched"}},
  };
  return cases;
}

using LayoutsTest = FrameTest;

TEST_F(LayoutsTest, EveryLayoutLoadsAndHoldsEveryNameItsWindowLooksUp) {
  for (const auto& c : Layouts()) {
    SCOPED_TRACE(c.window);
    LayoutWnd w(c.file);
    ASSERT_NE(w.Create(nullptr, L"layout", WS_POPUP, 0), nullptr);
    for (const wchar_t* n : c.names) EXPECT_NE(w.m_pm.FindControl(n), nullptr) << std::string(n, n + wcslen(n));
    ::DestroyWindow(w.GetHWND());
  }
  EXPECT_TRUE(desktop::messageBoxes().empty());
}

TEST_F(LayoutsTest, MessageDialogPartsStartHiddenAndItsCheckBoxesUnticked) {
  LayoutWnd w(L"./skin/layout/window_tips_frame.xml");
  ASSERT_NE(w.Create(nullptr, L"layout", WS_POPUP, 0), nullptr);
  auto* root = static_cast<DuiLib::CContainerUI*>(w.m_pm.GetRoot());
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->GetCount(), 20);  // one part per kind of prompt
  for (int i = 0; i < root->GetCount(); ++i)
    EXPECT_FALSE(root->GetItemAt(i)->IsVisible()) << i;
  for (const wchar_t* box : {L"chk_request", L"remove_chk", L"removeAll_chk", L"checkbox_removeAll", L"checkbox_allowAll"}) {
    auto* o = static_cast<DuiLib::COptionUI*>(w.m_pm.FindControl(box)->GetInterface(L"Option"));
    ASSERT_NE(o, nullptr);
    EXPECT_FALSE(o->IsSelected());
  }
  ::DestroyWindow(w.GetHWND());
}

TEST_F(LayoutsTest, ItemLayoutsOfTheAudioFaultListBuild) {
  LayoutWnd w(L"./skin/layout/audio_fault_feedback.xml");
  ASSERT_NE(w.Create(nullptr, L"layout", WS_POPUP, 0), nullptr);
  DuiLib::CDialogBuilder b1, b2;
  DuiLib::CControlUI* item = b1.Create(L"./skin/layout/audio_fault_userlist_item.xml", nullptr, nullptr, &w.m_pm);
  ASSERT_NE(item, nullptr);
  auto* row = static_cast<DuiLib::CContainerUI*>(item);
  ASSERT_EQ(row->GetCount(), 1);
  EXPECT_EQ(row->GetItemAt(0)->GetName(), L"chk_user");
  DuiLib::CControlUI* chip = b2.Create(L"./skin/layout/audio_fault_checked_user.xml", nullptr, nullptr, &w.m_pm);
  ASSERT_NE(chip, nullptr);
  EXPECT_NE(chip->GetInterface(L"Option"), nullptr);  // a chip reports "selectchanged"
  delete item;
  delete chip;
  ::DestroyWindow(w.GetHWND());
}

TEST_F(LayoutsTest, TheImagesTheWindowsNameAreInTheSkin) {
  for (const char* img : {"shadow1.png", "mt_close_icon.png", "mt_close_icon_hover.png", "disabledchecked.png",
                          "up_arrow.png", "down_arrow.png", "up_white.png", "down_white.png", "notification_arrow.png",
                          "qevpadding.png"})
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(QEV_SKIN_DIR) / "skin/images" / img)) << img;
  // A path written with '\' loads.
  EXPECT_NE(DuiLib::CRenderEngine::LoadImage(std::string(QEV_SKIN_DIR) + "/skin/images/mt_close_icon.png"), nullptr);
  DuiLib::CPaintManagerUI pm;
  EXPECT_NE(pm.GetImageEx(L"skin\\images\\mt_close_icon.png"), nullptr);
}

}  // namespace
