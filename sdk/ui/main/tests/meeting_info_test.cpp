// The meeting-information pop-up: time ranges with a fixed time zone, the topic editor and its
// counter, the host-only edit button, the QR code of the link, the copy texts and the close after
// the focus goes.
#include "qevtestbed/main_testbed.h"

#include <qevsdk/helpers.h>
#include <zbar.h>

#include <cstdlib>
#include <ctime>

#include "qevmain/meeting_info_popup.h"

using namespace maintest;
using namespace zbar;

namespace {

// Reads a picture (0xAARRGGBB, one pixel per module) with zbar: 4 pixels per module, quiet zone 4.
std::vector<std::string> Decode(const std::vector<std::uint32_t>& px, int n) {
  const int scale = 4, quiet = 4, side = (n + 2 * quiet) * scale;
  std::vector<uint8_t> gray(size_t(side) * side, 0xFF);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      uint8_t v = uint8_t(px[size_t(y) * n + x] & 0xFF);
      for (int dy = 0; dy < scale; ++dy)
        for (int dx = 0; dx < scale; ++dx) gray[size_t((y + quiet) * scale + dy) * side + (x + quiet) * scale + dx] = v;
    }
  zbar_image_scanner_t* scanner = zbar_image_scanner_create();
  zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
  zbar_image_t* image = zbar_image_create();
  zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(image, side, side);
  zbar_image_set_data(image, gray.data(), gray.size(), nullptr);
  std::vector<std::string> out;
  if (zbar_scan_image(scanner, image) > 0)
    for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s; s = zbar_symbol_next(s))
      out.emplace_back(zbar_symbol_get_data(s), zbar_symbol_get_data_length(s));
  zbar_image_destroy(image);
  zbar_image_scanner_destroy(scanner);
  return out;
}

int64_t LocalMs(int y, int mo, int d, int h, int mi) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_isdst = -1;
  return int64_t(std::mktime(&tm)) * 1000;
}

class MeetingInfoTest : public MainWidgetTest {
 protected:
  void SetUp() override {
    MainWidgetTest::SetUp();
    const char* tz = std::getenv("TZ");
    oldTz_ = tz ? tz : "";
    hadTz_ = tz != nullptr;
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    SetSelf(1);
    auto ci = CommonInfo::GetInstance();
    ci->SetHostId(1);
    JoinMeetingInfo info;
    info.meetingId = "123456789";
    info.meetingName = "Weekly sync";
    info.shareUrl = "https://meet.example/j/123456789?pwd=AbC";
    info.password = "4321";
    info.meetBeginTime = std::to_string(LocalMs(2024, 5, 6, 9, 0));
    info.meetEndTime = std::to_string(LocalMs(2024, 5, 6, 10, 0));
    info.endTime = LocalMs(2024, 5, 6, 10, 0) / 1000;
    ci->SetMeetingInfo(info);
    JoinMediaOptions self = ci->GetSelfUserInfo();
    self.nickname = "Ada";
    ci->SetSelfUserInfo(self);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"InfoAnchor";
    ::RegisterClassExW(&wc);
    anchor_ = ::CreateWindowExW(0, L"InfoAnchor", L"anchor", WS_POPUP | WS_VISIBLE, 100, 50, 200, 30, nullptr, nullptr,
                                nullptr, nullptr);
  }
  void TearDown() override {
    qevNotifyMessageManager::GetInstance()->DestroyWindows();
    DestroyAndDeleteWindow(popup_);
    ::DestroyWindow(anchor_);
    CommonInfo::GetInstance()->SetMeetingInfo(JoinMeetingInfo{});
    CommonInfo::GetInstance()->SetAtomSdkMode(0);
    if (hadTz_) setenv("TZ", oldTz_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    MainWidgetTest::TearDown();
  }
  qevMeetingInfoPopUpWidget* Open() {
    DestroyAndDeleteWindow(popup_);
    popup_ = new qevMeetingInfoPopUpWidget(anchor_, 10, 0);
    HWND h = popup_->Create(nullptr, L"meetinginfo popup",
                            WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME,
                            WS_EX_TOOLWINDOW);
    EXPECT_NE(h, nullptr);
    Pump();
    return popup_;
  }
  void Notify(const wchar_t* name, const wchar_t* type) {
    auto& pm = popup_->PaintManager();
    pm.SendNotify(pm.FindControl(name), type);
    Pump();
  }
  CMeetingTopicEdit* Editor() {
    return dynamic_cast<CMeetingTopicEdit*>(popup_->PaintManager().FindControl(L"edit_meeting_topic"));
  }

  HWND anchor_ = nullptr;
  qevMeetingInfoPopUpWidget* popup_ = nullptr;
  std::string oldTz_;
  bool hadTz_ = false;
};

TEST_F(MeetingInfoTest, TimeRangesSameDayAcrossDaysLongTermAndFromTexts) {
  int64_t s = LocalMs(2024, 5, 6, 9, 0);
  EXPECT_EQ(qevMeetingInfoPopUpWidget::FormatTimeRange(s, LocalMs(2024, 5, 6, 10, 0), false), "2024/05/06 09:00-10:00");
  EXPECT_EQ(qevMeetingInfoPopUpWidget::FormatTimeRange(s, LocalMs(2024, 5, 7, 10, 0), false),
            "2024/05/06 09:00 - 2024/05/07 10:00");
  EXPECT_EQ(qevMeetingInfoPopUpWidget::FormatTimeRange(s, LocalMs(2024, 5, 7, 10, 0), true), "2024/05/06 09:00-T136");
  // Same day and the long-term flag: the day form wins.
  EXPECT_EQ(qevMeetingInfoPopUpWidget::FormatTimeRange(s, LocalMs(2024, 5, 6, 10, 0), true), "2024/05/06 09:00-10:00");
  Open();
  EXPECT_EQ(popup_->FormatTimeRangeFromTexts(std::to_string(s), std::to_string(LocalMs(2024, 5, 6, 9, 45))),
            "2024/05/06 09:00-09:45");
  EXPECT_EQ(popup_->FormatTimeRangeFromTexts("2024-05-06 09:00:00", "2024-05-08 18:30:00"),
            "2024/05/06 09:00 - 2024/05/08 18:30");
  EXPECT_EQ(Text(popup_->PaintManager(), L"meeting_timevalue"), L"2024/05/06 09:00-10:00");
}

// The server gives the start in milliseconds or as a date text; the pop-up shows the same time for both.
TEST_F(MeetingInfoTest, TheStartReadsAsMillisecondsOrAsADateText) {
  struct Case {
    std::string begin;
    const wchar_t* shown;
  } cases[] = {
      {std::to_string(LocalMs(2024, 5, 6, 9, 0)), L"2024/05/06 09:00-10:00"},
      {"2024-05-06 09:00:00", L"2024/05/06 09:00-10:00"},
      {"2024-05-05 21:30:00", L"2024/05/05 21:30 - 2024/05/06 10:00"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.begin);
    auto ci = CommonInfo::GetInstance();
    JoinMeetingInfo info = ci->GetMeetingInfo();
    info.meetBeginTime = c.begin;
    ci->SetMeetingInfo(info);
    Open();
    EXPECT_EQ(Text(popup_->PaintManager(), L"meeting_timevalue"), c.shown);
  }
}

TEST_F(MeetingInfoTest, ContentPlacementQrCodeAndHostOnlyEditButton) {
  Open();
  auto& pm = popup_->PaintManager();
  EXPECT_EQ(Text(pm, L"lbl_meetingName"), L"Weekly sync");
  EXPECT_EQ(Text(pm, L"meeting_numvalue"), L"123 4567 89");
  EXPECT_EQ(Text(pm, L"meeting_pwdvalue"), L"4321");
  EXPECT_EQ(Text(pm, L"meeting_time"), L"T130");
  EXPECT_EQ(Text(pm, L"lbl_open_tips"), L"T135");
  EXPECT_TRUE(Visible(pm, L"btn_editMeeting"));
  RECT rc = WindowRect(popup_->GetHWND());
  EXPECT_EQ(rc.left, 110);  // anchor left + offset
  EXPECT_EQ(rc.top, 81);    // anchor bottom + 1
  std::wstring link = L"https://meet.example/j/123456789?pwd=AbC";
  const auto* img = pm.GetImage(link.c_str());
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->nX, img->nY);
  EXPECT_EQ(Decode(img->pixels, img->nX), std::vector<std::string>{"https://meet.example/j/123456789?pwd=AbC"});

  CommonInfo::GetInstance()->SetHostId(2);
  Open();
  EXPECT_FALSE(Visible(popup_->PaintManager(), L"btn_editMeeting"));
}

TEST_F(MeetingInfoTest, TopicEditingRestoresTrimsAndCommits) {
  struct Case {
    const char* name;
    std::wstring typed;
    std::wstring result;
    bool toast;
  };
  const Case cases[] = {{"empty", L"", L"Weekly sync", true},
                        {"blanks", L"   ", L"Weekly sync", false},
                        {"trimmed", L"  Retro  ", L"Retro", false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommonInfo::GetInstance()->ModifyMeetingInfo([](JoinMeetingInfo& i) { i.meetingName = "Weekly sync"; });
    Open();
    qevNotifyMessageManager::GetInstance()->DestroyWindows();
    qevNotifyMessageManager::GetInstance()->CreateWindows(anchor_, nullptr, 2);
    MsgRecorder rec({132128});
    Notify(L"btn_editMeeting", L"click");
    EXPECT_TRUE(Visible(popup_->PaintManager(), L"edit_meeting_topic"));
    EXPECT_FALSE(Visible(popup_->PaintManager(), L"btn_editMeeting"));
    ASSERT_EQ(popup_->PaintManager().GetFocus(), Editor());
    Editor()->SetText(c.typed.c_str());
    popup_->PaintManager().SetFocus(nullptr);  // the editor loses the focus
    Pump();
    AdvanceMs(20, 10);
    EXPECT_EQ(Text(popup_->PaintManager(), L"lbl_meetingName"), c.result);
    EXPECT_EQ(CommonInfo::GetInstance()->GetMeetingInfo().meetingName, UnicodeToUtf8(c.result));
    EXPECT_EQ(rec.Count(132128), 1);
    EXPECT_TRUE(Visible(popup_->PaintManager(), L"btn_editMeeting"));
    auto toasts = qevNotifyMessageManager::GetInstance()->GetShownToasts();
    EXPECT_EQ(!toasts.empty() && toasts.back().text == L"T30049", c.toast);
  }
}

TEST_F(MeetingInfoTest, CounterShowsCountOverSixtyFourAndIsDrawnInTheCorner) {
  Open();
  Editor()->SetText(L"abc");
  Notify(L"edit_meeting_topic", L"textchanged");
  EXPECT_EQ(Editor()->GetNumText(), L"3/64");
  // Over the editor's limit the text is cut and the counter stops at the limit.
  Editor()->SetText(std::wstring(70, L'x').c_str());
  Notify(L"edit_meeting_topic", L"textchanged");
  EXPECT_EQ(Editor()->GetNumText(), L"64/64");
  EXPECT_EQ(Editor()->GetText().GetLength(), 64);
  // "numpos" margins from the control's right and bottom edge; colour with or without "#".
  RECT rc = Editor()->CounterRect({0, 0, 250, 30});
  EXPECT_EQ(rc.left, 210);
  EXPECT_EQ(rc.top, 16);
  EXPECT_EQ(rc.right, 246);
  EXPECT_EQ(rc.bottom, 28);
  EXPECT_EQ(Editor()->GetNumColor(), 0xFF999999u);
  Editor()->SetAttribute(L"numcolor", L"FF112233");
  EXPECT_EQ(Editor()->GetNumColor(), 0xFF112233u);
}

TEST_F(MeetingInfoTest, CopyTextsInAtomAndNormalMode) {
  Open();
  desktop::setClipboardText(L"before");
  Notify(L"btn_copy", L"click");
  EXPECT_EQ(desktop::clipboardText(), L"#T4: 123 4567 89\nT20039: 4321");
  // Normal mode: the invitation comes from the server's meeting detail, not from here.
  desktop::setClipboardText(L"before");
  Notify(L"btn_MeetingInfoCopy", L"click");
  EXPECT_EQ(desktop::clipboardText(), L"before");
  CommonInfo::GetInstance()->SetAtomSdkMode(1);
  Open();
  Notify(L"btn_MeetingInfoCopy", L"click");
  EXPECT_EQ(desktop::clipboardText(), L"AdaT20041\r\nT20043: Weekly sync\r\nT20044: 2024/05/06 09:00-10:00\r\n"
                                      L"T20038: 123 4567 89\r\nT20045: 4321\r\n");
}

TEST_F(MeetingInfoTest, ClosesTwoHundredMillisecondsAfterTheFocusGoes) {
  Open();
  HWND h = popup_->GetHWND();
  HWND other = ::CreateWindowExW(0, L"InfoAnchor", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
  ::SendMessageW(h, WM_KILLFOCUS, reinterpret_cast<WPARAM>(other), 0);
  EXPECT_TRUE(popup_->IsFocusLostGuard());  // a click on the menu button now closes it
  EXPECT_FALSE(::IsWindowVisible(h));
  AdvanceMs(100, 50);
  EXPECT_TRUE(::IsWindow(h));
  AdvanceMs(150, 50);
  EXPECT_FALSE(popup_->IsFocusLostGuard());
  ::DestroyWindow(other);
}

}  // namespace
